#include "service/automation_probe.h"

#include "platform/accessibility_names.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr std::string_view registryBusName = "org.a11y.atspi.Registry";
// Clients read this prefix; the rest says why the target did not answer.
constexpr std::string_view notGrantedPrefix = "macOS did not grant Automation access to System Events: ";

}  // namespace

// The registry answers over D-Bus from any thread, so unlike a script
// runner the probe needs no main-thread hop.
AutomationAccessResult AutomationProbe::requestSystemEventsAccess() {
    Accessibility& accessibility = *platform().accessibility;
    auto name = accessibility.copyAttributeValue(accessibility.systemWideElement(), ax::title);
    if (name.status != AXStatus::success) {
        throw VelmoComputerUseError::osEventFailed(std::string(notGrantedPrefix) + "the accessibility registry did not answer (status=" +
                                                   std::to_string(static_cast<int>(name.status)) + ")");
    }
    const auto* text = name.value ? std::get_if<std::string>(&*name.value) : nullptr;
    return {std::string(registryBusName), text && !text->empty() ? *text : std::string(registryBusName)};
}

}  // namespace velmo

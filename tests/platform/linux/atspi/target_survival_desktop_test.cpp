// No call the service makes may harm the application it observes. Every
// kind of accessibility call (the walk, application attributes, fresh reads,
// the hit test, actions, value and focus sets) is made against a GTK window
// and the Qt fixture on Qt 5 and Qt 6, and the application must be running
// after each. Qt's bridge crashed its application on one of the walk's calls.

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "child_program.h"
#include "platform/linux/atspi/facade/accessibility.h"
#include "qt_fixture.h"

namespace velmo::linux_desktop {
namespace {

using velmo::testing::ChildProgram;

constexpr const char* secret = "survival-secret-51d2";
constexpr std::size_t elementBudget = 300;

// Every attribute the readers and snapshots ask for.
const std::vector<std::string_view> attributes{"AXRole",     "AXSubrole",  "AXTitle",    "AXDescription", "AXIdentifier",       "AXChildren",
                                               "AXParent",   "AXEnabled",  "AXFocused",  "AXSelected",    "AXMinimized",        "AXPosition",
                                               "AXSize",     "AXValue",    "AXSelectedChildren", "AXRoleDescription", "AXHelp"};

struct Target {
    const char* name;
    std::string qtMajor;  // empty for the GTK fixture
};

std::string text(AtspiAccessibility& accessibility, const AXElement& element, std::string_view attribute) {
    auto value = accessibility.copyAttributeValue(element, attribute);
    if (!value.succeeded() || !std::holds_alternative<std::string>(*value.value)) return {};
    return std::get<std::string>(*value.value);
}

std::vector<AXElement> children(AtspiAccessibility& accessibility, const AXElement& element) {
    auto value = accessibility.copyAttributeValue(element, "AXChildren");
    if (!value.succeeded()) return {};
    return std::get<std::vector<AXElement>>(*value.value);
}

class TargetSurvivalTest : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        auto published = [&](pid_t pid) { return !accessibility.applicationElement(pid).owner.empty(); };
        const Target& target = GetParam();
        if (target.qtMajor.empty()) {
            fixture = std::make_unique<ChildProgram>(std::vector<std::string>{VELMO_GTK_FIXTURE, secret});
            ASSERT_TRUE(testing::eventually([&] { return published(fixture->pid()); }, [](bool yes) { return yes; }));
            return;
        }
        fixture = testing::startPublishedQtFixture(target.qtMajor, secret, published);
        ASSERT_TRUE(fixture) << "the Qt fixture never showed on the accessibility bus";
    }

    // Whether the application still runs, and if not what it died of and after what.
    ::testing::AssertionResult stillRunning(const std::string& after) {
        if (fixture->running()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << GetParam().name << " died (" << fixture->howItEnded() << ") after " << after;
    }

    // The application's tree breadth first, read the way an observation
    // reads it: in a read scope, a level prefetched at a time.
    std::vector<AXElement> walk(const AXElement& application) {
        std::vector<AXElement> all;
        std::vector<AXElement> level{application};
        accessibility.beginReadScope(std::nullopt, ReadSource::live);
        while (!level.empty() && all.size() < elementBudget) {
            accessibility.prefetch(level);
            std::vector<AXElement> next;
            for (const auto& element : level) {
                all.push_back(element);
                for (const auto& child : children(accessibility, element)) next.push_back(child);
            }
            level = std::move(next);
        }
        accessibility.endReadScope();
        return all;
    }

    AtspiAccessibility accessibility{std::make_shared<AtspiBus>()};
    std::unique_ptr<ChildProgram> fixture;
};

TEST_P(TargetSurvivalTest, everyKindOfAccessibilityCallLeavesTheApplicationRunning) {
    AXElement application = accessibility.applicationElement(fixture->pid());
    for (std::string_view attribute : {"AXWindows", "AXFocusedWindow", "AXMenuBar"}) {
        accessibility.copyAttributeValue(application, attribute);
        ASSERT_TRUE(stillRunning("the application's " + std::string(attribute)));
    }
    std::vector<AXElement> elements = walk(application);
    ASSERT_TRUE(stillRunning("the walk"));
    ASSERT_GT(elements.size(), 8u) << "the walk found almost nothing";

    for (const auto& element : elements) {
        std::string described = text(accessibility, element, "AXRole") + " '" + text(accessibility, element, "AXTitle") + "'";
        for (auto attribute : attributes) accessibility.copyAttributeValue(element, attribute);
        accessibility.copyActionNames(element);
        ASSERT_TRUE(stillRunning("reading " + described));
        auto position = accessibility.copyAttributeValue(element, "AXPosition");
        auto size = accessibility.copyAttributeValue(element, "AXSize");
        if (position.succeeded() && size.succeeded()) {
            Point origin = std::get<Point>(*position.value);
            Size extent = std::get<Size>(*size.value);
            accessibility.elementAtPosition(static_cast<float>(origin.x + extent.width / 2), static_cast<float>(origin.y + extent.height / 2));
            ASSERT_TRUE(stillRunning("the hit test at the centre of " + described));
        }
    }

    for (const auto& element : elements) {
        std::string role = text(accessibility, element, "AXRole");
        std::string title = text(accessibility, element, "AXTitle");
        // Quitting would end the application on purpose.
        if (title.find("Quit") != std::string::npos) continue;
        auto actions = accessibility.copyActionNames(element);
        for (const auto& action : actions.value.value_or(std::vector<std::string>{})) {
            accessibility.performAction(element, action);
            ASSERT_TRUE(stillRunning(action + " on " + role + " '" + title + "'"));
        }
        if (role == "AXTextField" || role == "AXTextArea" || role == "AXIncrementor" || role == "AXSlider") {
            accessibility.setAttributeValue(element, "AXValue", std::string(role == "AXTextField" || role == "AXTextArea" ? "typed" : "7"));
            accessibility.setAttributeValue(element, "AXFocused", true);
            ASSERT_TRUE(stillRunning("setting the value and focus of " + role + " '" + title + "'"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, TargetSurvivalTest, ::testing::Values(Target{"gtk3", ""}, Target{"qt5", "5"}, Target{"qt6", "6"}),
                         [](const auto& parameter) { return std::string(parameter.param.name); });

}  // namespace
}  // namespace velmo::linux_desktop

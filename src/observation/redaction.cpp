#include "observation/redaction.h"

#include <algorithm>
#include <array>

#include "platform/accessibility_names.h"
#include "observation/accessibility_readers.h"
#include "observation/text_units.h"

namespace velmo {

namespace {

constexpr std::size_t labelCharacterLimit = 80;
constexpr std::size_t shortValueCharacterLimit = 16;
constexpr std::size_t textValueCharacterLimit = 2000;
constexpr std::string_view redactedWord = "redacted";

constexpr std::array sensitiveMarkers{std::string_view("password"), std::string_view("token="), std::string_view("apikey"),
                                      std::string_view("secret"), std::string_view("bearer ")};

// Text entry fields never lend their content to a label: what a person typed
// is a value, and values are summarised, not shown as names.
bool isTextEntryRole(const std::optional<std::string>& role) { return role && ax::isTextEntryRole(*role); }

}  // namespace

bool looksSensitive(std::string_view text) {
    std::string lower = lowercased(text);
    return std::any_of(sensitiveMarkers.begin(), sensitiveMarkers.end(), [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

std::optional<std::string> redactedLabel(const AXElement& element) {
    auto role = axStringAttribute(element, ax::role);
    std::vector<std::string_view> candidates{ax::title, ax::description, ax::help};
    if (!isTextEntryRole(role)) candidates.push_back(ax::value);
    for (auto attribute : candidates) {
        auto candidate = axStringAttribute(element, attribute);
        if (!candidate || isBlank(*candidate)) continue;
        // The first non-blank candidate decides alone: a later harmless one
        // must not stand in for a name that gave a secret away.
        if (looksSensitive(*candidate)) return std::nullopt;
        return characterPrefix(*candidate, labelCharacterLimit);
    }
    return std::nullopt;
}

std::optional<std::string> redactedIdentifier(const AXElement& element) {
    auto identifier = axStringAttribute(element, ax::identifier);
    if (!identifier) return std::nullopt;
    std::string trimmed = trimmedWhitespace(*identifier);
    if (trimmed.empty() || looksSensitive(trimmed)) return std::nullopt;
    return characterPrefix(trimmed, labelCharacterLimit);
}

std::optional<std::string> redactedValueSummary(const AXElement& element, bool includeText) {
    auto value = axStringAttribute(element, ax::value);
    if (!value || value->empty()) return std::nullopt;
    if (axStringAttribute(element, ax::role) == ax::role_name::secureTextField) return std::string(redactedWord);
    if (looksSensitive(*value)) return std::string(redactedWord);
    std::size_t length = characterCount(*value);
    if (includeText) {
        if (length <= textValueCharacterLimit) return value;
        return characterPrefix(*value, textValueCharacterLimit) + "\u2026 (text_length:" + std::to_string(length) + ")";
    }
    if (length <= shortValueCharacterLimit) return value;
    return "text_length:" + std::to_string(length);
}

std::string redactedRoleAndLabel(const AXElement& element) {
    std::string summary;
    if (auto role = axStringAttribute(element, ax::role)) summary = "role=" + *role;
    if (auto label = redactedLabel(element)) summary += (summary.empty() ? "" : "; ") + std::string("label=") + *label;
    return summary;
}

}  // namespace velmo

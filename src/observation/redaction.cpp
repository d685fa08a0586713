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

// Entries must be lower case, because the text is lowercased before the search.
constexpr std::array sensitiveMarkers{std::string_view("password"), std::string_view("token="), std::string_view("apikey"),
                                      std::string_view("secret"), std::string_view("bearer ")};

}  // namespace

bool looksSensitive(std::string_view text) {
    std::string lower = lowercased(text);
    // Markers match inside words as well: "Secretary" contains "secret" and counts as sensitive.
    return std::any_of(sensitiveMarkers.begin(), sensitiveMarkers.end(), [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

std::optional<std::string> redactedLabel(const AXElementRead& read) {
    std::vector<const std::optional<std::string>*> candidates{&read.title, &read.description, &read.help};
    std::optional<std::string> value;
    // Text entry fields never lend their content to a label: what a person
    // typed is a value, and values are summarised, not shown as names.
    if (!isTextEntryRole(read.roleKind)) {
        value = valueText(read.value);
        candidates.push_back(&value);
    }
    for (const auto* candidate : candidates) {
        if (!*candidate || isBlank(**candidate)) continue;
        // The first non-blank candidate decides alone: a later harmless one
        // must not stand in for a name that gave a secret away.
        if (looksSensitive(**candidate)) return std::nullopt;
        return characterPrefix(**candidate, labelCharacterLimit);
    }
    return std::nullopt;
}

std::optional<std::string> redactedIdentifier(const AXElementRead& read) {
    if (!read.identifier) return std::nullopt;
    std::string trimmed = trimmedWhitespace(*read.identifier);
    if (trimmed.empty() || looksSensitive(trimmed)) return std::nullopt;
    return characterPrefix(trimmed, labelCharacterLimit);
}

std::optional<std::string> redactedValueSummary(const AXElementRead& read, bool includeText) {
    auto value = valueText(read.value);
    if (!value || value->empty()) return std::nullopt;
    if (read.roleKind == AXRoleKind::secureTextField) return std::string(redactedWord);
    if (looksSensitive(*value)) return std::string(redactedWord);
    std::size_t length = characterCount(*value);
    if (includeText) {
        if (length <= textValueCharacterLimit) return value;
        return characterPrefix(*value, textValueCharacterLimit) + "\u2026 (text_length:" + std::to_string(length) + ")";
    }
    if (length <= shortValueCharacterLimit) return value;
    return "text_length:" + std::to_string(length);
}

std::optional<std::string> redactedLabel(const AXElement& element) { return redactedLabel(axRead(element, {.value = true})); }

std::optional<std::string> redactedIdentifier(const AXElement& element) { return redactedIdentifier(axRead(element)); }

std::optional<std::string> redactedValueSummary(const AXElement& element, bool includeText) {
    return redactedValueSummary(axRead(element, {.value = true}), includeText);
}

std::string redactedRoleAndLabel(const AXElement& element) {
    AXElementRead read = axRead(element, {.value = true});
    std::string summary;
    if (read.role) summary = "role=" + *read.role;
    if (auto label = redactedLabel(read)) summary += (summary.empty() ? "" : "; ") + std::string("label=") + *label;
    return summary;
}

}  // namespace velmo

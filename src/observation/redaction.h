#pragma once

// What of another application's text may leave the service. Labels and
// identifiers that mention secrets are dropped, secure and sensitive values
// read "redacted", and long values are summarised by their length.

#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"

namespace velmo {

bool looksSensitive(std::string_view text);
// Of an element read with its value (the label falls back on it).
std::optional<std::string> redactedLabel(const AXElementRead& read);
std::optional<std::string> redactedIdentifier(const AXElementRead& read);
std::optional<std::string> redactedValueSummary(const AXElementRead& read, bool includeText);
// The same, reading the element.
std::optional<std::string> redactedLabel(const AXElement& element);
std::optional<std::string> redactedIdentifier(const AXElement& element);
std::optional<std::string> redactedValueSummary(const AXElement& element, bool includeText);

// What an element action's result says of its element: "role=AXButton;
// label=OK", the parts that exist, the label redacted as observations give
// it; empty when neither does. Not the click's diagnosticSummary.
std::string redactedRoleAndLabel(const AXElement& element);
// The name the summary had before; kept for the callers that use it.
inline std::string axElementSummary(const AXElement& element) { return redactedRoleAndLabel(element); }

}  // namespace velmo

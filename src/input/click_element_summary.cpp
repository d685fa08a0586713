#include <array>
#include <charconv>
#include <variant>

#include "input/click_executor.h"
#include "observation/accessibility_readers.h"
#include "observation/text_units.h"
#include "platform/platform.h"

namespace velmo {

namespace {

constexpr std::size_t summaryTextLimit = 160;

// The flag marks free text, which may hold line breaks or run long; role names go in unchanged.
struct SummaryPart {
    std::string_view label;
    std::string_view attribute;
    bool cleaned;
};

constexpr std::array summaryAttributes{
    SummaryPart{"role", "AXRole", false},
    SummaryPart{"subrole", "AXSubrole", false},
    SummaryPart{"roleDescription", "AXRoleDescription", false},
    SummaryPart{"title", "AXTitle", true},
    SummaryPart{"description", "AXDescription", true},
};

// The search resumes behind the inserted text, so a replacement is never scanned again. The text
// searched for must not be empty.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto found = text.find(from); found != std::string::npos; found = text.find(from, found + to.size())) text.replace(found, from.size(), to);
}

// One line, at most 160 characters and a note of how many were cut.
std::string cleaned(std::string text) {
    replaceAll(text, "\r", "\\r");
    replaceAll(text, "\n", "\\n");
    // Counted after escaping, so a line break takes two of the 160 characters. A 200-character
    // title keeps its first 160 and ends in "...[truncated 40 chars]".
    std::size_t length = characterCount(text);
    if (length <= summaryTextLimit) return text;
    return characterPrefix(text, summaryTextLimit) + "...[truncated " + std::to_string(length - summaryTextLimit) + " chars]";
}

// What a summary shows of an attribute: a non-empty string, or a number
// (booleans read 1 and 0) as decimal text. The observation's reader keeps
// empty strings and reads no booleans.
std::optional<std::string> summaryText(const AXElement& element, std::string_view attribute) {
    auto read = platform().accessibility->copyAttributeValue(element, attribute);
    if (!read.succeeded()) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&*read.value)) return text->empty() ? std::nullopt : std::optional(*text);
    if (auto* number = std::get_if<double>(&*read.value)) return decimalText(*number);
    if (auto* flag = std::get_if<bool>(&*read.value)) return std::string(*flag ? "1" : "0");
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ClickExecutor::diagnosticSummary(const AXElement& element) {
    std::string summary;
    auto append = [&](std::string_view label, const std::string& value) {
        if (!summary.empty()) summary += "; ";
        summary.append(label).append("=").append(value);
    };
    if (auto pid = elementPid(element)) append("pid", std::to_string(*pid));
    for (const SummaryPart& part : summaryAttributes) {
        if (auto value = summaryText(element, part.attribute)) append(part.label, part.cleaned ? cleaned(*value) : *value);
    }
    if (auto value = summaryText(element, "AXValue")) append("valueLength", std::to_string(characterCount(*value)));
    if (summary.empty()) return std::nullopt;
    return summary;
}

}  // namespace velmo

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/operations/operation_table.h"

namespace velmo {
namespace {

std::string protocolDocument() {
    std::ifstream file(std::string(VELMO_SOURCE_DIR) + "/docs/protocol.md");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text from a heading to the next heading of its level or above.
std::string section(const std::string& document, const std::string& heading) {
    auto start = document.find("\n" + heading + "\n");
    if (start == std::string::npos) return {};
    std::string level = heading.substr(0, heading.find(' ') + 1);
    auto end = document.find("\n" + level, start + heading.size() + 2);
    for (std::string higher = level.substr(1); higher.size() > 1; higher = higher.substr(1)) {
        end = std::min(end, document.find("\n" + higher, start + heading.size() + 2));
    }
    return document.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The kinds in backticks in the first column of the section's first table,
// with how often each stands there.
std::map<std::string, int> documentedKinds(const std::string& operations) {
    std::map<std::string, int> kinds;
    std::istringstream lines(operations);
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (inTable && !line.starts_with("|")) break;
        inTable = line.starts_with("|");
        if (!line.starts_with("| `")) continue;
        std::string cell = line.substr(2, line.find(" |", 2) - 2);
        for (auto open = cell.find('`'); open != std::string::npos; open = cell.find('`', cell.find('`', open + 1) + 1)) {
            auto close = cell.find('`', open + 1);
            ++kinds[cell.substr(open + 1, close - open - 1)];
        }
    }
    return kinds;
}

// The names in backticks inside the bold spans that open each operation's
// paragraph (**`activate_app`, `recover_app_window`**).
std::set<std::string> paragraphKinds(const std::string& fields) {
    std::set<std::string> kinds;
    for (auto open = fields.find("**"); open != std::string::npos; open = fields.find("**", open)) {
        auto close = fields.find("**", open + 2);
        if (close == std::string::npos) break;
        std::string bold = fields.substr(open + 2, close - open - 2);
        for (auto tick = bold.find('`'); tick != std::string::npos; tick = bold.find('`', bold.find('`', tick + 1) + 1)) {
            kinds.insert(bold.substr(tick + 1, bold.find('`', tick + 1) - tick - 1));
        }
        open = close + 2;
    }
    return kinds;
}

template <class Request>
std::vector<std::string> requestKeys() {
    std::vector<std::string> keys;
    std::apply([&](const auto&... fields) { (keys.emplace_back(fields.key), ...); }, RecordFields<Request>::fields);
    return keys;
}

TEST(OperationTableTest, listsEveryKindOnceWithTheKindsOwnStrings) {
    const std::set<std::string_view> kinds{
        kind::diagnosticsPing,  kind::requestAutomationAccess, kind::clickCoordinate,  kind::dragCoordinate,     kind::inputText,
        kind::sendHotkey,       kind::pressKey,                kind::writeClipboardImage, kind::writeClipboardText, kind::observeAppState,
        kind::recognizeTextPng, kind::observeDesktopContextSummary, kind::listApps,    kind::activateApp,        kind::recoverAppWindow,
        kind::openGuiHarness,   kind::clickElement,            kind::selectElement,    kind::setElementValue,    kind::scrollElement,
    };
    std::multiset<std::string_view> listed;
    for (const auto& facts : operationFacts) listed.insert(facts.kind);
    EXPECT_EQ(listed.size(), kinds.size());
    EXPECT_EQ(std::set<std::string_view>(listed.begin(), listed.end()), kinds);
}

TEST(OperationTableTest, anOperationTakesAPayloadExactlyWhenItHasARequestRecord) {
    std::set<std::string_view> withoutPayload;
    for (const auto& facts : operationFacts) {
        if (!facts.takesPayload) withoutPayload.insert(facts.kind);
    }
    EXPECT_EQ(withoutPayload, (std::set<std::string_view>{kind::diagnosticsPing, kind::requestAutomationAccess, kind::observeDesktopContextSummary,
                                                          kind::listApps, kind::openGuiHarness}));
    EXPECT_EQ(encodeRecord(NoPayload{}), JSONValue::object());
}

TEST(OperationTableTest, theProtocolDocumentNamesEveryOperationOnceInItsTable) {
    std::string operations = section(protocolDocument(), "## Operations");
    ASSERT_FALSE(operations.empty()) << "docs/protocol.md has no Operations section";
    std::map<std::string, int> documented = documentedKinds(operations);
    std::map<std::string, int> expected;
    for (const auto& facts : operationFacts) expected[std::string(facts.kind)] = 1;
    EXPECT_EQ(documented, expected);
}

TEST(OperationTableTest, theProtocolDocumentNamesEveryRequestField) {
    std::string fields = section(protocolDocument(), "### Request fields");
    ASSERT_FALSE(fields.empty()) << "docs/protocol.md has no Request fields section";
    std::set<std::string> paragraphs = paragraphKinds(fields);
    std::apply(
        [&](const auto&... each) {
            auto check = [&](const auto& entry) {
                using Request = typename std::decay_t<decltype(entry)>::RequestRecord;
                EXPECT_TRUE(paragraphs.contains(std::string(entry.kind))) << entry.kind << " has no paragraph";
                for (const auto& key : requestKeys<Request>()) {
                    EXPECT_NE(fields.find("`" + key + "`"), std::string::npos) << entry.kind << "'s field " << key;
                }
            };
            (check(each), ...);
        },
        operation::all);
}

}  // namespace
}  // namespace velmo

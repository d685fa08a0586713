#include <gtest/gtest.h>

#include "protocol/json_text.h"
#include "protocol/operations/click_coordinate.h"
#include "protocol/operations/input_text.h"

namespace velmo {
namespace {

// The outcome a result derives from is written among the result's own
// fields, as the results wrote it when each listed the fields itself.
TEST(ActionOutcomeTest, aPointedResultWritesItsOutcomeBesideItsOwnFields) {
    ClickResult result;
    result.strategy = "ax_press";
    result.eventPointX = 10;
    result.eventPointY = 20.5;
    result.targetSummary = "Button OK";
    EXPECT_EQ(writeJSON(encodeRecord(result)),
              R"({"actionPerformed":true,"axTrust":"trusted","eventPointX":10,"eventPointY":20.5,"hitTestPassed":true,"strategy":"ax_press",)"
              R"("targetMatched":true,"targetSummary":"Button OK","verified":true})");
}

TEST(ActionOutcomeTest, aResultWithoutAHitTestLeavesTheFieldOut) {
    TextInputResult result;
    result.strategy = "cg_pid_keyboard_unicode";
    result.scalarCount = 3;
    result.verified = false;
    result.blockerCode = "blocked";
    EXPECT_EQ(writeJSON(encodeRecord(result)),
              R"({"actionPerformed":true,"axTrust":"trusted","blockerCode":"blocked","scalarCount":3,"strategy":"cg_pid_keyboard_unicode",)"
              R"("targetMatched":true,"verified":false})");
}

TEST(ActionOutcomeTest, aResultReadsBackItsOutcome) {
    ClickResult result;
    result.strategy = "cg_event_after_ax_fallback";
    result.hitTestPassed = false;
    result.actionPerformed = false;
    result.blockerCode = "target_intercepted";
    ClickResult read = decodeRecord<ClickResult>(encodeRecord(result));
    EXPECT_FALSE(read.hitTestPassed);
    EXPECT_FALSE(read.actionPerformed);
    EXPECT_TRUE(read.targetMatched);
    EXPECT_EQ(read.blockerCode, "target_intercepted");
    EXPECT_EQ(read.targetSummary, std::nullopt);
    EXPECT_EQ(encodeRecord(read), encodeRecord(result));

    JSONValue missing = encodeRecord(result);
    missing.erase("verified");
    EXPECT_THROW(decodeRecord<ClickResult>(missing), RecordDecodeError);
}

}  // namespace
}  // namespace velmo

/*
 * Maps each error case to its wire code and retry flag through a table indexed by the enum's
 * value. The constructor composes the message once, and code() and recoverable() look their row up
 * on demand. A compile-time check ties the table's order to the enum.
 */
#include "protocol/service_error.h"

#include <array>
#include <utility>

namespace velmo {

namespace {

struct CaseRow {
    VelmoComputerUseError::Case errorCase;
    std::string_view code;
    bool recoverable;
};

// Decoding and argument errors can never succeed when sent again as they
// are; every other failure depends on the desktop and may clear up.
constexpr std::array caseTable{
    CaseRow{VelmoComputerUseError::Case::unimplemented, "unimplemented", true},
    CaseRow{VelmoComputerUseError::Case::decodeFailed, "decode_failed", false},
    CaseRow{VelmoComputerUseError::Case::invalidArgument, "invalid_argument", false},
    CaseRow{VelmoComputerUseError::Case::axDenied, "ax_denied", true},
    CaseRow{VelmoComputerUseError::Case::staleElement, "stale_element", true},
    CaseRow{VelmoComputerUseError::Case::osEventFailed, "os_event_failed", true},
    CaseRow{VelmoComputerUseError::Case::targetIntercepted, "target_intercepted", true},
    CaseRow{VelmoComputerUseError::Case::ocrEngineUnavailable, "ocr_engine_unavailable", true},
    CaseRow{VelmoComputerUseError::Case::foregroundRequired, "foreground_required", true},
    CaseRow{VelmoComputerUseError::Case::foregroundInputBusy, "foreground_input_busy", true},
};

// rowFor indexes without a search, so row n must describe case n. Adding a case means adding its
// row at the same position and raising the 10 here.
constexpr bool tableFollowsCaseOrder() {
    for (std::size_t index = 0; index < caseTable.size(); ++index) {
        if (static_cast<std::size_t>(caseTable[index].errorCase) != index) return false;
    }
    return caseTable.size() == 10;
}
static_assert(tableFollowsCaseOrder(), "caseTable is indexed by Case");

const CaseRow& rowFor(VelmoComputerUseError::Case errorCase) {
    return caseTable[static_cast<std::size_t>(errorCase)];
}

}  // namespace

// humanMessage() reads errorCase_ and payload_, so message_ has to be initialised last; the order
// of the member declarations decides that.
VelmoComputerUseError::VelmoComputerUseError(Case errorCase, std::string payload)
    : errorCase_(errorCase), payload_(std::move(payload)), message_(humanMessage()) {}

std::string_view VelmoComputerUseError::code() const { return rowFor(errorCase_).code; }

bool VelmoComputerUseError::recoverable() const { return rowFor(errorCase_).recoverable; }

std::string VelmoComputerUseError::humanMessage() const {
    // Only this case carries a stage name as payload: "ocr" becomes "Stage ocr is not implemented
    // in this build." The others carry the finished message.
    if (errorCase_ == Case::unimplemented) {
        return "Stage " + payload_ + " is not implemented in this build.";
    }
    return payload_;
}

}  // namespace velmo

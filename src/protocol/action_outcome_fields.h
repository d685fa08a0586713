#pragma once

#include <tuple>

#include "protocol/record_codec.h"

namespace velmo {

// The outcome fields that the action results share, under their protocol
// names; a result lists its own fields and appends these.
template <class Record>
constexpr auto actionOutcomeFields() {
    return std::tuple{
        field("targetMatched", &Record::targetMatched),
        field("hitTestPassed", &Record::hitTestPassed),
        field("actionPerformed", &Record::actionPerformed),
        field("verified", &Record::verified),
        field("blockerCode", &Record::blockerCode),
        field("targetSummary", &Record::targetSummary),
    };
}

}  // namespace velmo

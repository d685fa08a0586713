#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "protocol/record_codec.h"

namespace velmo {

// What every action result reports besides its own fields, under the
// protocol's names. A result derives from it, so that its fields stay the
// result's own (result.verified) and are written beside the others.
//
// HitTest is bool for the actions that test what lies under a point or an
// element (always written, true unless the test failed), and
// std::optional<bool> for the others (typing, keys, the clipboard,
// applications), which leave the field out.
template <class HitTest>
constexpr HitTest initialHitTest() {
    if constexpr (std::is_same_v<HitTest, bool>) {
        return true;
    } else {
        return std::nullopt;
    }
}

template <class HitTest>
struct ActionOutcomeOf {
    bool targetMatched = true;
    HitTest hitTestPassed = initialHitTest<HitTest>();
    bool actionPerformed = true;
    bool verified = true;
    std::optional<std::string> blockerCode;
    std::optional<std::string> targetSummary;
};

// Click, drag and the element actions.
using HitTestedOutcome = ActionOutcomeOf<bool>;
// Typing, keys, the clipboard and the application operations.
using ActionOutcome = ActionOutcomeOf<std::optional<bool>>;

// A field of a part a record derives from, described as the record's own.
template <class Record, class Member, class Part>
constexpr FieldDescription<Record, Member> inheritedField(std::string_view key, Member Part::*member) {
    static_assert(std::is_base_of_v<Part, Record>);
    return {key, static_cast<Member Record::*>(member)};
}

// The outcome fields of a result that derives from an ActionOutcomeOf; a
// result lists its own fields and appends these.
template <class Record>
constexpr auto actionOutcomeFields() {
    return std::tuple{
        inheritedField<Record>("targetMatched", &Record::targetMatched),
        inheritedField<Record>("hitTestPassed", &Record::hitTestPassed),
        inheritedField<Record>("actionPerformed", &Record::actionPerformed),
        inheritedField<Record>("verified", &Record::verified),
        inheritedField<Record>("blockerCode", &Record::blockerCode),
        inheritedField<Record>("targetSummary", &Record::targetSummary),
    };
}

}  // namespace velmo

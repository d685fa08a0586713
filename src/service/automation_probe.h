#pragma once

// Whether the service may drive other applications: on Linux the target of
// the probe is the accessibility registry, asked for its own name.

#include <string>

#include "protocol/record_codec.h"

namespace velmo {

struct AutomationAccessResult {
    std::string targetBundleId;
    std::string targetName;
};

template <>
struct RecordFields<AutomationAccessResult> {
    static constexpr auto fields = std::tuple{
        field("targetBundleId", &AutomationAccessResult::targetBundleId),
        field("targetName", &AutomationAccessResult::targetName),
    };
};

namespace AutomationProbe {

// Throws osEventFailed when the registry does not answer.
AutomationAccessResult requestSystemEventsAccess();

}  // namespace AutomationProbe

}  // namespace velmo

#pragma once

// request_automation_access: whether the service may drive other
// applications, and what it asked.

#include <string>
#include <tuple>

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

}  // namespace velmo

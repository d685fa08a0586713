#pragma once

// Whether the service may drive other applications: on Linux the target of
// the probe is the accessibility registry, asked for its own name.

#include <string>

#include "protocol/operations/request_automation_access.h"

namespace velmo {

namespace AutomationProbe {

// Throws osEventFailed when the registry does not answer.
AutomationAccessResult requestSystemEventsAccess();

}  // namespace AutomationProbe

}  // namespace velmo

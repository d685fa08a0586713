#pragma once

#include "platform/workspace.h"

namespace velmo {

// The service's own process as a running application: the workspace's
// record of it when the workspace lists it, else a record with the process id alone.
RunningApplication currentApplication();

}  // namespace velmo

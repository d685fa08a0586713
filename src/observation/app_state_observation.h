#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "observation/element_snapshot.h"
#include "platform/workspace.h"
#include "protocol/operations/observe_app_state.h"

namespace velmo {

namespace AppStateExecutor {

AppStateResult observeAppState(const AppStateRequestPayload& payload);

}  // namespace AppStateExecutor

// The application and window records, read fresh.
AppStateApp describeApp(const RunningApplication& application);
AppStateWindow describeWindow(const AXElement& window);

}  // namespace velmo

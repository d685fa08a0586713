#pragma once

// What each toolkit's accessibility bridge can be asked without harm. The
// bridges differ, and a call that one answers can kill the application
// behind another: Qt's bridge (5.15 and 6.4 alike) crashes the application on
// Properties.GetAll of the Accessible interface.

#include <string_view>

namespace velmo::linux_desktop {

// Whether the bridge that reports this toolkit name answers
// Properties.GetAll of the Accessible interface. Only bridges known to
// answer it do: any other is asked one property at a time.
bool bridgeAnswersGetAll(std::string_view toolkitName);

}  // namespace velmo::linux_desktop

#pragma once

// On a desktop where no screen reader runs, several toolkits publish
// nothing: Qt and Gecko only when the session's accessibility status says it
// is enabled when they start (Qt also finds the bus reliably only through the
// root window's AT_SPI_BUS property). The service switches on what the
// session lacks, once, at its start.

#include <string>
#include <vector>

namespace velmo::linux_desktop {

// What was switched on, a sentence each, for the log; empty when the session
// already had everything (or has no accessibility bus or display to change).
std::vector<std::string> switchSessionAccessibilityOn();

}  // namespace velmo::linux_desktop

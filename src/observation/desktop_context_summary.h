#pragma once

// What the user is looking at, cheaply: the frontmost application, its front
// window and a coarse class of the surface, from metadata alone (no element
// walk, no observation kept).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/operations/observe_desktop_context_summary.h"

namespace velmo {

namespace AppStateExecutor {

// Throws axDenied without accessibility.
DesktopContextSummaryResult observeDesktopContextSummary();

}  // namespace AppStateExecutor

// Lower-cased substring tests, the first matching row wins; absent values
// count as empty.
std::string classifyActiveSurface(const std::optional<std::string>& applicationName, const std::optional<std::string>& bundleIdentifier);

// "2026-12-16T14:36:24Z": UTC, whole seconds.
std::string internetDateTime(double secondsSinceEpoch);

}  // namespace velmo

#pragma once

#include <cstdint>

namespace velmo::linux_desktop {

// Where an application's stream of events stood: how many of its events
// its mirror had applied. It is the mirror's one clock. A fetch notes the
// serial before its calls go out; what it read may be kept only when
// nothing that could change it (an event about it, a move of the focus,
// the mirror being emptied) is newer than that serial.
using EventSerial = std::uint64_t;

// Whether what happened at `moment` came after `since`: news to a fetch
// noted at `since`, or older than an observation begun at `since` when false.
constexpr bool newerThan(EventSerial moment, EventSerial since) { return moment > since; }

}  // namespace velmo::linux_desktop

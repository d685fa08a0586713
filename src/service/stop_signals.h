#pragma once

namespace velmo {

// On SIGTERM or SIGINT, runs lastWords on a thread of its own and then ends
// the process by that signal, as its parent expects of a stopped child. A
// second stop signal, or last words that take longer than a few seconds (a
// hung display), end it at once. The handler only wakes that thread: what
// the words do (take locks, talk to the X server) is not safe in a signal
// handler. Handlers, unlike a blocked signal mask, are not inherited by the
// programs the service launches.
void onStopSignal(void (*lastWords)(int signal));

}  // namespace velmo

// The Windows host's handler of console events, declared for the tests: they call it as
// the system would, with events that wine never sends (the console closing, a logoff, a
// shutdown), on a thread of their own as the system runs it.
#pragma once

#include <windows.h>

namespace reconv::host {

// What the system calls on a console event: not held, the event takes its default course
// (FALSE); held, the event is kept for the release, and one after which the system would
// end the process at the handler's return does not return before that release.
BOOL WINAPI on_console_control(DWORD event);

// Whether a console event came while the break signals are held.
bool break_event_pending() noexcept;

}  // namespace reconv::host

// Windows host services: the process, its threads, processor exceptions and the break
// events of the console.
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <bit>

#include "host/console_events_windows.hpp"
#include "host/host_windows.hpp"
#include "host/processor_exceptions.hpp"

namespace reconv::host {

using namespace windows;

namespace {

ExceptionHandler exception_handler = nullptr;
DWORD main_thread = 0;

// Windows' exception codes in the programs' table. The table was the old platform's,
// whose numbers differ from Windows' own for the same events.
std::uint32_t table_exception(DWORD code) noexcept {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        // An overflowed stack is an access violation, as it is on the POSIX host, where
        // the guard page beyond the stack raises the same fault.
        case EXCEPTION_STACK_OVERFLOW: return kAccessViolation;
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return kIntegerDivideByZero;
        case EXCEPTION_INT_OVERFLOW: return kIntegerOverflow;
        case EXCEPTION_FLT_UNDERFLOW: return kFloatUnderflow;
        case EXCEPTION_FLT_DIVIDE_BY_ZERO: return kFloatDivideByZero;
        case EXCEPTION_FLT_OVERFLOW: return kFloatOverflow;
        case EXCEPTION_FLT_INEXACT_RESULT: return kFloatInexactResult;
        case EXCEPTION_FLT_INVALID_OPERATION: return kFloatInvalidOperation;
        case EXCEPTION_FLT_DENORMAL_OPERAND: return kFloatDenormalOperand;
        case EXCEPTION_FLT_STACK_CHECK: return kFloatStackCheck;
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return kArrayBoundsExceeded;
        default: break;
    }
    // Any other error of the system (an illegal or privileged instruction, ...) is the
    // table's illegal instruction. Exceptions that programs raise themselves (C++
    // exceptions, debugger notices) carry the customer bit or a lower severity and are
    // left to their handlers.
    if ((code & 0xF0000000u) == 0xC0000000u) return kIllegalInstruction;
    return 0;
}

LONG CALLBACK on_vectored_exception(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const std::uint32_t exception = table_exception(record->ExceptionCode);
    if (exception == 0 || exception_handler == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    exception_handler(exception,
                      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record->ExceptionAddress)));
    return EXCEPTION_CONTINUE_SEARCH;  // not reached: the handler ends the program
}

// A closed standard descriptor gets NUL, so that the first file opened does not take it.
void stand_in(int fd, DWORD which) noexcept {
    const intptr_t current = ::_get_osfhandle(fd);
    if (current != -1 && current != -2) return;
    HANDLE h = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const int got = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (got < 0) {
        ::CloseHandle(h);
        return;
    }
    if (got != fd) {
        ::_dup2(got, fd);
        ::_close(got);
    }
    ::SetStdHandle(which, win32_handle(fd));
}

}  // namespace

// The break events (Ctrl-C, Ctrl-Break, the console closing, the user logging off, the
// system shutting down) while the main thread holds them: idle, held, or held with one
// come meanwhile; or one not held that is ending the program, after which the main thread
// never takes another step of its own.
enum BreakState : int { kBreakIdle, kBreakHeld, kBreakPending, kBreakEnding };
std::atomic<int> break_state{kBreakIdle};

// The action a break event runs, recorded on the main thread and taken by the handler's
// thread: none, recorded, or taken (the program is ending, and it stays so).
enum ActionState : int { kNoAction, kActionRecorded, kActionTaken };
std::atomic<int> action_state{kNoAction};
BreakAction break_action = nullptr;
// The entry recorded for the action, its path made on the main thread.
std::wstring break_entry;

// Runs on a thread of the system's own. Not held, the event takes its default course once
// the recorded action has run: the program ends.
BOOL WINAPI on_console_control(DWORD event) {
    for (;;) {
        int state = break_state.load();
        if (state == kBreakEnding) park_thread();  // the first event ends the program
        if (state == kBreakIdle) {
            if (!break_state.compare_exchange_weak(state, kBreakEnding)) continue;
            int recorded = kActionRecorded;
            if (action_state.compare_exchange_strong(recorded, kActionTaken)) break_action();
            return FALSE;
        }
        if (break_state.compare_exchange_weak(state, kBreakPending)) break;
    }
    // Ctrl-C and Ctrl-Break end nothing once taken. After the other events the system
    // ends the process as soon as the handler returns: this one waits instead, until the
    // release ends it (or the system's own time for the handler runs out).
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) park_thread();
    return TRUE;
}

bool break_event_pending() noexcept { return break_state.load() == kBreakPending; }

void prepare_process(ExceptionHandler on_exception) {
    main_thread = ::GetCurrentThreadId();
    ::SetConsoleCtrlHandler(on_console_control, TRUE);
    exception_handler = on_exception;
    // No dialog boxes: a drive that is not ready or a fault is reported, never asked about.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    stand_in(0, STD_INPUT_HANDLE);
    stand_in(1, STD_OUTPUT_HANDLE);
    stand_in(2, STD_ERROR_HANDLE);
    // Room on the stack for the handler after the stack has overflowed.
    ULONG guarantee = 64 * 1024;
    ::SetThreadStackGuarantee(&guarantee);
    ::AddVectoredExceptionHandler(1, on_vectored_exception);
    // A pipe whose reader went away fails the write with an error; it ends nothing.
}

std::uint64_t main_thread_id() noexcept { return main_thread; }

void hold_break_signals() noexcept {
    int idle = kBreakIdle;
    if (!break_state.compare_exchange_strong(idle, kBreakHeld) && idle == kBreakEnding) park_thread();
}

void release_break_signals() noexcept {
    // An event that came meanwhile ends the program now, as the default course would have.
    if (break_state.exchange(kBreakIdle) == kBreakPending) ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool on_main_thread() noexcept { return ::GetCurrentThreadId() == main_thread; }

void act_on_break(BreakAction action) noexcept {
    // Taken by a break event already: the program is ending, and the action is its handler's.
    if (action_state.exchange(kNoAction) == kActionTaken) park_thread();
    if (action == nullptr) return;
    break_action = action;
    action_state.store(kActionRecorded);
}

bool record_break_entry(Handle directory, std::string_view name) noexcept {
    try {
        return entry_path(directory, name, break_entry);
    } catch (...) {
        return false;
    }
}

int look_at_break_entry(Entry& entry) noexcept {
    Facts facts;
    if (const int code = facts_of(break_entry, false, facts)) return code;
    entry = entry_of(facts);
    return 0;
}

// Its handles share deletion: the name goes now, the file once they are closed.
int erase_break_entry() noexcept { return ::DeleteFileW(break_entry.c_str()) ? 0 : last_error(); }

void prepare_thread() noexcept {
    // Room on this thread's stack for the handler after the stack has overflowed.
    ULONG guarantee = 64 * 1024;
    ::SetThreadStackGuarantee(&guarantee);
}

void park_thread() noexcept {
    for (;;) ::Sleep(INFINITE);
}

unsigned usable_cores() noexcept {
    // The cores of the process's affinity mask: a start limited to fewer gets fewer.
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace reconv::host

// Windows host services: the process, its threads, processor exceptions and the break
// events of the console; the console, the environment and the program's own file.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "host/ascii_case.hpp"
#include "host/console_events_windows.hpp"
#include "host/host_codes_windows.hpp"
#include "host/host_common.hpp"
#include "host/host_windows.hpp"
#include "host/processor_exceptions.hpp"

namespace reconv::host {

using namespace windows;

namespace {

ExceptionHandler exception_handler = nullptr;
DWORD main_thread = 0;

// The exception of the programs' table that a Windows exception code stands for; 0 for
// one that is left to its handlers.
std::uint32_t table_exception(DWORD code) noexcept {
    // Any other error of the system (an illegal or privileged instruction, ...) is the
    // table's illegal instruction. Exceptions that programs raise themselves (C++
    // exceptions, debugger notices) carry the customer bit or a lower severity and are
    // left to their handlers.
    const std::uint32_t otherwise = (code & 0xF0000000u) == 0xC0000000u ? std::uint32_t{kIllegalInstruction} : 0;
    return exception_in(kExceptionCodes, code, otherwise);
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

// The entry recorded for the break action, its path made on the main thread.
std::wstring break_entry;

// Runs on a thread of the system's own. Not held, the event takes its default course once
// the recorded action has run: the program ends.
BOOL WINAPI on_console_control(DWORD event) {
    for (;;) {
        int state = break_state.load();
        if (state == kBreakEnding) park_thread();  // the first event ends the program
        if (state == kBreakIdle) {
            if (!break_state.compare_exchange_weak(state, kBreakEnding)) continue;
            run_break_action();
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
    prepare_thread();  // the main thread's room on its stack for the handler, as a started thread's
    ::AddVectoredExceptionHandler(1, on_vectored_exception);
    // A pipe whose reader went away fails the write with an error; it ends nothing.
}

std::uint64_t main_thread_id() noexcept { return main_thread; }

void block_break_signals(bool) noexcept {
    int idle = kBreakIdle;
    if (!break_state.compare_exchange_strong(idle, kBreakHeld) && idle == kBreakEnding) park_thread();
}

void unblock_break_signals() noexcept {
    // An event that came meanwhile ends the program now, as the default course would have
    // once the recorded action had run: as on POSIX hosts, where the held signal comes now.
    if (break_state.exchange(kBreakIdle) != kBreakPending) return;
    run_break_action();
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool on_main_thread() noexcept { return ::GetCurrentThreadId() == main_thread; }

bool record_break_entry(Handle directory, std::string_view name) noexcept {
    return guarded([&] { return entry_path(directory, name, break_entry) ? 0 : int{kInvalidHandle}; }) == 0;
}

int look_at_break_entry(Entry& entry) noexcept { return look_at(break_entry, false, entry); }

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

// --- The console, the environment and the program's place -----------------------

bool is_terminal(Handle file) noexcept {
    DWORD mode = 0;
    const HANDLE h = win32_handle(file);
    return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

namespace {

// The code of a write that failed, or took nothing without a code of its own.
int write_failure(BOOL written) noexcept { return written ? static_cast<int>(kGeneralFailure) : last_error(); }

// One piece to a console, as UTF-16, so that the names show as the programs hold them
// whatever the console's code page.
int to_console(HANDLE h, const char* text, std::size_t size) noexcept {
    wchar_t buffer[512];
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), buffer, 512);
    int done = 0;
    while (done < n) {
        DWORD written = 0;
        const BOOL ok = ::WriteConsoleW(h, buffer + done, static_cast<DWORD>(n - done), &written, nullptr);
        if (!ok || written == 0) return write_failure(ok);
        done += static_cast<int>(written);
    }
    return 0;
}

}  // namespace

int write_all(Handle file, const void* data, std::size_t size) noexcept {
    const HANDLE h = win32_handle(file);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return kInvalidHandle;
    const char* bytes = static_cast<const char*>(data);
    if (file != standard_output() && file != standard_error()) return write_whole(file, bytes, size);

    // The console's lines end with CR LF, whether it is a console or a pipe: a line end
    // that comes without its CR gets one. Formatted piece by piece in a local buffer, as
    // the fatal path needs.
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(h, &mode) != 0;
    char piece[256];
    std::size_t used = 0;
    char before = '\0';
    auto send = [&]() noexcept {
        const int code = console ? to_console(h, piece, used) : write_whole(file, piece, used);
        used = 0;
        return code;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        // A console piece ends between characters, never inside one's UTF-8 bytes.
        const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (used + 2 > sizeof piece - 4 && starts_character)
            if (const int code = send()) return code;
        if (c == '\n' && before != '\r') piece[used++] = '\r';
        piece[used++] = c;
        before = c;
    }
    return used == 0 ? 0 : send();
}

void end_process(int status) noexcept {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    ::ExitProcess(static_cast<UINT>(status));
}

std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return entries;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
        entries.push_back(narrow(entry));
    ::FreeEnvironmentStringsW(block);
    return entries;
}

std::optional<std::string> current_directory() {
    const std::optional<std::wstring> buffer =
        filled_text([](wchar_t* text, DWORD size) { return ::GetCurrentDirectoryW(size, text); });
    if (!buffer) return std::nullopt;
    // The long form's prefix goes; the system takes its "UNC" in any case.
    std::string path = narrow(*buffer);
    if (starts_ignoring_case(path, "\\\\?\\UNC\\")) path = "\\\\" + path.substr(8);
    else if (path.starts_with("\\\\?\\")) path = path.substr(4);
    return without_trailing_separator(path);
}

// A name cut to the buffer's size comes back as long as the buffer.
std::string program_file() {
    std::optional<std::wstring> path =
        filled_text([](wchar_t* text, DWORD size) { return ::GetModuleFileNameW(nullptr, text, size); }, 1u << 16);
    if (!path) return {};
    // The plain form while it is short enough to be taken as it is.
    if (starts_with(*path, L"\\\\?\\") && path->size() - 4 <= kLongestPlainPath) *path = path->substr(4);
    return narrow(*path);
}

}  // namespace reconv::host

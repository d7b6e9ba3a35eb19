// Windows host services: the console, the environment and the program's own file.
#include <algorithm>
#include <cstring>

#include "host/ascii_case.hpp"
#include "host/host_windows.hpp"

namespace reconv::host {

using namespace windows;

Handle standard_output() noexcept { return 1; }
Handle standard_error() noexcept { return 2; }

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

int to_file(HANDLE h, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        const BOOL ok = ::WriteFile(h, data, ask, &n, nullptr);
        if (!ok || n == 0) return write_failure(ok);
        data += n;
        size -= n;
    }
    return 0;
}

}  // namespace

int write_all(Handle file, const void* data, std::size_t size) noexcept {
    const HANDLE h = win32_handle(file);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return kInvalidHandle;
    const char* bytes = static_cast<const char*>(data);
    if (file != 1 && file != 2) return to_file(h, bytes, size);

    // The console's lines end with CR LF, whether it is a console or a pipe: a line end
    // that comes without its CR gets one. Formatted piece by piece in a local buffer, as
    // the fatal path needs.
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(h, &mode) != 0;
    char piece[256];
    std::size_t used = 0;
    char before = '\0';
    auto send = [&]() noexcept {
        const int code = console ? to_console(h, piece, used) : to_file(h, piece, used);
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

std::string environment_value(std::string_view name) {
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return {};
    std::string value;
    // In the order the block holds them; names that begin with '=' are the drives' current
    // directories, never a match.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::string text = narrow(entry);
        if (text.size() <= name.size() || text[name.size()] != '=') continue;
        if (equal_ignoring_case(std::string_view(text).substr(0, name.size()), name)) {
            value = text.substr(name.size() + 1);
            break;
        }
    }
    ::FreeEnvironmentStringsW(block);
    return value;
}

std::optional<std::string> current_directory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n + 1);
    }
    // The long form's prefix goes; the system takes its "UNC" in any case.
    std::string path = narrow(buffer);
    if (starts_ignoring_case(path, "\\\\?\\UNC\\")) path = "\\\\" + path.substr(8);
    else if (path.starts_with("\\\\?\\")) path = path.substr(4);
    return without_trailing_separator(path);
}

std::string program_file() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            // The plain form while it is short enough to be taken as it is.
            if (starts_with(buffer, L"\\\\?\\") && buffer.size() - 4 <= kLongestPlainPath) buffer = buffer.substr(4);
            return narrow(buffer);
        }
        if (buffer.size() > (1u << 16)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace reconv::host

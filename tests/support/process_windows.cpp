// The process helper on Windows: CreateProcessW with pipes for both output streams, NUL
// as the input, the environment block and the working directory the options give.
#include "support/process.hpp"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <thread>

namespace reconv::test {

// Windows has no root to drop from; the tests that need one skip themselves.
bool running_as_root() { return false; }

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

// One argument as the C run-time's parser takes it back: quoted when it holds a space, a
// tab or a quote (or is empty), backslashes doubled only before a quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

bool same_name(const std::wstring& entry, const std::wstring& name) {
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    return ::_wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
}

// The environment block: NAME=VALUE entries, each ended by a NUL, the block by another.
std::wstring environment_block(const ProcessOptions& options) {
    std::vector<std::wstring> entries;
    if (options.keep_environment) {
        if (wchar_t* block = ::GetEnvironmentStringsW()) {
            for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) entries.emplace_back(e);
            ::FreeEnvironmentStringsW(block);
        }
    }
    for (const auto& [name, value] : options.environment) {
        const std::wstring wide_name = wide(name);
        std::erase_if(entries, [&](const std::wstring& entry) { return same_name(entry, wide_name); });
        entries.push_back(wide_name + L"=" + wide(value));
    }
    // Windows itself needs SystemRoot to start a program; a test's own value comes first.
    const bool has_root = std::any_of(entries.begin(), entries.end(),
                                      [](const std::wstring& entry) { return same_name(entry, L"SystemRoot"); });
    if (!has_root) {
        wchar_t root[MAX_PATH];
        const DWORD n = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
        if (n > 0 && n < MAX_PATH) entries.push_back(L"SystemRoot=" + std::wstring(root, n));
    }
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    if (entries.empty()) block += L'\0';
    block += L'\0';
    return block;
}

void drain(HANDLE pipe, std::string& sink) {
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink.append(buffer, n);
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
    ProcessResult result;
    // A user id, a file-size limit, a pseudo-terminal, an ignored signal or another standard
    // output has no counterpart here: the child is not started.
    if (options.run_as_uid || options.file_size_limit || options.error_on_terminal ||
        !options.ignored_signals.empty() || options.output != ProcessOptions::Output::pipe) {
        result.exit_status = 126;
        result.err =
            "the process helper cannot change users, limit file sizes, give a terminal or ignore signals on Windows\n";
        return result;
    }

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!::CreatePipe(&out_read, &out_write, &inherit, 0)) return result;
    if (!::CreatePipe(&err_read, &err_write, &inherit, 0)) {
        ::CloseHandle(out_read);
        ::CloseHandle(out_write);
        return result;
    }
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in =
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    std::wstring command_line;
    append_argument(command_line, wide(program));
    for (const std::string& argument : arguments) append_argument(command_line, wide(argument));
    std::wstring environment = environment_block(options);
    const std::wstring directory = wide(options.working_directory);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION child{};
    const std::wstring application = wide(program);
    const BOOL started = ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                          directory.empty() ? nullptr : directory.c_str(), &startup, &child);
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
    if (null_in != INVALID_HANDLE_VALUE) ::CloseHandle(null_in);
    if (!started) {
        ::CloseHandle(out_read);
        ::CloseHandle(err_read);
        result.exit_status = 127;
        return result;
    }

    // Both pipes are read at once so that neither can fill up and stall the child.
    std::thread output_reader(drain, out_read, std::ref(result.out));
    std::thread error_reader(drain, err_read, std::ref(result.err));
    const DWORD limit = options.alarm_seconds != 0 ? options.alarm_seconds * 1000u : INFINITE;
    if (::WaitForSingleObject(child.hProcess, limit) == WAIT_TIMEOUT) {
        ::TerminateProcess(child.hProcess, 1);
        ::WaitForSingleObject(child.hProcess, INFINITE);
        result.signal = 14;  // ended as the POSIX helper's alarm ends it
    }
    output_reader.join();
    error_reader.join();
    DWORD status = 0;
    ::GetExitCodeProcess(child.hProcess, &status);
    if (result.signal == 0) result.exit_status = static_cast<int>(status);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    return result;
}

}  // namespace reconv::test

// hold_directory DIR PROGRAM [ARGUMENT...]: opens DIR sharing nothing, as another program
// at work there holds it, runs PROGRAM with the arguments through the tests' process
// helper while the directory is held, and passes on its output and its exit status.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

std::string narrow(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

void put(DWORD which, const std::string& text) {
    DWORD n = 0;
    ::WriteFile(::GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr || count < 3) {
        put(STD_ERROR_HANDLE, "usage: hold_directory DIR PROGRAM [ARGUMENT...]\r\n");
        return 2;
    }
    HANDLE held = ::CreateFileW(arguments[1], FILE_LIST_DIRECTORY | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        put(STD_ERROR_HANDLE,
            "hold_directory: cannot open the directory, error " + std::to_string(::GetLastError()) + "\r\n");
        return 2;
    }
    std::vector<std::string> rest;
    for (int i = 3; i < count; ++i) rest.push_back(narrow(arguments[i]));
    reconv::test::ProcessOptions options;
    options.keep_environment = true;
    const reconv::test::ProcessResult result = reconv::test::run_process(narrow(arguments[2]), rest, options);
    put(STD_OUTPUT_HANDLE, result.out);
    put(STD_ERROR_HANDLE, result.err);
    ::CloseHandle(held);
    return result.exit_status;
}

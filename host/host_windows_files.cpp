// Windows host services: an open file's reads, writes and syncs, its names and its space.
#include <io.h>

#include <algorithm>

#include "host/host_windows.hpp"

namespace reconv::host {

using namespace windows;

int read(Handle file, void* buffer, std::size_t size, std::size_t& got) noexcept {
    got = 0;
    const HANDLE h = win32_handle(file);
    if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (got < size) {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(h, bytes + got, ask, &n, nullptr)) {
            if (::GetLastError() == ERROR_HANDLE_EOF || ::GetLastError() == ERROR_BROKEN_PIPE) break;
            return last_error();
        }
        if (n == 0) break;
        got += n;
    }
    return 0;
}

int write(Handle file, const void* buffer, std::size_t size, std::size_t& written) noexcept {
    written = 0;
    const HANDLE h = win32_handle(file);
    if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(h, buffer, ask, &n, nullptr)) return last_error();
    written = n;
    return 0;
}

int sync(Handle file) noexcept {
    const HANDLE h = win32_handle(file);
    if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
    return ::FlushFileBuffers(h) ? 0 : last_error();
}

void start_writeback(Handle, std::uint64_t, std::uint64_t) noexcept {}

int close(Handle file) noexcept {
    forget_opened(file);
    // The run-time library keeps the system's own code of a failed close; a descriptor it
    // does not know fails without one.
    _doserrno = 0;
    if (::_close(file) == 0) return 0;
    const unsigned long error = _doserrno;
    return error != 0 ? platform_code(static_cast<int>(error)) : kInvalidHandle;
}

// A rename over a name whose file is still open fails here, and a replaced file's
// storage is let go by the rename itself: a second handle would stop the one and save
// nothing of the other.
Handle second_handle(Handle) noexcept { return kNoHandle; }

int erase(Handle directory, std::string_view name) noexcept {
    return at_entry(directory, name,
                    [](const std::wstring& path) { return ::DeleteFileW(path.c_str()) ? 0 : last_error(); });
}

int rename_replace(Handle directory, std::string_view from, std::string_view to) noexcept {
    try {
        std::wstring source, target;
        if (!entry_path(directory, from, source) || !entry_path(directory, to, target)) return kInvalidHandle;
        // Written through: the call returns when the new name is on the disk.
        return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : last_error();
    } catch (...) {
        return kNotEnoughMemory;
    }
}

// Windows has no call that takes a file's space without moving its length or its valid
// data on every file system the programs meet (FAT among them): nothing is taken here,
// and the free space looked at beforehand stands alone.
int reserve_space(Handle, std::uint64_t) noexcept { return 0; }

int link_file(Handle file, Handle directory, std::string_view name) noexcept {
    const HANDLE h = win32_handle(file);
    if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
    return at_entry(directory, name, [&](const std::wstring& target) {
        // The open file's own path, whatever name it was reached through.
        std::wstring own(MAX_PATH, L'\0');
        DWORD length = ::GetFinalPathNameByHandleW(h, own.data(), static_cast<DWORD>(own.size()), FILE_NAME_NORMALIZED);
        if (length >= own.size()) {
            own.resize(length + 1);
            length = ::GetFinalPathNameByHandleW(h, own.data(), static_cast<DWORD>(own.size()), FILE_NAME_NORMALIZED);
        }
        if (length == 0 || length >= own.size()) return last_error();
        own.resize(length);
        return ::CreateHardLinkW(target.c_str(), own.c_str(), nullptr) ? 0 : last_error();
    });
}

int adopt_times(Handle file, Handle like_file) noexcept {
    const HANDLE h = win32_handle(file), like = win32_handle(like_file);
    if (h == INVALID_HANDLE_VALUE || like == INVALID_HANDLE_VALUE) return kInvalidHandle;
    FILETIME accessed{}, written{};
    if (!::GetFileTime(like, nullptr, &accessed, &written)) return last_error();
    return ::SetFileTime(h, nullptr, &accessed, &written) ? 0 : last_error();
}

}  // namespace reconv::host

// Windows host services: directories opened, locked, listed and made, and their free space.
#include "host/host_windows.hpp"

namespace reconv::host {

using namespace windows;

int open_directory(const std::string& path, Handle& directory) noexcept {
    directory = kNoHandle;
    try {
        const std::wstring absolute = full_path(path.empty() ? std::wstring(L".") : wide(path));
        // Held without delete sharing: the directory cannot be renamed or removed while a
        // program works in it, so its files cannot be sent elsewhere.
        HANDLE h = ::CreateFileW(call_path(absolute).c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        Facts facts;
        int code = facts_of_handle(h, facts);
        if (code == 0 && !is_directory(facts)) code = kPathNotFound;  // a file is no directory
        if (code != 0) {
            ::CloseHandle(h);
            return code;
        }
        return adopt_handle(h, true, absolute, true, directory);
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int lock_directory(Handle directory) noexcept {
    const Opened* dir = directory_of(directory);
    if (dir == nullptr) return kInvalidHandle;
    // A second open of the directory, held until the program ends, that asks to add
    // entries and lets others only read: the same open by another program fails with the
    // sharing violation, while anyone may still list the directory, and the run's own
    // file calls, which never open the directory itself, go on.
    try {
        HANDLE h = ::CreateFileW(call_path(dir->path).c_str(), FILE_LIST_DIRECTORY | FILE_ADD_FILE | SYNCHRONIZE,
                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        return 0;  // the handle stays open for the whole run
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int entry_names(Handle directory, std::vector<std::string>& names, std::vector<std::string>* links) {
    names.clear();
    if (links != nullptr) links->clear();
    const Opened* dir = directory_of(directory);
    if (dir == nullptr) return kInvalidHandle;
    WIN32_FIND_DATAW data{};
    HANDLE search = ::FindFirstFileExW(call_path(joined(dir->path, "*")).c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return last_error();
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        names.push_back(narrow(name));
        if (links != nullptr && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            links->push_back(names.back());
    } while (::FindNextFileW(search, &data));
    const int code = ::GetLastError() != ERROR_NO_MORE_FILES ? last_error() : 0;
    ::FindClose(search);
    return code;
}

int make_private_directory(const std::string& path) noexcept {
    try {
        // The new directory takes the access list its parent passes on.
        const std::wstring absolute = full_path(path.empty() ? std::wstring(L".") : wide(path));
        return ::CreateDirectoryW(call_path(absolute).c_str(), nullptr) ? 0 : last_error();
    } catch (...) {
        return kNotEnoughMemory;
    }
}

// The file system keeps a directory's entries in its journal, and every rename was written
// through: nothing is left to flush.
int sync_directory(Handle directory) noexcept { return directory_of(directory) != nullptr ? 0 : kInvalidHandle; }

int space_available(Handle directory, std::uint64_t& bytes) noexcept {
    bytes = 0;
    const Opened* dir = directory_of(directory);
    if (dir == nullptr) return kInvalidHandle;
    // What the caller may fill: a quota on the volume counts, as it does for the caller.
    ULARGE_INTEGER for_caller{}, total{}, free{};
    try {
        std::wstring path = dir->path;
        if (path.empty() || path.back() != L'\\') path += L'\\';
        if (!::GetDiskFreeSpaceExW(call_path(path).c_str(), &for_caller, &total, &free)) return last_error();
    } catch (...) {
        return kNotEnoughMemory;
    }
    bytes = for_caller.QuadPart;
    return 0;
}

}  // namespace reconv::host

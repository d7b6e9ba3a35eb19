// Windows host services, through the wide-character Win32 calls: the platform codes
// (their table in host_codes_windows.hpp), path forms, the host's table of open
// descriptors, the look at what a name stands for and directories.
// Every failure is reported as the platform return code: the Windows error code itself
// where it means what the programs' table means (the two tables share their origin), one
// of the table's codes for the rest.
#include "host/host_windows.hpp"

#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <map>
#include <vector>

#include "host/host_codes_windows.hpp"
#include "host/host_common.hpp"

namespace reconv::host {

int platform_code(int host_error) noexcept {
    const bool shared = host_error >= 1 && host_error <= windows::kLastSharedCode;
    return code_in(windows::kHostErrors, host_error, shared ? host_error : int{kGeneralFailure});
}

char separator() noexcept { return '\\'; }

bool is_separator(char c) noexcept { return c == '\\' || c == '/'; }

namespace {

// "\", "/", "C:\" and "C:/": roots, which keep their separator.
bool is_root(const std::string& path) noexcept {
    if (path.size() == 1) return is_separator(path[0]);
    return path.size() == 3 && path[1] == ':' && is_separator(path[2]);
}

}  // namespace

std::string without_trailing_separator(std::string path) {
    if (path.size() > 1 && is_separator(path.back()) && !is_root(path)) path.pop_back();
    return path;
}

bool names_match_in_any_case() noexcept { return true; }

namespace windows {
namespace {

std::map<int, Opened>& opened() {
    static std::map<int, Opened> table;
    return table;
}

FileInfo info_of(const BY_HANDLE_FILE_INFORMATION& data) noexcept {
    FileInfo info;
    info.device = data.dwVolumeSerialNumber;
    info.inode = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.links = data.nNumberOfLinks;
    // No owner ids here: the security descriptor stands for owner and permissions. The bits
    // tell what the read-only attribute tells.
    info.permissions = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    info.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                              data.ftLastWriteTime.dwLowDateTime);
    info.changed = info.modified;
    return info;
}

}  // namespace

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                          nullptr);
    return result;
}

std::wstring full_path(const std::wstring& path) {
    if (starts_with(path, L"\\\\?\\")) return path;
    return filled_text(
               [&](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr); })
        .value_or(path);
}

std::wstring call_path(const std::wstring& path) {
    if (path.size() <= kLongestPlainPath || starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\")) return path;
    const std::wstring full = full_path(path);
    if (starts_with(full, L"\\\\?\\")) return full;
    if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring joined(const std::wstring& directory, std::string_view name) {
    std::wstring path = directory;
    if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) path += L'\\';
    return path + wide(name);
}

Opened* opened_as(Handle handle) noexcept {
    const auto found = opened().find(handle);
    return found != opened().end() ? &found->second : nullptr;
}

const Opened* directory_of(Handle directory) noexcept {
    const Opened* found = opened_as(directory);
    return found != nullptr && found->directory ? found : nullptr;
}

void forget_opened(Handle handle) noexcept { opened().erase(handle); }

int adopt_handle(HANDLE h, bool read_only, const std::wstring& path, bool directory, Handle& file) {
    if (h == INVALID_HANDLE_VALUE) return last_error();
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | (read_only ? _O_RDONLY : 0));
    if (fd < 0) {
        ::CloseHandle(h);
        return kTooManyOpenFiles;
    }
    try {
        opened()[fd] = Opened{path, directory};
    } catch (...) {
        ::_close(fd);
        throw;
    }
    file = fd;
    return 0;
}

bool entry_path(Handle directory, std::string_view name, std::wstring& path) {
    const Opened* dir = directory_of(directory);
    if (dir == nullptr) return false;
    path = call_path(joined(dir->path, name));
    return true;
}

int facts_of_handle(HANDLE h, Facts& facts) noexcept {
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(h, &data)) return last_error();
    // The change of the file's own data (its attributes, its security) has a time of its own.
    FILE_BASIC_INFO basic{};
    const bool has_change_time = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0;
    facts.attributes = data.dwFileAttributes;
    facts.info = info_of(data);
    if (has_change_time) facts.info.changed = basic.ChangeTime.QuadPart;
    // A device (a console, NUL, a pipe) is never a file of the directory.
    if (::GetFileType(h) != FILE_TYPE_DISK) facts.attributes |= FILE_ATTRIBUTE_DEVICE;
    if ((facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        facts.name_surrogate = !::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
                               IsReparseTagNameSurrogate(tag.ReparseTag);
    }
    return 0;
}

int facts_of(const std::wstring& path, bool follow, Facts& facts) noexcept {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const int code = last_error();
        // A directory held by another program's lock can still be asked for its attributes.
        if (code != kSharingViolation) return code;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return last_error();
        facts.attributes = data.dwFileAttributes;
        facts.info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        facts.name_surrogate = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        return 0;
    }
    const int code = facts_of_handle(h, facts);
    ::CloseHandle(h);
    return code;
}

Entry entry_of(const Facts& facts, bool followed) noexcept {
    Entry entry;
    if (!followed && is_link(facts) && facts.name_surrogate) entry.kind = Kind::link;
    else if (is_directory(facts)) entry.kind = Kind::directory;
    else entry.kind = is_regular(facts) ? Kind::regular_file : Kind::other;
    entry.info = facts.info;
    entry.hidden = (facts.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    return entry;
}

int look_at(const std::wstring& path, bool follow, Entry& entry) noexcept {
    Facts facts;
    if (const int code = facts_of(path, follow, facts)) return code;
    entry = entry_of(facts, follow);
    return 0;
}

}  // namespace windows

using namespace windows;

int look(Handle directory, std::string_view name, bool follow, Entry& entry) noexcept {
    return at_entry(directory, name, [&](const std::wstring& path) { return look_at(path, follow, entry); });
}

int look(Handle file, Entry& entry) noexcept {
    return with_handle(file, [&](HANDLE h) {
        Facts facts;
        if (const int code = facts_of_handle(h, facts)) return code;
        entry = entry_of(facts);
        return 0;
    });
}

// --- Directories ---------------------------------------------------------------------

namespace windows {

int open_directory_at(const std::wstring& path, const std::wstring& absolute, bool held, bool as_link,
                      Handle& directory, bool* link_there) {
    // Held without delete sharing, the directory cannot be renamed or removed while a
    // program works in it, so its files cannot be sent elsewhere.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (held ? 0 : FILE_SHARE_DELETE);
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (as_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE h =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    Facts facts;
    int code = facts_of_handle(h, facts);
    const bool link = code == 0 && as_link && is_link(facts) && facts.name_surrogate;
    if (link_there != nullptr) *link_there = link;
    if (code == 0 && !link && !is_directory(facts)) code = kPathNotFound;  // a file is no directory
    if (code != 0 || link) {
        ::CloseHandle(h);
        return code;
    }
    return adopt_handle(h, true, absolute, true, directory);
}

}  // namespace windows

int open_directory(const std::string& path, Handle& directory) noexcept {
    directory = kNoHandle;
    return guarded([&] {
        const std::wstring absolute = full_path(path.empty() ? std::wstring(L".") : wide(path));
        return open_directory_at(call_path(absolute), absolute, true, false, directory, nullptr);
    });
}

int lock_directory(Handle directory) noexcept {
    const Opened* dir = directory_of(directory);
    if (dir == nullptr) return kInvalidHandle;
    // A second open of the directory, held until the program ends, that asks to add
    // entries and lets others only read: the same open by another program fails with the
    // sharing violation, while anyone may still list the directory, and the run's own
    // file calls, which never open the directory itself, go on.
    return guarded([&] {
        HANDLE h = ::CreateFileW(call_path(dir->path).c_str(), FILE_LIST_DIRECTORY | FILE_ADD_FILE | SYNCHRONIZE,
                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        return h == INVALID_HANDLE_VALUE ? last_error() : 0;  // the handle stays open for the whole run
    });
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

namespace {

// The access list of a directory of the running account alone, in the system's own
// notation: protected (nothing passed on from the parent is added), one entry giving that
// account every right, passed on to what is made inside.
int private_descriptor(PSECURITY_DESCRIPTOR& descriptor) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return last_error();
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    LPWSTR sid = nullptr;
    const bool got = size != 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
                     ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid);
    const int code = got ? 0 : last_error();
    ::CloseHandle(token);
    if (!got) return code;
    const std::wstring text = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)
               ? 0
               : last_error();
}

}  // namespace

int make_private_directory(Handle parent, std::string_view name) noexcept {
    return guarded([&] {
        std::wstring path;
        if (!entry_path(parent, name, path)) return int{kInvalidHandle};
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (const int code = private_descriptor(descriptor)) return code;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        const int code = ::CreateDirectoryW(path.c_str(), &attributes) ? 0 : last_error();
        ::LocalFree(descriptor);
        return code;
    });
}

// The file system keeps a directory's entries in its journal, and every rename was written
// through: nothing is left to flush.
int sync_directory(Handle directory) noexcept { return directory_of(directory) != nullptr ? 0 : kInvalidHandle; }

int space_facts(Handle directory, SpaceFacts& facts) noexcept {
    facts = {};
    const Opened* dir = directory_of(directory);
    if (dir == nullptr) return kInvalidHandle;
    // What the caller may fill: a quota on the volume counts, as it does for the caller.
    ULARGE_INTEGER for_caller{}, total{}, free{};
    return guarded([&] {
        std::wstring path = dir->path;
        if (path.empty() || path.back() != L'\\') path += L'\\';
        if (!::GetDiskFreeSpaceExW(call_path(path).c_str(), &for_caller, &total, &free)) return last_error();
        facts.available = for_caller.QuadPart;
        // The cluster, the unit a file's room is taken in; where the volume does not say,
        // the smallest there is.
        DWORD sectors = 0, bytes = 0, free_clusters = 0, clusters = 0;
        wchar_t root[MAX_PATH + 1] = {};
        const bool told = ::GetVolumePathNameW(call_path(path).c_str(), root, MAX_PATH + 1) &&
                          ::GetDiskFreeSpaceW(root, &sectors, &bytes, &free_clusters, &clusters);
        facts.block_size = told && sectors != 0 && bytes != 0 ? std::uint64_t{sectors} * bytes : 512;
        return 0;
    });
}

// A replaced file's room is let go by the rename itself: nothing waits to be committed.
int commit_file_system(Handle directory) noexcept { return directory_of(directory) != nullptr ? 0 : kInvalidHandle; }

}  // namespace reconv::host

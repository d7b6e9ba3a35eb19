// Windows host services, through the wide-character Win32 calls. The programs hold every
// name as UTF-8; it becomes UTF-16 at each call. A handle is a C run-time descriptor over
// the Win32 handle, opened in binary mode, so that the few plain write() calls of the
// programs' exit paths reach the same file. Every failure is reported as the platform
// return code: the Windows error code itself where it means what the programs' table
// means (the two tables share their origin), one of the table's codes for the rest.
#include "host/host.hpp"

#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "host/ascii_case.hpp"
#include "host/console_events_windows.hpp"
#include "host/file_primitives.hpp"
#include "host/platform_codes.hpp"
#include "host/processor_exceptions.hpp"
#include "host/wildcard.hpp"

namespace reconv::host {
namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers do not name.
constexpr int kDiskQuotaExceeded = 1295;
// The system error codes up to this one are the same as the platform codes of the
// programs' table: 2 file not found, 3 path not found, 5 access denied, 32 sharing
// violation, 87 invalid parameter, ...
constexpr int kLastSharedCode = 88;

// The system error behind the last kDiskFull, for last_space_shortage().
std::atomic<int> last_space_error{ERROR_DISK_FULL};

}  // namespace

SpaceShortage last_space_shortage() noexcept {
    switch (last_space_error.load(std::memory_order_relaxed)) {
        case kDiskQuotaExceeded: return SpaceShortage::quota_used_up;
        case ERROR_FILE_TOO_LARGE: return SpaceShortage::file_size_limit;
        default: return SpaceShortage::disk_full;
    }
}

int platform_code(int host_error) noexcept {
    switch (host_error) {
        case 0: return 0;
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES: return kNotEnoughMemory;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_FILE_TOO_LARGE:
        case kDiskQuotaExceeded:
        case ERROR_DISK_FULL: last_space_error.store(host_error, std::memory_order_relaxed); return kDiskFull;
        case ERROR_ALREADY_EXISTS: return kFileExists;
        case ERROR_DIRECTORY:
        case ERROR_CANT_RESOLVE_FILENAME:
        case ERROR_BAD_PATHNAME: return kPathNotFound;
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_DELETE_PENDING: return kAccessDenied;
        case ERROR_USER_MAPPED_FILE: return kSharingViolation;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return kBrokenPipe;  // a pipe whose reader is gone, or going
        case ERROR_OPEN_FAILED: return kOpenFailed;
        case ERROR_INVALID_NAME: return kInvalidName;
        case ERROR_DIR_NOT_EMPTY: return kDirectoryNotEmpty;
        case ERROR_FILENAME_EXCED_RANGE: return kFileNameTooLong;
        default: break;
    }
    if (host_error >= 1 && host_error <= kLastSharedCode) return host_error;
    return kGeneralFailure;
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

std::string with_trailing_separator(std::string path) {
    if (path.empty() || !is_separator(path.back())) path += '\\';
    return path;
}

namespace {

// Longer paths take the \\?\ form, which has no length limit of its own.
constexpr std::size_t kLongestPlainPath = 259;

int last_error() noexcept { return platform_code(static_cast<int>(::GetLastError())); }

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

bool starts_with(std::wstring_view text, std::wstring_view prefix) noexcept {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The absolute form of `path`, with backslashes, "." and ".." resolved.
std::wstring full_path(const std::wstring& path) {
    if (starts_with(path, L"\\\\?\\")) return path;
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return path;
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(n + 1);
    }
}

// `path` as a call takes it: as it is while short, else absolute in the \\?\ form, so that
// no path is ever cut.
std::wstring call_path(const std::wstring& path) {
    if (path.size() <= kLongestPlainPath || starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\")) return path;
    const std::wstring full = full_path(path);
    if (starts_with(full, L"\\\\?\\")) return full;
    if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring call_path(std::string_view path) { return call_path(path.empty() ? std::wstring(L".") : wide(path)); }

// What the host knows of an open descriptor beyond its Win32 handle: the path it was
// opened under (a directory's, absolute), for the calls that name an entry.
struct Opened {
    std::wstring path;
    bool directory = false;
};
std::map<int, Opened>& opened() {
    static std::map<int, Opened> table;
    return table;
}

HANDLE win32_handle(Handle file) noexcept { return reinterpret_cast<HANDLE>(::_get_osfhandle(file)); }

// A descriptor for a Win32 handle that this run opened; closes the handle if none is left.
int adopt_handle(HANDLE h, bool read_only, Handle& file) noexcept {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | (read_only ? _O_RDONLY : 0));
    if (fd < 0) {
        ::CloseHandle(h);
        return kTooManyOpenFiles;
    }
    file = fd;
    return 0;
}

const Opened* directory_of(Handle directory) noexcept {
    const auto found = opened().find(directory);
    return found != opened().end() && found->second.directory ? &found->second : nullptr;
}

// The path of the entry `name` of an open directory, in the form a call takes.
bool entry_path(Handle directory, std::string_view name, std::wstring& path) {
    const Opened* dir = directory_of(directory);
    if (dir == nullptr) return false;
    path = dir->path;
    if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) path += L'\\';
    path += wide(name);
    path = call_path(path);
    return true;
}

struct Facts {
    DWORD attributes = 0;
    std::uint64_t size = 0;
    FileInfo info;
    // A reparse point that names another file (a symbolic link, a junction): this host's
    // link. Other reparse points (a file kept in the cloud, a deduplicated one) are the
    // file itself. One whose tag cannot be read counts as a link.
    bool name_surrogate = false;
};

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

int facts_of_handle(HANDLE h, Facts& facts) noexcept {
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(h, &data)) return last_error();
    // The change of the file's own data (its attributes, its security) has a time of its own.
    FILE_BASIC_INFO basic{};
    const bool has_change_time = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0;
    facts.attributes = data.dwFileAttributes;
    facts.info = info_of(data);
    if (has_change_time) facts.info.changed = basic.ChangeTime.QuadPart;
    facts.size = facts.info.size;
    // A device (a console, NUL, a pipe) is never a file of the directory.
    if (::GetFileType(h) != FILE_TYPE_DISK) facts.attributes |= FILE_ATTRIBUTE_DEVICE;
    if ((facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        facts.name_surrogate = !::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
                               IsReparseTagNameSurrogate(tag.ReparseTag);
    }
    return 0;
}

// What stands under `path`: the entry itself with `follow` false, else where its links lead
// (a broken link is not found).
int facts_of(const std::wstring& path, bool follow, Facts& facts) noexcept {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const int code = last_error();
        // A directory held by another program's lock can still be asked for its attributes.
        if (code != kSharingViolation) return code;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return last_error();
        facts.attributes = data.dwFileAttributes;
        facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        facts.info.size = facts.size;
        facts.name_surrogate = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        return 0;
    }
    const int code = facts_of_handle(h, facts);
    ::CloseHandle(h);
    return code;
}

bool is_directory(const Facts& facts) noexcept { return (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool is_link(const Facts& facts) noexcept { return (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool is_regular(const Facts& facts) noexcept {
    return (facts.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// The directory search: hidden and system entries are found only by a search that asks
// for them, which neither mask does; devices never.
SearchResult search_result(const Facts& facts, Match match) noexcept {
    if ((facts.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE)) != 0) return {};
    if (is_regular(facts)) return {true, facts.size};
    if (is_directory(facts) && match == Match::files_and_directories) return {true, 0};
    return {};
}

// The names in `directory`; `failure`, when given, receives the platform code of a
// listing that failed, or 0; `links`, the names of the reparse points among them.
std::vector<std::string> names_in(const std::wstring& directory, int* failure = nullptr,
                                  std::vector<std::string>* links = nullptr) {
    std::vector<std::string> names;
    if (failure != nullptr) *failure = 0;
    if (links != nullptr) links->clear();
    std::wstring pattern = directory;
    if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    HANDLE search =
        ::FindFirstFileExW(call_path(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        if (failure != nullptr) *failure = last_error();
        return names;
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        names.push_back(narrow(name));
        if (links != nullptr && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            links->push_back(names.back());
    } while (::FindNextFileW(search, &data));
    if (failure != nullptr && ::GetLastError() != ERROR_NO_MORE_FILES) *failure = last_error();
    ::FindClose(search);
    return names;
}

// Whether a failed look-up of a name only says that nothing usable stands there.
bool no_such_entry(int code) noexcept { return code == kFileNotFound || code == kPathNotFound; }

std::wstring joined(const std::wstring& directory, std::string_view name) {
    std::wstring path = directory;
    if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) path += L'\\';
    return path + wide(name);
}

// The security descriptors of the data files this run opened, by file, so that a new file
// can take the one of the file it replaces.
struct SecurityDescriptor {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;
    bool protected_dacl = false;
    ~SecurityDescriptor() {
        if (descriptor != nullptr) ::LocalFree(descriptor);
    }
};
std::map<std::pair<std::uint64_t, std::uint64_t>, std::unique_ptr<SecurityDescriptor>>& descriptors() {
    static std::map<std::pair<std::uint64_t, std::uint64_t>, std::unique_ptr<SecurityDescriptor>> table;
    return table;
}

void remember_security(HANDLE h, const FileInfo& info) {
    auto kept = std::make_unique<SecurityDescriptor>();
    if (::GetSecurityInfo(h, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          &kept->owner, &kept->group, &kept->dacl, nullptr, &kept->descriptor) != ERROR_SUCCESS)
        return;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (::GetSecurityDescriptorControl(kept->descriptor, &control, &revision))
        kept->protected_dacl = (control & SE_DACL_PROTECTED) != 0;
    descriptors()[{info.device, info.inode}] = std::move(kept);
}

// A refusal of the host to change a security descriptor: the file keeps what it has.
bool refused(DWORD error) noexcept {
    return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_INVALID_OWNER ||
           error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_INVALID_FUNCTION;
}

}  // namespace

namespace {

// Whether a failed look at a path only says that the path names nothing: no such file,
// directory or drive, or a name that none can have.
bool path_names_nothing(int code) noexcept {
    return code == kFileNotFound || code == kPathNotFound || code == kInvalidName || code == kFileNameTooLong ||
           code == ERROR_INVALID_DRIVE;
}

}  // namespace

SearchResult find_first(const std::string& search, Match match) {
    std::size_t cut = search.find_last_of("\\/");
    // "C:NAME" names NAME in the current directory of drive C.
    if (cut == std::string::npos && search.size() >= 2 && search[1] == ':') cut = 1;
    const std::string_view pattern =
        cut == std::string::npos ? std::string_view(search) : std::string_view(search).substr(cut + 1);
    if (!has_wildcard(pattern)) {
        Facts facts;
        if (search.empty()) return {};
        if (const int code = facts_of(call_path(search), true, facts)) {
            SearchResult none;
            if (!path_names_nothing(code)) none.failure = code;
            return none;
        }
        return search_result(facts, match);
    }
    // Only the last component is a pattern, matched as the file system matches names:
    // letters in any case. The directory part is taken literally.
    const std::wstring directory = cut == std::string::npos ? std::wstring(L".") : wide(search.substr(0, cut + 1));
    for (const std::string& name : names_in(directory)) {
        if (!wildcard_match(pattern, name, LetterCase::any)) continue;
        Facts facts;
        if (facts_of(call_path(joined(directory, name)), true, facts) != 0) continue;
        const SearchResult result = search_result(facts, match);
        if (result.found) return result;
    }
    return {};
}

bool current_directory_holds(std::string_view pattern) {
    for (const std::string& name : names_in(L".")) {
        if (!wildcard_match(pattern, name, LetterCase::any)) continue;
        Facts facts;
        if (facts_of(call_path(joined(L".", name)), true, facts) == 0 && search_result(facts, Match::files).found)
            return true;
    }
    return false;
}

PathKind path_kind(const std::string& path, int* failure) {
    if (failure != nullptr) *failure = 0;
    Facts facts;
    if (path.empty()) return PathKind::missing;
    if (const int code = facts_of(call_path(path), true, facts)) {
        if (failure != nullptr && !path_names_nothing(code)) *failure = code;
        return PathKind::missing;
    }
    return is_directory(facts) ? PathKind::directory : PathKind::other;
}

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
        if (const int code = facts_of_handle(h, facts)) {
            ::CloseHandle(h);
            return code;
        }
        if (!is_directory(facts)) {
            ::CloseHandle(h);
            return kPathNotFound;  // a file is no directory
        }
        Handle fd = kNoHandle;
        if (const int code = adopt_handle(h, true, fd)) return code;
        opened()[fd] = Opened{absolute, true};
        directory = fd;
        return 0;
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
    const Opened* dir = directory_of(directory);
    if (dir == nullptr) {
        names.clear();
        if (links != nullptr) links->clear();
        return kInvalidHandle;
    }
    int failure = 0;
    names = names_in(dir->path, &failure, links);
    return failure;
}

EntryType entry_type(Handle directory, std::string_view name, bool follow_links, int* failure) noexcept {
    if (failure != nullptr) *failure = 0;
    try {
        std::wstring path;
        Facts facts;
        if (!entry_path(directory, name, path)) {
            if (failure != nullptr) *failure = kInvalidHandle;
            return EntryType::none;
        }
        if (const int code = facts_of(path, follow_links, facts)) {
            if (failure != nullptr && !no_such_entry(code)) *failure = code;
            return EntryType::none;
        }
        if (!follow_links && is_link(facts)) return EntryType::other;
        if (is_directory(facts)) return EntryType::directory;
        return is_regular(facts) ? EntryType::regular_file : EntryType::other;
    } catch (...) {
        if (failure != nullptr) *failure = kNotEnoughMemory;
        return EntryType::none;
    }
}

SearchResult find_in(Handle directory, std::string_view name, Match match) noexcept {
    SearchResult none;
    try {
        std::wstring path;
        Facts facts;
        if (!entry_path(directory, name, path)) {
            none.failure = kInvalidHandle;
            return none;
        }
        if (const int code = facts_of(path, true, facts)) {
            if (!no_such_entry(code)) none.failure = code;
            return none;
        }
        return search_result(facts, match);
    } catch (...) {
        none.failure = kNotEnoughMemory;
        return none;
    }
}

namespace {

primitive::Kind kind_of(const Facts& facts) noexcept {
    if (is_link(facts) && facts.name_surrogate) return primitive::Kind::link;
    if (is_directory(facts)) return primitive::Kind::directory;
    return is_regular(facts) ? primitive::Kind::regular_file : primitive::Kind::other;
}

primitive::Entry entry_of(const Facts& facts) noexcept { return {kind_of(facts), facts.info}; }

// A descriptor for the handle `h` that this run opened on `path`, which the calls that
// need the file's name (its security descriptor) find by it.
int adopt_file(HANDLE h, bool read_only, const std::wstring& path, Handle& file) {
    Handle fd = kNoHandle;
    if (const int code = adopt_handle(h, read_only, fd)) return code;
    try {
        opened()[fd] = Opened{path, false};
    } catch (...) {
        ::_close(fd);
        throw;
    }
    file = fd;
    return 0;
}

DWORD rights_for(Access access) noexcept {
    return GENERIC_READ | READ_CONTROL | (access == Access::read_write ? GENERIC_WRITE : 0);
}

// Others may go on reading and writing, and the file may be replaced by name.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

namespace primitive {

int look(Handle directory, std::string_view name, bool follow, Entry& entry) noexcept {
    try {
        std::wstring path;
        if (!entry_path(directory, name, path)) return kInvalidHandle;
        Facts facts;
        if (const int code = facts_of(path, follow, facts)) return code;
        entry = entry_of(facts);
        return 0;
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int look(Handle file, Entry& entry) noexcept {
    const HANDLE h = win32_handle(file);
    if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
    Facts facts;
    if (const int code = facts_of_handle(h, facts)) return code;
    entry = entry_of(facts);
    return 0;
}

// No owner ids here: the security descriptor stands for owners.
std::uint32_t account() noexcept { return 0; }

// Links here have no owners: none is read.
int follow_link(Handle, std::string_view, Handle& next, LinkEnd&, LinkOwners& owners) noexcept {
    next = kNoHandle;
    owners = LinkOwners::none;
    return 0;
}

int read_link(Handle, std::string_view, LinkPath& link, LinkOwners& owners) noexcept {
    link.size = 0;
    owners = LinkOwners::none;
    return 0;
}

std::size_t root_length(std::string_view path) noexcept {
    const auto separator_at = [&](std::size_t i) { return i < path.size() && is_separator(path[i]); };
    const auto past_separators = [&](std::size_t i) {
        while (separator_at(i)) ++i;
        return i;
    };
    const auto past_name = [&](std::size_t i) {
        while (i < path.size() && !is_separator(path[i])) ++i;
        return i;
    };
    const auto drive_at = [&](std::size_t i) { return i + 1 < path.size() && path[i + 1] == ':'; };
    if (separator_at(0) && separator_at(1)) {
        // \\?\C:\, \\?\UNC\server\share\, \\server\share\: the drive or the share is the root.
        std::size_t at = 2;
        if (path.substr(2, 2) == "?\\" || path.substr(2, 2) == ".\\") {
            at = 4;
            if (drive_at(at)) return past_separators(at + 2);
            if (path.substr(at, 4) == "UNC\\") at += 4;
            else return past_separators(past_name(at));
        }
        return past_separators(past_name(past_separators(past_name(at))));
    }
    if (drive_at(0)) return past_separators(2);  // "C:" alone is that drive's current directory
    return past_separators(0);
}

int open_walk_start(std::string_view path, std::size_t root, Handle& start) noexcept {
    try {
        return open_directory(root > 0 ? std::string(path.substr(0, root)) : std::string("."), start);
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int open_step(Handle at, std::string_view name, bool for_reading, Handle& next, bool& link_there) noexcept {
    link_there = false;
    try {
        std::wstring path;
        if (!entry_path(at, name, path)) return kInvalidHandle;
        // The data directory is held without delete sharing, as open_directory() holds it.
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (for_reading ? 0 : FILE_SHARE_DELETE);
        HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        Facts facts;
        int code = facts_of_handle(h, facts);
        if (code == 0 && is_link(facts) && facts.name_surrogate) {
            ::CloseHandle(h);
            link_there = true;
            return 0;
        }
        if (code == 0 && !is_directory(facts)) code = kPathNotFound;  // a file is no directory
        if (code != 0) {
            ::CloseHandle(h);
            return code;
        }
        Handle fd = kNoHandle;
        if (const int adopted = adopt_handle(h, true, fd)) return adopted;
        try {
            opened()[fd] = Opened{full_path(path), true};
        } catch (...) {
            ::_close(fd);
            throw;
        }
        next = fd;
        return 0;
    } catch (...) {
        return kNotEnoughMemory;
    }
}

namespace {

// Opens the existing `name` of `directory` for `access`, the reparse point itself where
// not `follow`; `path` receives the path opened.
int open_existing_path(Handle directory, std::string_view name, Access access, bool follow, std::wstring& path,
                       HANDLE& h) {
    if (!entry_path(directory, name, path)) return kInvalidHandle;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    h = ::CreateFileW(path.c_str(), rights_for(access), kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    return h == INVALID_HANDLE_VALUE ? last_error() : 0;
}

}  // namespace

// The handle looked at is already open for `access`: reopen() hands it over.
int open_to_look(Handle directory, std::string_view name, Access access, bool follow, Handle& looked,
                 Entry& entry) noexcept {
    looked = kNoHandle;
    try {
        std::wstring path;
        HANDLE h = INVALID_HANDLE_VALUE;
        if (const int opened = open_existing_path(directory, name, access, follow, path, h)) return opened;
        Facts facts;
        int code = facts_of_handle(h, facts);
        // A reparse point that is the file itself is opened through.
        if (code == 0 && !follow && is_link(facts) && !facts.name_surrogate) {
            ::CloseHandle(h);
            h = ::CreateFileW(path.c_str(), rights_for(access), kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) return last_error();
            code = facts_of_handle(h, facts);
        }
        if (code != 0) {
            ::CloseHandle(h);
            return code;
        }
        // Kept for a new file that takes this one's place.
        if (is_regular(facts)) remember_security(h, facts.info);
        if (const int adopted = adopt_file(h, access == Access::read_only, path, looked)) return adopted;
        entry = entry_of(facts);
        return 0;
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int reopen(Handle& looked, Access, Handle& file, bool& by_name) noexcept {
    by_name = false;
    file = looked;
    looked = kNoHandle;
    return 0;
}

int open_by_name(Handle directory, std::string_view name, Access access, bool follow, Handle& file) noexcept {
    try {
        std::wstring path;
        HANDLE h = INVALID_HANDLE_VALUE;
        if (const int opened = open_existing_path(directory, name, access, follow, path, h)) return opened;
        return adopt_file(h, access == Access::read_only, path, file);
    } catch (...) {
        return kNotEnoughMemory;
    }
}

Removal remove_entry(Handle directory, std::string_view name) noexcept {
    try {
        std::wstring path;
        Facts facts;
        if (!entry_path(directory, name, path) || facts_of(path, false, facts) != 0) return Removal::not_removed;
        // A link to a directory is removed as a directory is; a directory itself stays.
        const bool directory_entry = is_directory(facts);
        const BOOL removed = directory_entry ? kind_of(facts) == Kind::link && ::RemoveDirectoryW(path.c_str())
                                             : ::DeleteFileW(path.c_str());
        if (removed) return Removal::removed;
        return !directory_entry && ::GetLastError() == ERROR_ACCESS_DENIED ? Removal::kept_by_directory
                                                                           : Removal::not_removed;
    } catch (...) {
        return Removal::not_removed;
    }
}

int create_exclusive(Handle directory, std::string_view name, Handle& file, bool& name_taken) noexcept {
    name_taken = false;
    try {
        std::wstring path;
        if (!entry_path(directory, name, path)) return kInvalidHandle;
        // CREATE_NEW never opens what stands under the name, link or file.
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // A directory or a file still being deleted under the name refuses access.
            name_taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
            return platform_code(static_cast<int>(error));
        }
        return adopt_file(h, false, path, file);
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int open_to_rewrite(Handle directory, std::string_view name, Handle& file) noexcept {
    try {
        std::wstring path;
        if (!entry_path(directory, name, path)) return kInvalidHandle;
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        return adopt_file(h, false, path, file);
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int empty_file(Handle file) noexcept {
    const HANDLE h = win32_handle(file);
    if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(h, start, nullptr, FILE_BEGIN) && ::SetEndOfFile(h) ? 0 : last_error();
}

// The directory's access list is not weighed here: Windows tells only by trying.
// A read-only file is not removed here, whoever asks; directories have no sticky bit.
int removal_guards(Handle directory, std::string_view name, RemovalGuards& guards) noexcept {
    try {
        std::wstring path;
        if (!entry_path(directory, name, path)) return kInvalidHandle;
        Facts facts;
        if (const int code = facts_of(path, false, facts)) return code;
        guards.entry_fixed = !is_directory(facts) && (facts.attributes & FILE_ATTRIBUTE_READONLY) != 0;
        return 0;
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int directory_refusal(Handle directory) noexcept { return directory_of(directory) != nullptr ? 0 : kInvalidHandle; }

}  // namespace primitive
int file_info(Handle file, FileInfo& info) noexcept {
    const HANDLE h = win32_handle(file);
    if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
    Facts facts;
    if (const int code = facts_of_handle(h, facts)) return code;
    info = facts.info;
    return 0;
}

int named_file_info(Handle directory, std::string_view name, FileInfo& info) noexcept {
    try {
        std::wstring path;
        if (!entry_path(directory, name, path)) return kInvalidHandle;
        Facts facts;
        if (const int code = facts_of(path, true, facts)) return code;
        info = facts.info;
        return 0;
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int entry_info(Handle directory, std::string_view name, FileInfo& info) noexcept {
    try {
        std::wstring path;
        if (!entry_path(directory, name, path)) return kInvalidHandle;
        Facts facts;
        if (const int code = facts_of(path, false, facts)) return code;
        info = facts.info;
        return 0;
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int adopt_owner_and_permissions(Handle file, const FileInfo& like, Handle) noexcept {
    // The new file takes the security descriptor of the file it replaces, remembered when
    // that was opened: its owner and group where the host lets this process set them, its
    // access list always.
    const auto opened_file = opened().find(file);
    const auto kept = descriptors().find({like.device, like.inode});
    if (opened_file == opened().end() || kept == descriptors().end()) return 0;
    const SecurityDescriptor& sd = *kept->second;
    // The call takes the name as writable text but leaves it as it is: the kept name serves
    // without a copy, which could fail for want of memory.
    wchar_t* path = opened_file->second.path.data();
    const SECURITY_INFORMATION dacl =
        DACL_SECURITY_INFORMATION |
        (sd.protected_dacl ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    DWORD error =
        ::SetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | dacl,
                                sd.owner, sd.group, sd.dacl, nullptr);
    if (error != ERROR_SUCCESS && refused(error))
        error = ::SetNamedSecurityInfoW(path, SE_FILE_OBJECT, dacl, nullptr, nullptr, sd.dacl, nullptr);
    if (error == ERROR_SUCCESS || refused(error)) return 0;
    return platform_code(static_cast<int>(error));
}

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
    opened().erase(file);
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
    try {
        std::wstring path;
        if (!entry_path(directory, name, path)) return kInvalidHandle;
        return ::DeleteFileW(path.c_str()) ? 0 : last_error();
    } catch (...) {
        return kNotEnoughMemory;
    }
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

// Windows has no call that takes a file's space without moving its length or its valid
// data on every file system the programs meet (FAT among them): nothing is taken here,
// and the free space looked at beforehand stands alone.
int reserve_space(Handle, std::uint64_t) noexcept { return 0; }

int make_private_directory(const std::string& path) noexcept {
    try {
        // The new directory takes the access list its parent passes on.
        const std::wstring absolute = full_path(path.empty() ? std::wstring(L".") : wide(path));
        return ::CreateDirectoryW(call_path(absolute).c_str(), nullptr) ? 0 : last_error();
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int link_file(Handle file, Handle directory, std::string_view name) noexcept {
    try {
        const HANDLE h = win32_handle(file);
        if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
        std::wstring target;
        if (!entry_path(directory, name, target)) return kInvalidHandle;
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
    } catch (...) {
        return kNotEnoughMemory;
    }
}

int adopt_times(Handle file, Handle like_file) noexcept {
    const HANDLE h = win32_handle(file), like = win32_handle(like_file);
    if (h == INVALID_HANDLE_VALUE || like == INVALID_HANDLE_VALUE) return kInvalidHandle;
    FILETIME accessed{}, written{};
    if (!::GetFileTime(like, nullptr, &accessed, &written)) return last_error();
    return ::SetFileTime(h, nullptr, &accessed, &written) ? 0 : last_error();
}

// --- The process ---------------------------------------------------------------------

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

// The file a break event removes, recorded on the main thread and taken by the handler's
// thread: none, recorded, or taken (the program is ending, and it stays so).
enum RemovalState : int { kNothingToRemove, kToRemove, kRemovalTaken };
std::atomic<int> removal_state{kNothingToRemove};
struct FileToRemove {
    std::wstring path;
    FileInfo file;
    BreakReporter reporter = nullptr;
};
FileToRemove to_remove;
std::atomic<BreakEnd> break_end{nullptr};

// The program's last word on a break event, once: the report's object for the run.
void tell_break_end() noexcept {
    if (const BreakEnd teller = break_end.exchange(nullptr); teller != nullptr) teller();
}

// Whether the recorded file still stands under its name once its removal was tried.
bool remove_recorded_file() noexcept {
    Facts facts;
    if (const int code = facts_of(to_remove.path, false, facts); code != 0)
        return code != kFileNotFound && code != kPathNotFound;
    // Another entry under the name is not the program's to remove, and its own is gone.
    if (!facts.info.same_file(to_remove.file)) return false;
    // Its handles share deletion: the name goes now, the file once they are closed.
    return ::DeleteFileW(to_remove.path.c_str()) == 0;
}

// Runs on a thread of the system's own. Not held, the event takes its default course once
// the recorded file is removed: the program ends.
BOOL WINAPI on_console_control(DWORD event) {
    for (;;) {
        int state = break_state.load();
        if (state == kBreakEnding) park_thread();  // the first event ends the program
        if (state == kBreakIdle) {
            if (!break_state.compare_exchange_weak(state, kBreakEnding)) continue;
            int recorded = kToRemove;
            if (removal_state.compare_exchange_strong(recorded, kRemovalTaken)) {
                const bool left = remove_recorded_file();
                if (to_remove.reporter != nullptr) to_remove.reporter(left);
            }
            tell_break_end();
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
    if (break_state.exchange(kBreakIdle) == kBreakPending) {
        tell_break_end();
        ::ExitProcess(STATUS_CONTROL_C_EXIT);
    }
}

bool on_main_thread() noexcept { return ::GetCurrentThreadId() == main_thread; }

bool remove_on_break(Handle directory, std::string_view name, const FileInfo& file, BreakReporter reporter) noexcept {
    keep_on_break();
    try {
        if (!entry_path(directory, name, to_remove.path)) return false;
    } catch (...) {
        return false;
    }
    to_remove.file = file;
    to_remove.reporter = reporter;
    removal_state.store(kToRemove);
    return true;
}

void set_break_end(BreakEnd teller) noexcept { break_end.store(teller); }

void keep_on_break() noexcept {
    // Taken by a break event already: the program is ending, and the file is its handler's.
    if (removal_state.exchange(kNothingToRemove) == kRemovalTaken) park_thread();
}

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

// Windows host services: an open file's reads, writes and syncs, its names and its space;
// the narrow file calls beneath the files room's rules, and the security descriptors that
// stand for a file's owner and permissions here.
#include <windows.h>
#include <aclapi.h>
#include <io.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "host/file_primitives.hpp"
#include "host/host_common.hpp"
#include "host/host_windows.hpp"

namespace reconv::host {

using namespace windows;

// The end of a file, or of a pipe whose writer is gone, is no failure.
int read_once(Handle file, void* buffer, std::size_t size, std::size_t& got) noexcept {
    got = 0;
    return with_handle(file, [&](HANDLE h) {
        DWORD n = 0;
        if (!::ReadFile(h, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, nullptr))
            return ::GetLastError() == ERROR_HANDLE_EOF || ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : last_error();
        got = n;
        return 0;
    });
}

int rewind(Handle file) noexcept {
    return with_handle(file, [](HANDLE h) {
        LARGE_INTEGER start{};
        return ::SetFilePointerEx(h, start, nullptr, FILE_BEGIN) ? 0 : last_error();
    });
}

int write(Handle file, const void* buffer, std::size_t size, std::size_t& written) noexcept {
    written = 0;
    return with_handle(file, [&](HANDLE h) {
        DWORD n = 0;
        if (!::WriteFile(h, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, nullptr))
            return last_error();
        written = n;
        return 0;
    });
}

int sync(Handle file) noexcept {
    return with_handle(file, [](HANDLE h) { return ::FlushFileBuffers(h) ? 0 : last_error(); });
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

int allocated_size(Handle file, std::uint64_t& bytes) noexcept {
    bytes = 0;
    return with_handle(file, [&](HANDLE h) {
        FILE_STANDARD_INFO standard{};
        if (!::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) return last_error();
        bytes = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
        return 0;
    });
}

int erase(Handle directory, std::string_view name) noexcept {
    return at_entry(directory, name,
                    [](const std::wstring& path) { return ::DeleteFileW(path.c_str()) ? 0 : last_error(); });
}

// Written through: the call returns when the new name is on the disk.
int rename_replace(Handle directory, std::string_view from, std::string_view to) noexcept {
    return at_entry(directory, from, [&](const std::wstring& source) {
        return at_entry(directory, to, [&](const std::wstring& target) {
            const DWORD how = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
            return ::MoveFileExW(source.c_str(), target.c_str(), how) ? 0 : last_error();
        });
    });
}

// Windows has no call that takes a file's space without moving its length or its valid
// data on every file system the programs meet (FAT among them): nothing is taken here,
// and the free space looked at beforehand stands alone.
int reserve_space(Handle, std::uint64_t) noexcept { return 0; }

int link_file(Handle file, Handle directory, std::string_view name) noexcept {
    return with_handle(file, [&](HANDLE h) {
        return at_entry(directory, name, [&](const std::wstring& target) {
            // The open file's own path, whatever name it was reached through.
            const std::optional<std::wstring> own = filled_text([&](wchar_t* text, DWORD size) {
                return ::GetFinalPathNameByHandleW(h, text, size, FILE_NAME_NORMALIZED);
            });
            if (!own) return last_error();
            return ::CreateHardLinkW(target.c_str(), own->c_str(), nullptr) ? 0 : last_error();
        });
    });
}

int adopt_times(Handle file, Handle like_file) noexcept {
    const HANDLE h = win32_handle(file), like = win32_handle(like_file);
    if (h == INVALID_HANDLE_VALUE || like == INVALID_HANDLE_VALUE) return kInvalidHandle;
    FILETIME accessed{}, written{};
    if (!::GetFileTime(like, nullptr, &accessed, &written)) return last_error();
    return ::SetFileTime(h, nullptr, &accessed, &written) ? 0 : last_error();
}

namespace windows {
namespace {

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

// A refusal of the host to change a security descriptor: the file keeps what it has.
bool refused(DWORD error) noexcept {
    return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_INVALID_OWNER ||
           error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_INVALID_FUNCTION;
}

// Opens the existing `path` for `access`, the reparse point itself where not `follow`.
HANDLE open_existing_path(const std::wstring& path, Access access, bool follow) noexcept {
    const DWORD rights = GENERIC_READ | READ_CONTROL | (access == Access::read_write ? GENERIC_WRITE : 0);
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW(path.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Kept of each regular file this run opened, for a new file that takes its place.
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

}  // namespace
}  // namespace windows

namespace primitive {

using namespace windows;

// No owner ids here: the security descriptor stands for owners.
std::uint32_t account() noexcept { return 0; }

// Links here have no owners: none is read, and no walk passes through one.
int read_link(Handle, std::string_view, LinkPath& link, LinkOwners& owners) noexcept {
    link.size = 0;
    owners = LinkOwners::none;
    return 0;
}

// Nor do its access lists tell the search right here: a link is never followed, so no
// walk asks who may search its way.
ListRead read_search_list(Handle, SearchList&) noexcept { return ListRead::unreadable; }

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
    return guarded([&] { return open_directory(std::string(root > 0 ? path.substr(0, root) : "."), start); });
}

int open_step(Handle at, std::string_view name, bool for_reading, Handle& next, bool& link_there) noexcept {
    link_there = false;
    // The data directory is held without delete sharing, as open_directory() holds it.
    return at_entry(at, name, [&](const std::wstring& path) {
        return open_directory_at(path, full_path(path), for_reading, true, next, &link_there);
    });
}

// The handle looked at is already open for `access`: reopen() hands it over.
int open_to_look(Handle directory, std::string_view name, Access access, bool follow, Handle& looked,
                 Entry& entry) noexcept {
    looked = kNoHandle;
    return at_entry(directory, name, [&](const std::wstring& path) {
        HANDLE h = open_existing_path(path, access, follow);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        Facts facts;
        int code = facts_of_handle(h, facts);
        // A reparse point that is the file itself is opened through.
        if (code == 0 && !follow && is_link(facts) && !facts.name_surrogate) {
            ::CloseHandle(h);
            h = open_existing_path(path, access, true);
            if (h == INVALID_HANDLE_VALUE) return last_error();
            code = facts_of_handle(h, facts);
        }
        if (code != 0) {
            ::CloseHandle(h);
            return code;
        }
        // Kept for a new file that takes this one's place.
        if (is_regular(facts)) remember_security(h, facts.info);
        if (const int adopted = adopt_handle(h, access == Access::read_only, path, false, looked)) return adopted;
        entry = entry_of(facts);
        return 0;
    });
}

int reopen(Handle& looked, Access, Handle& file, bool& by_name) noexcept {
    by_name = false;
    file = looked;
    looked = kNoHandle;
    return 0;
}

int open_by_name(Handle directory, std::string_view name, Access access, bool follow, Handle& file) noexcept {
    return at_entry(directory, name, [&](const std::wstring& path) {
        return adopt_handle(open_existing_path(path, access, follow), access == Access::read_only, path, false, file);
    });
}

Removal remove_entry(Handle directory, std::string_view name) noexcept {
    Removal removal = Removal::not_removed;
    at_entry(directory, name, [&](const std::wstring& path) {
        Facts facts;
        if (facts_of(path, false, facts) != 0) return 0;
        // A link to a directory is removed as a directory is; a directory itself stays.
        const bool directory_entry = is_directory(facts);
        const BOOL removed = directory_entry ? entry_of(facts).kind == Kind::link && ::RemoveDirectoryW(path.c_str())
                                             : ::DeleteFileW(path.c_str());
        if (removed) removal = Removal::removed;
        else if (!directory_entry && ::GetLastError() == ERROR_ACCESS_DENIED) removal = Removal::kept_by_directory;
        return 0;
    });
    return removal;
}

int create_exclusive(Handle directory, std::string_view name, Handle& file, bool& name_taken) noexcept {
    name_taken = false;
    return at_entry(directory, name, [&](const std::wstring& path) {
        // CREATE_NEW never opens what stands under the name, link or file.
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // A directory or a file still being deleted under the name refuses access.
            name_taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
            return platform_code(static_cast<int>(error));
        }
        return adopt_handle(h, false, path, false, file);
    });
}

int open_to_rewrite(Handle directory, std::string_view name, Handle& file) noexcept {
    return at_entry(directory, name, [&](const std::wstring& path) {
        const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        return adopt_handle(h, false, path, false, file);
    });
}

int empty_file(Handle file) noexcept {
    if (const int code = rewind(file)) return code;
    return ::SetEndOfFile(win32_handle(file)) ? 0 : last_error();
}

// The directory's access list is not weighed here: Windows tells only by trying.
// A read-only file is not removed here, whoever asks; directories have no sticky bit.
int removal_guards(Handle directory, std::string_view name, RemovalGuards& guards) noexcept {
    return at_entry(directory, name, [&](const std::wstring& path) {
        Facts facts;
        if (const int code = facts_of(path, false, facts)) return code;
        guards.entry_fixed = !is_directory(facts) && (facts.attributes & FILE_ATTRIBUTE_READONLY) != 0;
        return 0;
    });
}

int directory_refusal(Handle directory) noexcept { return directory_of(directory) != nullptr ? 0 : kInvalidHandle; }

// The new file takes the security descriptor of the file it replaces, remembered when that
// was opened: its owner and group where the host lets this process set them, its access
// list always. The group is this one's or none; no bits are cleared here.
int give_owner(Handle file, const FileInfo& like, bool& group_kept) noexcept {
    group_kept = true;
    Opened* opened_file = opened_as(file);
    const auto kept = descriptors().find({like.device, like.inode});
    if (opened_file == nullptr || kept == descriptors().end()) return 0;
    const SecurityDescriptor& sd = *kept->second;
    // The call takes the name as writable text but leaves it as it is: the kept name serves
    // without a copy, which could fail for want of memory.
    wchar_t* path = opened_file->path.data();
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

// The access list went with the security descriptor; the permission bits are the
// read-only attribute, which a new file never takes.
int copy_access_list(Handle, Handle, bool& refused_there) noexcept {
    refused_there = false;
    return 0;
}
int drop_access_list(Handle) noexcept { return 0; }
int give_permissions(Handle, std::uint32_t) noexcept { return 0; }

}  // namespace primitive
}  // namespace reconv::host

// Windows host services: the narrow file calls beneath the files room's rules, and the
// security descriptors that stand for a file's owner and permissions here.
#include <windows.h>
#include <aclapi.h>

#include <map>
#include <memory>
#include <utility>

#include "host/file_primitives.hpp"
#include "host/host_windows.hpp"

namespace reconv::host {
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

DWORD rights_for(Access access) noexcept {
    return GENERIC_READ | READ_CONTROL | (access == Access::read_write ? GENERIC_WRITE : 0);
}

// Opens the existing `path` for `access`, the reparse point itself where not `follow`.
HANDLE open_existing_path(const std::wstring& path, Access access, bool follow) noexcept {
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW(path.c_str(), rights_for(access), kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The handle `h`, opened on `path` for anything but reading alone or for `access`, as a
// descriptor that the calls needing the file's name (its security descriptor) find it by.
int adopt_file(HANDLE h, Access access, const std::wstring& path, Handle& file) {
    return adopt_handle(h, access == Access::read_only, path, false, file);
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
    return at_entry(at, name, [&](const std::wstring& path) {
        // The data directory is held without delete sharing, as open_directory() holds it.
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (for_reading ? 0 : FILE_SHARE_DELETE);
        HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        Facts facts;
        int code = facts_of_handle(h, facts);
        link_there = code == 0 && is_link(facts) && facts.name_surrogate;
        if (code == 0 && !link_there && !is_directory(facts)) code = kPathNotFound;  // a file is no directory
        if (code != 0 || link_there) {
            ::CloseHandle(h);
            return code;
        }
        return adopt_handle(h, true, full_path(path), true, next);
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
        if (const int adopted = adopt_file(h, access, path, looked)) return adopted;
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
        HANDLE h = open_existing_path(path, access, follow);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        return adopt_file(h, access, path, file);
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
        return adopt_file(h, Access::read_write, path, file);
    });
}

int open_to_rewrite(Handle directory, std::string_view name, Handle& file) noexcept {
    return at_entry(directory, name, [&](const std::wstring& path) {
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        return adopt_file(h, Access::read_write, path, file);
    });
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

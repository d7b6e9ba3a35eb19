// POSIX host services: an open file's reads, writes and syncs, its names and its space,
// and the narrow file calls beneath the files room's rules.
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
// POSIX access lists travel as an extended attribute of the file.
#define RECONV_HOST_ACCESS_LISTS 1
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host/file_primitives.hpp"
#include "host/host_common.hpp"
#include "host/host_posix.hpp"
#include "host/platform_codes.hpp"

#if RECONV_BEYOND_POSIX && defined(__linux__)
#include <sys/syscall.h>

#include <linux/capability.h>
#endif

namespace reconv::host {

using namespace posix;

namespace {

// The open descriptor's own entry in the process's table of descriptors, as a path.
struct OwnEntry {
    explicit OwnEntry(int fd) noexcept { std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd); }
    char path[32];
};

// One transfer, made again where a signal interrupted it: 0 with its count in `done`, or
// the code of its failure.
template <typename Call>
int one_transfer(Call call, std::size_t& done) noexcept {
    const ssize_t n = again_if_interrupted(call);
    if (n < 0) return last_error();
    done = static_cast<std::size_t>(n);
    return 0;
}

}  // namespace

int read_once(Handle file, void* buffer, std::size_t size, std::size_t& got) noexcept {
    return one_transfer([&] { return ::read(file, buffer, size); }, got);
}

int rewind(Handle file) noexcept { return ::lseek(file, 0, SEEK_SET) == 0 ? 0 : last_error(); }

int write(Handle file, const void* buffer, std::size_t size, std::size_t& written) noexcept {
    written = 0;
    return one_transfer([&] { return ::write(file, buffer, size); }, written);
}

namespace {

// Flushes what `fd` holds to stable storage: 0 or the errno of the failure. On macOS
// fsync() hands the data to the drive, which may keep it in its cache past a power cut;
// F_FULLFSYNC has the drive write it. A file system that cannot do that (some network
// mounts, FAT) refuses it, and fsync() is the most there is.
int flush_to_storage(int fd) noexcept {
#if RECONV_BEYOND_POSIX && defined(__APPLE__) && defined(F_FULLFSYNC)
    if (again_if_interrupted([&] { return ::fcntl(fd, F_FULLFSYNC); }) == 0) return 0;
    if (errno != ENOTSUP && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOTTY) return errno;
#endif
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

int sync(Handle file) noexcept { return platform_code(flush_to_storage(file)); }

int sync_directory(Handle directory) noexcept {
    // Some file systems cannot sync a directory and say so with EINVAL: nothing to flush there.
    const int error = flush_to_storage(directory);
    return error == EINVAL ? 0 : platform_code(error);
}

void start_writeback(Handle file, std::uint64_t offset, std::uint64_t length) noexcept {
#if RECONV_BEYOND_POSIX && defined(__linux__)
    ::sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)file, (void)offset, (void)length;
#endif
}

int close(Handle file) noexcept {
    // The descriptor is gone whatever close() says; EINTR is no failure of the data.
    if (::close(file) != 0 && errno != EINTR) return last_error();
    return 0;
}

Handle second_handle(Handle file) noexcept {
    const int fd = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    return fd >= 0 ? fd : kNoHandle;
}

int allocated_size(Handle file, std::uint64_t& bytes) noexcept {
    struct stat st {};
    if (::fstat(file, &st) != 0) return last_error();
    // st_blocks counts units of 512 bytes on every host that has it.
    bytes = static_cast<std::uint64_t>(st.st_blocks) * 512;
    return 0;
}

int erase(Handle directory, std::string_view name) noexcept {
    return ::unlinkat(directory, Name(name).c_str(), 0) == 0 ? 0 : last_error();
}

int rename_replace(Handle directory, std::string_view from, std::string_view to) noexcept {
    return ::renameat(directory, Name(from).c_str(), directory, Name(to).c_str()) == 0 ? 0 : last_error();
}

int reserve_space(Handle file, std::uint64_t size) noexcept {
#if RECONV_BEYOND_POSIX && defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    // fallocate() itself, never posix_fallocate(), whose fallback writes a byte into every
    // block: a file system that cannot reserve says so, and nothing is taken. The length
    // stays as it is, so the file grows only with what is written.
    if (size == 0 || size > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    if (again_if_interrupted([&] { return ::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); }) == 0)
        return 0;
    return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : last_error();
#else
    (void)file, (void)size;
    return 0;
#endif
}

int link_file(Handle file, Handle directory, std::string_view name) noexcept {
    // The open file's own entry in /proc, followed to the file: no name of the data
    // directory is looked up again, so a link planted there meanwhile is not what is linked.
    if (::linkat(AT_FDCWD, OwnEntry(file).path, directory, Name(name).c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
#if RECONV_BEYOND_POSIX && defined(__linux__) && defined(AT_EMPTY_PATH)
    // Without /proc: the handle itself, where this process may link by handle.
    if (errno == ENOENT && ::linkat(file, "", directory, Name(name).c_str(), AT_EMPTY_PATH) == 0) return 0;
#endif
    return last_error();
}

int adopt_times(Handle file, Handle like_file) noexcept {
    struct stat st {};
    if (::fstat(like_file, &st) != 0) return last_error();
#if defined(__APPLE__)
    const timespec times[2] = {st.st_atimespec, st.st_mtimespec};
#else
    const timespec times[2] = {st.st_atim, st.st_mtim};
#endif
    return ::futimens(file, times) == 0 ? 0 : last_error();
}

}  // namespace reconv::host

namespace reconv::host::primitive {

using namespace posix;

namespace {

// Whether the entry `name` of `directory` (the directory itself for an empty name) is
// immutable or append-only, where the host records such flags: no one removes it then,
// and from a directory so marked no entry is removed.
bool fixed_by_flags(Handle directory, std::string_view name) noexcept {
    const int follow = name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
#if RECONV_BEYOND_POSIX && defined(__linux__) && defined(STATX_ATTR_IMMUTABLE) && defined(STATX_ATTR_APPEND)
    struct statx sx {};
    if (::statx(directory, Name(name).c_str(), follow, 0, &sx) != 0) return false;
    return (sx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
#elif RECONV_BEYOND_POSIX && defined(UF_IMMUTABLE) && defined(SF_IMMUTABLE) && defined(UF_APPEND) && defined(SF_APPEND)
    struct stat st {};
    if (::fstatat(directory, name.empty() ? "." : Name(name).c_str(), &st, name.empty() ? 0 : follow) != 0)
        return false;
    return (st.st_flags & (UF_IMMUTABLE | SF_IMMUTABLE | UF_APPEND | SF_APPEND)) != 0;
#else
    (void)directory, (void)name, (void)follow;
    return false;
#endif
}

// Whether this process removes entries of sticky directories whoever owns them: the
// right to pass over owners where the host grants rights apart, else root.
bool above_owners() noexcept {
#if RECONV_BEYOND_POSIX && defined(__linux__) && defined(SYS_capget)
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct rights[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, rights) == 0) return (rights[0].effective & (1u << CAP_FOWNER)) != 0;
#endif
    return ::geteuid() == 0;
}

int open_flags(Access access) noexcept {
    return (access == Access::read_write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}

// A refusal to change a file's owner, mode or access list that leaves the file as it is:
// not root, not a member of the group, an id the host cannot map, a file system that
// stores no owners or no access lists (FAT through FUSE, some network mounts).
bool refused(int error) noexcept {
    return error == EPERM || error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

#if defined(RECONV_HOST_ACCESS_LISTS)
constexpr const char* kAccessListAttribute = "system.posix_acl_access";
#endif

}  // namespace

std::uint32_t account() noexcept { return static_cast<std::uint32_t>(::geteuid()); }

int read_link(Handle at, std::string_view name, LinkPath& link, LinkOwners& owners) noexcept {
    owners = LinkOwners::recorded;
    const ssize_t length = ::readlinkat(at, Name(name).c_str(), link.text, sizeof link.text);
    if (length <= 0) return length < 0 ? last_error() : int{kPathNotFound};
    // A path that fills the whole buffer may have been cut.
    if (static_cast<std::size_t>(length) == sizeof link.text) return kFileNameTooLong;
    link.size = static_cast<std::size_t>(length);
    return 0;
}

#if defined(RECONV_HOST_ACCESS_LISTS)
namespace {

// What each tag of the kernel's access list entries names; any other (the owner's, whose
// bits tell) is other.
constexpr std::pair<std::uint32_t, SearchEntry::Names> kListTags[] = {
    {0x02, SearchEntry::Names::account}, {0x04, SearchEntry::Names::group},  {0x08, SearchEntry::Names::group},
    {0x10, SearchEntry::Names::mask},    {0x20, SearchEntry::Names::others},
};

// The entries of an access list (`bytes` as the kernel keeps it: a version, then entries of
// a tag, a permission and an id, little-endian): false where it is no such list.
bool decoded_list(const unsigned char* bytes, std::size_t size, SearchList& list) noexcept {
    const auto number = [&](std::size_t at, int width) {
        std::uint32_t value = 0;
        for (int i = width; i-- > 0;) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
        return value;
    };
    if (size < 4 || (size - 4) % 8 != 0 || number(0, 4) != 2) return false;
    for (std::size_t at = 4; at < size && list.size < SearchList::kMost; at += 8) {
        SearchEntry& entry = list.entries[list.size++];
        entry = {SearchEntry::Names::other, number(at + 4, 4), (number(at + 2, 2) & 1) != 0};
        for (const auto& [tag, names] : kListTags)
            if (tag == number(at, 2)) entry.names = names;
    }
    return true;
}

}  // namespace

ListRead read_search_list(Handle directory, SearchList& list) noexcept {
    // The list of a handle opened only to pass through, read through the process's own
    // table of descriptors.
    unsigned char bytes[1024];
    const ssize_t size = ::getxattr(OwnEntry(directory).path, kAccessListAttribute, bytes, sizeof bytes);
    if (size < 0) return errno == ENODATA || refused(errno) ? ListRead::none : ListRead::unreadable;
    return decoded_list(bytes, static_cast<std::size_t>(size), list) ? ListRead::read : ListRead::unreadable;
}
#else
ListRead read_search_list(Handle, SearchList&) noexcept { return ListRead::none; }
#endif

std::size_t root_length(std::string_view path) noexcept {
    std::size_t length = 0;
    while (length < path.size() && path[length] == '/') ++length;
    return length;
}

int open_walk_start(std::string_view, std::size_t root, Handle& start) noexcept {
    return keep_opened(open_at(AT_FDCWD, root > 0 ? "/" : ".", kWalkFlags), start);
}

int open_step(Handle at, std::string_view name, bool for_reading, Handle& next, bool& is_link) noexcept {
    is_link = false;
    const Name entry(name);
    const int fd = open_at(at, entry.c_str(), (for_reading ? kDirectoryFlags : kWalkFlags) | O_NOFOLLOW);
    if (fd >= 0) return keep_opened(fd, next);
    const int error = errno;
    // A link refuses to open as itself (ELOOP; EMLINK on some hosts), or, opened only to pass
    // through, is no directory (ENOTDIR): only a look tells it from a file.
    if (error == ELOOP || error == EMLINK || error == ENOTDIR) {
        struct stat st {};
        if (::fstatat(at, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            is_link = true;
            return 0;
        }
    }
    return platform_code(error);
}

int open_to_look(Handle directory, std::string_view name, Access, bool follow, Handle& looked, Entry& entry) noexcept {
    looked = kNoHandle;
#if defined(O_PATH)
    // A handle that opens nothing: opening some files acts (a tape rewinds, a watchdog arms).
    const int fd = open_at(directory, Name(name).c_str(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return last_error();
    if (const int code = look(fd, entry)) {
        ::close(fd);
        return code;
    }
    looked = fd;
    return 0;
#else
    return look(directory, name, follow, entry);
#endif
}

int reopen(Handle& looked, Access access, Handle& file, bool& by_name) noexcept {
    by_name = false;
#if defined(O_PATH)
    // The looked-at file through the process's own table of descriptors, where it has one.
    const int fd = open_at(AT_FDCWD, OwnEntry(looked).path, open_flags(access));
    if (fd >= 0 || errno != ENOENT) return keep_opened(fd, file);
#else
    (void)looked, (void)access, (void)file;
#endif
    by_name = true;
    return 0;
}

int open_by_name(Handle directory, std::string_view name, Access access, bool follow, Handle& file) noexcept {
    const int fd = open_at(directory, Name(name).c_str(), open_flags(access) | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0 && errno == ELOOP && !follow) return kAccessDenied;
    return keep_opened(fd, file);
}

Removal remove_entry(Handle directory, std::string_view name) noexcept {
    if (::unlinkat(directory, Name(name).c_str(), 0) == 0) return Removal::removed;
    return errno == EACCES || errno == EPERM || errno == EROFS ? Removal::kept_by_directory : Removal::not_removed;
}

int create_exclusive(Handle directory, std::string_view name, Handle& file, bool& name_taken) noexcept {
    const int fd = open_at(directory, Name(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    name_taken = fd < 0 && errno == EEXIST;
    return keep_opened(fd, file);
}

int open_to_rewrite(Handle directory, std::string_view name, Handle& file) noexcept {
    const int fd = open_at(directory, Name(name).c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A link, a FIFO without a reader, a directory: nothing this run may write into.
    if (fd < 0 && (errno == ELOOP || errno == ENXIO || errno == EISDIR)) return kAccessDenied;
    return keep_opened(fd, file);
}

int empty_file(Handle file) noexcept { return ::ftruncate(file, 0) == 0 ? 0 : last_error(); }

int removal_guards(Handle directory, std::string_view name, RemovalGuards& guards) noexcept {
    struct stat home {};
    if (::fstat(directory, &home) != 0) return last_error();
    guards.entry_fixed = fixed_by_flags(directory, name);
    guards.directory_keeps_entries = fixed_by_flags(directory, {});
    guards.owners_only = (home.st_mode & S_ISVTX) != 0;
    guards.directory_owner = static_cast<std::uint32_t>(home.st_uid);
    guards.above_owners = above_owners();
    return 0;
}

int directory_refusal(Handle directory) noexcept {
    // Entries are added and removed with the right to write and search the directory.
    return ::faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : last_error();
}

int give_owner(Handle file, const FileInfo& like, bool& group_kept) noexcept {
    group_kept = true;
    if (::fchown(file, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) == 0) return 0;
    if (!refused(errno)) return last_error();
    if (::fchown(file, static_cast<uid_t>(-1), static_cast<gid_t>(like.group)) == 0) return 0;
    if (!refused(errno)) return last_error();
    group_kept = false;
    return 0;
}

#if defined(RECONV_HOST_ACCESS_LISTS)
int drop_access_list(Handle file) noexcept {
    if (::fremovexattr(file, kAccessListAttribute) == 0 || errno == ENODATA || refused(errno)) return 0;
    return last_error();
}

int copy_access_list(Handle from, Handle file, bool& refused_there) noexcept {
    refused_there = false;
    char small[4096];
    std::vector<char> large;
    char* list = small;
    ssize_t size = ::fgetxattr(from, kAccessListAttribute, small, sizeof small);
    if (size < 0 && errno == ERANGE) {
        try {
            const ssize_t needed = ::fgetxattr(from, kAccessListAttribute, nullptr, 0);
            if (needed < 0) return last_error();
            large.resize(static_cast<std::size_t>(needed));
        } catch (...) {
            return kNotEnoughMemory;
        }
        list = large.data();
        size = ::fgetxattr(from, kAccessListAttribute, list, large.size());
    }
    if (size < 0) return errno == ENODATA || refused(errno) ? drop_access_list(file) : last_error();
    if (::fsetxattr(file, kAccessListAttribute, list, static_cast<std::size_t>(size), 0) == 0) return 0;
    if (!refused(errno) && errno != EACCES) return last_error();
    refused_there = true;
    return 0;
}
#else
int drop_access_list(Handle) noexcept { return 0; }

int copy_access_list(Handle, Handle, bool& refused_there) noexcept {
    refused_there = false;
    return 0;
}
#endif

int give_permissions(Handle file, std::uint32_t bits) noexcept {
    if (::fchmod(file, static_cast<mode_t>(bits & 0777)) != 0 && !refused(errno)) return last_error();
    return 0;
}

}  // namespace reconv::host::primitive

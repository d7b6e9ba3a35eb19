// POSIX host services. Every failure is reported as the platform return code that the
// programs' run-time errors are numbered by.
//
// The calls beyond POSIX (thread numbers, the cores this process may use, the program's
// own file, the faulting instruction, an early write-back, macOS's flush through the
// drive's cache) sit behind feature tests, each with the plain POSIX answer as its
// fallback. The tests build this host a second time with RECONV_PLAIN_POSIX, which leaves
// every such call out, so that the fallbacks that other hosts get run here too.
#include "host/host.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#if defined(__linux__)
#include <sys/xattr.h>
// POSIX access lists travel as an extended attribute of the file.
#define RECONV_HOST_ACCESS_LISTS 1
#endif
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/ascii_case.hpp"
#include "host/file_primitives.hpp"
#include "host/platform_codes.hpp"
#include "host/processor_exceptions.hpp"
#include "host/wildcard.hpp"

#if defined(RECONV_PLAIN_POSIX)
#define RECONV_BEYOND_POSIX 0
#else
#define RECONV_BEYOND_POSIX 1
#endif

#if RECONV_BEYOND_POSIX && defined(__linux__)
#include <sys/syscall.h>
#include <ucontext.h>

#include <linux/capability.h>
#elif RECONV_BEYOND_POSIX && defined(__APPLE__)
#include <mach-o/dyld.h>
#elif RECONV_BEYOND_POSIX && (defined(__FreeBSD__) || defined(__DragonFly__))
#include <sys/sysctl.h>
#endif

extern char** environ;

namespace reconv::host {

namespace {

// The host error behind the last kDiskFull, for last_space_shortage().
std::atomic<int> last_space_error{ENOSPC};
static_assert(std::atomic<int>::is_always_lock_free, "the fatal path reads it, perhaps in a signal handler");

}  // namespace

SpaceShortage last_space_shortage() noexcept {
    switch (last_space_error.load(std::memory_order_relaxed)) {
        case EDQUOT: return SpaceShortage::quota_used_up;
        case EFBIG: return SpaceShortage::file_size_limit;
        default: return SpaceShortage::disk_full;
    }
}

int platform_code(int host_errno) noexcept {
    switch (host_errno) {
        case 0: return 0;
        case ENOENT: return kFileNotFound;
        case ENOTDIR:
        case ELOOP: return kPathNotFound;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR: return kAccessDenied;
        case EBADF: return kInvalidHandle;
        case ENOMEM: return kNotEnoughMemory;
        case EXDEV: return kNotSameDevice;
        case EROFS: return kWriteProtected;
        case EIO: return kGeneralFailure;
        case EBUSY:
        case ETXTBSY: return kSharingViolation;
        case EEXIST: return kFileExists;
        case EINVAL: return kInvalidParameter;
        case EPIPE: return kBrokenPipe;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: last_space_error.store(host_errno, std::memory_order_relaxed); return kDiskFull;
        case ENAMETOOLONG: return kFileNameTooLong;
        default: return kGeneralFailure;
    }
}

char separator() noexcept { return '/'; }

bool is_separator(char c) noexcept { return c == '/'; }

std::string without_trailing_separator(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string with_trailing_separator(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

namespace {

int last_error() noexcept { return platform_code(errno); }

// Directories passed through on the way to a long path need only be searchable.
#if defined(O_PATH)
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kWalkFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

int open_at(int directory, const char* name, int flags, mode_t mode = 0) noexcept {
    int fd;
    do fd = ::openat(directory, name, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A path as long as the host's longest and one more: the host refuses it (ENAMETOOLONG).
constexpr auto kTooLongPath = [] {
    std::array<char, PATH_MAX + 1> text{};
    for (std::size_t i = 0; i + 1 < text.size(); ++i) text[i] = 'x';
    return text;
}();

// A name of the directory as the C calls take it, held without an allocation. One too long
// for the host goes to the call as a path the host refuses for its length, as it would
// refuse the name itself.
class Name {
public:
    explicit Name(std::string_view name) noexcept : Name({}, name) {}
    // `prefix` and `name` in one.
    Name(std::string_view prefix, std::string_view name) noexcept : fits_(prefix.size() + name.size() < sizeof text_) {
        if (!fits_) return;
        if (!prefix.empty()) std::memcpy(text_, prefix.data(), prefix.size());
        if (!name.empty()) std::memcpy(text_ + prefix.size(), name.data(), name.size());
        text_[prefix.size() + name.size()] = '\0';
    }
    const char* c_str() const noexcept { return fits_ ? text_ : kTooLongPath.data(); }

private:
    bool fits_;
    char text_[PATH_MAX] = {};
};

// A path the host takes in one call. Longer ones are walked component by component.
bool fits_one_call(const std::string& path) noexcept { return path.size() < PATH_MAX; }

// Walks every component of `path` but the last, and leaves `parent` on the directory that
// holds the last one (AT_FDCWD for a relative path of one component). The last component
// is "." when the path ends in a separator. Returns 0 or the errno of the failed step.
// An absolute path's first step names its first component from the root ("/tmp"), as a
// path in one call would, rather than opening "/" on its own.
int walk_to_parent(const std::string& path, int& parent, Name& last) noexcept {
    parent = AT_FDCWD;
    const bool absolute = !path.empty() && path[0] == '/';
    const std::string_view text(path);
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && text[at] == '/') ++at;
        const std::size_t end = text.find('/', at);
        std::size_t rest = end;
        while (rest != std::string_view::npos && rest < text.size() && text[rest] == '/') ++rest;
        const bool from_root = absolute && parent == AT_FDCWD;
        if (end == std::string_view::npos || rest == text.size()) {
            const std::string_view part = at < text.size()
                                              ? text.substr(at, end == std::string_view::npos ? end : end - at)
                                              : std::string_view(".");
            last = from_root ? Name("/", part == "." ? std::string_view() : part) : Name(part);
            return 0;
        }
        const Name component(from_root ? "/" : "", text.substr(at, end - at));
        const int next = open_at(parent, component.c_str(), kWalkFlags);
        const int error = errno;
        if (parent != AT_FDCWD) ::close(parent);
        if (next < 0) {
            parent = AT_FDCWD;
            return error;
        }
        parent = next;
        at = end;
    }
}

// stat() of a path of any length, following links.
int stat_path(const std::string& path, struct stat& st) noexcept {
    if (fits_one_call(path)) return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
    int parent;
    Name last("");
    if (const int error = walk_to_parent(path, parent, last)) return error;
    const int result = ::fstatat(parent, last.c_str(), &st, 0) == 0 ? 0 : errno;
    if (parent != AT_FDCWD) ::close(parent);
    return result;
}

bool matches(const struct stat& st, Match match) noexcept {
    if (S_ISREG(st.st_mode)) return true;
    return S_ISDIR(st.st_mode) && match == Match::files_and_directories;
}

SearchResult search_result(const struct stat& st, Match match) noexcept {
    if (!matches(st, match)) return {};
    return {true, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0};
}

FileInfo info_of(const struct stat& st) noexcept {
    FileInfo info;
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    info.owner = static_cast<std::uint32_t>(st.st_uid);
    info.group = static_cast<std::uint32_t>(st.st_gid);
    info.permissions = static_cast<std::uint32_t>(st.st_mode & 0777);
#if defined(__APPLE__)
    const timespec &modified = st.st_mtimespec, &changed = st.st_ctimespec;
#else
    const timespec &modified = st.st_mtim, &changed = st.st_ctim;
#endif
    info.modified = static_cast<std::int64_t>(modified.tv_sec) * 1000000000 + modified.tv_nsec;
    info.changed = static_cast<std::int64_t>(changed.tv_sec) * 1000000000 + changed.tv_nsec;
    return info;
}

// Whether a failed look at a path only says that the path names nothing: no such entry, a
// component of the way that is no directory, or one longer than any name can be. A loop
// of links, a refused search or a file system that does not answer is a failure of its
// own, told as itself.
bool path_names_nothing(int error) noexcept { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG; }

}  // namespace

SearchResult find_first(const std::string& search, Match match) {
    const auto slash = search.rfind('/');
    const std::string_view pattern =
        slash == std::string::npos ? std::string_view(search) : std::string_view(search).substr(slash + 1);
    if (!has_wildcard(pattern)) {
        struct stat st {};
        if (search.empty()) return {};
        if (const int error = stat_path(search, st)) {
            SearchResult none;
            if (!path_names_nothing(error)) none.failure = platform_code(error);
            return none;
        }
        return search_result(st, match);
    }

    // Only the last component is a pattern; the directory part is taken literally.
    const std::string directory = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : search.substr(0, slash);
    Handle dir = kNoHandle;
    if (open_directory(directory, dir) != 0) return {};
    SearchResult result;
    std::vector<std::string> names;
    entry_names(dir, names);  // a listing cut short matches what it read, as the search would
    for (const std::string& name : names) {
        if (!wildcard_match(pattern, name, LetterCase::exact)) continue;
        result = find_in(dir, name, match);
        if (result.found) break;
    }
    ::close(dir);
    return result;
}

bool current_directory_holds(std::string_view pattern) {
    Handle dir = kNoHandle;
    if (open_directory(".", dir) != 0) return false;
    bool found = false;
    std::vector<std::string> names;
    entry_names(dir, names);
    for (const std::string& name : names) {
        if (wildcard_match(pattern, name, LetterCase::any) && find_in(dir, name, Match::files).found) {
            found = true;
            break;
        }
    }
    ::close(dir);
    return found;
}

PathKind path_kind(const std::string& path, int* failure) {
    if (failure != nullptr) *failure = 0;
    struct stat st {};
    if (path.empty()) return PathKind::missing;
    if (const int error = stat_path(path, st)) {
        if (failure != nullptr && !path_names_nothing(error)) *failure = platform_code(error);
        return PathKind::missing;
    }
    return S_ISDIR(st.st_mode) ? PathKind::directory : PathKind::other;
}

int open_directory(const std::string& path, Handle& directory) noexcept {
    directory = kNoHandle;
    int fd;
    if (fits_one_call(path)) {
        fd = open_at(AT_FDCWD, path.empty() ? "." : path.c_str(), kDirectoryFlags);
    } else {
        int parent;
        Name last("");
        if (const int error = walk_to_parent(path, parent, last)) return platform_code(error);
        fd = open_at(parent, last.c_str(), kDirectoryFlags);
        const int error = errno;
        if (parent != AT_FDCWD) ::close(parent);
        errno = error;
    }
    if (fd < 0) return last_error();
    directory = fd;
    return 0;
}

int lock_directory(Handle directory) noexcept {
    int result;
    do result = ::flock(directory, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) return 0;
    return errno == EWOULDBLOCK ? kSharingViolation : last_error();
}

int entry_names(Handle directory, std::vector<std::string>& names, std::vector<std::string>* links) {
    names.clear();
    if (links != nullptr) links->clear();
    // A second descriptor of the same open directory: the listing starts from its first entry.
    const int fd = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return last_error();
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int code = last_error();
        ::close(fd);
        return code;
    }
    ::rewinddir(dir);
    int code = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            // The end of the listing leaves errno alone; a failure sets it.
            if (errno != 0) code = last_error();
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
#if defined(DT_LNK) && defined(DT_UNKNOWN)
        if (links != nullptr && (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)) links->emplace_back(name);
#else
        if (links != nullptr) links->emplace_back(name);
#endif
    }
    ::closedir(dir);
    return code;
}

namespace {

// Whether a failed look-up of a name only says that nothing usable stands there: no
// entry, a component that is no directory, a link that leads nowhere or round in a loop.
// Anything else is a file system that did not answer.
bool no_such_entry(int error) noexcept { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

}  // namespace

EntryType entry_type(Handle directory, std::string_view name, bool follow_links, int* failure) noexcept {
    struct stat st {};
    if (failure != nullptr) *failure = 0;
    if (::fstatat(directory, Name(name).c_str(), &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        if (failure != nullptr && !no_such_entry(errno)) *failure = last_error();
        return EntryType::none;
    }
    if (S_ISREG(st.st_mode)) return EntryType::regular_file;
    if (S_ISDIR(st.st_mode)) return EntryType::directory;
    return EntryType::other;
}

SearchResult find_in(Handle directory, std::string_view name, Match match) noexcept {
    struct stat st {};
    if (::fstatat(directory, Name(name).c_str(), &st, 0) != 0) {
        SearchResult none;
        if (!no_such_entry(errno)) none.failure = last_error();
        return none;
    }
    return search_result(st, match);
}

namespace {

primitive::Kind kind_of(const struct stat& st) noexcept {
    if (S_ISREG(st.st_mode)) return primitive::Kind::regular_file;
    if (S_ISDIR(st.st_mode)) return primitive::Kind::directory;
    if (S_ISLNK(st.st_mode)) return primitive::Kind::link;
    return primitive::Kind::other;
}

primitive::Entry entry_of(const struct stat& st) noexcept { return {kind_of(st), info_of(st)}; }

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

}  // namespace

namespace primitive {

int look(Handle directory, std::string_view name, bool follow, Entry& entry) noexcept {
    struct stat st {};
    if (::fstatat(directory, Name(name).c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    entry = entry_of(st);
    return 0;
}

int look(Handle file, Entry& entry) noexcept {
    struct stat st {};
    if (::fstat(file, &st) != 0) return last_error();
    entry = entry_of(st);
    return 0;
}

std::uint32_t account() noexcept { return static_cast<std::uint32_t>(::geteuid()); }

int follow_link(Handle at, std::string_view name, Handle& next, LinkEnd& end, LinkOwners& owners) noexcept {
    owners = LinkOwners::recorded;
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(at, Name(name).c_str(), text, sizeof text - 1);
    if (length <= 0) return length < 0 ? last_error() : int{kPathNotFound};
    const std::string_view target(text, static_cast<std::size_t>(length));
    const std::size_t slash = target.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? target : target.substr(slash + 1);
    if (last.size() > sizeof end.text) return kFileNameTooLong;
    // The directory part as the host takes it: none is this one, a leading '/' the root.
    const std::string_view parent = slash == std::string_view::npos ? std::string_view(".")
                                    : slash == 0                    ? std::string_view("/")
                                                                    : target.substr(0, slash);
    const int fd = open_at(target[0] == '/' ? AT_FDCWD : at, Name(parent).c_str(), kWalkFlags);
    if (fd < 0) return last_error();
    std::memcpy(end.text, last.data(), last.size());
    end.size = last.size();
    next = fd;
    return 0;
}

int read_link(Handle at, std::string_view name, LinkPath& link, LinkOwners& owners) noexcept {
    owners = LinkOwners::recorded;
    const ssize_t length = ::readlinkat(at, Name(name).c_str(), link.text, sizeof link.text);
    if (length <= 0) return length < 0 ? last_error() : int{kPathNotFound};
    // A path that fills the whole buffer may have been cut.
    if (static_cast<std::size_t>(length) == sizeof link.text) return kFileNameTooLong;
    link.size = static_cast<std::size_t>(length);
    return 0;
}

std::size_t root_length(std::string_view path) noexcept {
    std::size_t length = 0;
    while (length < path.size() && path[length] == '/') ++length;
    return length;
}

int open_walk_start(std::string_view, std::size_t root, Handle& start) noexcept {
    const int fd = open_at(AT_FDCWD, root > 0 ? "/" : ".", kWalkFlags);
    if (fd < 0) return last_error();
    start = fd;
    return 0;
}

int open_step(Handle at, std::string_view name, bool for_reading, Handle& next, bool& is_link) noexcept {
    is_link = false;
    const Name entry(name);
    const int fd = open_at(at, entry.c_str(), (for_reading ? kDirectoryFlags : kWalkFlags) | O_NOFOLLOW);
    if (fd >= 0) {
        next = fd;
        return 0;
    }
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
    char own[32];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", looked);
    const int fd = open_at(AT_FDCWD, own, open_flags(access));
    if (fd >= 0) {
        file = fd;
        return 0;
    }
    if (errno != ENOENT) return last_error();
#else
    (void)looked, (void)access, (void)file;
#endif
    by_name = true;
    return 0;
}

int open_by_name(Handle directory, std::string_view name, Access access, bool follow, Handle& file) noexcept {
    const int fd = open_at(directory, Name(name).c_str(), open_flags(access) | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return errno == ELOOP && !follow ? int{kAccessDenied} : last_error();
    file = fd;
    return 0;
}

Removal remove_entry(Handle directory, std::string_view name) noexcept {
    if (::unlinkat(directory, Name(name).c_str(), 0) == 0) return Removal::removed;
    return errno == EACCES || errno == EPERM || errno == EROFS ? Removal::kept_by_directory : Removal::not_removed;
}

int create_exclusive(Handle directory, std::string_view name, Handle& file, bool& name_taken) noexcept {
    const int fd = open_at(directory, Name(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    name_taken = fd < 0 && errno == EEXIST;
    if (fd < 0) return last_error();
    file = fd;
    return 0;
}

int open_to_rewrite(Handle directory, std::string_view name, Handle& file) noexcept {
    const int fd = open_at(directory, Name(name).c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A link, a FIFO without a reader, a directory: nothing this run may write into.
        return errno == ELOOP || errno == ENXIO || errno == EISDIR ? int{kAccessDenied} : last_error();
    }
    file = fd;
    return 0;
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

}  // namespace primitive

int file_info(Handle file, FileInfo& info) noexcept {
    struct stat st {};
    if (::fstat(file, &st) != 0) return last_error();
    info = info_of(st);
    return 0;
}

int entry_info(Handle directory, std::string_view name, FileInfo& info) noexcept {
    struct stat st {};
    if (::fstatat(directory, Name(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    info = info_of(st);
    return 0;
}

int named_file_info(Handle directory, std::string_view name, FileInfo& info) noexcept {
    struct stat st {};
    if (::fstatat(directory, Name(name).c_str(), &st, 0) != 0) return last_error();
    info = info_of(st);
    return 0;
}

namespace {

// A refusal to change a file's owner, mode or access list that leaves the file as it is:
// not root, not a member of the group, an id the host cannot map, a file system that
// stores no owners or no access lists (FAT through FUSE, some network mounts).
bool refused(int error) noexcept {
    return error == EPERM || error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

#if defined(RECONV_HOST_ACCESS_LISTS)
constexpr const char* kAccessListAttribute = "system.posix_acl_access";

// Takes from `file` any access list of its own (one its directory's default gave it, or an
// old file's): it is to mean exactly what its bits say. A file system without access
// lists has none to take.
int drop_access_list(int file) noexcept {
    if (::fremovexattr(file, kAccessListAttribute) == 0 || errno == ENODATA || refused(errno)) return 0;
    return last_error();
}

// The access list of `from` given to `file`, or where `from` has none, none. `refused`
// tells that `file`'s file system (or the host) refused it; otherwise a failure's code, or 0.
int copy_access_list(int from, int file, bool& refused_there) noexcept {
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
#endif

}  // namespace

int adopt_owner_and_permissions(Handle file, const FileInfo& like, Handle like_file) noexcept {
    mode_t bits = static_cast<mode_t>(like.permissions & 0777);
    // Refused ids leave this process's own; the group's bits then must not reach whatever
    // group that is.
    bool group_kept = true;
    if (::fchown(file, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) {
        if (!refused(errno)) return last_error();
        if (::fchown(file, static_cast<uid_t>(-1), static_cast<gid_t>(like.group)) != 0) {
            if (!refused(errno)) return last_error();
            bits &= ~static_cast<mode_t>(070);
            group_kept = false;
        }
    }
    // The list comes before the bits open the file to anyone, so that no entry of a list it
    // should not carry (its directory's default) ever grants a thing.
#if defined(RECONV_HOST_ACCESS_LISTS)
    if (like_file != kNoHandle) {
        // The list goes with the group it was written for: given to another group, its
        // entries would grant that group what the data file's group had.
        bool list_refused = false;
        if (const int code = group_kept ? copy_access_list(like_file, file, list_refused) : drop_access_list(file))
            return code;
        // Those the list named lose their access, and the group's bits go as well, as where
        // the group cannot be kept.
        if (list_refused) bits &= ~static_cast<mode_t>(070);
    }
#else
    (void)group_kept, (void)like_file;
#endif
    // A file this run did not create may belong to someone else: its bits stay as they were.
    if (::fchmod(file, bits) != 0 && !refused(errno)) return last_error();
    return 0;
}

int read(Handle file, void* buffer, std::size_t size, std::size_t& got) noexcept {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (got < size) {
        const ssize_t n = ::read(file, bytes + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int write(Handle file, const void* buffer, std::size_t size, std::size_t& written) noexcept {
    written = 0;
    for (;;) {
        const ssize_t n = ::write(file, buffer, size);
        if (n >= 0) {
            written = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) return last_error();
    }
}

namespace {

// Flushes what `fd` holds to stable storage: 0 or the errno of the failure. On macOS
// fsync() hands the data to the drive, which may keep it in its cache past a power cut;
// F_FULLFSYNC has the drive write it. A file system that cannot do that (some network
// mounts, FAT) refuses it, and fsync() is the most there is.
int flush_to_storage(int fd) noexcept {
#if RECONV_BEYOND_POSIX && defined(__APPLE__) && defined(F_FULLFSYNC)
    int result;
    do result = ::fcntl(fd, F_FULLFSYNC);
    while (result != 0 && errno == EINTR);
    if (result == 0) return 0;
    if (errno != ENOTSUP && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOTTY) return errno;
#endif
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

int sync(Handle file) noexcept { return platform_code(flush_to_storage(file)); }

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

int erase(Handle directory, std::string_view name) noexcept {
    return ::unlinkat(directory, Name(name).c_str(), 0) == 0 ? 0 : last_error();
}

int rename_replace(Handle directory, std::string_view from, std::string_view to) noexcept {
    return ::renameat(directory, Name(from).c_str(), directory, Name(to).c_str()) == 0 ? 0 : last_error();
}

int sync_directory(Handle directory) noexcept {
    // Some file systems cannot sync a directory and say so with EINVAL: nothing to flush there.
    const int error = flush_to_storage(directory);
    return error == EINVAL ? 0 : platform_code(error);
}

int space_available(Handle directory, std::uint64_t& bytes) noexcept {
    bytes = 0;
    struct statvfs st {};
    if (::fstatvfs(directory, &st) != 0) return last_error();
    // f_bavail leaves out the blocks kept for the administrator, which f_bfree counts.
    const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    const std::uint64_t blocks = st.f_bavail;
    bytes = unit != 0 && blocks > UINT64_MAX / unit ? UINT64_MAX : blocks * unit;
    return 0;
}

int reserve_space(Handle file, std::uint64_t size) noexcept {
#if RECONV_BEYOND_POSIX && defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    // fallocate() itself, never posix_fallocate(), whose fallback writes a byte into every
    // block: a file system that cannot reserve says so, and nothing is taken. The length
    // stays as it is, so the file grows only with what is written.
    if (size == 0 || size > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    for (;;) {
        if (::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
        if (errno == EOPNOTSUPP || errno == ENOSYS) return 0;
        if (errno != EINTR) return last_error();
    }
#else
    (void)file, (void)size;
    return 0;
#endif
}

int make_private_directory(const std::string& path) noexcept {
    int parent = AT_FDCWD;
    Name last(path);
    if (!fits_one_call(path)) {
        if (const int error = walk_to_parent(path, parent, last)) return platform_code(error);
    }
    const int result = ::mkdirat(parent, last.c_str(), 0700) == 0 ? 0 : last_error();
    if (parent != AT_FDCWD) ::close(parent);
    return result;
}

int link_file(Handle file, Handle directory, std::string_view name) noexcept {
    // The open file's own entry in /proc, followed to the file: no name of the data
    // directory is looked up again, so a link planted there meanwhile is not what is linked.
    char own[32];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", file);
    if (::linkat(AT_FDCWD, own, directory, Name(name).c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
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

namespace {

ExceptionHandler exception_handler = nullptr;
// The main thread: its number as the fatal line shows it (0 until prepare_process() has
// run), and its identity for the comparison with the calling thread.
std::uint64_t main_thread_number = 0;
pthread_t main_thread = ::pthread_self();

// The host's number for the calling thread. Linux numbers every thread, and its main
// thread's number is the process id; a host that numbers none has the process's id alone.
std::uint64_t this_thread_number() noexcept {
#if RECONV_BEYOND_POSIX && defined(__linux__) && defined(SYS_gettid)
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
#else
    return static_cast<std::uint64_t>(::getpid());
#endif
}

// The processor exception behind a signal.
std::uint32_t exception_of(int signal, const siginfo_t* info) noexcept {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS: return kAccessViolation;
        case SIGFPE:
            switch (info != nullptr ? info->si_code : 0) {
                case FPE_INTDIV: return kIntegerDivideByZero;
                case FPE_FLTDIV: return kFloatDivideByZero;
                case FPE_INTOVF: return kIntegerOverflow;
                case FPE_FLTOVF: return kFloatOverflow;
                case FPE_FLTUND: return kFloatUnderflow;
                case FPE_FLTRES: return kFloatInexactResult;
                case FPE_FLTSUB: return kArrayBoundsExceeded;
                case FPE_FLTINV:
                default: return kFloatInvalidOperation;
            }
        case SIGILL:
        default: return kIllegalInstruction;
    }
}

std::uint32_t faulting_address(const siginfo_t* info, const void* context) noexcept {
    // The faulting instruction, where the host tells it; otherwise the address the
    // signal names, which identifies the place as well as any other value.
#if RECONV_BEYOND_POSIX && defined(__linux__) && defined(__x86_64__)
    if (context != nullptr)
        return static_cast<std::uint32_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif RECONV_BEYOND_POSIX && defined(__linux__) && defined(__aarch64__)
    if (context != nullptr) return static_cast<std::uint32_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
#endif
    return info != nullptr ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(info->si_addr)) : 0;
}

void on_signal(int signal, siginfo_t* info, void* context) {
    if (ExceptionHandler handler = exception_handler)
        handler(exception_of(signal, info), faulting_address(info, context));
    // No handler to report it: the signal's default action, once this handler returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

alignas(16) unsigned char alternate_stack[64 * 1024];

void take_break_signals() noexcept;

}  // namespace

void prepare_process(ExceptionHandler on_exception) {
    main_thread_number = this_thread_number();
    main_thread = ::pthread_self();
    exception_handler = on_exception;

    // A standard handle that was closed at start would be taken by the first file opened,
    // and the fatal line would then be written into a data file. Each gets a stand-in.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (open_at(AT_FDCWD, "/dev/null", O_RDWR) != fd) open_at(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY);
    }

    // A stack overflow must still reach the handler, so it runs on a stack of its own.
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(signal, &action, nullptr);

    // A console that went away must not stop a migration halfway; the break signals
    // (SIGINT, SIGTERM, SIGHUP, SIGQUIT) end it as their default action would, once the
    // file being written is removed.
    ::signal(SIGPIPE, SIG_IGN);
    take_break_signals();
    // A file grown past the host's size limit is a write the host refuses (disk full),
    // reported as the run-time error, not a signal that ends the program without a word.
    ::signal(SIGXFSZ, SIG_IGN);
}

std::uint64_t main_thread_id() noexcept {
    return main_thread_number != 0 ? main_thread_number : static_cast<std::uint64_t>(::getpid());
}

// pthread_self() reads the calling thread's own identity: safe in the exception handler.
bool on_main_thread() noexcept { return ::pthread_equal(::pthread_self(), main_thread) != 0; }

namespace {

sigset_t break_signals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
    return set;
}

// A started thread's own stack for the exception handler, given back when the thread ends.
class ThreadSignalStack {
public:
    static constexpr std::size_t kSize = 64 * 1024;

    ThreadSignalStack() noexcept {
        void* memory = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kSize;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(memory, kSize);
            return;
        }
        memory_ = memory;
    }
    ~ThreadSignalStack() {
        if (memory_ == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory_, kSize);
    }
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* memory_ = nullptr;
};

}  // namespace

void prepare_thread() noexcept {
    thread_local ThreadSignalStack stack;
    (void)stack;
    // The break signals are the main thread's: taken here, one would end the program
    // while the main thread holds them between a file's last step and its line.
    const sigset_t set = break_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void park_thread() noexcept {
    for (;;) ::pause();
}

unsigned usable_cores() noexcept {
#if RECONV_BEYOND_POSIX && defined(CPU_COUNT)
    // The cores this process may run on: a start under taskset or in a container can
    // allow fewer than the machine has.
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
#if defined(_SC_NPROCESSORS_ONLN)
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) return static_cast<unsigned>(online);
#endif
    return 1;
}

namespace {

sigset_t mask_before_hold;

}  // namespace

void hold_break_signals() noexcept {
    const sigset_t set = break_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, &mask_before_hold);
}

// A break signal that came meanwhile is delivered as the mask comes off, with its
// default action: the program ends as it would have.
void release_break_signals() noexcept { ::pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr); }

namespace {

// The file a break signal removes. Written on the main thread only, and read by the
// handler, which runs on it too: `recorded` is set once the rest is complete and cleared
// before any of it changes.
struct FileToRemove {
    int directory = -1;
    char name[256] = {};  // a longer name than any file system here takes is not recorded
    dev_t device = 0;
    ino_t inode = 0;
    BreakReporter reporter = nullptr;
};
FileToRemove to_remove;
volatile std::sig_atomic_t to_remove_recorded = 0;
BreakEnd break_end = nullptr;

// Whether the recorded file still stands under its name once its removal was tried.
bool remove_recorded_file() noexcept {
    struct stat entry {};
    if (::fstatat(to_remove.directory, to_remove.name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return errno != ENOENT;
    // Another entry under the name is not the program's to remove, and its own is gone.
    if (entry.st_dev != to_remove.device || entry.st_ino != to_remove.inode) return false;
    return ::unlinkat(to_remove.directory, to_remove.name, 0) != 0;
}

void on_break_signal(int signal) {
    if (to_remove_recorded != 0) {
        to_remove_recorded = 0;
        std::atomic_signal_fence(std::memory_order_acquire);
        const bool left = remove_recorded_file();
        if (to_remove.reporter != nullptr) to_remove.reporter(left);
    }
    if (const BreakEnd teller = break_end; teller != nullptr) {
        break_end = nullptr;
        teller();
    }
    // The signal's default action, as if this handler had never been there.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal, &default_action, nullptr);
    sigset_t this_one;
    sigemptyset(&this_one);
    sigaddset(&this_one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &this_one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // not reached: the default action of each ends the process
}

// Each break signal gets the handler, but one ignored at start: the parent that ignored it
// (nohup, a shell's trap) meant the program to go on.
void take_break_signals() noexcept {
    struct sigaction action {};
    action.sa_handler = on_break_signal;
    action.sa_mask = break_signals();  // one handler at a time: a second signal waits
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

bool remove_on_break(Handle directory, std::string_view name, const FileInfo& file, BreakReporter reporter) noexcept {
    keep_on_break();
    if (name.empty() || name.size() >= sizeof to_remove.name) return false;
    to_remove.directory = directory;
    std::memcpy(to_remove.name, name.data(), name.size());
    to_remove.name[name.size()] = '\0';
    to_remove.device = static_cast<dev_t>(file.device);
    to_remove.inode = static_cast<ino_t>(file.inode);
    to_remove.reporter = reporter;
    std::atomic_signal_fence(std::memory_order_release);
    to_remove_recorded = 1;
    return true;
}

void keep_on_break() noexcept {
    to_remove_recorded = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void set_break_end(BreakEnd teller) noexcept { break_end = teller; }

Handle standard_output() noexcept { return STDOUT_FILENO; }
Handle standard_error() noexcept { return STDERR_FILENO; }
bool is_terminal(Handle file) noexcept { return ::isatty(file) == 1; }

int write_all(Handle file, const void* data, std::size_t size) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(file, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 ? last_error() : static_cast<int>(kGeneralFailure);
        }
    }
    return 0;
}

void end_process(int status) noexcept { ::_exit(status); }

std::string environment_value(std::string_view name) {
    if (environ == nullptr) return {};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.size() <= name.size() || text[name.size()] != '=') continue;
        if (equal_ignoring_case(text.substr(0, name.size()), name)) return std::string(text.substr(name.size() + 1));
    }
    return {};
}

std::optional<std::string> current_directory() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// The path a symbolic link holds; empty when it cannot be read.
[[maybe_unused]] std::string link_target(const char* link) {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link, buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string program_file() {
#if RECONV_BEYOND_POSIX && defined(__linux__)
    return link_target("/proc/self/exe");
#elif RECONV_BEYOND_POSIX && defined(__NetBSD__)
    return link_target("/proc/curproc/exe");
#elif RECONV_BEYOND_POSIX && defined(__sun)
    return link_target("/proc/self/path/a.out");
#elif RECONV_BEYOND_POSIX && defined(__APPLE__)
    std::uint32_t size = 0;
    ::_NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (::_NSGetExecutablePath(path.data(), &size) != 0) return {};
    path.resize(std::strlen(path.c_str()));
    return path;
#elif RECONV_BEYOND_POSIX && (defined(__FreeBSD__) || defined(__DragonFly__))
    int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
    std::size_t size = PATH_MAX;
    std::string path(size, '\0');
    if (::sysctl(name, 4, path.data(), &size, nullptr, 0) != 0) return {};
    path.resize(std::strlen(path.c_str()));
    return path;
#else
    return {};  // a host that does not tell: the program's argument serves
#endif
}

}  // namespace reconv::host

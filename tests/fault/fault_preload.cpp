// An LD_PRELOAD library that stands between the programs and the C library's file calls.
// It acts on one chosen call (fails it, holds it, stops or signals the program after it),
// and it records every call, for the fault-injection, crash-state and power-cut tests.
// Driven by the environment:
//
//   RECONV_FAULT_DIR     absolute directory: only calls on it, on paths below it and on
//                        descriptors opened by such a path are counted, failed or logged,
//                        so the loader's and the C library's own opens never shift the count.
//                        A name given relative to a directory descriptor counts by the
//                        directory's path (one opened outside the directory too, as a
//                        path walked one component at a time is); the directory itself
//                        is logged as DIR/. A file
//                        opened again through /proc/self/fd/N counts as the file N is open on
//   RECONV_FAULT_KIND    open, read, write, fsync, close, unlink, rename, stat, fstat,
//                        fchown, fchmod, flock, truncate, getxattr, setxattr, listxattr,
//                        removexattr, writeback, dup, fallocate, statvfs, link, mkdir,
//                        utimens, thread (openat and creat count as open,
//                        unlinkat as unlink, renameat as rename, fstatat as stat, fdatasync
//                        as fsync, ftruncate as truncate, sync_file_range as writeback,
//                        fcntl's F_DUPFD and F_DUPFD_CLOEXEC as dup, fstatvfs as statvfs,
//                        linkat as link, mkdirat as mkdir, futimens and utimensat as
//                        utimens, and each attribute call's path and link forms as its
//                        descriptor form; thread is a thread the program starts, at its
//                        first step before its own code, whatever the directory: its
//                        result is 1 where it was born with the break signals SIGINT,
//                        SIGTERM, SIGHUP and SIGQUIT all blocked, else 0, and "signal:N"
//                        sends the signal from it there);
//                        or change: the calls that change the disk or make it durable,
//                        counted together whatever their kind (opens that create or
//                        truncate, write, truncate, fsync, unlink, rename, fchown, fchmod,
//                        setxattr, removexattr, writeback, fallocate, link, mkdir, utimens)
//   RECONV_FAULT_NTH     the counted call of that kind to act on, from 1; "every" acts on
//                        each call of the kind, as a file system that never allows it would
//   RECONV_FAULT_NAME    when given, RECONV_FAULT_NTH counts only the calls of that kind
//                        on a file of this name (its last component), so that a test can
//                        pick one file's call among those of threads that run side by side
//   RECONV_FAULT_ACTION  "errno:N" fails it with errno N; "short" lets a write transfer
//                        half of what it was asked; "resize:N" sets the file's size to N
//                        bytes (as another process would) and then makes the call;
//                        "hold:PATH" creates PATH.reached before making the call and makes
//                        it only once PATH exists, so a test can act while it waits (the
//                        program's other threads go on making their calls meanwhile);
//                        "stop" stops the program (SIGSTOP) right after the call returns,
//                        "signal:N" sends it signal N there; both go to the whole process,
//                        as kill(1) would send them; "alloc" makes the call and fails the
//                        calling thread's next allocation (operator new throws
//                        std::bad_alloc), as a program out of memory meets it
//   RECONV_FAULT2_KIND, RECONV_FAULT2_NTH, RECONV_FAULT2_NAME, RECONV_FAULT2_ACTION
//                        a second call to act on, chosen and acted on in the same way (a
//                        call chosen by both gets the first one's action)
//   RECONV_FAULT_LOG     appends one line per counted call, tab-separated:
//                        kind nth path path2 fd offset length result errno flags blob change
//                        (path2: a rename's and a link's new name, an attribute call's
//                        attribute name; a link's path is the file linked, its fd the
//                        descriptor it was named by (/proc/self/fd/N, or the empty path);
//                        a dup's path and fd are those of the descriptor it duplicates, its
//                        result the new one;
//                        change: the call's number among the calls that change the disk,
//                        0 for the others) plus "outside" lines for any change made outside
//                        the directory and "console" lines for standard output
//   RECONV_FAULT_BLOB    receives the bytes of every logged write; the log's blob column
//                        is their offset there (-1 without a blob file)
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

enum Kind {
    k_open,
    k_read,
    k_write,
    k_fsync,
    k_close,
    k_unlink,
    k_rename,
    k_stat,
    k_fstat,
    k_fchown,
    k_fchmod,
    k_flock,
    k_truncate,
    k_getxattr,
    k_setxattr,
    k_listxattr,
    k_removexattr,
    k_writeback,
    k_dup,
    k_fallocate,
    k_statvfs,
    k_link,
    k_mkdir,
    k_utimens,
    k_thread,
    k_count
};
// Not the kind of any call: the count, across kinds, of the calls that change the disk.
constexpr int k_change = k_count;

struct KindInfo {
    const char* name;
    bool changes_disk;  // an open changes it only when it creates or truncates
};
const KindInfo kKinds[k_count] = {
    {"open", false},      {"read", false},       {"write", true},     {"fsync", true},     {"close", false},
    {"unlink", true},     {"rename", true},      {"stat", false},     {"fstat", false},    {"fchown", true},
    {"fchmod", true},     {"flock", false},      {"truncate", true},  {"getxattr", false}, {"setxattr", true},
    {"listxattr", false}, {"removexattr", true}, {"writeback", true}, {"dup", false},      {"fallocate", true},
    {"statvfs", false},   {"link", true},        {"mkdir", true},     {"utimens", true},   {"thread", false},
};

bool creates_or_truncates(int open_flags) {
    return (open_flags & (O_CREAT | O_TRUNC)) != 0 || (open_flags & O_TMPFILE) == O_TMPFILE;
}

bool changes_disk(int kind, int flags) {
    return kind == k_open ? creates_or_truncates(flags) : kKinds[kind].changes_disk;
}

template <typename F>
F next_symbol(F& slot, const char* name) {
    if (slot == nullptr) slot = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
    return slot;
}

using open_fn = int (*)(const char*, int, ...);
using openat_fn = int (*)(int, const char*, int, ...);
using read_fn = ssize_t (*)(int, void*, size_t);
using write_fn = ssize_t (*)(int, const void*, size_t);
using int_fd_fn = int (*)(int);
using renameat_fn = int (*)(int, const char*, int, const char*);
using renameat2_fn = int (*)(int, const char*, int, const char*, unsigned);
using unlinkat_fn = int (*)(int, const char*, int);
using fstat_fn = int (*)(int, struct stat*);
using fstat64_fn = int (*)(int, struct stat64*);
using fstatat_fn = int (*)(int, const char*, struct stat*, int);
using fstatat64_fn = int (*)(int, const char*, struct stat64*, int);
using fchown_fn = int (*)(int, uid_t, gid_t);
using fchmod_fn = int (*)(int, mode_t);
using flock_fn = int (*)(int, int);
using closedir_fn = int (*)(DIR*);
using ftruncate_fn = int (*)(int, off_t);
using ftruncate64_fn = int (*)(int, off64_t);
using sync_file_range_fn = int (*)(int, off64_t, off64_t, unsigned);
using fgetxattr_fn = ssize_t (*)(int, const char*, void*, size_t);
using getxattr_fn = ssize_t (*)(const char*, const char*, void*, size_t);
using fsetxattr_fn = int (*)(int, const char*, const void*, size_t, int);
using setxattr_fn = int (*)(const char*, const char*, const void*, size_t, int);
using flistxattr_fn = ssize_t (*)(int, char*, size_t);
using listxattr_fn = ssize_t (*)(const char*, char*, size_t);
using fremovexattr_fn = int (*)(int, const char*);
using removexattr_fn = int (*)(const char*, const char*);
using fcntl_fn = int (*)(int, int, ...);
using fallocate_fn = int (*)(int, int, off_t, off_t);
using fallocate64_fn = int (*)(int, int, off64_t, off64_t);
using fstatvfs_fn = int (*)(int, struct statvfs*);
using fstatvfs64_fn = int (*)(int, struct statvfs64*);
using linkat_fn = int (*)(int, const char*, int, const char*, int);
using mkdirat_fn = int (*)(int, const char*, mode_t);
using futimens_fn = int (*)(int, const timespec*);
using utimensat_fn = int (*)(int, const char*, const timespec*, int);
using pthread_create_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

open_fn real_open, real_open64;
openat_fn real_openat, real_openat64;
read_fn real_read;
write_fn real_write;
int_fd_fn real_fsync, real_fdatasync, real_close;
renameat_fn real_renameat;
renameat2_fn real_renameat2;
unlinkat_fn real_unlinkat;
fstat_fn real_fstat;
fstat64_fn real_fstat64;
fstatat_fn real_fstatat;
fstatat64_fn real_fstatat64;
fchown_fn real_fchown;
fchmod_fn real_fchmod;
flock_fn real_flock;
closedir_fn real_closedir;
ftruncate_fn real_ftruncate;
ftruncate64_fn real_ftruncate64;
sync_file_range_fn real_sync_file_range;
fallocate_fn real_fallocate;
fallocate64_fn real_fallocate64;
fstatvfs_fn real_fstatvfs;
fstatvfs64_fn real_fstatvfs64;
fgetxattr_fn real_fgetxattr;
getxattr_fn real_getxattr, real_lgetxattr;
fsetxattr_fn real_fsetxattr;
setxattr_fn real_setxattr, real_lsetxattr;
flistxattr_fn real_flistxattr;
listxattr_fn real_listxattr, real_llistxattr;
fremovexattr_fn real_fremovexattr;
removexattr_fn real_removexattr, real_lremovexattr;
fcntl_fn real_fcntl, real_fcntl64;
int_fd_fn real_dup;
linkat_fn real_linkat;
mkdirat_fn real_mkdirat;
futimens_fn real_futimens;
utimensat_fn real_utimensat;
pthread_create_fn real_pthread_create;

constexpr int kMaxFds = 4096;
constexpr size_t kPathMax = 8192;

constexpr long kEveryCall = -1;

// One call to act on, and what to do there.
struct Target {
    int kind = -1;
    long nth = 0;              // kEveryCall: each call of the kind
    char name[kPathMax] = {};  // empty: every file's calls count
    long name_count = 0;       // calls of the kind on that name so far
    enum { none, fail_errno, short_write, resize, hold, stop, send_signal, fail_allocation } action = none;
    long action_value = 0;
    char hold_path[kPathMax] = {};
};
// RECONV_FAULT_... chooses the first, RECONV_FAULT2_... the second.
constexpr int kTargets = 2;

struct State {
    bool ready = false;
    char dir[kPathMax] = {};
    size_t dir_length = 0;
    Target targets[kTargets];
    int log_fd = -1;
    int blob_fd = -1;
    long blob_size = 0;
    long counts[k_count] = {};
    long changes = 0;
    char* fd_paths[kMaxFds] = {};
    // Descriptors opened outside the directory, known only as the base of the names opened
    // relative to them (a path walked one component at a time into the directory).
    char* base_paths[kMaxFds] = {};
} state;

// The program may call from several threads at once: each call the library stands in for
// holds this lock throughout, so the counts, the descriptor table and the log stay whole
// and the log's order is the order of the calls. Recursive: one call may make another.
pthread_mutex_t state_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

struct StateLock {
    StateLock() noexcept { ::pthread_mutex_lock(&state_mutex); }
    ~StateLock() { ::pthread_mutex_unlock(&state_mutex); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

// The target that the variables PREFIX KIND, NTH, NAME and ACTION describe.
void read_target(Target& target, const char* prefix) {
    auto variable = [prefix](const char* field) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%s", prefix, field);
        return ::getenv(name);
    };
    if (const char* kind = variable("KIND")) {
        for (int k = 0; k < k_count; ++k)
            if (std::strcmp(kind, kKinds[k].name) == 0) target.kind = k;
        if (std::strcmp(kind, "change") == 0) target.kind = k_change;
    }
    if (const char* nth = variable("NTH")) target.nth = std::strcmp(nth, "every") == 0 ? kEveryCall : std::atol(nth);
    if (const char* name = variable("NAME"); name != nullptr && std::strlen(name) < kPathMax)
        std::strcpy(target.name, name);
    if (const char* action = variable("ACTION")) {
        if (std::strncmp(action, "errno:", 6) == 0) {
            target.action = Target::fail_errno;
            target.action_value = std::atol(action + 6);
        } else if (std::strcmp(action, "short") == 0) {
            target.action = Target::short_write;
        } else if (std::strncmp(action, "resize:", 7) == 0) {
            target.action = Target::resize;
            target.action_value = std::atol(action + 7);
        } else if (std::strncmp(action, "hold:", 5) == 0 && std::strlen(action + 5) + 16 < kPathMax) {
            target.action = Target::hold;
            std::strcpy(target.hold_path, action + 5);
        } else if (std::strcmp(action, "stop") == 0) {
            target.action = Target::stop;
        } else if (std::strncmp(action, "signal:", 7) == 0) {
            target.action = Target::send_signal;
            target.action_value = std::atol(action + 7);
        } else if (std::strcmp(action, "alloc") == 0) {
            target.action = Target::fail_allocation;
        }
    }
}

void init() {
    if (state.ready) return;
    state.ready = true;
    const char* dir = ::getenv("RECONV_FAULT_DIR");
    if (dir != nullptr && *dir != '\0' && std::strlen(dir) < kPathMax) {
        std::strcpy(state.dir, dir);
        state.dir_length = std::strlen(state.dir);
        while (state.dir_length > 1 && state.dir[state.dir_length - 1] == '/') state.dir[--state.dir_length] = '\0';
    }
    read_target(state.targets[0], "RECONV_FAULT_");
    read_target(state.targets[1], "RECONV_FAULT2_");
    const open_fn open = next_symbol(real_open, "open");
    if (const char* log = ::getenv("RECONV_FAULT_LOG"))
        state.log_fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (const char* blob = ::getenv("RECONV_FAULT_BLOB"))
        state.blob_fd = open(blob, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

const char* fd_path(int fd);

// `path` in one form whatever way it was written: trailing "/." and separators dropped,
// and the watched directory itself as DIR/, the form the call log gives it.
const char* normalised(char* buffer) {
    size_t length = std::strlen(buffer);
    for (;;) {
        if (length > 1 && buffer[length - 1] == '/') {
            buffer[--length] = '\0';
        } else if (length > 2 && buffer[length - 1] == '.' && buffer[length - 2] == '/') {
            length -= 2;
            buffer[length] = '\0';
        } else {
            break;
        }
    }
    if (state.dir_length > 0 && length == state.dir_length && std::strcmp(buffer, state.dir) == 0 &&
        length + 1 < kPathMax) {
        buffer[length] = '/';
        buffer[length + 1] = '\0';
    }
    return buffer;
}

// N of a /proc/self/fd/N path, -1 for any other path.
int proc_descriptor(const char* path) {
    constexpr char prefix[] = "/proc/self/fd/";
    constexpr std::size_t length = sizeof prefix - 1;
    if (path == nullptr || std::strncmp(path, prefix, length) != 0) return -1;
    char* end = nullptr;
    const long fd = std::strtol(path + length, &end, 10);
    if (end == path + length || *end != '\0') return -1;
    return fd >= 0 && fd < kMaxFds ? static_cast<int>(fd) : -1;
}

// The file a /proc/self/fd/N path opens again: the one descriptor N was opened by, when
// it is known (a handle opened with O_PATH is opened for reading or writing that way).
const char* reopened(const char* path) {
    const int fd = proc_descriptor(path);
    return fd >= 0 ? fd_path(fd) : nullptr;
}

// An absolute form of `path`, made against the directory open as `dirfd` (the current
// directory for AT_FDCWD) when it is relative; nullptr when that directory is unknown.
const char* absolute_at(int dirfd, const char* path, char* buffer) {
    if (path == nullptr) return nullptr;
    if (path[0] == '/') {
        const char* known = reopened(path);
        std::snprintf(buffer, kPathMax, "%s", known != nullptr ? known : path);
        return normalised(buffer);
    }
    if (dirfd == AT_FDCWD) {
        if (::getcwd(buffer, kPathMax / 2) == nullptr) return nullptr;
    } else {
        const char* base = fd_path(dirfd);
        if (base == nullptr && dirfd >= 0 && dirfd < kMaxFds) base = state.base_paths[dirfd];
        if (base == nullptr) return nullptr;
        std::snprintf(buffer, kPathMax / 2, "%s", base);
    }
    const size_t used = std::strlen(buffer);
    std::snprintf(buffer + used, kPathMax - used, "%s%s", used > 0 && buffer[used - 1] == '/' ? "" : "/", path);
    return normalised(buffer);
}

// Whether an absolute, normalised path is the watched directory or lies below it.
bool full_under_dir(const char* full) {
    init();
    if (state.dir_length == 0 || full == nullptr) return false;
    return std::strncmp(full, state.dir, state.dir_length) == 0 &&
           (full[state.dir_length] == '\0' || full[state.dir_length] == '/');
}

const char* fd_path(int fd) {
    init();
    return fd >= 0 && fd < kMaxFds ? state.fd_paths[fd] : nullptr;
}

// `full`: an absolute, normalised path, or nullptr to forget the descriptor.
void remember_fd(int fd, const char* full) {
    if (fd < 0 || fd >= kMaxFds) return;
    std::free(state.fd_paths[fd]);
    state.fd_paths[fd] = full != nullptr ? ::strdup(full) : nullptr;
}

// `full` as the base of names opened relative to `fd`, or nullptr to forget it.
void remember_base(int fd, const char* full) {
    if (fd < 0 || fd >= kMaxFds) return;
    std::free(state.base_paths[fd]);
    state.base_paths[fd] = full != nullptr ? ::strdup(full) : nullptr;
}

long current_offset(int fd) { return static_cast<long>(::lseek(fd, 0, SEEK_CUR)); }

long save_blob(const void* data, ssize_t size) {
    if (state.blob_fd < 0 || size <= 0) return -1;
    const long at = state.blob_size;
    const char* bytes = static_cast<const char*>(data);
    ssize_t left = size;
    while (left > 0) {
        const ssize_t n = next_symbol(real_write, "write")(state.blob_fd, bytes, static_cast<size_t>(left));
        if (n <= 0) return -1;
        bytes += n;
        left -= n;
    }
    state.blob_size += size;
    return at;
}

struct Entry {
    const char* kind;
    long nth = 0;
    const char* path = nullptr;
    const char* path2 = nullptr;
    int fd = -1;
    long offset = -1;
    long length = -1;
    long result = 0;
    int error = 0;
    int flags = 0;
    long blob = -1;
    long change = 0;                 // its number among the calls that change the disk, 0 for others
    const Target* target = nullptr;  // the test chose to act on this call, and how
};

void log_entry(const Entry& e) {
    if (state.log_fd < 0) return;
    char line[3 * kPathMax];
    char path2[kPathMax];
    std::snprintf(path2, sizeof path2, "%s", e.path2 != nullptr ? e.path2 : "-");
    const int n = std::snprintf(line, sizeof line, "%s\t%ld\t%s\t%s\t%d\t%ld\t%ld\t%ld\t%d\t%d\t%ld\t%ld\n", e.kind,
                                e.nth, e.path != nullptr ? e.path : "-", path2, e.fd, e.offset, e.length, e.result,
                                e.error, e.flags, e.blob, e.change);
    if (n <= 0) return;
    const size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    next_symbol(real_write, "write")(state.log_fd, line, length);
}

void log_outside(const char* what, const char* path) {
    init();
    if (state.dir_length == 0) return;
    Entry e;
    e.kind = "outside";
    e.path = path;
    e.path2 = what;
    log_entry(e);
}

// Whether `path`'s last component is `name`.
bool named(const char* path, const char* name) {
    if (path == nullptr) return false;
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : path, name) == 0;
}

// Counts one call of `kind` (an open's flags in `e` already) and marks it when it is the
// one to act on.
void count_call(int kind, Entry& e) {
    e.kind = kKinds[kind].name;
    e.nth = ++state.counts[kind];
    if (changes_disk(kind, e.flags)) e.change = ++state.changes;
    for (Target& target : state.targets) {
        const bool of_kind = target.kind == k_change ? e.change != 0 : kind == target.kind;
        long nth = target.kind == k_change ? e.change : e.nth;
        if (of_kind && target.name[0] != '\0') nth = named(e.path, target.name) ? ++target.name_count : 0;
        const bool chosen = of_kind && (target.nth == kEveryCall ? nth != 0 : nth == target.nth);
        if (chosen && target.action != Target::none && e.target == nullptr) e.target = &target;
    }
}

// Waits, before the chosen call, until the test creates the hold path; the mark beside it
// tells the test that the call has been reached. Made with the C library's own calls, so
// that none of it is counted or logged. The lock is let go meanwhile, so that the
// program's other threads are held only where they would wait for this one anyway.
void hold_until_released(const char* hold_path) {
    char reached[kPathMax + 16];
    std::snprintf(reached, sizeof reached, "%s.reached", hold_path);
    const int fd = next_symbol(real_open, "open")(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) next_symbol(real_close, "close")(fd);
    ::pthread_mutex_unlock(&state_mutex);
    const timespec pause{0, 1000000};
    while (::access(hold_path, F_OK) != 0) ::nanosleep(&pause, nullptr);
    ::pthread_mutex_lock(&state_mutex);
}

// Set by the "alloc" action on the thread that made the chosen call: its next allocation fails.
thread_local bool allocation_fails = false;

// What the chosen call meets before it is made; true, with errno set, when it is to fail
// instead of being made.
bool before_call(const Entry& e) {
    const Target* target = e.target;
    if (target == nullptr) return false;
    if (target->action == Target::fail_errno) {
        errno = static_cast<int>(target->action_value);
        return true;
    }
    if (target->action == Target::resize && e.path != nullptr) ::truncate(e.path, target->action_value);
    if (target->action == Target::hold) hold_until_released(target->hold_path);
    return false;
}

// What the program meets right after the chosen call has returned and been logged. The
// lock stays held: no other thread's call gets in between.
void after_call(const Entry& e) {
    const Target* target = e.target;
    if (target == nullptr) return;
    if (target->action == Target::stop) ::kill(::getpid(), SIGSTOP);
    if (target->action == Target::send_signal) ::kill(::getpid(), static_cast<int>(target->action_value));
    if (target->action == Target::fail_allocation) allocation_fails = true;
}

// A counted call on the directory or a file in it: it fails as the test asked, or runs;
// then it is logged with its outcome, `before_log` completing the entry from the result
// (a descriptor to remember, the bytes written). errno is the call's on return.
template <typename Call, typename BeforeLog>
auto counted_call(int kind, Entry& e, Call call, BeforeLog before_log) {
    using Result = decltype(call());
    count_call(kind, e);
    const Result result = before_call(e) ? Result{-1} : call();
    e.error = result < 0 ? errno : 0;
    e.result = static_cast<long>(result);
    before_log(result);
    log_entry(e);
    after_call(e);
    errno = e.error;
    return result;
}

template <typename Call>
auto counted_call(int kind, Entry& e, Call call) {
    return counted_call(kind, e, call, [](auto) {});
}

bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

using open_call = int (*)(int, const char*, int, mode_t);

// One open, by path or relative to a directory descriptor.
int do_open(open_call real, int dirfd, const char* path, int flags, mode_t mode) {
    const StateLock lock;
    init();
    char buffer[kPathMax];
    const char* full = absolute_at(dirfd, path, buffer);
    if (!full_under_dir(full)) {
        if (writes(flags)) log_outside("open", full != nullptr ? full : path);
        const int fd = real(dirfd, path, flags, mode);
        const int saved = errno;
        if (fd >= 0) remember_base(fd, full);
        errno = saved;
        return fd;
    }
    Entry e;
    e.path = full;
    e.flags = flags;
    return counted_call(
        k_open, e, [&] { return real(dirfd, path, flags, mode); },
        [&](int fd) {
            e.fd = fd;
            if (fd >= 0) remember_fd(fd, full);
        });
}

int plain_open(int, const char* path, int flags, mode_t mode) {
    return next_symbol(real_open, "open")(path, flags, mode);
}
int plain_open64(int, const char* path, int flags, mode_t mode) {
    return next_symbol(real_open64, "open64")(path, flags, mode);
}
int real_openat_call(int dirfd, const char* path, int flags, mode_t mode) {
    return next_symbol(real_openat, "openat")(dirfd, path, flags, mode);
}
int real_openat64_call(int dirfd, const char* path, int flags, mode_t mode) {
    return next_symbol(real_openat64, "openat64")(dirfd, path, flags, mode);
}

mode_t mode_argument(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return do_open(plain_open, AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return do_open(plain_open64, AT_FDCWD, path, flags, mode);
}

int __open_2(const char* path, int flags) { return do_open(plain_open, AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return do_open(plain_open64, AT_FDCWD, path, flags, 0); }

int creat(const char* path, mode_t mode) {
    return do_open(plain_open, AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}
int creat64(const char* path, mode_t mode) {
    return do_open(plain_open64, AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return do_open(real_openat_call, dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return do_open(real_openat64_call, dirfd, path, flags, mode);
}

int __openat_2(int dirfd, const char* path, int flags) { return do_open(real_openat_call, dirfd, path, flags, 0); }
int __openat64_2(int dirfd, const char* path, int flags) { return do_open(real_openat64_call, dirfd, path, flags, 0); }

ssize_t read(int fd, void* buffer, size_t size) {
    const StateLock lock;
    const char* path = fd_path(fd);
    if (path == nullptr) return next_symbol(real_read, "read")(fd, buffer, size);
    Entry e;
    e.path = path;
    e.fd = fd;
    e.offset = current_offset(fd);
    e.length = static_cast<long>(size);
    return counted_call(k_read, e, [&] { return next_symbol(real_read, "read")(fd, buffer, size); });
}

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t) { return read(fd, buffer, size); }

ssize_t write(int fd, const void* buffer, size_t size) {
    const StateLock lock;
    const char* path = fd_path(fd);
    if (path == nullptr) {
        const ssize_t n = next_symbol(real_write, "write")(fd, buffer, size);
        if (fd == STDOUT_FILENO && state.ready && state.log_fd >= 0) {
            const int saved = errno;
            Entry e;
            e.kind = "console";
            e.fd = fd;
            e.length = static_cast<long>(size);
            e.result = n;
            e.blob = save_blob(buffer, n);
            log_entry(e);
            errno = saved;
        }
        return n;
    }
    Entry e;
    e.path = path;
    e.fd = fd;
    e.offset = current_offset(fd);
    e.length = static_cast<long>(size);
    return counted_call(
        k_write, e,
        [&] {
            const bool shorten = e.target != nullptr && e.target->action == Target::short_write;
            return next_symbol(real_write, "write")(fd, buffer, shorten ? size / 2 : size);
        },
        [&](ssize_t n) { e.blob = save_blob(buffer, n); });
}

static int sync_common(int_fd_fn real, int fd) {
    const StateLock lock;
    const char* path = fd_path(fd);
    if (path == nullptr) return real(fd);
    Entry e;
    e.path = path;
    e.fd = fd;
    return counted_call(k_fsync, e, [&] { return real(fd); });
}

int fsync(int fd) { return sync_common(next_symbol(real_fsync, "fsync"), fd); }
int fdatasync(int fd) { return sync_common(next_symbol(real_fdatasync, "fdatasync"), fd); }

// A failed close still releases the descriptor, as the kernel does.
int close(int fd) {
    const StateLock lock;
    remember_base(fd, nullptr);
    const char* path = fd_path(fd);
    if (path == nullptr) return next_symbol(real_close, "close")(fd);
    Entry e;
    e.path = path;
    e.fd = fd;
    count_call(k_close, e);
    const bool fail = before_call(e);
    const int saved = errno;
    int result = next_symbol(real_close, "close")(fd);
    if (fail) {
        result = -1;
        errno = saved;
    }
    e.error = result < 0 ? errno : 0;
    e.result = result;
    log_entry(e);
    remember_fd(fd, nullptr);
    after_call(e);
    errno = e.error;
    return result;
}

// One unlink, by path or relative to a directory descriptor.
static int do_unlink(int dirfd, const char* path, int flags) {
    const StateLock lock;
    init();
    char buffer[kPathMax];
    const char* full = absolute_at(dirfd, path, buffer);
    const unlinkat_fn real = next_symbol(real_unlinkat, "unlinkat");
    if (!full_under_dir(full)) {
        log_outside("unlink", full != nullptr ? full : path);
        return real(dirfd, path, flags);
    }
    Entry e;
    e.path = full;
    e.flags = flags;
    return counted_call(k_unlink, e, [&] { return real(dirfd, path, flags); });
}

int unlink(const char* path) noexcept { return do_unlink(AT_FDCWD, path, 0); }
int unlinkat(int dirfd, const char* path, int flags) noexcept { return do_unlink(dirfd, path, flags); }

// One rename, by paths or relative to directory descriptors.
static int do_rename(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    const StateLock lock;
    init();
    char buffer[kPathMax], buffer2[kPathMax];
    const char* full_from = absolute_at(fromfd, from, buffer);
    const char* full_to = absolute_at(tofd, to, buffer2);
    const renameat2_fn real = next_symbol(real_renameat2, "renameat2");
    auto call = [&] {
        // renameat2 without flags is renameat; the older call serves where renameat2 is missing.
        if (flags == 0) return next_symbol(real_renameat, "renameat")(fromfd, from, tofd, to);
        return real(fromfd, from, tofd, to, flags);
    };
    if (!full_under_dir(full_from) && !full_under_dir(full_to)) {
        log_outside("rename", full_to != nullptr ? full_to : to);
        return call();
    }
    Entry e;
    e.path = full_from;
    e.path2 = full_to;
    return counted_call(k_rename, e, call);
}

int rename(const char* from, const char* to) noexcept { return do_rename(AT_FDCWD, from, AT_FDCWD, to, 0); }
int renameat(int fromfd, const char* from, int tofd, const char* to) noexcept {
    return do_rename(fromfd, from, tofd, to, 0);
}
int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) noexcept {
    return do_rename(fromfd, from, tofd, to, flags);
}

extern "C++" {
// stat by path or relative to a directory descriptor: both are the kind "stat".
template <typename Buffer, typename Real>
static int do_stat_at(Real real, int dirfd, const char* path, Buffer* out, int flags) {
    const StateLock lock;
    init();
    char buffer[kPathMax];
    const char* full = absolute_at(dirfd, path, buffer);
    if (!full_under_dir(full)) return real(dirfd, path, out, flags);
    Entry e;
    e.path = full;
    e.flags = flags;
    return counted_call(k_stat, e, [&] { return real(dirfd, path, out, flags); });
}

}  // extern "C++"

int fstatat(int dirfd, const char* path, struct stat* out, int flags) noexcept {
    return do_stat_at(next_symbol(real_fstatat, "fstatat"), dirfd, path, out, flags);
}
int fstatat64(int dirfd, const char* path, struct stat64* out, int flags) noexcept {
    return do_stat_at(next_symbol(real_fstatat64, "fstatat64"), dirfd, path, out, flags);
}
int stat(const char* path, struct stat* out) noexcept { return fstatat(AT_FDCWD, path, out, 0); }
int stat64(const char* path, struct stat64* out) noexcept { return fstatat64(AT_FDCWD, path, out, 0); }

extern "C++" {
// A call on a descriptor of the directory or of a file in it, counted as `kind`;
// `attribute` names the extended attribute of an attribute call.
template <typename Call>
static auto on_descriptor(int kind, int fd, Call call, const char* attribute = nullptr) {
    const StateLock lock;
    const char* path = fd_path(fd);
    if (path == nullptr) return call();
    Entry e;
    e.path = path;
    e.path2 = attribute;
    e.fd = fd;
    return counted_call(kind, e, call);
}

// An attribute call by path, counted as `kind`; the link forms, which do not follow a
// link, show AT_SYMLINK_NOFOLLOW in the log's flags.
template <typename Call>
static auto on_path(int kind, const char* path, const char* attribute, bool follow, Call call) {
    const StateLock lock;
    init();
    char buffer[kPathMax];
    const char* full = absolute_at(AT_FDCWD, path, buffer);
    if (!full_under_dir(full)) {
        if (kKinds[kind].changes_disk) log_outside(kKinds[kind].name, full != nullptr ? full : path);
        return call();
    }
    Entry e;
    e.path = full;
    e.path2 = attribute;
    e.flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    return counted_call(kind, e, call);
}

}  // extern "C++"

int fstat(int fd, struct stat* out) noexcept {
    return on_descriptor(k_fstat, fd, [&] { return next_symbol(real_fstat, "fstat")(fd, out); });
}
int fstat64(int fd, struct stat64* out) noexcept {
    return on_descriptor(k_fstat, fd, [&] { return next_symbol(real_fstat64, "fstat64")(fd, out); });
}
int fchown(int fd, uid_t owner, gid_t group) noexcept {
    return on_descriptor(k_fchown, fd, [&] { return next_symbol(real_fchown, "fchown")(fd, owner, group); });
}
int fchmod(int fd, mode_t mode) noexcept {
    return on_descriptor(k_fchmod, fd, [&] { return next_symbol(real_fchmod, "fchmod")(fd, mode); });
}
int flock(int fd, int operation) noexcept {
    return on_descriptor(k_flock, fd, [&] { return next_symbol(real_flock, "flock")(fd, operation); });
}

int ftruncate(int fd, off_t length) noexcept {
    return on_descriptor(k_truncate, fd, [&] { return next_symbol(real_ftruncate, "ftruncate")(fd, length); });
}
int ftruncate64(int fd, off64_t length) noexcept {
    return on_descriptor(k_truncate, fd, [&] { return next_symbol(real_ftruncate64, "ftruncate64")(fd, length); });
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    return on_descriptor(k_fallocate, fd,
                         [&] { return next_symbol(real_fallocate, "fallocate")(fd, mode, offset, length); });
}
int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    return on_descriptor(k_fallocate, fd,
                         [&] { return next_symbol(real_fallocate64, "fallocate64")(fd, mode, offset, length); });
}
int fstatvfs(int fd, struct statvfs* out) noexcept {
    return on_descriptor(k_statvfs, fd, [&] { return next_symbol(real_fstatvfs, "fstatvfs")(fd, out); });
}
int fstatvfs64(int fd, struct statvfs64* out) noexcept {
    return on_descriptor(k_statvfs, fd, [&] { return next_symbol(real_fstatvfs64, "fstatvfs64")(fd, out); });
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned flags) {
    return on_descriptor(k_writeback, fd, [&] {
        return next_symbol(real_sync_file_range, "sync_file_range")(fd, offset, length, flags);
    });
}

// A second descriptor on a watched file: logged as a dup of the first, and known by the
// same path from then on, so that its calls and its close are seen too.
extern "C++" {
template <typename Call>
static int do_dup(int fd, Call call) {
    const StateLock lock;
    const char* path = fd_path(fd);
    if (path == nullptr) return call();
    Entry e;
    e.path = path;
    e.fd = fd;
    return counted_call(k_dup, e, call, [&](int copy) {
        if (copy >= 0) remember_fd(copy, path);
    });
}

// fcntl's argument, where it takes one, is an int or a pointer: read as a pointer, as the
// C library itself reads it, it reaches the real call either way.
static int do_fcntl(fcntl_fn real, int fd, int command, void* argument) {
    if (command != F_DUPFD && command != F_DUPFD_CLOEXEC) return real(fd, command, argument);
    return do_dup(fd, [&] { return real(fd, command, argument); });
}
}  // extern "C++"

int dup(int fd) noexcept {
    return do_dup(fd, [&] { return next_symbol(real_dup, "dup")(fd); });
}

int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    return do_fcntl(next_symbol(real_fcntl, "fcntl"), fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    return do_fcntl(next_symbol(real_fcntl64, "fcntl64"), fd, command, argument);
}

// The extended-attribute calls (access lists among them), each in its three forms.
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) noexcept {
    return on_descriptor(
        k_getxattr, fd, [&] { return next_symbol(real_fgetxattr, "fgetxattr")(fd, name, value, size); }, name);
}
ssize_t getxattr(const char* path, const char* name, void* value, size_t size) noexcept {
    return on_path(k_getxattr, path, name, true,
                   [&] { return next_symbol(real_getxattr, "getxattr")(path, name, value, size); });
}
ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) noexcept {
    return on_path(k_getxattr, path, name, false,
                   [&] { return next_symbol(real_lgetxattr, "lgetxattr")(path, name, value, size); });
}
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
    return on_descriptor(
        k_setxattr, fd, [&] { return next_symbol(real_fsetxattr, "fsetxattr")(fd, name, value, size, flags); }, name);
}
int setxattr(const char* path, const char* name, const void* value, size_t size, int flags) noexcept {
    return on_path(k_setxattr, path, name, true,
                   [&] { return next_symbol(real_setxattr, "setxattr")(path, name, value, size, flags); });
}
int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags) noexcept {
    return on_path(k_setxattr, path, name, false,
                   [&] { return next_symbol(real_lsetxattr, "lsetxattr")(path, name, value, size, flags); });
}
ssize_t flistxattr(int fd, char* list, size_t size) noexcept {
    return on_descriptor(k_listxattr, fd, [&] { return next_symbol(real_flistxattr, "flistxattr")(fd, list, size); });
}
ssize_t listxattr(const char* path, char* list, size_t size) noexcept {
    return on_path(k_listxattr, path, nullptr, true,
                   [&] { return next_symbol(real_listxattr, "listxattr")(path, list, size); });
}
ssize_t llistxattr(const char* path, char* list, size_t size) noexcept {
    return on_path(k_listxattr, path, nullptr, false,
                   [&] { return next_symbol(real_llistxattr, "llistxattr")(path, list, size); });
}
int fremovexattr(int fd, const char* name) noexcept {
    return on_descriptor(
        k_removexattr, fd, [&] { return next_symbol(real_fremovexattr, "fremovexattr")(fd, name); }, name);
}
int removexattr(const char* path, const char* name) noexcept {
    return on_path(k_removexattr, path, name, true,
                   [&] { return next_symbol(real_removexattr, "removexattr")(path, name); });
}
int lremovexattr(const char* path, const char* name) noexcept {
    return on_path(k_removexattr, path, name, false,
                   [&] { return next_symbol(real_lremovexattr, "lremovexattr")(path, name); });
}

// A new name for a file: counted where the file or the new name lies in the directory.
// The file may be named by a descriptor, as /proc/self/fd/N or by the empty path.
int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) noexcept {
    const StateLock lock;
    init();
    char buffer[kPathMax], buffer2[kPathMax];
    const bool by_descriptor = (flags & AT_EMPTY_PATH) != 0 && from != nullptr && *from == '\0';
    const int fd = by_descriptor ? fromfd : proc_descriptor(from);
    const char* full_from = by_descriptor ? fd_path(fromfd) : absolute_at(fromfd, from, buffer);
    const char* full_to = absolute_at(tofd, to, buffer2);
    const auto call = [&] { return next_symbol(real_linkat, "linkat")(fromfd, from, tofd, to, flags); };
    if (!full_under_dir(full_from) && !full_under_dir(full_to)) {
        log_outside("link", full_to != nullptr ? full_to : to);
        return call();
    }
    Entry e;
    e.path = full_from;
    e.path2 = full_to;
    e.fd = fd;
    e.flags = flags;
    return counted_call(k_link, e, call);
}
int link(const char* from, const char* to) noexcept { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

int mkdirat(int dirfd, const char* path, mode_t mode) noexcept {
    const StateLock lock;
    init();
    char buffer[kPathMax];
    const char* full = absolute_at(dirfd, path, buffer);
    const auto call = [&] { return next_symbol(real_mkdirat, "mkdirat")(dirfd, path, mode); };
    if (!full_under_dir(full)) {
        log_outside("mkdir", full != nullptr ? full : path);
        return call();
    }
    Entry e;
    e.path = full;
    e.flags = static_cast<int>(mode);
    return counted_call(k_mkdir, e, call);
}
int mkdir(const char* path, mode_t mode) noexcept { return mkdirat(AT_FDCWD, path, mode); }

// A file's times set: by descriptor, or by a path relative to a directory descriptor
// (the descriptor itself where the path is null).
int futimens(int fd, const timespec times[2]) noexcept {
    return on_descriptor(k_utimens, fd, [&] { return next_symbol(real_futimens, "futimens")(fd, times); });
}
int utimensat(int dirfd, const char* path, const timespec times[2], int flags) noexcept {
    const auto call = [&] { return next_symbol(real_utimensat, "utimensat")(dirfd, path, times, flags); };
    if (path == nullptr) return on_descriptor(k_utimens, dirfd, call);
    const StateLock lock;
    init();
    char buffer[kPathMax];
    const char* full = absolute_at(dirfd, path, buffer);
    if (!full_under_dir(full)) {
        log_outside("utimens", full != nullptr ? full : path);
        return call();
    }
    Entry e;
    e.path = full;
    e.flags = flags;
    return counted_call(k_utimens, e, call);
}

// The C library closes a listed directory's descriptor itself: the log must see it go.
int closedir(DIR* dir) {
    const StateLock lock;
    const int fd = ::dirfd(dir);
    const char* path = fd_path(fd);
    const int result = next_symbol(real_closedir, "closedir")(dir);
    if (path != nullptr) {
        const int saved = errno;
        Entry e;
        e.kind = "close";
        e.path = path;
        e.fd = fd;
        e.result = result;
        log_entry(e);
        remember_fd(fd, nullptr);
        errno = saved;
    }
    return result;
}

}  // extern "C"

namespace {

// A thread the program starts, met at its first step: counted, held or signalled there as
// the test asks, then on to its own start.
struct ThreadStart {
    void* (*start)(void*);
    void* argument;
};

bool born_with_break_signals_blocked() {
    sigset_t mask;
    if (::pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0) return false;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (sigismember(&mask, signal) != 1) return false;
    return true;
}

void* started_thread(void* given) {
    const ThreadStart start = *static_cast<ThreadStart*>(given);
    std::free(given);
    {
        const bool blocked = born_with_break_signals_blocked();
        const StateLock lock;
        init();
        Entry e;
        count_call(k_thread, e);
        before_call(e);
        e.result = blocked ? 1 : 0;
        log_entry(e);
        after_call(e);
    }
    return start.start(start.argument);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    const pthread_create_fn real = next_symbol(real_pthread_create, "pthread_create");
    auto* given = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    if (given == nullptr) return real(thread, attributes, start, argument);
    *given = {start, argument};
    const int result = real(thread, attributes, started_thread, given);
    if (result != 0) std::free(given);
    return result;
}

// The program's allocations go to the C++ run-time's own, but for the one the "alloc"
// action fails.
void* operator new(std::size_t size) {
    if (allocation_fails) {
        allocation_fails = false;
        throw std::bad_alloc();
    }
    using new_fn = void* (*)(std::size_t);
    static new_fn real_new = nullptr;
    return next_symbol(real_new, sizeof(std::size_t) == 8 ? "_Znwm" : "_Znwj")(size);
}

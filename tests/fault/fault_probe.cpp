// A small program that makes each file call the fault library stands in for, once and in
// a fixed order, on a file of the directory it is given, and prints one line per step
// right after it: "STEP RESULT ERRNO". The library's own tests run it under the library
// to see each call counted, logged, failed, held, stopped at or signalled at.
// Usage: fault_probe DIR
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// The steps share their state through these globals, because a lambda that captures anything could
// not become the plain function pointer that Step holds.
std::string dir, path;  // the directory, and the probe's file in it
// Descriptors start at -1, so when an opening step fails, the later steps that use its number
// still make their calls and report the error, such as EBADF, instead of touching some other file.
int dir_fd = -1, fd = -1, handle = -1, reopened = -1, copy = -1, fcntl_copy = -1;
// Scratch space for the attribute and read steps. The bytes are not looked at; just the returned
// length is printed.
char buffer[256];

constexpr const char* kAttribute = "user.probe";

struct Step {
    const char* name;
    long (*call)();
};

// The order of the rows matters: dir_fd, fd, handle and the copies must be opened before the rows
// that use them. removexattr has already taken the attribute away when lremovexattr runs, so that
// step fails with ENODATA even with no fault injected. PROBE.LNK and PROBE.DIR stay behind, so a
// second run in the same directory gets EEXIST for link and mkdir.
const Step kSteps[] = {
    {"open_directory", [] { return static_cast<long>(dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY)); }},
    {"flock", [] { return static_cast<long>(::flock(dir_fd, LOCK_EX)); }},
    {"create", [] { return static_cast<long>(fd = ::openat(dir_fd, "PROBE.TMP", O_RDWR | O_CREAT | O_TRUNC, 0600)); }},
    {"write", [] { return static_cast<long>(::write(fd, "probe", 5)); }},
    {"ftruncate", [] { return static_cast<long>(::ftruncate(fd, 4)); }},
    {"fchown", [] { return static_cast<long>(::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(-1))); }},
    {"fchmod", [] { return static_cast<long>(::fchmod(fd, 0640)); }},
    {"fsetxattr", [] { return static_cast<long>(::fsetxattr(fd, kAttribute, "1", 1, 0)); }},
    {"fgetxattr", [] { return static_cast<long>(::fgetxattr(fd, kAttribute, buffer, sizeof buffer)); }},
    {"flistxattr", [] { return static_cast<long>(::flistxattr(fd, buffer, sizeof buffer)); }},
    {"fremovexattr", [] { return static_cast<long>(::fremovexattr(fd, kAttribute)); }},
    {"setxattr", [] { return static_cast<long>(::setxattr(path.c_str(), kAttribute, "2", 1, 0)); }},
    {"lsetxattr", [] { return static_cast<long>(::lsetxattr(path.c_str(), kAttribute, "3", 1, 0)); }},
    {"getxattr", [] { return static_cast<long>(::getxattr(path.c_str(), kAttribute, buffer, sizeof buffer)); }},
    {"lgetxattr", [] { return static_cast<long>(::lgetxattr(path.c_str(), kAttribute, buffer, sizeof buffer)); }},
    {"listxattr", [] { return static_cast<long>(::listxattr(path.c_str(), buffer, sizeof buffer)); }},
    {"llistxattr", [] { return static_cast<long>(::llistxattr(path.c_str(), buffer, sizeof buffer)); }},
    {"removexattr", [] { return static_cast<long>(::removexattr(path.c_str(), kAttribute)); }},
    {"lremovexattr", [] { return static_cast<long>(::lremovexattr(path.c_str(), kAttribute)); }},
    {"sync_file_range", [] { return static_cast<long>(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE)); }},
    {"fsync", [] { return static_cast<long>(::fsync(fd)); }},
    {"fdatasync", [] { return static_cast<long>(::fdatasync(fd)); }},
    {"fstat",
     [] {
         struct stat st {};
         return static_cast<long>(::fstat(fd, &st));
     }},
    {"fstatat",
     [] {
         struct stat st {};
         return static_cast<long>(::fstatat(dir_fd, "PROBE.TMP", &st, 0));
     }},
    {"futimens", [] { return static_cast<long>(::futimens(fd, nullptr)); }},
    {"utimensat", [] { return static_cast<long>(::utimensat(dir_fd, "PROBE.TMP", nullptr, 0)); }},
    {"dup", [] { return static_cast<long>(copy = ::dup(fd)); }},
    // The lowest number the copy may take: the argument must reach the real call.
    {"fcntl_dup", [] { return static_cast<long>(fcntl_copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 100)); }},
    {"close_dup", [] { return static_cast<long>(::close(copy)); }},
    {"close_fcntl_dup", [] { return static_cast<long>(::close(fcntl_copy)); }},
    {"close", [] { return static_cast<long>(::close(fd)); }},
    {"open_handle",
     [] { return static_cast<long>(handle = ::openat(dir_fd, "PROBE.TMP", O_PATH | O_NOFOLLOW | O_CLOEXEC)); }},
    {"reopen",
     [] {
         // An O_PATH handle cannot be read from. Opening its entry under /proc/self/fd gives a
         // readable descriptor for the same file, without looking up its name again.
         const std::string through = "/proc/self/fd/" + std::to_string(handle);
         return static_cast<long>(reopened = ::open(through.c_str(), O_RDONLY | O_CLOEXEC));
     }},
    {"read", [] { return static_cast<long>(::read(reopened, buffer, 4)); }},
    {"link",
     [] {
         // AT_SYMLINK_FOLLOW makes linkat go through the /proc entry to the file itself. Without
         // it the call would try to link the entry, which lies on another filesystem.
         const std::string through = "/proc/self/fd/" + std::to_string(handle);
         return static_cast<long>(::linkat(AT_FDCWD, through.c_str(), dir_fd, "PROBE.LNK", AT_SYMLINK_FOLLOW));
     }},
    {"close_reopened", [] { return static_cast<long>(::close(reopened)); }},
    {"close_handle", [] { return static_cast<long>(::close(handle)); }},
    {"creat", [] { return static_cast<long>(fd = ::creat((dir + "/PROBE.VDX").c_str(), 0600)); }},
    {"close_created", [] { return static_cast<long>(::close(fd)); }},
    {"rename", [] { return static_cast<long>(::renameat(dir_fd, "PROBE.TMP", dir_fd, "PROBE.VDX")); }},
    {"unlink", [] { return static_cast<long>(::unlinkat(dir_fd, "PROBE.VDX", 0)); }},
    {"mkdir", [] { return static_cast<long>(::mkdirat(dir_fd, "PROBE.DIR", 0700)); }},
    {"sync_directory", [] { return static_cast<long>(::fsync(dir_fd)); }},
};

}  // namespace

// Exits with 2 for a wrong argument count and 1 if a line cannot be written. Failed steps still
// end in 0, as their outcome is in the output.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    dir = argv[1];
    path = dir + "/PROBE.TMP";
    for (const Step& step : kSteps) {
        // Cleared so that a step failing without setting errno prints 0, not a value left by an
        // earlier step.
        errno = 0;
        const long result = step.call();
        // Taken before snprintf and write, which may change errno themselves. A successful
        // five-byte write gives "write 5 0".
        const int error = result < 0 ? errno : 0;
        // The longest step name has 15 characters, a long needs at most 20 and an int 11, so with
        // separators a line stays under 50. A much longer name would matter, since snprintf
        // returns the untruncated length and write uses it.
        char line[128];
        const int n = std::snprintf(line, sizeof line, "%s %ld %d\n", step.name, result, error);
        // Written straight to the descriptor, not through stdio: a line waiting in a buffer would
        // be lost if the next step ended the process by a signal.
        if (n > 0 && ::write(STDOUT_FILENO, line, static_cast<std::size_t>(n)) < 0) return 1;
    }
    return 0;
}

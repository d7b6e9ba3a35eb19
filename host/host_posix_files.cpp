// POSIX host services: an open file's reads, writes and syncs, its names and its space.
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "host/host_posix.hpp"
#include "host/platform_codes.hpp"

namespace reconv::host {

using namespace posix;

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

}  // namespace reconv::host

// POSIX host services: directories opened, locked, listed and made, and their free space.
#include <dirent.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>

#include "host/host_posix.hpp"
#include "host/platform_codes.hpp"

namespace reconv::host {

using namespace posix;

// An empty path opens the current directory. A path too long for one call is walked to its parent,
// and its last name is opened from there. On failure `directory` stays kNoHandle.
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
        // close() may overwrite errno, which last_error() reads below, so the open's own result is
        // kept across it.
        const int error = errno;
        if (parent != AT_FDCWD) ::close(parent);
        errno = error;
    }
    if (fd < 0) return last_error();
    directory = fd;
    return 0;
}

// LOCK_NB makes a lock held elsewhere come back at once as kSharingViolation instead of waiting.
// The lock belongs to the open directory, so duplicates of the handle share it.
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
    // On success the stream owns `fd`, and closedir() closes it while the caller's handle stays
    // open. Both share one read position, hence the rewind.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int code = last_error();
        ::close(fd);
        return code;
    }
    ::rewinddir(dir);
    int code = 0;
    for (;;) {
        // Cleared on every turn, since earlier calls may have left a value that would pass for a
        // failed read.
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
        // `links` holds candidates: an entry of unknown type is included, so the caller must still
        // look at each.
        if (links != nullptr && (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)) links->emplace_back(name);
#else
        if (links != nullptr) links->emplace_back(name);
#endif
    }
    ::closedir(dir);
    return code;
}

// Mode 0700 admits the owner alone, and the umask can only take bits away. An existing entry of
// that name is a failure.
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

int space_available(Handle directory, std::uint64_t& bytes) noexcept {
    bytes = 0;
    struct statvfs st {};
    if (::fstatvfs(directory, &st) != 0) return last_error();
    // f_bavail leaves out the blocks kept for the administrator, which f_bfree counts.
    const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    const std::uint64_t blocks = st.f_bavail;
    // Caps the product instead of letting it wrap: with a unit of 4096, 1000 blocks give 4096000,
    // and 2^52 blocks or more give UINT64_MAX. A zero unit skips the division and gives 0.
    bytes = unit != 0 && blocks > UINT64_MAX / unit ? UINT64_MAX : blocks * unit;
    return 0;
}

}  // namespace reconv::host

// POSIX host services. Every failure is reported as the platform return code that the
// programs' run-time errors are numbered by.
#include "common/host.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/wildcard.hpp"

extern char** environ;

namespace reconv::host {

// Several errno values share one code, so a code cannot be turned back into its errno. Values not
// listed get 31, the same as EIO.
int platform_code(int host_errno) noexcept {
    switch (host_errno) {
        case 0: return 0;
        case ENOENT: return 2;
        case ENOTDIR: case ELOOP: return 3;
        case EMFILE: case ENFILE: return 4;
        case EACCES: case EPERM: case EISDIR: return 5;
        case EBADF: return 6;
        case ENOMEM: return 8;
        case EXDEV: return 17;
        case EROFS: return 19;
        case EIO: return 31;
        case EBUSY: case ETXTBSY: return 32;
        case EEXIST: return 80;
        case EINVAL: return 87;
        case ENOSPC: case EDQUOT: case EFBIG: return 112;
        case ENAMETOOLONG: return 206;
        default: return 31;
    }
}

namespace {

// Call it straight after the failing call, since another library call in between may change errno.
int last_error() noexcept { return platform_code(errno); }

// Regular files match whatever the mask says; the mask only decides whether directories match too.
bool matches_mask(const struct stat& st, unsigned mask) noexcept {
    if (S_ISREG(st.st_mode)) return true;
    return S_ISDIR(st.st_mode) && (mask & kDirectoryMask) != 0;
}

// A failed stat, whatever the cause, counts as not found. A directory is reported with size 0,
// because its st_size is no length of contents.
SearchResult stat_entry(const std::string& path, unsigned mask) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !matches_mask(st, mask)) return {};
    return {true, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0};
}

}  // namespace

// A search without a wildcard is a single stat of the path. Otherwise the directory is read until
// an entry fits both the pattern and the mask; readdir promises no order, so with several matches
// any of them may be the one returned.
SearchResult find_first(const std::string& search, unsigned mask) {
    const auto slash = search.rfind('/');
    const std::string_view pattern =
        slash == std::string::npos ? std::string_view(search) : std::string_view(search).substr(slash + 1);
    if (!has_wildcard(pattern)) return stat_entry(search, mask);

    // Only the last component is a pattern; the directory part is taken literally.
    const std::string directory =
        slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : search.substr(0, slash);
    const std::string prefix = slash == std::string::npos ? std::string() : search.substr(0, slash + 1);
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return {};
    SearchResult result;
    while (const dirent* entry = ::readdir(dir)) {
        if (!wildcard_match(pattern, entry->d_name)) continue;
        result = stat_entry(prefix + entry->d_name, mask);
        // An entry whose name fits but whose kind does not leaves result empty, and the search
        // goes on.
        if (result.found) break;
    }
    ::closedir(dir);
    return result;
}

int open_existing(const std::string& path, Access access, Handle& handle) noexcept {
    // Cleared first, so a failed open leaves the caller with kNoHandle and not an old descriptor.
    handle = kNoHandle;
    const int flags = (access == Access::read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    int fd;
    do fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    // A directory opens for reading on this host but never counts as a file.
    struct stat st {};
    // Checked on the open descriptor and not on the path, so the file tested is the file handed
    // out.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // The code is taken before close() can change errno. If fstat failed, st is still zeroed,
        // so S_ISDIR is false and the real error is reported.
        const int code = S_ISDIR(st.st_mode) ? platform_code(EISDIR) : last_error();
        ::close(fd);
        return code;
    }
    handle = fd;
    return 0;
}

int create(const std::string& path, Handle& handle) noexcept {
    handle = kNoHandle;
    int fd;
    // The umask narrows mode 0666, and the mode matters only when the file is new.
    do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    handle = fd;
    return 0;
}

int read(Handle handle, void* buffer, std::size_t size, std::size_t& got) noexcept {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    // One read() may return less than asked, from a pipe for example, so the loop goes on until
    // the buffer is full or read() returns 0. After an error, got still counts the bytes that
    // arrived before it.
    while (got < size) {
        const ssize_t n = ::read(handle, bytes + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int write(Handle handle, const void* buffer, std::size_t size, std::size_t& written) noexcept {
    written = 0;
    for (;;) {
        // Only an interrupted call is repeated. A partial transfer returns code 0, so the caller
        // must compare written with size.
        const ssize_t n = ::write(handle, buffer, size);
        if (n >= 0) {
            written = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) return last_error();
    }
}

int sync(Handle handle) noexcept {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return last_error();
    // fsync on a pipe or terminal would fail with EINVAL and show up as code 87, so these return
    // success before it is tried.
    if (!S_ISREG(st.st_mode)) return 0;
    return ::fsync(handle) == 0 ? 0 : last_error();
}

// The result of the call is ignored, as a lost hint costs only time. To sync_file_range a length
// of 0 means up to the end of the file.
void start_writeback(Handle handle, std::uint64_t offset, std::uint64_t length) noexcept {
#if defined(__linux__)
    ::sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)handle, (void)offset, (void)length;
#endif
}

int close(Handle handle) noexcept {
    // The descriptor is gone whatever close() says; EINTR is no failure of the data.
    if (::close(handle) != 0 && errno != EINTR) return last_error();
    return 0;
}

int erase(const std::string& path) noexcept { return ::unlink(path.c_str()) == 0 ? 0 : last_error(); }

int rename_replace(const std::string& from, const std::string& to) noexcept {
    // Both paths must be on the same file system; otherwise rename fails with EXDEV, code 17.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : last_error();
}

int sync_directory(const std::string& directory) noexcept {
    int fd;
    // An empty name stands for the current directory. O_DIRECTORY makes any other kind of file
    // fail with ENOTDIR, code 3.
    do fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    int code = 0;
    // Some file systems cannot sync a directory and say so with EINVAL: nothing to flush there.
    if (::fsync(fd) != 0 && errno != EINVAL) code = last_error();
    ::close(fd);
    return code;
}

std::string environment_value(std::string_view name) {
    if (environ == nullptr) return {};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The size test comes first so that the index is within the text. For VELDOR, "VELDOR=/d"
        // has its '=' at index 6, while "VELDORX=1" has an X there and is passed over.
        if (text.size() <= name.size() || text[name.size()] != '=') continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            // Folds A to Z only, so the match does not depend on the locale.
            auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            same = lower(text[i]) == lower(name[i]);
        }
        if (same) return std::string(text.substr(name.size() + 1));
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
        // Only a buffer that is too small is worth another try. Doubling ends once a buffer larger
        // than 1 MiB has failed too.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

namespace {
// Holds a copy of argv[0], so set_program_argument has to run before program_directory needs its
// fallback.
std::string program_argument;

std::string up_to_last_separator(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
}  // namespace

void set_program_argument(const char* argv0) { program_argument = argv0 != nullptr ? argv0 : ""; }

std::string program_directory() {
#if defined(__linux__)
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) break;
        // readlink cuts a long path without an error and adds no terminator. A result that fills
        // the buffer may be cut, so it is read again into one twice the size.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            const std::string directory = up_to_last_separator(buffer);
            if (!directory.empty()) return directory;
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
#endif
    // argv[0] without a separator names no directory; the current one is the plainest guess.
    const std::string directory = up_to_last_separator(program_argument);
    return directory.empty() ? std::string("./") : directory;
}

}  // namespace reconv::host

// What the POSIX host's files share: names as the C calls take them, and a stat as the
// host's look tells it.
//
// The calls beyond POSIX (thread numbers, the cores this process may use, the program's
// own file, the faulting instruction, an early write-back, macOS's flush through the
// drive's cache) sit behind feature tests, each with the plain POSIX answer as its
// fallback. The tests build this host a second time with RECONV_PLAIN_POSIX, which leaves
// every such call out, so that the fallbacks that other hosts get run here too.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "host/host.hpp"

#if defined(RECONV_PLAIN_POSIX)
#define RECONV_BEYOND_POSIX 0
#else
#define RECONV_BEYOND_POSIX 1
#endif

namespace reconv::host::posix {

inline int last_error() noexcept { return platform_code(errno); }

// Directories passed through on the way to a long path need only be searchable.
#if defined(O_PATH)
inline constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
inline constexpr int kWalkFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
inline constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// `call()` made again while a signal interrupts it: its answer, -1 with errno for a failure.
template <typename Call>
auto again_if_interrupted(Call call) noexcept {
    decltype(call()) result;
    do result = call();
    while (result == -1 && errno == EINTR);
    return result;
}

// openat(), again after an interruption.
int open_at(int directory, const char* name, int flags, mode_t mode = 0) noexcept;
// The descriptor an open gave, kept in `handle`: 0, or the code of the failure where it
// gave none.
inline int keep_opened(int fd, Handle& handle) noexcept {
    if (fd < 0) return last_error();
    handle = fd;
    return 0;
}

// A name of the directory as the C calls take it, held without an allocation. One too long
// for the host goes to the call as a path the host refuses for its length, as it would
// refuse the name itself.
class Name {
public:
    explicit Name(std::string_view name) noexcept : Name({}, name) {}
    // `prefix` and `name` in one.
    Name(std::string_view prefix, std::string_view name) noexcept;
    const char* c_str() const noexcept;

private:
    bool fits_;
    char text_[PATH_MAX] = {};
};

Entry entry_of(const struct stat& st) noexcept;

}  // namespace reconv::host::posix

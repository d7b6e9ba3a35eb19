// POSIX host services: the platform codes (their table in host_codes_posix.hpp), path
// forms, the look at what a name stands for and directories. Every failure is reported as
// the platform return code that the programs' run-time errors are numbered by.
#include "host/host_posix.hpp"

#include <dirent.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if RECONV_BEYOND_POSIX && defined(__linux__)
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

#include "host/host_codes_posix.hpp"
#include "host/host_common.hpp"
#include "host/platform_codes.hpp"

namespace reconv::host {

int platform_code(int host_errno) noexcept { return code_in(posix::kHostErrors, host_errno, kGeneralFailure); }

char separator() noexcept { return '/'; }

bool is_separator(char c) noexcept { return c == '/'; }

std::string without_trailing_separator(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool names_match_in_any_case() noexcept { return false; }

namespace posix {
namespace {

// A path as long as the host's longest and one more: the host refuses it (ENAMETOOLONG).
constexpr auto kTooLongPath = [] {
    std::array<char, PATH_MAX + 1> text{};
    for (std::size_t i = 0; i + 1 < text.size(); ++i) text[i] = 'x';
    return text;
}();

Kind kind_of(const struct stat& st) noexcept {
    if (S_ISREG(st.st_mode)) return Kind::regular_file;
    if (S_ISDIR(st.st_mode)) return Kind::directory;
    if (S_ISLNK(st.st_mode)) return Kind::link;
    return Kind::other;
}

}  // namespace

int open_at(int directory, const char* name, int flags, mode_t mode) noexcept {
    return again_if_interrupted([&] { return ::openat(directory, name, flags, mode); });
}

Name::Name(std::string_view prefix, std::string_view name) noexcept
    : fits_(prefix.size() + name.size() < sizeof text_) {
    if (!fits_) return;
    if (!prefix.empty()) std::memcpy(text_, prefix.data(), prefix.size());
    if (!name.empty()) std::memcpy(text_ + prefix.size(), name.data(), name.size());
    text_[prefix.size() + name.size()] = '\0';
}

const char* Name::c_str() const noexcept { return fits_ ? text_ : kTooLongPath.data(); }

Entry entry_of(const struct stat& st) noexcept {
    Entry entry;
    entry.kind = kind_of(st);
    FileInfo& info = entry.info;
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
    return entry;
}

}  // namespace posix

using namespace posix;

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

// --- Directories ---------------------------------------------------------------------

int open_directory(const std::string& path, Handle& directory) noexcept {
    directory = kNoHandle;
    return keep_opened(open_at(AT_FDCWD, path.empty() ? "." : Name(path).c_str(), kDirectoryFlags), directory);
}

int lock_directory(Handle directory) noexcept {
    if (again_if_interrupted([&] { return ::flock(directory, LOCK_EX | LOCK_NB); }) == 0) return 0;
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

int make_private_directory(Handle parent, std::string_view name) noexcept {
    return ::mkdirat(parent, Name(name).c_str(), 0700) == 0 ? 0 : last_error();
}

namespace {

#if RECONV_BEYOND_POSIX && defined(__linux__)
// The file systems' numbers in statfs's f_type (the kernel's magic numbers).
constexpr std::uint64_t kTmpfsMagic = 0x01021994, kExtMagic = 0xEF53, kXfsMagic = 0x58465342, kBtrfsMagic = 0x9123683E;

// xfs's geometry as its oldest form of the call gives it (a stable part of the kernel's
// interface, whose header need not be installed): of it only the inode size and the
// directory block size are read.
struct XfsGeometry {
    std::uint32_t blocksize, rtextsize, agblocks, agcount, logblocks, sectsize, inodesize, imaxpct;
    std::uint64_t datablocks, rtblocks, rtextents, logstart;
    unsigned char uuid[16];
    std::uint32_t sunit, swidth;
    std::int32_t version;
    std::uint32_t flags, logsectsize, rtsectsize, dirblocksize;
};
static_assert(sizeof(XfsGeometry) == 112);
const unsigned long kXfsGeometry = _IOR('X', 100, XfsGeometry);

// btrfs's space kinds, each with the kinds of block group it holds: a kind that holds data
// and metadata alike is a file system of mixed block groups.
struct BtrfsSpaceKind {
    std::uint64_t flags, total_bytes, used_bytes;
};
struct BtrfsSpaceHeader {
    std::uint64_t space_slots, total_spaces;
};
struct BtrfsSpaceKinds {
    BtrfsSpaceHeader header;
    BtrfsSpaceKind kinds[16];
};
const unsigned long kBtrfsSpaceInfo = _IOWR(0x94, 20, BtrfsSpaceHeader);
constexpr std::uint64_t kBtrfsData = 1u << 0, kBtrfsMetadata = 1u << 2;

void file_system_ways(int directory, SpaceFacts& facts) noexcept {
    struct statfs st {};
    if (::fstatfs(directory, &st) != 0) return;
    switch (static_cast<std::uint64_t>(st.f_type) & 0xFFFFFFFFu) {
        case kTmpfsMagic: facts.kind = FileSystemKind::tmpfs; break;
        case kExtMagic: facts.kind = FileSystemKind::ext4; break;
        case kXfsMagic: {
            facts.kind = FileSystemKind::xfs;
            XfsGeometry geometry{};
            if (::ioctl(directory, kXfsGeometry, &geometry) == 0) {
                facts.directory_block = geometry.dirblocksize;
                facts.inode_size = geometry.inodesize;
            }
            break;
        }
        case kBtrfsMagic: {
            facts.kind = FileSystemKind::btrfs;
            BtrfsSpaceKinds kinds{};
            kinds.header.space_slots = std::size(kinds.kinds);
            if (::ioctl(directory, kBtrfsSpaceInfo, &kinds) == 0) {
                bool shared = false;
                const std::uint64_t told = std::min<std::uint64_t>(kinds.header.total_spaces, std::size(kinds.kinds));
                for (std::uint64_t i = 0; i < told; ++i)
                    shared |= (kinds.kinds[i].flags & (kBtrfsData | kBtrfsMetadata)) == (kBtrfsData | kBtrfsMetadata);
                facts.data_and_metadata_shared = shared;
            }
            break;
        }
        default: break;
    }
}
#endif

}  // namespace

int space_facts(Handle directory, SpaceFacts& facts) noexcept {
    facts = {};
    struct statvfs st {};
    if (::fstatvfs(directory, &st) != 0) return last_error();
    // f_bavail leaves out the blocks kept for the administrator, which f_bfree counts, and
    // f_favail the inodes kept so.
    const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    const std::uint64_t blocks = st.f_bavail;
    facts.available = unit != 0 && blocks > UINT64_MAX / unit ? UINT64_MAX : blocks * unit;
    facts.block_size = unit;
    facts.inodes = st.f_files;
    facts.inodes_available = st.f_favail;
#if RECONV_BEYOND_POSIX && defined(__linux__)
    file_system_ways(directory, facts);
#endif
    return 0;
}

int commit_file_system(Handle directory) noexcept {
#if RECONV_BEYOND_POSIX && defined(__linux__)
    return ::syncfs(directory) == 0 ? 0 : last_error();
#else
    (void)directory;
    ::sync();
    return 0;
#endif
}

}  // namespace reconv::host

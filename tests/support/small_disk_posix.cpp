/*
 * Mounts a tmpfs over the scratch directory, keeping a refusal as text instead of throwing.
 */
#include "support/small_disk.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace reconv::test {

SmallDisk::SmallDisk(std::uint64_t size, const std::string& more) {
    // 4096 with "nr_inodes=64" gives "size=4096,nr_inodes=64".
    const std::string options = "size=" + std::to_string(size) + (more.empty() ? "" : "," + more);
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
        refused_ = std::string("the host refuses a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // Runs before dir_ removes the directory, which a mount would block; MNT_DETACH succeeds even
    // with files open.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace reconv::test

// A file system of its own for one test: an image file in memory (a tmpfs mounted in the
// test's scratch directory), on a loop device, mounted beside it. It can be shut down at once without writing its
// log, leaving on the device what a power cut would, and then mounted again, which
// replays the log. Needs root, a loop device and the file system's tools (Linux).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reconv::test {

class MountedImage {
public:
    // Why a file system of `type` ("ext4", "xfs", "btrfs") cannot be made and shut down here (not
    // root, no loop device, a tool missing), or empty when it can be tried.
    static std::string unavailable(const std::string& type);

    // Makes a sparse image of `size_bytes` in `scratch` (an existing directory of the test's
    // own), formats it (with `mkfs_options` besides the quiet, forced form; btrfs under
    // 1 GiB with mixed block groups, as small ones have them) and mounts it at a new
    // directory there; error() says what failed.
    MountedImage(const std::string& type, const std::string& scratch, std::uint64_t size_bytes,
                 std::vector<std::string> mkfs_options = {});
    // Unmounts (at once, or when the last user lets go), frees the loop device and
    // removes the image, also after a failed test.
    ~MountedImage();
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Whether what failed was the host's refusal to give a test what it needs (a tmpfs, a
    // loop device, the file system's driver), rather than a fault of the test.
    bool host_refused() const { return host_refused_; }
    const std::string& mount_point() const { return mount_point_; }

    // Writes everything cached for the file system to the device; false when it cannot.
    bool sync();
    // Shuts the file system down without flushing its log, as a power cut would: what it
    // had not committed is lost. Empty, or why it was refused or did not take.
    std::string shut_down();
    // Unmounts and mounts again, which recovers from the log. Empty, or what failed.
    std::string remount();
    // Formats the device afresh and mounts it, for a file system that no longer mounts.
    std::string reformat();

private:
    std::string mount();
    std::string unmount();

    std::string type_;
    std::uint64_t size_ = 0;
    std::vector<std::string> mkfs_options_;
    std::string backing_, image_, device_, mount_point_, error_;
    bool backing_mounted_ = false, mounted_ = false, host_refused_ = false;
};

}  // namespace reconv::test

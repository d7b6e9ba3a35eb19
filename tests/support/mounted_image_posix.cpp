// Loop-mounted images through the system's own tools (losetup, mkfs, mount, umount,
// xfs_io), each run as a process of its own.
#include "support/mounted_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "support/process.hpp"

namespace reconv::test {

namespace fs = std::filesystem;

namespace {

// The system tools sit in sbin, which a test's PATH may leave out.
std::string find_tool(const std::string& name) {
    std::string dirs = "/usr/local/sbin:/usr/sbin:/sbin:/usr/local/bin:/usr/bin:/bin";
    if (const char* path = std::getenv("PATH")) dirs = std::string(path) + ":" + dirs;
    std::istringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string mkfs_of(const std::string& type) { return "mkfs." + type; }

// The arguments that format a device of `size` bytes quietly, over whatever it held, with
// the test's own `options` before the device. A small btrfs gets what a small one is
// meant to have, data and metadata in mixed block groups, which mkfs.btrfs no longer
// chooses by itself.
std::vector<std::string> mkfs_arguments(const std::string& type, const std::string& device, std::uint64_t size,
                                        const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"-q"};
    if (type == "xfs") arguments.insert(arguments.end(), {"-f", "-K"});
    else if (type == "btrfs") arguments.push_back("-f");
    else arguments.push_back("-F");
    if (type == "btrfs" && size < (std::uint64_t{1} << 30)) arguments.push_back("--mixed");
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(device);
    return arguments;
}

// mkfs.xfs makes a file system under 300 MiB only for tests of file systems, as it is told
// by these.
std::vector<std::pair<std::string, std::string>> mkfs_environment(const std::string& type) {
    if (type != "xfs") return {};
    return {{"TEST_DIR", "1"}, {"TEST_DEV", "1"}, {"QA_CHECK_FS", "1"}};
}

struct ToolRun {
    bool ok = false;
    std::string out, why;  // why: the tool's complaint, or that it is missing
};

ToolRun run_tool(const std::string& name, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    const std::string tool = find_tool(name);
    if (tool.empty()) return {false, {}, name + " not found"};
    ProcessOptions options;
    options.keep_environment = true;
    options.environment = environment;
    options.alarm_seconds = 120;  // a tool that hangs ends, and the test with it
    const ProcessResult result = run_process(tool, arguments, options);
    ToolRun run;
    run.ok = result.exit_status == 0;
    run.out = result.out;
    if (!run.ok) {
        std::string said = result.err.empty() ? result.out : result.err;
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        run.why = name + " failed (status " + std::to_string(result.exit_status) + "): " + said;
    }
    return run;
}

}  // namespace

std::string MountedImage::unavailable(const std::string& type) {
    if (::geteuid() != 0) return "not running as root";
    if (::access("/dev/loop-control", F_OK) != 0) return "no loop devices (/dev/loop-control)";
    for (const std::string& tool :
         {std::string("losetup"), std::string("mount"), std::string("umount"), mkfs_of(type), std::string("xfs_io")})
        if (find_tool(tool).empty()) return tool + " not installed";
    return {};
}

MountedImage::MountedImage(const std::string& type, const std::string& scratch, std::uint64_t size_bytes,
                           std::vector<std::string> mkfs_options)
    : type_(type),
      size_(size_bytes),
      mkfs_options_(std::move(mkfs_options)),
      backing_(scratch + "/" + type + ".backing"),
      image_(backing_ + "/" + type + ".img"),
      mount_point_(scratch + "/" + type + ".mnt") {
    std::error_code failed;
    // The image lies in memory, on a tmpfs of its own: the file system's flushes then cost
    // nothing on the machine's disk, and the test's syncs stay cheap. What the loop device
    // was given still survives the shutdown, as it would on a disk.
    if (!fs::create_directory(backing_, failed)) {
        error_ = "cannot make " + backing_ + ": " + failed.message();
        return;
    }
    const ToolRun memory = run_tool(
        "mount", {"-t", "tmpfs", "-o", "size=" + std::to_string(size_bytes) + ",mode=0700", "tmpfs", backing_});
    if (!memory.ok) {
        error_ = memory.why;
        host_refused_ = true;
        return;
    }
    backing_mounted_ = true;
    {
        const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size_bytes)) != 0) failed = {errno, std::generic_category()};
        if (fd >= 0) ::close(fd);
    }
    if (failed || !fs::create_directory(mount_point_, failed)) {
        error_ = "cannot make " + image_ + " and " + mount_point_ + ": " + failed.message();
        return;
    }
    // Another test may take the free device first: ask again.
    ToolRun attached;
    for (int attempt = 0; attempt < 5 && !attached.ok; ++attempt)
        attached = run_tool("losetup", {"--find", "--show", image_});
    if (!attached.ok) {
        error_ = attached.why;
        host_refused_ = true;
        return;
    }
    device_ = attached.out.substr(0, attached.out.find('\n'));
    const ToolRun formatted =
        run_tool(mkfs_of(type_), mkfs_arguments(type_, device_, size_, mkfs_options_), mkfs_environment(type_));
    if (!formatted.ok) {
        error_ = formatted.why;
        return;
    }
    // A new file system that does not mount is one the kernel does not know.
    error_ = mount();
    host_refused_ = !mounted_;
}

MountedImage::~MountedImage() {
    if (!unmount().empty()) run_tool("umount", {"-l", mount_point_});
    if (!device_.empty()) run_tool("losetup", {"-d", device_});
    std::error_code ignored;
    fs::remove(image_, ignored);
    if (backing_mounted_ && !run_tool("umount", {backing_}).ok) run_tool("umount", {"-l", backing_});
    fs::remove(backing_, ignored);
    fs::remove(mount_point_, ignored);
}

std::string MountedImage::unmount() {
    if (!mounted_) return {};
    const ToolRun run = run_tool("umount", {mount_point_});
    mounted_ = !run.ok;
    return run.why;
}

std::string MountedImage::mount() {
    const ToolRun run = run_tool("mount", {"-t", type_, device_, mount_point_});
    mounted_ = run.ok;
    return run.why;
}

bool MountedImage::sync() {
    const int fd = ::open(mount_point_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
#if defined(__linux__)
    const bool synced = ::syncfs(fd) == 0;
#else
    ::sync();
    const bool synced = true;
#endif
    ::close(fd);
    return synced;
}

std::string MountedImage::shut_down() {
    // Without -f the log is not flushed: what it holds uncommitted is gone.
    const ToolRun run = run_tool("xfs_io", {"-x", "-c", "shutdown", mount_point_});
    if (!run.ok) return run.why;
    // xfs_io reports a refused call on standard error and may still end with 0; a file
    // system that still takes a new file was not shut down.
    const std::string canary = mount_point_ + "/.after-shutdown";
    const int fd = ::open(canary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    ::close(fd);
    ::unlink(canary.c_str());
    return "the file system still takes new files after xfs_io's shutdown";
}

std::string MountedImage::remount() {
    if (std::string why = unmount(); !why.empty()) return why;
    return mount();
}

std::string MountedImage::reformat() {
    if (std::string why = unmount(); !why.empty()) return why;
    const ToolRun formatted =
        run_tool(mkfs_of(type_), mkfs_arguments(type_, device_, size_, mkfs_options_), mkfs_environment(type_));
    if (!formatted.ok) return formatted.why;
    return mount();
}

}  // namespace reconv::test

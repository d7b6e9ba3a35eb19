/*
 * Makes scratch directories for tests, reads and writes whole files, and takes directory trees
 * down again. TempDir's constructor creates the directory and its destructor hands the stored path
 * to remove_tree, which opens the top and lets remove_entries recurse. Long paths are handled one
 * component at a time, since a single call refuses a path beyond the host's limit. Removal passes
 * over what it cannot delete and reports nothing.
 */
#include "support/temp_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace reconv::test {

TempDir::TempDir(const std::string& parent) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the pattern would begin at the root directory.
    const std::string in = !parent.empty() ? parent : base != nullptr && *base != '\0' ? base : "/tmp";
    std::string pattern = in + "/reconv-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so the buffer must be writable and holds the
    // real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Other users (the permission tests drop to one) must be able to enter it.
    ::chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() { remove_tree(path_); }

// A file that cannot be opened gives an empty result, just as an empty file does; file_exists
// tells the two apart.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// Empties the directory open as `fd` by descriptors alone, so that no path grows long.
void remove_entries(int fd) {
    // On success the stream owns `fd` and closedir closes it; on failure it is still ours to
    // close.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> subdirectories;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Without AT_REMOVEDIR a directory is refused, so refused names are kept for the second
        // loop, where O_DIRECTORY sorts out what is no directory.
        if (::unlinkat(fd, name.c_str(), 0) != 0) subdirectories.push_back(name);
    }
    for (const std::string& name : subdirectories) {
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        ::fchmod(child, 0700);  // a test may have left it unreadable
        remove_entries(child);
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

}  // namespace

std::string make_deep_directory(const std::string& base, std::size_t length) {
    std::string path = base;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string name(200, 'd');
    // Each round adds 201 characters: a base of 10 and a length of 500 give 211, 412 and 613, so
    // three directories.
    while (fd >= 0 && path.size() < length) {
        ::mkdirat(fd, name.c_str(), 0777);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + name;
    }
    if (fd < 0) throw std::runtime_error("cannot make a deep directory below " + base);
    ::close(fd);
    return path;
}

bool change_directory(const std::string& path) {
    if (::chdir(path.c_str()) == 0) return true;
    // Another error would meet the walk below as well; a failure within the walk leaves the
    // process in the last directory entered.
    if (errno != ENAMETOOLONG) return false;
    // The first step of an absolute path names its first component from the root, as the
    // whole path would (an emulator may map the root alone elsewhere).
    bool from_root = !path.empty() && path[0] == '/';
    std::size_t at = 0;
    while (at < path.size()) {
        // Without a further slash, `end` is the path's size and the loop ends; "/a//b" becomes the
        // steps "/a" and "b".
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string component = path.substr(at, end - at);
        if (!component.empty()) {
            if (::chdir(((from_root ? "/" : "") + component).c_str()) != 0) return false;
            from_root = false;
        }
        at = end + 1;
    }
    return true;
}

void remove_tree(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A plain file or a symbolic link fails to open here and is unlinked itself, so a link's
    // target stays.
    if (fd < 0) {
        ::unlink(path.c_str());
        return;
    }
    ::fchmod(fd, 0700);
    remove_entries(fd);
    ::rmdir(path.c_str());
}

}  // namespace reconv::test

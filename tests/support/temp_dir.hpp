// A scratch directory for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reconv::test {

class TempDir {
public:
    // Made in `parent` when one is given, else in TMPDIR or /tmp.
    explicit TempDir(const std::string& parent = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory's path, ending in no separator.
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

std::vector<std::uint8_t> read_bytes(const std::string& path);
std::string read_text(const std::string& path);
void write_text(const std::string& path, std::string_view text);
bool file_exists(const std::string& path);  // lstat: a link counts even when broken

// Makes directories below `base`, each inside the one before, until the path is at least
// `length` characters long, past the host's limit for a path in one call if need be;
// returns the path of the deepest.
std::string make_deep_directory(const std::string& base, std::size_t length);
// Makes `path`, of any length, the current directory; false when it cannot.
bool change_directory(const std::string& path);
// Removes `path` with everything below it, however deep.
void remove_tree(const std::string& path);

}  // namespace reconv::test

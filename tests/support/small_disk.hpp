// A tmpfs of a given size, mounted on a scratch directory for one test: a disk that
// fills. Needs root (POSIX hosts).
#pragma once

#include <cstdint>
#include <string>

#include "support/temp_dir.hpp"

namespace reconv::test {

class SmallDisk {
public:
    // `more`: further mount options ("nr_inodes=64").
    explicit SmallDisk(std::uint64_t size, const std::string& more = {});
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& path() const { return dir_.path(); }
    // Why the host gave no tmpfs, or empty.
    const std::string& refused() const { return refused_; }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string refused_;
};

}  // namespace reconv::test

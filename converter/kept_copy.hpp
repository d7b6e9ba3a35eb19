// A copy of a whole file, for the old files kept aside and for the way back. The copy is a
// new file (program/new_file.hpp): once its content is there, it takes the original's
// owner, permission bits, access list and times, and is synced, before the caller lets
// anything depend on it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "files/file_rules.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "program/new_file.hpp"

namespace reconv {

// A reading that a copy makes room for between two of its transfers, a piece at a time:
// the restore reads the data file it is to replace meanwhile, while the device writes the
// copy, and digests the bytes the copy has just read.
class BesideCopy {
public:
    virtual void transferred(std::span<const std::uint8_t> copied) = 0;

protected:
    ~BesideCopy() = default;
};

// The file a copy is made of, opened again by its name and held to what was known of it:
// it must be that very file, unchanged (its length, its times of writing and of change),
// when it opens and once its bytes are copied; and no more than that length is read, so
// that a file that grows meanwhile never fills the disk that takes the copy.
class CopySource {
public:
    // Opens `name` of `directory` by `rules`, as the file `expected` tells of: 0, or the
    // host's code; changed() where it is not that file as it was.
    int open(host::Handle directory, std::string_view name, const files::OpenRules& rules,
             const host::FileInfo& expected);
    // Copies it into the new empty file `to` and finishes `to` like it: nothing, or the
    // step that failed with its platform code; changed() where it did not stay as it was.
    // `copied` receives the bytes copied. `beside`, where given, reads a piece after each
    // transfer.
    fatal::HeldFailure copy_to(NewFile& to, std::uint64_t& copied, BesideCopy* beside = nullptr);
    bool changed() const noexcept { return changed_; }
    int close() noexcept { return file_.close(); }

private:
    host::OwnedHandle file_;
    std::string name_;
    host::FileInfo expected_;
    bool changed_ = false;
};

}  // namespace reconv

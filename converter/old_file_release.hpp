// Letting the old data file go off the main thread's way. Once the new file has taken
// its name, the old content has no name left, and whoever closes its last handle pays
// for freeing it: its cached pages and its blocks, which on a file system that discards
// freed blocks means waiting for the device, a third of a second for a few hundred MiB.
// A second handle taken before the record loop (or, in a restore, before the converted
// file's kept file is put back) keeps that work out of the rename; after the rename it
// goes to a helper thread that closes it, while the main thread syncs the directory,
// reports the file and goes on with the next one.
//
// Nothing was ever written through the handle, and the file it was open on has no name
// any more: its close cannot lose or report anything of the user's data, so its outcome
// is not checked (the data file's own close, through its first handle, is).
#pragma once

#include <cstdint>

#include "host/host.hpp"
#include "program/new_file.hpp"

namespace reconv {

class OldFileRelease final : public OldContent {
public:
    // Smaller files cost less to let go than a thread costs to start.
    static constexpr std::uint64_t kWorthAHelper = 8 * 1024 * 1024;

    // Takes a second handle on the open data file `data` of `size` bytes when it is worth
    // it and the host gives one.
    OldFileRelease(host::Handle data, std::uint64_t size) noexcept;
    // Still held (the file was not replaced, or is smaller): closed at once.
    ~OldFileRelease();
    OldFileRelease(const OldFileRelease&) = delete;
    OldFileRelease& operator=(const OldFileRelease&) = delete;

    // After the rename (the new file's, program/new_file.cpp): a helper thread closes the
    // handle; where no thread can be had, this one closes it at once.
    void let_go() noexcept override;

private:
    host::Handle handle_ = host::kNoHandle;
};

// Waits until every helper thread has closed its handle. Called before the program ends
// normally; a fatal end does not wait, and the host closes whatever is still open.
void wait_for_old_file_releases() noexcept;
// A new file short of room on the file system of `directory` (new_file.hpp's RoomMaker):
// the old files still held go, and the file system commits what they freed, so that its
// free count shows their room, as a dry run counted it.
void let_old_files_go(host::Handle directory) noexcept;

}  // namespace reconv

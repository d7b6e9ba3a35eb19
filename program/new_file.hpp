// A file the programs make anew, owned from its creation to its end: the converter's
// temporary file, the scanner's value file, the copies and the second name of an old data
// file that --backup keeps, and the digest file it writes beside them. It is
//   - created by the creation rules (files::create_new): never through a link, never
//     taking a file of the keep list (the data files) with it;
//   - written whole by its caller through handle(), its space taken first where asked;
//   - finished: given the owner, bits and access list of the file it stands in for (a
//     copy its times too), looked at where it is to take another's place, and synced;
//   - and then put in its data file's place (put_in_place), or kept where it was made
//     (keep_beside, the scanner's value file; keep, a copy or a file left for the next
//     run), or discarded: removed only while its name still holds it. The destructor
//     discards a file that came to none of these ends.
// The file a step makes beside its data file (DataFileStep::create) is recorded until it
// is whole in place, kept or gone, for the line before a run-time error and for a break
// signal, which removes it (unfinished_file.hpp): the record is made and ended here
// alone. Its last step holds the break signals (from the check of the data file on; the
// scanner's from its last write), and the hold ends with the step, once the reporter has
// written the step's line: what is on disk and the line that tells it never part.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/file_rules.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "program/messages.hpp"
#include "program/run_kind.hpp"
#include "program/unfinished_file.hpp"
#include "records/data_files.hpp"

namespace reconv {

class DataFileStep;

// What is let go once the new file has taken the data file's name: the converter's second
// handle on a large old file, or the restore's on a large converted one
// (converter/old_file_release.hpp).
class OldContent {
public:
    virtual void let_go() noexcept = 0;

protected:
    ~OldContent() = default;
};

// What a run can do to find room for a new file before it gives up for want of space, on
// the file system of `directory`: the converter lets go of the old data files it holds
// after their replacement, and has the file system commit what it freed.
using RoomMaker = void (*)(host::Handle directory) noexcept;
// Records the run's (nullptr: none, as in the scanner, which holds nothing to let go).
void find_room_by(RoomMaker maker) noexcept;

// Ends the program with `failure`, where there is one, as a failed checked operation does:
// the step's own file, unlike a copy, has no line of its own for a failure.
inline void end_on_failure(const fatal::HeldFailure& failure) noexcept {
    if (failure) failure.raise();
}

class NewFile {
public:
    // What the file is to its data file: the name its lines give it, whether it is recorded
    // for a run-time error and a break signal, and whether it takes the data file's place.
    enum class Role { temporary_file, value_file, kept_data_file, kept_value_file, kept_digest_file };
    // What a file takes of the one it stands in for beside its owner, bits and access list.
    enum class Times { own, of_the_original };
    // How its last step ended: the file in its place (or kept there), or the data file found
    // changed since it was opened, and the new file discarded; or, in a dry run, a rename
    // over the data file that the directory's rules would refuse.
    enum class Ending { done, data_file_changed, replacement_refused };

    // The step's own file, made beside its data file; a dry run makes none.
    NewFile(DataFileStep& beside, Role role) noexcept;
    // A file made elsewhere: a copy kept in the backup directory, or the digest file there.
    NewFile(const DataFileKind& kind, Role role) noexcept;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Makes `name` in `directory` as files::create_new() makes it, and records it where its
    // role says: 0, or the host's code. A dry run makes none, and answers whether it could.
    // Refused for want of space, it is tried once more once room is made (make_room()).
    int create(host::Handle directory, std::string_view name, std::span<const host::FileInfo> keep = {},
               bool rewrite_where_kept = false);
    // Makes it as one more name, `name` in `directory`, of the open file `file`, which stays
    // its caller's (host::link_file): no byte of its own, nothing to finish. Only the name
    // that holds that file is ever discarded. 0, or the host's code of the refusal, where
    // nothing is made.
    int link(host::Handle file, host::Handle directory, std::string_view name);
    host::Handle handle() const noexcept { return file_.get(); }
    // The file it replaces was kept aside as `kept_as`: the lines on the way to a run-time
    // error and on a break signal say so while it is recorded.
    void replaced_one_kept_as(std::string_view kept_as) noexcept {
        if (unfinished_) unfinished_->replaced_one_kept_as(kept_as);
    }
    // Takes the disk space for its first `bytes` bytes (host::reserve_space()).
    int reserve(std::uint64_t bytes) noexcept;
    // Where room is short: what the run let go is given up first (find_room_by()). Its
    // creation and its reservation do this themselves before they fail for want of space.
    void make_room() noexcept;
    // Once its content is written: gives it the owner, permission bits and access list of
    // `like`, open as `like_file` (and with `times` that file's times), and syncs it.
    fatal::HeldFailure finish(const host::FileInfo& like, host::Handle like_file, Times times = Times::own) noexcept;
    fatal::HeldFailure close() noexcept;
    // Its content is whole and on stable storage, finished, not yet in its place: a run-time
    // error from now on tells it so.
    void whole() noexcept;

    // From now until the step's end, a break signal waits for the step's line.
    void hold_break_signals();
    // The step's last change: the new file, finished, whole and of `bytes` bytes, takes the
    // data file's name in one atomic step, where the data file is unchanged since it was
    // opened; from then on the data file holds `content`, and `old`, where given, is let go.
    // The data file is closed, and the directory's entries are durable, when this returns.
    Ending put_in_place(std::uint64_t bytes, messages::Replacement content, OldContent* old = nullptr);
    // The same for the scanner's value file, finished, which stays under its own name.
    Ending keep_beside();
    // Closes it and leaves it where it was made.
    fatal::HeldFailure keep() noexcept;
    // Removes it, while its name still holds it, and closes it: nothing of it is kept.
    fatal::HeldFailure discard() noexcept;

    // The name its lines give it.
    std::string_view shown() const noexcept;

private:
    enum class State { none, made, in_place, kept, discarded };

    int remove_if_made_here() noexcept;
    void insist_on_written(std::string_view name, std::optional<std::uint64_t> bytes,
                           const fatal::Operation& looking) const;
    void end_record() noexcept;

    DataFileStep* beside_ = nullptr;
    const DataFileKind& kind_;
    Role role_;
    RunKind run_ = RunKind::real;
    State state_ = State::none;
    host::Handle directory_ = host::kNoHandle;
    std::string name_;  // as made on disk
    host::OwnedHandle file_;
    std::optional<host::FileInfo> identity_;  // the file made, as the host told it at its creation
    host::FileInfo finished_;                 // as it was finished, before its sync
    std::optional<UnfinishedFile> unfinished_;
    std::optional<host::BreakSignalsHeld> held_;
};

}  // namespace reconv

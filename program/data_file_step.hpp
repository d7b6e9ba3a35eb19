// One data file as both programs take it up, with the one file each makes beside it (the
// scanner's value file, the converter's temporary file): the names chosen as spelled on
// disk and an ambiguous one reported, the data file's state, the data file opened by the
// rules for data files, and the new file made so that it never takes a data file's place.
// The step carries the run's kind: a dry run makes nothing, and tells from the directory
// whether it could. Its end, from the last check to the outcome line, is final_step.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "program/data_dir.hpp"
#include "program/file_names.hpp"
#include "program/unfinished_file.hpp"
#include "records/data_files.hpp"

namespace reconv {

// What became of one data file: the dry run's status counts those passed over.
enum class FileOutcome {
    absent,       // not there: nothing to do
    done,         // migrated, or in a dry run: would be
    passed_over,  // left as it was, for the reason its line gave
    // A dry run's prediction that a real run ends at this file with a run-time error (a
    // value too large, a new file with no room): nothing after it would be looked at.
    ends_run,
};

// A dry run does everything but create, write, remove or rename a file.
enum class RunKind { real, dry };

// Where the directory does not let the entry under the new file's name be removed.
enum class KeptEntry {
    refused,    // the new file is not made
    rewritten,  // a regular file of one link, none of the data files, is emptied and written
};

class DataFileStep {
public:
    DataFileStep(const DataDirectory& dir, const DataFileKind& kind, RunKind run) noexcept;
    DataFileStep(const DataFileStep&) = delete;
    DataFileStep& operator=(const DataFileStep&) = delete;

    // Lists the directory once, finds the data file in any letter case and tells whether
    // it holds old records, then chooses the spelling of `made`, the file the program
    // makes beside it. Where the step ends here its line is written, and this is its outcome.
    std::optional<FileOutcome> find(std::string_view made);
    // As find(), for a step that takes the data file up whatever it holds (the way back puts
    // a kept old file in the place of a converted one): no look at its state, and its name
    // chosen also where nothing stands under it. False where a name is ambiguous, which is
    // reported.
    bool find_any(std::string_view made);
    // After find(): the spelling of one more name of the step, accepted as its open would
    // accept it; none where it is ambiguous, which is reported.
    std::optional<std::string> spelling(std::string_view wanted, Acceptance acceptance) const;

    // Opens the data file for reading and writing, as the application keeps it (or only for
    // reading, where the step never writes to it): 0, or the host's code.
    int open(host::Access access = host::Access::read_write);
    // Makes the new file under its name: 0, or the host's code. A dry run makes none and
    // answers whether it could.
    int create(host::OwnedHandle& made, KeptEntry kept = KeptEntry::refused);
    // The data file as its records are read, after the program's own steps (the removal of
    // a link of it under the new file's name changes its link count): the records it holds
    // now, and no more if it grows meanwhile.
    void look_again();
    // Closes the data file; once closed, nothing.
    void close();
    // A dry run's end at this file, where a real run ends with run-time error `error`.
    FileOutcome ends_run(unsigned error) noexcept {
        ending_error_ = error;
        return FileOutcome::ends_run;
    }
    // The run-time error of ends_run(); 0 where the run goes on.
    unsigned ending_error() const noexcept { return ending_error_; }
    // Removes the new file: nothing of it is kept, or left behind. A dry run made none.
    void remove_made();
    // From create() on, the new file is recorded as unfinished (see unfinished_file.hpp):
    // its content is whole and on stable storage, not yet in place;
    void made_whole() noexcept;
    // and it is in place, under its name: nothing of it is left behind.
    void made_in_place() noexcept;

    const DataDirectory& dir() const noexcept { return dir_; }
    const DataFileKind& kind() const noexcept { return kind_; }
    bool dry_run() const noexcept { return run_ == RunKind::dry; }
    // The data file's spelling on disk, and the new file's.
    const std::string& name() const noexcept { return name_; }
    const std::string& made_name() const noexcept { return made_name_; }
    host::Handle handle() const noexcept { return data_.get(); }
    // What the data file was when opened, or looked at again.
    const host::FileInfo& info() const noexcept { return info_; }
    std::uint64_t records() const noexcept { return info_.size / kind_.old_record_size; }

private:
    // Lists the directory and chooses the data file's spelling: false where it is ambiguous.
    bool choose_data_name();
    // Chooses the spelling of `made`: false where it is ambiguous.
    bool choose_made_name(std::string_view made);

    const DataDirectory& dir_;
    const DataFileKind& kind_;
    RunKind run_;
    std::optional<DirectoryEntries> entries_;
    std::string name_;
    std::string_view made_;  // the new file's name as the program spells it
    std::string made_name_;
    host::OwnedHandle data_;
    int open_code_ = 0;
    bool link_refused_ = false;  // the rules refused the link under the data file's name
    host::FileInfo info_;
    std::optional<UnfinishedFile> unfinished_;
    unsigned ending_error_ = 0;
};

}  // namespace reconv

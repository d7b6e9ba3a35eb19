// One data file as both programs take it up, with the one file each makes beside it (the
// scanner's value file, the converter's temporary file): the names chosen as spelled on
// disk, from the run's one listing of the directory (run_listing.hpp), the data file's state, the data file opened by the rules for data files, and the
// new file made so that it never takes a data file's place (new_file.hpp, which also ends
// the step: the new file in place, kept or discarded). The step carries the run's kind: a
// dry run makes nothing, and tells from the directory whether it could. It lives until its
// report is told (reporter.hpp): what it holds, the break signals among them, goes then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "program/data_dir.hpp"
#include "program/file_names.hpp"
#include "program/file_report.hpp"
#include "program/new_file.hpp"
#include "program/run_kind.hpp"
#include "program/run_listing.hpp"
#include "records/data_files.hpp"

namespace reconv {

// Where the directory does not let the entry under the new file's name be removed.
enum class KeptEntry {
    refused,    // the new file is not made
    rewritten,  // a regular file of one link, none of the data files, is emptied and written
};

class DataFileStep {
public:
    // `listing`: the run's listing of `dir`, which every data file's step shares.
    DataFileStep(const DataDirectory& dir, RunListing& listing, const DataFileKind& kind, RunKind run) noexcept;
    DataFileStep(const DataFileStep&) = delete;
    DataFileStep& operator=(const DataFileStep&) = delete;

    // Finds the data file in any letter case and tells whether it holds old records, then chooses the spelling of `made`, the file the program
    // makes beside it. Where the step ends here, its report.
    std::optional<FileReport> find(std::string_view made);
    // As find(), for a step that takes the data file up whatever it holds (the way back puts
    // a kept old file in the place of a converted one): no look at its state, and its name
    // chosen also where nothing stands under it. A report only where a name is ambiguous.
    std::optional<FileReport> find_any(std::string_view made);
    // After find(): the spelling of one more name of the step, accepted as its open would
    // accept it; ambiguous() tells of one that is ambiguous.
    NameChoice spelling(std::string_view wanted, Acceptance acceptance);
    // After find(): whether an entry stands under `name` exactly, or in any letter case, as
    // the run's listing and, where that is older than the step, a look tell (run_listing.hpp).
    bool holds(std::string_view name) { return listing_.holds(name, kind_); }
    bool holds_in_any_case(std::string_view name) { return listing_.holds_in_any_case(name, kind_); }

    // Opens the data file for reading and writing, as the application keeps it (or only for
    // reading, where the step never writes to it): 0, or the host's code.
    int open(host::Access access = host::Access::read_write);
    // Makes the new file under its name: 0, or the host's code. A dry run makes none and
    // answers whether it could.
    int create(KeptEntry kept = KeptEntry::refused);
    // The new file, from the choice of its name on (find(), find_any()).
    NewFile& made() noexcept { return *made_file_; }
    // The data file as its records are read, after the program's own steps (the removal of
    // a link of it under the new file's name changes its link count): the records it holds
    // now, and no more if it grows meanwhile.
    void look_again();
    // The same after a change of this run's own to the data file's entry (the second name
    // that --backup gives it moves its time of change): whether its content is still what
    // it was opened with, or last looked at; only then is the look taken again, so that the
    // later checks weigh what others change, and nothing of it slips between.
    bool look_again_unchanged();
    // Whether the data file open in the step is that file still, by its handle and by its
    // name, with nothing of it changed since it was opened or looked at again. One changed
    // meanwhile (the application still at work: records appended, one rewritten in place)
    // gave values of no one moment, and is never replaced by a copy that lacks the change.
    bool data_file_unchanged() const;
    // Closes the data file; once closed, nothing.
    void close();
    // The owner whose files the program may read beside this account's own (the value file,
    // the files kept for it): the data file's, as it was opened; where it is not open, that
    // of the entry under its name, looked at and not followed; where there is none, no
    // owner beside this account.
    std::uint32_t owner() const;

    // The step's report: what became of its data file, and the lines that tell why.
    FileReport report(FileOutcome outcome, std::vector<Cause> causes) const;
    FileReport report(FileOutcome outcome, Cause cause) const;
    // The report of a name (`wanted`) that more than one entry could stand for: passed over.
    FileReport ambiguous(std::string_view wanted, NameChoice choice) const;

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
    // Chooses the data file's spelling; a report where it is ambiguous.
    std::optional<FileReport> choose_data_name();
    // Chooses the spelling of `made`; a report where it is ambiguous.
    std::optional<FileReport> choose_made_name(std::string_view made);

    const DataDirectory& dir_;
    const DataFileKind& kind_;
    RunKind run_;
    RunListing& listing_;
    std::string name_;
    std::string made_name_;
    host::OwnedHandle data_;
    int open_code_ = 0;
    bool link_refused_ = false;  // the rules refused the link under the data file's name
    host::FileInfo info_;
    // Last: it goes first, and with it the break signals it may hold.
    std::optional<NewFile> made_file_;
};

}  // namespace reconv

/*
 * Carries one data file from the choice of its name to its report. find() or find_any() settles
 * the data file's name first and the new file's second; a report returned from either ends the
 * step, so made() and create() count on an empty answer. open() then fills the handle, the info
 * and the code that create() reads to tell which files must be spared. That info is the baseline
 * of the later checks for change, and a new look moves it forward.
 */
#include "program/data_file_step.hpp"

#include <utility>

#include "files/file_rules.hpp"
#include "files/nothing_there.hpp"
#include "host/fatal.hpp"
#include "host/platform_codes.hpp"
#include "program/data_file_check.hpp"

namespace reconv {

DataFileStep::DataFileStep(const DataDirectory& dir, RunListing& listing, const DataFileKind& kind,
                           RunKind run) noexcept
    : dir_(dir), kind_(kind), run_(run), listing_(listing) {}

std::optional<FileReport> DataFileStep::choose_data_name() {
    NameChoice data = spelling(kind_.data_name, Acceptance::regular_file);
    if (data.ambiguous()) return ambiguous(kind_.data_name, std::move(data));
    name_ = std::move(data.name);
    return std::nullopt;
}

std::optional<FileReport> DataFileStep::choose_made_name(std::string_view made) {
    NameChoice made_name = spelling(made, Acceptance::replaceable);
    if (made_name.ambiguous()) return ambiguous(made, std::move(made_name));
    made_name_ = std::move(made_name.name);
    // The role follows the name asked for, not the spelling found: where the disk holds the value
    // file in lower case, `made` still equals kind_.value_name.
    made_file_.emplace(*this, made == kind_.value_name ? NewFile::Role::value_file : NewFile::Role::temporary_file);
    return std::nullopt;
}

std::optional<FileReport> DataFileStep::find(std::string_view made) {
    if (std::optional<FileReport> ambiguous = choose_data_name()) return ambiguous;
    switch (data_file_state(dir_, kind_, name_)) {
        case DataFileState::absent: return report(FileOutcome::absent, {Why::data_file_not_found, 0, dir_.text});
        case DataFileState::not_old_records:
            return report(FileOutcome::passed_over, {Why::data_file_format_incorrect, 0, dir_.text});
        case DataFileState::new_layout: return report(FileOutcome::done, {Why::data_file_in_new_layout});
        case DataFileState::old_records: break;
        // The step goes on: the new file's name is still chosen, and open() answers for the
        // refusal.
        case DataFileState::refused_link: link_refused_ = true; break;
    }
    return choose_made_name(made);
}

std::optional<FileReport> DataFileStep::find_any(std::string_view made) {
    if (std::optional<FileReport> ambiguous = choose_data_name()) return ambiguous;
    return choose_made_name(made);
}

NameChoice DataFileStep::spelling(std::string_view wanted, Acceptance acceptance) {
    return listing_.choose(wanted, acceptance, kind_);
}

int DataFileStep::open(host::Access access) {
    // A refused link is refused again, whatever now stands under the name: its file was
    // never weighed.
    if (link_refused_) return open_code_ = host::kAccessDenied;
    open_code_ = files::open_existing(dir_.handle, name_, access, data_.receive(), &info_, kDataFileRules);
    return open_code_;
}

int DataFileStep::create(KeptEntry kept) {
    // The new file never takes a data file with it: not this one, also where it did not
    // open (a link of its name to one of the programs' own names, which the open refuses,
    // keeps the file it leads to), nor one that another data file's link leads to.
    std::vector<host::FileInfo> keep = listing_.entries().data_files_behind_links();
    host::FileInfo data_target = info_;
    // After a good open info_ serves as it is; otherwise the name is looked up, and where that
    // fails too nothing is added. open_code_ starts at 0, so open() comes first.
    if (open_code_ == 0 || host::named_file_info(dir_.handle, name_, data_target) == 0) keep.push_back(data_target);
    return made_file_->create(dir_.handle, made_name_, keep, kept == KeptEntry::rewritten);
}

void DataFileStep::look_again() {
    fatal::io_check(host::file_info(data_.get(), info_), {fatal::Doing::reading, kind_.data_name});
}

bool DataFileStep::look_again_unchanged() {
    // A local, so that on a difference info_ keeps the old baseline.
    host::FileInfo now;
    fatal::io_check(host::file_info(data_.get(), now), {fatal::Doing::reading, kind_.data_name});
    if (!now.same_content_as(info_)) return false;
    info_ = now;
    return true;
}

bool DataFileStep::data_file_unchanged() const {
    const fatal::Operation reading{fatal::Doing::reading, kind_.data_name};
    // Neither look is enough alone: the handle stays with the opened file after another takes its
    // name, and the name no longer tells of the opened file once that is moved.
    host::FileInfo by_handle, by_name;
    fatal::io_check(host::file_info(data_.get(), by_handle), reading);
    const int code = host::named_file_info(dir_.handle, name_, by_name);
    // A name that leads nowhere now: the file was moved or removed, which is a change too.
    if (files::nothing_there(code)) return false;
    fatal::io_check(code, reading);
    return by_handle.unchanged_since(info_) && by_name.unchanged_since(info_);
}

void DataFileStep::close() { fatal::io_check(data_.close(), {fatal::Doing::closing, kind_.data_name}); }

// An entry that cannot be looked at counts as none and does not end the run.
std::uint32_t DataFileStep::owner() const {
    if (data_.is_open()) return info_.owner;
    host::FileInfo entry;
    if (!name_.empty() && host::entry_info(dir_.handle, name_, entry) == 0) return entry.owner;
    return files::kNoAccount;
}

// name_ is empty until chosen, so an ambiguous data name is reported as kind_.data_name. The count
// drops a part record: 1000 bytes in old records of 128 give 7. The report points to kind_, which
// must outlive it.
FileReport DataFileStep::report(FileOutcome outcome, std::vector<Cause> causes) const {
    return {&kind_, name_.empty() ? std::string(kind_.data_name) : name_, outcome, records(), std::move(causes)};
}

FileReport DataFileStep::report(FileOutcome outcome, Cause cause) const {
    return report(outcome, std::vector<Cause>{std::move(cause)});
}

FileReport DataFileStep::ambiguous(std::string_view wanted, NameChoice choice) const {
    return report(FileOutcome::passed_over,
                  {.why = Why::name_ambiguous, .detail = Ambiguity{std::string(wanted), std::move(choice.candidates)}});
}

}  // namespace reconv

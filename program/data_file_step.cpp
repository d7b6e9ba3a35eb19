#include "program/data_file_step.hpp"

#include <vector>

#include "files/file_rules.hpp"
#include "host/fatal.hpp"
#include "host/platform_codes.hpp"
#include "program/data_file_check.hpp"

namespace reconv {

DataFileStep::DataFileStep(const DataDirectory& dir, const DataFileKind& kind, RunKind run) noexcept
    : dir_(dir), kind_(kind), run_(run) {}

bool DataFileStep::choose_data_name() {
    entries_.emplace(dir_);
    NameChoice data = entries_->choose(kind_.data_name, Acceptance::regular_file);
    if (report_ambiguous(kind_.data_name, data)) return false;
    name_ = std::move(data.name);
    return true;
}

bool DataFileStep::choose_made_name(std::string_view made) {
    made_ = made;
    std::optional<std::string> made_name = spelling(made, Acceptance::replaceable);
    if (!made_name) return false;
    made_name_ = std::move(*made_name);
    return true;
}

std::optional<FileOutcome> DataFileStep::find(std::string_view made) {
    if (!choose_data_name()) return FileOutcome::passed_over;
    switch (data_file_state(dir_, kind_, name_)) {
        case DataFileState::absent: return FileOutcome::absent;
        case DataFileState::not_old_records: return FileOutcome::passed_over;
        case DataFileState::new_layout: return FileOutcome::done;
        case DataFileState::old_records: break;
        case DataFileState::refused_link: link_refused_ = true; break;
    }
    if (!choose_made_name(made)) return FileOutcome::passed_over;
    return std::nullopt;
}

bool DataFileStep::find_any(std::string_view made) { return choose_data_name() && choose_made_name(made); }

std::optional<std::string> DataFileStep::spelling(std::string_view wanted, Acceptance acceptance) const {
    NameChoice choice = entries_->choose(wanted, acceptance);
    if (report_ambiguous(wanted, choice)) return std::nullopt;
    return std::move(choice.name);
}

int DataFileStep::open(host::Access access) {
    // A refused link is refused again, whatever now stands under the name: its file was
    // never weighed.
    if (link_refused_) return open_code_ = host::kAccessDenied;
    open_code_ = files::open_existing(dir_.handle, name_, access, data_.receive(), &info_, kDataFileRules);
    return open_code_;
}

int DataFileStep::create(host::OwnedHandle& made, KeptEntry kept) {
    // The new file never takes a data file with it: not this one, also where it did not
    // open (a link of its name to one of the programs' own names, which the open refuses,
    // keeps the file it leads to), nor one that another data file's link leads to.
    std::vector<host::FileInfo> keep = entries_->data_files_behind_links();
    host::FileInfo data_target = info_;
    if (open_code_ == 0 || host::named_file_info(dir_.handle, name_, data_target) == 0) keep.push_back(data_target);
    if (run_ == RunKind::dry) return files::creation_refused(dir_.handle, made_name_, keep);
    const int code = files::create_new(dir_.handle, made_name_, made.receive(), keep, kept == KeptEntry::rewritten);
    if (code == 0) {
        const auto role =
            made_ == kind_.value_name ? UnfinishedFile::Role::value_file : UnfinishedFile::Role::temporary_file;
        unfinished_.emplace(kind_, role).begin(dir_, made_name_, made.get());
    }
    return code;
}

void DataFileStep::look_again() {
    fatal::io_check(host::file_info(data_.get(), info_), {fatal::Doing::reading, kind_.data_name});
}

void DataFileStep::close() { fatal::io_check(data_.close(), {fatal::Doing::closing, kind_.data_name}); }

void DataFileStep::made_whole() noexcept {
    if (unfinished_) unfinished_->written();
}

void DataFileStep::made_in_place() noexcept {
    if (unfinished_) unfinished_->finished();
}

void DataFileStep::remove_made() {
    if (run_ == RunKind::real) fatal::io_check(host::erase(dir_.handle, made_name_), {fatal::Doing::removing, made_});
    unfinished_.reset();
}

}  // namespace reconv

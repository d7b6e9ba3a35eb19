// The old files of one data file, kept in the backup directory (--backup) just before the
// new file takes the data file's name: the data file as a second name where the backup
// lies on the same file system (no byte copied), else as a durable copy, and the value
// file its conversion read, always copied, as a value file with more than one name is
// never read; beside them the digest file (digest_file.hpp), which lets the way back tell
// the data file unchanged since by reading it alone, and the kept file as it was kept. They are kept only once the
// conversion has used them whole, and stay only for a data file that is then replaced:
// one passed over keeps nothing there.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "converter/backup_directory.hpp"
#include "converter/digest_file.hpp"
#include "files/file_rules.hpp"
#include "host/host.hpp"
#include "program/data_file_step.hpp"
#include "program/file_report.hpp"
#include "program/new_file.hpp"

namespace reconv {

class OldFilesKept {
public:
    OldFilesKept(DataFileStep& file, const BackupDirectory& backup) noexcept;
    OldFilesKept(const OldFilesKept&) = delete;
    OldFilesKept& operator=(const OldFilesKept&) = delete;

    // Whether this run keeps the old files: --backup, and no dry run.
    bool wanted() const noexcept;
    // Keeps the step's data file, open and unchanged since it was opened, and its value
    // file `value_name`, as the conversion opened it (`values`), with the digest file of
    // its new file's `digests`, so that the backup's entries are durable when this
    // returns. Empty, or the lines that tell why the data file must not be replaced: it
    // could not be kept, or it or its value file is no longer what the conversion read.
    // What was made of them is then gone again, or the last line tells what stays.
    std::vector<Cause> keep(std::string_view value_name, const host::FileInfo& values, const FileDigests& digests);
    // The data file holds its new content: what is kept stays.
    void replaced() noexcept;
    // The data file was not replaced after all: what was kept goes again, durably. Nothing,
    // or the line that tells what stays where its removal failed.
    std::optional<Cause> take_back() noexcept;

private:
    int keep_data_file(bool& changed, host::FileInfo& kept_as);
    int copy_in(std::string_view name, const files::OpenRules& rules, const host::FileInfo& expected, NewFile& copy,
                bool& changed);
    int write_digests(FileDigests digests, const host::FileInfo& kept_as);

    DataFileStep& file_;
    const BackupDirectory& backup_;
    NewFile data_;
    NewFile values_;
    NewFile digests_;
};

}  // namespace reconv

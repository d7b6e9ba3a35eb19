// The file a program is writing for one data file and that is not yet whole under its
// name: the converter's temporary file, the scanner's value file. While one is recorded,
// the line before a run-time error names it and what it holds, and a break signal removes
// it, says that the data file was left as it was, and ends the program as it would have.
// The new file (new_file.hpp) records itself here, and ends the record, itself.
#pragma once

#include <string_view>

#include "host/host.hpp"
#include "program/messages.hpp"
#include "records/data_files.hpp"

namespace reconv {

class UnfinishedFile {
public:
    // What the file is to its data file, and so what the next run does with one left behind.
    enum class Role { temporary_file, value_file };

    UnfinishedFile(const DataFileKind& kind, Role role) noexcept;
    ~UnfinishedFile();
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    // The file just made as `name` in `directory`: recorded from now on. `file` is which
    // file it is, where the host told it: a break signal removes the entry under the name
    // only while it is that file. A file the host cannot record, or did not tell, is only
    // named on the way to a run-time error; a break signal leaves it.
    void begin(host::Handle directory, std::string_view name, const host::FileInfo* file) noexcept;
    // Its content is whole and on stable storage, not yet under the data file's name.
    void written() noexcept;
    // The file it replaces was kept aside as `kept_as` (the scanner's edited value file):
    // told beside it.
    void replaced_one_kept_as(std::string_view kept_as) noexcept;
    // Under its name, or gone: nothing of it is left to tell.
    void finished() noexcept;

private:
    const DataFileKind& kind_;
    Role role_;
};

// On the way to a run-time error: appends the recorded file and what it holds to `line`,
// when one is recorded. Async-signal-safe.
void put_unfinished_file(messages::InPlaceLine& line) noexcept;

}  // namespace reconv

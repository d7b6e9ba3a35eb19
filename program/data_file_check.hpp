// The first steps both programs take with a data file: is it there, as an ordinary file,
// and does it hold old records (its size a whole number of them, and not a file already
// in the new layout)? Each answer but the last ends the file's step with its report (see
// data_file_step.hpp): a file already in the new layout (a migration interrupted after it)
// is told as such and left as it is, so that running the programs again finishes the work.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "files/file_rules.hpp"
#include "host/host.hpp"
#include "program/data_dir.hpp"
#include "records/data_files.hpp"

namespace reconv {

// `refused_link`: a link that the rules for data files refuse stands under the name;
// nothing is learnt of what it leads to, and its open is refused.
enum class DataFileState { absent, not_old_records, new_layout, old_records, refused_link };
// Whether the data file is there and holds old records. `name` is the data file's
// spelling on disk.
DataFileState data_file_state(const DataDirectory& dir, const DataFileKind& kind, std::string_view name);

// How a data file is opened: through links of trusted owners only, and never through a
// name of the files the programs write (a data file reached through GRPFILE.TXT would be
// read as its own value file).
inline const files::OpenRules kDataFileRules{files::Links::of_trusted_owners, written_names()};

// How a value file is opened, by the converter that reads it and by the scanner that
// looks at the one it replaces: the scanner never writes one through a link nor gives it
// a second name, so one that stands there so is none of its, nor is another account's
// than this one's or `data_file_owner`'s.
inline files::OpenRules value_file_rules(std::uint32_t data_file_owner) noexcept {
    return {files::Links::never, {}, data_file_owner};
}

}  // namespace reconv

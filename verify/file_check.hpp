// Checks one data file of a migration: the backup's old-layout file against the
// migrated new-layout file, record by record in file order, each new record against the
// value-file line it was built from: the line the scanner writes for the old record, or,
// where the value file beside the new one says otherwise, the line as edited by hand.
#pragma once

#include <functional>

#include "program/verify_report.hpp"
#include "records/data_files.hpp"
#include "verify/checked_directory.hpp"

namespace reconv::verify {

enum class Verdict {
    match,       // every record is what the migration must make of its old record
    absent,      // in neither directory: nothing to check
    mismatch,    // a wrong record, a different record count, or a file on one side only
    unreadable,  // a file could not be read: nothing could be decided
    ambiguous,   // several entries differ from the name only in letter case: which to check is not known
};

struct FileReport {
    Verdict verdict = Verdict::match;
    verify_report::Finding finding;  // what its line says
};

// Told on the way, before the file's own line: each hand edit, a value file not used.
using Note = std::function<void(const verify_report::Note& note)>;

FileReport check_file(const CheckedDirectory& old_dir, const CheckedDirectory& new_dir, const DataFileKind& kind,
                      const Note& note);

}  // namespace reconv::verify

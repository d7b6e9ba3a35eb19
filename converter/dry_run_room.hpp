// The room a dry run counts for its files, one after the other, as a real run leaves the
// file systems when it comes to each: the new files of the files before stand; where
// they took the old files' place, the old files' room is free again (a real run waits
// for it to be let go before it gives up, new_file_space.cpp); with the backup on the data
// directory's file system the old files stay there as second links and the value files'
// copies and the digest files take room beside them; with the backup elsewhere the copies
// and the digest files take room there. What each new file takes beside its bytes is the
// files room's rule (files/new_file_room.hpp), and the inodes are counted where the file
// system counts them.
#pragma once

#include <cstdint>
#include <optional>

#include "converter/backup_directory.hpp"
#include "program/data_file_step.hpp"
#include "program/file_report.hpp"

namespace reconv {

class DryRunRoom {
public:
    // Where the conversion of `file`, whose new file is to hold `new_bytes` and whose value
    // file holds `value_bytes`, would not find its room, what it lacks; nothing where it
    // would, or where the file system does not tell its room (the real run finds out).
    std::optional<NoRoom> lacking(const DataFileStep& file, std::uint64_t new_bytes, std::uint64_t value_bytes,
                                  const BackupDirectory& backup);
    // The file asked about last would be converted: what it takes and gives back counts for
    // the files after it.
    void converted() noexcept;

private:
    // What the files counted take on one file system (below zero: give back).
    struct Count {
        std::int64_t bytes = 0;
        std::int64_t inodes = 0;
        Count& operator+=(const Count& other) noexcept;
    };
    Count data_, backup_;
    Count next_data_, next_backup_;  // the file asked about last
    bool backup_made_ = false, next_backup_made_ = false;
};

}  // namespace reconv

// The converter room:
//   - one record's conversion: an old record and its value-file line into the new record,
//     or the reason it cannot be (record_conversion);
//   - the record loop that spreads it over the workers of the chunk pipeline
//     (record_pipeline);
//   - the old data file let go on a helper thread once replaced (old_file_release);
//   - the new file's space, taken before its first record is written, and a file that
//     cannot fit refused before any work (new_file_space);
//   - the converter's step for one data file (convert_file): its files opened, the record
//     loop, and the step's new file put in the old one's place;
//   - the way back: the directory of --backup and --restore, checked, made and locked
//     before the banner (backup_directory); the old files kept there before a data file is
//     replaced, as a second link or a durable copy (backup_file, kept_copy); and a kept
//     file put back in the step's place, through the step's new file, where the data file
//     is still exactly its conversion (restore_file).
// reconv2 is its main.cpp, which gives each data file's step the run's backup directory.
// It may use every other room.
#pragma once

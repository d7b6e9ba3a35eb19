// The converter room:
//   - one record's conversion: an old record and its value-file line into the new record,
//     or the reason it cannot be (record_conversion);
//   - the record loop that spreads it over worker threads (record_pipeline), its chunks'
//     memory kept from one file to the next (chunk_memory);
//   - the old data file let go on a helper thread once replaced (old_file_release);
//   - the new file's space, taken before its first record is written, and a file that
//     cannot fit refused before any work (new_file_space);
//   - the converter's step for one data file (convert_file): its files opened, the record
//     loop, and the new file put in the old one's place within the shared final step.
// reconv2 is its main.cpp. It may use every other room.
#pragma once

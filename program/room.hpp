// The program room: what both programs share above the files.
//   - the command line (usage), read by the options table and its usage text made from
//     it (options), the data directory (data_dir), names in any letter case
//     (file_names) from one listing of a directory per run (run_listing) and the first
//     checks of a data file (data_file_check);
//   - the main sequence (migration_step), which lets a program plan the run from its own
//     options before the banner (RunPlan) and hands each data file to the program's step
//     as a DataFileStep, and the step's report to the reporter;
//   - the per-file step both programs take: a data file found, checked and opened, its
//     new file made beside it with the files to keep (data_file_step); the new file from
//     its creation to its end (new_file): finished, then put in the data file's place (the
//     break signals held, the data file checked unchanged, the identity before and after
//     the rename, the directory synced), kept, or discarded while its name still holds
//     it; while it is not yet whole in place, recorded for the line before a run-time
//     error and for a break signal, which removes it (unfinished_file);
//   - what became of each data file as a value (file_report), and the one writer of its
//     lines and of its object in the report a script reads (reporter); that report's
//     fixed words (report_words), objects (report_objects, their strings by json_text),
//     file or standard output (report_output), and what it says of the run, also on the
//     way out (run_report);
//   - the sign of life on long work (progress), the line before a run-time error
//     (failure_report), the line that says standard output took none (output_failure),
//     and every line the programs write (messages), made from the values the other rooms
//     return.
// It may use the numbers, host, records and value-file rooms.
#pragma once

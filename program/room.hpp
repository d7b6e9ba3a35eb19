// The program room: what both programs share above the files.
//   - the command line (usage), read by the options table and its usage text made from
//     it (options), the data directory (data_dir), names in any letter case
//     (file_names) and the first checks of a data file (data_file_check);
//   - the main sequence (migration_step), which lets a program plan the run from its own
//     options before the banner (RunPlan) and hands each data file to the program's step
//     as a DataFileStep;
//   - the per-file step both programs take: a data file found, checked and opened, its
//     new file made beside it with the files to keep (data_file_step), and the end of the
//     step: the break signals held, the data file checked unchanged, the directory synced
//     before the outcome line (final_step); the new file, while it is not yet whole in
//     place, recorded for the line before a run-time error and for a break signal, which
//     removes it (unfinished_file);
//   - the sign of life on long work (progress), the line before a run-time error
//     (failure_report), the line that says standard output took none (output_failure),
//     and every line the programs write (messages), made from the
//     reasons the other rooms return.
// It may use the numbers, host, records and value-file rooms.
#pragma once

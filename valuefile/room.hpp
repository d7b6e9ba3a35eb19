// The value-file room: writing value-file lines and files, reading them line by line, a line's values (cut into columns, parsed, encoded as 6-byte reals), whether a value file fits its data file, told as what did not fit and where, and whether it holds what the scanner writes (scanned_lines_check).
// It may use the numbers, host and records rooms.
#pragma once

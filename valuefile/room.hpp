// The value-file room: writing value-file lines and files, reading them line by line, a line's values (cut into columns, parsed, encoded as 6-byte reals), and whether a value file fits its data file, told as what did not fit and where.
// It may use the numbers, host and records rooms.
#pragma once

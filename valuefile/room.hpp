// The value-file room: writing value-file lines and files, reading them line by line, cutting columns, and whether a value file fits its data file.
// It may use the numbers, host and records rooms.
#pragma once

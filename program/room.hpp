// The program room: what both programs share above the files: the command line, the data directory, names in any case, the per-file checks, the main sequence, and every line the programs write (messages.hpp), made from the reasons the other rooms return.
// It may use the numbers, host, records and value-file rooms.
#pragma once

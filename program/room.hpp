// The program room: what both programs share above the files: the command line, the banner, the data directory, names in any case, the per-file checks and the main sequence.
// It may use every other room.
#pragma once

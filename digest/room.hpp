// The digest room: SHA-256, a file's digest taken in pieces that can be digested side by side, and a digest's text.
// It may use the C++ standard library only; it ends no program and touches no file.
#pragma once

// The numbers room: 80-bit extended arithmetic, powers of ten, the number text the scanner writes and the converter parses, and the 6-byte real.
// It may use the C++ standard library only; it ends no program and touches no file.
#pragma once

// How a floor program fails: a host call that did not go through is told on standard
// error with what it did, the name and the code, and the program ends with 1. Each floor
// names itself for that line before its first call.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace reconv::bench {

inline const char* floor_name = "floor";

[[noreturn]] inline void fail(const char* what, std::string_view name, int code) {
    std::fprintf(stderr, "%s: %s %.*s failed with code %d\n", floor_name, what, static_cast<int>(name.size()),
                 name.data(), code);
    std::exit(1);
}

inline void check(int code, const char* what, std::string_view name) {
    if (code != 0) fail(what, name, code);
}

}  // namespace reconv::bench

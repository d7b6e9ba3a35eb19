/*
 * Passes three lines to the console in order, the caller's text first and unchanged.
 */
#include "program/banner.hpp"

#include "host/console.hpp"

namespace reconv {

void write_banner(std::string_view first_line) {
    console::line(first_line);
    console::line("         the new format used by VELDOR/2 gamma version 1.00");
    console::line("");
}

}  // namespace reconv

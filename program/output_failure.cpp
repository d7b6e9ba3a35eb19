/*
 * Keeps the program's name and registers a callback that builds the failure line in place, then
 * sends it to standard error and to the run report, in that order.
 */
#include "program/output_failure.hpp"

#include "host/console.hpp"
#include "host/fatal.hpp"
#include "program/messages.hpp"
#include "program/run_report.hpp"

namespace reconv::output_failure {
namespace {

// A view, not a copy, set before the callback is registered.
std::string_view program_name;

void tell(int code, unsigned number) noexcept {
    messages::InPlaceLine line;
    messages::standard_output_failed(line, program_name, code, number);
    console::error_line({line.view()});
    run_report::error_line_in_place(line.view());
}

}  // namespace

void tell_as(std::string_view program) noexcept {
    program_name = program;
    fatal::set_output_failure_teller(tell);
}

}  // namespace reconv::output_failure

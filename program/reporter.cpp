#include "program/reporter.hpp"

#include "host/console.hpp"
#include "program/messages.hpp"

namespace reconv {

void report_file(const FileReport& report) {
    for (const Cause& cause : report.causes) console::line(messages::told(report, cause));
}

}  // namespace reconv

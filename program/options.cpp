/*
 * Defines the option table as constant data, checks it while compiling and hands it out as a
 * read-only span. Two constexpr functions walk the rows inside static_asserts, so a table that
 * breaks the row order or the short form rule does not build, and nothing is checked at run time.
 * The array has static storage, so the span stays valid for the whole run and needs no setup call
 * first.
 */
#include "program/options.hpp"

namespace reconv {
namespace {

// A field left out of a row keeps its default from Option: empty text, no exclusion, and for
// taken_by 0, with which takes() is false for each program. The masks are ORed bits: --report has
// 1 | 2 = 3, so for reconv_verify, 3 & 4 = 0 and it is not taken. The exclusion of --backup and
// --restore stands in the --restore row alone, so code that enforces it must not look only at the
// --backup row.
constexpr Option kOptions[] = {
    {.kind = OptionKind::help,
     .name = "--help",
     .short_form = "-h",
     .other_forms = {"-?", "/?"},
     .help = "show this text and end, touching no file\n",
     .taken_by = programs(Program::reconv1, Program::reconv2, Program::reconv_verify)},
    {.kind = OptionKind::version,
     .name = "--version",
     .help = "show the version and licence and end, touching no file\n",
     .taken_by = programs(Program::reconv1, Program::reconv2, Program::reconv_verify)},
    {.kind = OptionKind::dry_run,
     .name = "--dry-run",
     .short_form = "-n",
     .synopsis = "-n | --dry-run",
     .help = "do all a conversion does but create, write, remove or\n"
             "rename a file: each data file's line says what the\n"
             "conversion would do (\"GRPFILE.VDX can be converted, 12\n"
             "records\"); the status is 0 when it would convert every\n"
             "data file there, 1 otherwise. A gate for scripts:\n"
             "reconv2 --dry-run DATADIR && reconv2 DATADIR\n",
     .taken_by = programs(Program::reconv2)},
    {.kind = OptionKind::backup,
     .name = "--backup",
     .argument = "BACKUP",
     .argument_is = "a directory",
     .synopsis = "[-n] --backup BACKUP",
     .help = "before a data file is replaced, keep it and its value\n"
             "file in BACKUP, a new directory (made readable by this\n"
             "account alone) or an empty one: as a second link to the\n"
             "old file where BACKUP lies on the same file system (no\n"
             "byte copied), else as a durable copy with its owner,\n"
             "bits, access list and times, once its new records are\n"
             "whole, just before they replace it. A file that cannot\n"
             "be kept is passed over, and nothing of one passed over\n"
             "stays there; a full disk there ends the run (144). The\n"
             "status is 0 only when every data file there was\n"
             "converted and kept, 1 otherwise, so that\n"
             "reconv2 --backup BACKUP DATADIR ||\n"
             "reconv2 --restore BACKUP DATADIR\n"
             "leaves them all old or all new. reconv-verify BACKUP\n"
             "DATADIR checks the result.\n",
     .taken_by = programs(Program::reconv2)},
    {.kind = OptionKind::restore,
     .name = "--restore",
     .argument = "BACKUP",
     .argument_is = "a directory",
     .excludes = OptionKind::backup,
     .synopsis = "[-n] --restore BACKUP",
     .help = "put each data file kept in BACKUP back, where the data\n"
             "file is still exactly what its conversion wrote; one the\n"
             "application changed since is told and left as it is. The\n"
             "status is 0 only when every kept file was put back, 1\n"
             "otherwise, also where BACKUP keeps none; an entry there\n"
             "that is no file --backup kept is told as what it is and\n"
             "not used. -n with either says what it would do;\n"
             "--backup and --restore exclude each other, and may stand\n"
             "with -n in any order before DATADIR.\n",
     .taken_by = programs(Program::reconv2)},
    {.kind = OptionKind::report,
     .name = "--report",
     .argument = "FILE",
     .argument_is = "a file name",
     .synopsis = "--report FILE",
     .help = "also write what became of each data file, and of the\n"
             "run, to FILE as JSON, one object a line, each synced as\n"
             "its line is told; FILE is made anew, never written\n"
             "through a link. - is standard output, in place of the\n"
             "lines there.\n",
     .taken_by = programs(Program::reconv1, Program::reconv2)},
};

// The rows stand in the order of their kinds, so that a kind finds its row by number.
constexpr bool rows_in_kind_order() {
    // With --backup (kind 3) moved to index 2, 3 != 2 fails the build.
    for (std::size_t i = 0; i < std::size(kOptions); ++i)
        if (static_cast<std::size_t>(kOptions[i].kind) != i) return false;
    // The loop cannot see a missing last row, as the rows before it still match; the count does. A
    // new kind needs its enumerator, its row and a higher kOptionKinds together.
    return std::size(kOptions) == kOptionKinds;
}
static_assert(rows_in_kind_order(), "one row per kind, in the kinds' order");

// A short form stands for an option without an argument, so that short forms group ("-nh").
constexpr bool short_forms_take_no_argument() {
    // An empty short form passes, as --version has none. The size of 2 is the dash and one letter,
    // as in "-h"; other_forms are not checked here.
    for (const Option& option : kOptions)
        if (!option.short_form.empty() && (option.short_form.size() != 2 || !option.argument.empty())) return false;
    return true;
}
static_assert(short_forms_take_no_argument(), "a short form is one letter, for an option without an argument");

}  // namespace

std::span<const Option> options() noexcept { return kOptions; }

}  // namespace reconv

/*
 * Builds the help and version texts and reports wrong usage. The parts that concern options (usage
 * lines, heading, option list) are made from the options table, filtered by program, so a new
 * table row shows up in them without a change here. usage_text() joins the parts in their printed
 * order, with an empty line between sections, and the program's UsageText supplies the name,
 * summary, operands and exit statuses that differ. The texts are returned, not printed; only
 * usage_error() writes, to standard error.
 */
#include "program/usage.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "host/console.hpp"
#include "program/messages.hpp"
#include "reconv_version.hpp"

namespace reconv {

namespace {

constexpr std::string_view kDataDirectory =
    "The data directory is DATADIR when it is given; it must be an existing\n"
    "directory, and VELDOR is then not looked at. Without DATADIR it is the\n"
    "directory named by the environment variable VELDOR, which must name something\n"
    "that exists; without VELDOR, the current directory if it holds any file ending\n"
    "in .VDX (in any letter case); otherwise the directory the program itself lies\n"
    "in. File names are matched in any letter case, as the old file systems did.\n";

constexpr std::string_view kStatuses =
    "Exit status:\n"
    "  0    a normal run, also when a file was passed over; the lines on standard\n"
    "       output tell each file's outcome\n"
    "  2    wrong usage, a DATADIR that is not a directory, a VELDOR that names\n"
    "       nothing\n"
    "  5    the data directory cannot be read (before the banner, nothing touched)\n"
    "  32   another reconv1 or reconv2 is working in the data directory (likewise)\n";

// Behind the version, in the form GNU programs give it: who holds the copyright, as the
// file LICENSE names them, and the licence.
constexpr std::string_view kCopyright =
    "Copyright (C) 2026-2027 the reconv authors\n"
    "License MIT: <https://opensource.org/license/mit>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

// The option list's text column: the spellings stand before it.
constexpr std::size_t kHelpColumn = 22;
// The widest line of a usage text: it fits a terminal of 80 columns.
constexpr std::size_t kWidth = 79;

// The operands in the usage lines, and where the options stand before them.
struct OperandsText {
    // Follows the program's name in the usage lines, except in the one for answering options,
    // which takes no operands.
    std::string_view synopsis;
    // Has no closing punctuation, because options_heading() goes on with a further sentence or
    // ends it with a colon.
    std::string_view options_heading;
};

constexpr OperandsText operands_text(Operands operands) noexcept {
    if (operands == Operands::data_directory)
        return {"[--] [DATADIR]",
                "Options come before DATADIR; -- ends them, so that a DATADIR beginning with - can follow it"};
    return {"[--] OLD_DIR NEW_DIR",
            "Options come before OLD_DIR; -- ends them, so that a directory whose name begins with - can "
            "follow it"};
}

// `paragraph` in lines of kWidth columns at most, broken between words.
std::string wrapped(std::string_view paragraph) {
    std::string text;
    std::size_t line_start = 0;
    while (!paragraph.empty()) {
        // The last word has no space behind it: find() then gives npos, and the minimum makes the
        // word run to the end.
        const std::size_t word_end = std::min(paragraph.find(' '), paragraph.size());
        const std::string_view word = paragraph.substr(0, word_end);
        // The 1 counts the space before the word. Behind 73 columns a word of 5 still fits (73 + 1
        // + 5 = 79), one of 6 starts a new line. A word wider than kWidth gets a line of its own
        // and is not cut, as an empty line is not broken again.
        if (text.size() > line_start && text.size() - line_start + 1 + word.size() > kWidth) {
            text.append("\n");
            line_start = text.size();
        } else if (text.size() > line_start) {
            text.append(" ");
        }
        text.append(word);
        // Takes the space along with the word; the minimum keeps the last word, which has none,
        // from removing more than is left.
        paragraph.remove_prefix(std::min(word_end + 1, paragraph.size()));
    }
    return text.append("\n");
}

// The options of `usage`'s program, in the table's order.
template <typename Visit>
void for_each_option(const UsageText& usage, Visit visit) {
    for (const Option& option : options())
        if (takes(option, usage.program)) visit(option);
}

// The spellings an option is taken by, its short form first, `separator` between two.
std::string spellings(const Option& option, std::string_view separator) {
    std::string text;
    const auto add = [&](std::string_view form) {
        // An option may lack a short form; skipping the empty one avoids a separator at the front.
        if (form.empty()) return;
        if (!text.empty()) text.append(separator);
        text.append(form);
    };
    add(option.short_form);
    add(option.name);
    for (const std::string_view form : option.other_forms) add(form);
    return text;
}

std::string synopsis(const UsageText& usage) {
    const std::string_view operands = operands_text(usage.operands).synopsis;
    std::string text;
    text.append("Usage: ").append(usage.name).append(" ").append(operands).append("\n");
    // Answering options are gathered here during the same pass and printed as alternatives on one
    // last line. An option that neither answers nor has a synopsis appears only in the option
    // list.
    std::string answering;
    for_each_option(usage, [&](const Option& option) {
        if (answers(option)) {
            answering.append(answering.empty() ? "" : " | ").append(spellings(option, " | "));
        } else if (!option.synopsis.empty()) {
            text.append("       ").append(usage.name).append(" ").append(option.synopsis);
            text.append(" ").append(operands).append("\n");
        }
    });
    text.append("       ").append(usage.name).append(" ").append(answering).append("\n");
    return text;
}

// Where the options stand, and how they may be written: short forms grouped, where
// there are two ("-nh": the answering ones last, as they end the reading), and an
// argument behind "=", where an option takes one.
std::string options_heading(const UsageText& usage) {
    std::string group = "-";
    std::string answering_letters;
    std::string with_argument;
    for_each_option(usage, [&](const Option& option) {
        // substr(1) drops the dash, so that "-n" adds "n" to the group. Answering letters are held
        // back and appended after the loop, whatever the table's order.
        if (!option.short_form.empty()) (answers(option) ? answering_letters : group) += option.short_form.substr(1);
        // Only the first option that takes an argument serves as the example.
        if (with_argument.empty() && !option.argument.empty())
            with_argument.append(option.name).append("=").append(option.argument);
    });
    group += answering_letters;
    std::string paragraph(operands_text(usage.operands).options_heading);
    // The group includes its dash, so a size above 2 means at least two letters: "-n" alone is not
    // worth a mention, "-nh" is.
    if (group.size() > 2) paragraph.append(". Short options may be grouped (").append(group).append(")");
    if (!with_argument.empty())
        paragraph.append(group.size() > 2 ? ", and an" : ". An")
            .append(" option's argument may follow it after = (")
            .append(with_argument)
            .append(")");
    return wrapped(paragraph.append(":"));
}

// "  -n, --dry-run       do all ...", the help's further lines under its first.
std::string option_list(const UsageText& usage) {
    std::string text = options_heading(usage);
    for_each_option(usage, [&](const Option& option) {
        std::string label = "  " + spellings(option, ", ");
        if (!option.argument.empty()) label.append(" ").append(option.argument);
        text.append(label);
        // At least two spaces must separate label and help. "  -n, --dry-run" has 15 characters
        // and is padded with 7; a label of 20 just fits, and one of 21 stands on its own line with
        // the help starting below it.
        if (label.size() + 2 > kHelpColumn) text.append("\n").append(kHelpColumn, ' ');
        else text.append(kHelpColumn - label.size(), ' ');
        std::string_view help = option.help;
        for (bool first = true; !help.empty(); first = false) {
            // Each piece includes its line end, so a help text has to end with one: otherwise
            // find() gives npos, `end` wraps to 0 and the loop makes no progress.
            const std::size_t end = help.find('\n') + 1;
            if (!first) text.append(kHelpColumn, ' ');
            text.append(help.substr(0, end));
            help.remove_prefix(end);
        }
    });
    return text;
}

std::string exit_statuses(const UsageText& usage) {
    // A program's own text replaces the whole section, including the part about run-time errors
    // below.
    if (!usage.exit_statuses.empty()) return std::string(usage.exit_statuses);
    std::string text(kStatuses);
    text.append(
        "  N    a failure it does not expect ended it at once with the line\n"
        "           ");
    // The program supplies its own sample of the fatal line and examples of error numbers, which
    // are appended unchanged.
    text.append(usage.fatal_line).append("\n       on standard error and exit status N, the run-time error number:\n");
    text.append(usage.error_examples);
    return text;
}

// Removes one line end at most, so that the help text ends like version_text(), whose last line
// has none.
std::string without_last_line_end(std::string text) {
    if (text.ends_with('\n')) text.pop_back();
    return text;
}

}  // namespace

std::string_view version() noexcept { return RECONV_VERSION; }

std::string usage_text(const UsageText& usage) {
    std::string text = synopsis(usage);
    text.append("\n").append(usage.summary).append("\n");
    // Only programs that take DATADIR get this paragraph; with OLD_DIR and NEW_DIR the search it
    // describes is left out.
    if (usage.operands == Operands::data_directory) text.append(kDataDirectory).append("\n");
    text.append(option_list(usage)).append("\n");
    text.append(exit_statuses(usage));
    return without_last_line_end(std::move(text));
}

std::string version_text(const UsageText& usage) {
    std::string text(usage.name);
    return text.append(" (reconv) ").append(version()).append("\n").append(kCopyright);
}

// Does not end the program: the caller gets the status to end with, after the problem and the hint
// were written as two separate lines.
int usage_error(const UsageText& usage, std::string_view problem) {
    std::string try_help("Try '");
    try_help.append(usage.name).append(" --help'.");
    console::error_line({messages::refusal(usage.name, problem)});
    console::error_line({try_help});
    return kUsageStatus;
}

}  // namespace reconv

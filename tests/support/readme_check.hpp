// The operators' READMEs held to the programs: every option they name is one the programs
// take (the one a command names, where it names one), every option the programs take is
// named, every line they quote is one the programs print, and their table of exit statuses
// is the programs'. The Windows text is also held to its form: ASCII, CR LF, 79 columns.
//
// The programs' side is gathered from the programs themselves (their --help and the lines
// of real runs), so a change to an option, a line or a status trips the check until the
// READMEs follow; the check itself stays as it is.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace reconv::test {

// Markdown (packaging/README.md): the programs' words in `backticks` and in indented code
// lines. Windows text (packaging/README-windows.txt): in "double quotes" and in command
// lines indented by two spaces or more; other words in it are never put in double quotes.
enum class ReadmeForm { markdown, windows_text };

struct ProgramWords {
    // Each program's option forms, as its --help names them: "-n", "--backup", and
    // "--backup=" for a form that takes its value after "=".
    std::map<std::string, std::set<std::string>> options;
    // Every line the programs printed in the checked runs, and every line of their --help,
    // with runs of blanks made one and paths shown as the README shows them.
    std::set<std::string> lines;
    // Every exit status their --help names or a checked run ended with.
    std::set<int> statuses;
};

// The option forms that a program's --help text names.
std::set<std::string> help_options(std::string_view help);
// The exit statuses that the part of a --help text from its "Exit status" on names.
std::set<int> help_statuses(std::string_view help);

// Each way in which the README `text` disagrees with `words`, one sentence each, naming the
// README's line; empty when it agrees.
std::vector<std::string> readme_disagreements(std::string_view text, ReadmeForm form, const ProgramWords& words);

}  // namespace reconv::test

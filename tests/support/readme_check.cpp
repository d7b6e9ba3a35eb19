/*
 * Cuts a README into code lines, quoted spans and prose, and turns each point where it departs
 * from the programs' options, lines and statuses into a sentence. readme_disagreements drives the
 * work: it sends the pieces through a Checker, which gathers its findings and, beside them, every
 * option form it meets. That second set is complete only after the last piece, so the search for
 * options never named has to follow it. The exit-status table is read in a separate pass over the
 * whole text. help_options and help_statuses turn a --help text into the same forms, so both sides
 * can be compared as plain sets.
 */
#include "support/readme_check.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace reconv::test {
namespace {

// Names as program_of leaves them, without a leading "./" or ".\" and without ".exe". The match is
// exact, letter case included.
constexpr std::array<std::string_view, 3> kPrograms = {"reconv1", "reconv2", "reconv-verify"};

// Other programs whose commands the READMEs show: their options are their own.
constexpr std::array<std::string_view, 27> kOtherCommands = {
    "apt",  "apt-get",   "cat",  "cd",  "certutil", "chattr",  "cmake", "cp",       "dnf",
    "echo", "jq",        "ls",   "man", "mkdir",    "notepad", "rm",    "robocopy", "rpm",
    "set",  "sha256sum", "sudo", "tar", "unix2dos", "vim",     "xcopy", ":set",     ":w"};

// What stands for left-out text in a quoted line.
constexpr std::array<std::string_view, 2> kEllipses = {"...", "\xE2\x80\xA6"};

// These are compared with whole words, so a bar splits two commands only when it has blanks on
// both sides.
constexpr std::string_view kSeparators[] = {"&&", "||", "|"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Blanks at either end give no empty words, and a text of blanks alone gives an empty vector, so
// callers test for that before they take front().
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        std::size_t end = i;
        while (end < text.size() && !is_blank(text[end])) ++end;
        // At blanks that end the text, `end` equals `i` and there is no word left to add.
        if (end > i) words.emplace_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

// Line breaks count as blanks too, so a quotation wrapped over two README lines becomes the single
// line a program prints. An empty result is also how pieces_of recognises a blank line.
std::string collapsed(std::string_view text) {
    std::string joined;
    for (const std::string& word : words_of(text)) joined.append(joined.empty() ? "" : " ").append(word);
    return joined;
}

// A word without the punctuation of the sentence around it.
std::string_view bare(std::string_view word) {
    // Only brackets and quotes go from the front: a dot or a dash there belongs to the word, as in
    // "./reconv2" or "--backup".
    while (!word.empty() && std::string_view("([{\"'`").find(word.front()) != std::string_view::npos)
        word.remove_prefix(1);
    // The marks go one at a time in whatever order they stand, so "(--backup)." loses its dot,
    // then its bracket, and leaves "--backup".
    while (!word.empty() && std::string_view(")]}\"'`.,;:").find(word.back()) != std::string_view::npos)
        word.remove_suffix(1);
    return word;
}

// The option form that `word` names ("--backup", "--backup=" for "--backup=DIR", "-n",
// "-?", "/?", "--"), if it names one: the programs' options are lower case.
std::optional<std::string> option_form(std::string_view word) {
    const std::string_view option = bare(word);
    // These two are taken whole because the tests below would refuse them: "--" has nothing after
    // its dashes and "/?" does not begin with one.
    if (option == "--" || option == "/?") return std::string(option);
    if (option.size() < 2 || option[0] != '-') return std::nullopt;
    // Index of the first character after the dashes: 2 for "--backup", 1 for "-n".
    const std::size_t start = option[1] == '-' ? 2 : 1;
    if (start >= option.size()) return std::nullopt;
    const char first = option[start];
    // A digit or a capital here rules the word out, so "-5" in prose is no option. The cast
    // matters because std::islower is undefined for a negative char.
    if (!(std::islower(static_cast<unsigned char>(first)) || first == '?')) return std::nullopt;
    // For "--backup=DIR" the "=" is at 8, the name is "--backup" and the form becomes "--backup=".
    // The value is dropped unchecked, so it may hold capitals. Without "=" the npos makes substr
    // take the whole word.
    const std::size_t equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    for (const char c : name.substr(start)) {
        const auto u = static_cast<unsigned char>(c);
        // One foreign character refuses the whole word: "-a/-b" names no option at all, rather
        // than its first half.
        if (!(std::islower(u) || std::isdigit(u) || c == '-' || c == '?')) return std::nullopt;
    }
    std::string form(name);
    if (equals != std::string_view::npos) form += '=';
    return form;
}

// The program a command's first word runs ("./reconv2", ".\reconv2.exe"), or empty.
std::string program_of(std::string_view word) {
    if (word.starts_with("./") || word.starts_with(".\\")) word.remove_prefix(2);
    if (word.ends_with(".exe")) word.remove_suffix(4);
    // Only the exact name matches, so a program given by a longer path yields the empty string,
    // which callers read as "not one of ours".
    for (const std::string_view program : kPrograms)
        if (word == program) return std::string(program);
    return {};
}

bool is_other_command(std::string_view word) {
    return std::find(kOtherCommands.begin(), kOtherCommands.end(), word) != kOtherCommands.end();
}

bool is_command(std::string_view word) { return !program_of(word).empty() || is_other_command(word); }

// Whether `line` is what `quote` shows of it, an ellipsis standing for any text.
bool shows(std::string_view quote, std::string_view line) {
    // The literal texts between the ellipses, always one more than there are ellipses. Some may be
    // empty: "..." alone gives two empty pieces and so shows any line.
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = std::string_view::npos, length = 0;
        for (const std::string_view ellipsis : kEllipses) {
            const std::size_t found = quote.find(ellipsis, from);
            // npos is the largest value, so an ellipsis that is not found never wins, and of two
            // that are found the earlier one is cut first.
            if (found < at) at = found, length = ellipsis.size();
        }
        pieces.push_back(quote.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + length;
    }
    // Without an ellipsis the quote must be the whole line, not just a part of it.
    if (pieces.size() == 1) return quote == line;
    if (!line.starts_with(pieces.front())) return false;
    std::size_t at = pieces.front().size();
    // Each middle piece is taken at its first place after the one before, which leaves the most
    // room for those still to come.
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        at = line.find(pieces[i], at);
        if (at == std::string_view::npos) return false;
        at += pieces[i].size();
    }
    // The length test keeps the last piece from overlapping what is already matched: "ab...bc"
    // must not show "abc", where `at` is 2 and 2 + 2 exceeds 3.
    return line.size() >= at + pieces.back().size() && line.ends_with(pieces.back());
}

// One piece of a README: a quoted span, a code or command line, or prose; `line` is where it begins.
struct Piece {
    // Counted from 1, as the findings print it.
    std::size_t line;
    // A code line keeps its indentation; a quoted span comes without its marks and may hold line
    // breaks.
    std::string text;
    enum class Kind { quoted, code, prose } kind;
};

// The views point into `text`, which must outlive them. A CR before the LF is dropped, so both
// README forms read alike from here on; blank lines are kept, because line numbers are counted
// from the indexes.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (end == std::string_view::npos) {
            // After a final line break only an empty rest remains, and it is not a line: "a\n"
            // gives one line, not two.
            if (!line.empty()) lines.push_back(line);
            break;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Counts spaces only; a tab ends the count, so a line indented by a tab has indentation 0.
std::size_t indentation(std::string_view line) {
    std::size_t spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ') ++spaces;
    return spaces;
}

// Prose lines, each with its number, cut into the spans between `mark` and the text outside.
void add_spans(const std::vector<std::pair<std::size_t, std::string_view>>& prose, char mark,
               std::vector<Piece>& pieces) {
    // The lines are joined so that a span may open on one and close on a later one.
    std::string text;
    std::vector<std::size_t> line_at;  // the README line of each character of `text`
    for (const auto& [number, line] : prose) {
        text.append(line).append("\n");
        // The extra one stands for the added line break. It keeps `line_at` exactly as long as
        // `text`, so any index into one is valid in the other.
        line_at.insert(line_at.end(), line.size() + 1, number);
    }
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t open = text.find(mark, from);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find(mark, open + 1);
        // A mark without a partner opens no span: everything from `from` to the end, the mark
        // included, is then prose. In `use "a b" now` the marks are at 4 and 8, giving the prose
        // "use ", the quoted "a b" and then the prose " now".
        const std::size_t outside_end = close == std::string::npos ? text.size() : open;
        if (outside_end > from)
            pieces.push_back({line_at[from], text.substr(from, outside_end - from), Piece::Kind::prose});
        if (close == std::string::npos) break;
        pieces.push_back({line_at[open], text.substr(open + 1, close - open - 1), Piece::Kind::quoted});
        from = close + 1;
    }
}

std::vector<Piece> pieces_of(std::string_view text, ReadmeForm form) {
    std::vector<Piece> pieces;
    std::vector<std::pair<std::size_t, std::string_view>> prose;
    const std::vector<std::string_view> lines = lines_of(text);
    // `after_blank` starts true so that an indented first line can be code.
    bool fenced = false, after_blank = true, after_code = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t number = i + 1;
        bool code = false;
        if (form == ReadmeForm::markdown) {
            if (line.starts_with("```")) {
                // The fence line itself belongs to no piece. Clearing both flags means that an
                // indented line directly below a closing fence is not taken for code.
                fenced = !fenced;
                after_blank = false;
                after_code = false;
                continue;
            }
            // Four spaces make code only below a blank line or another code line; elsewhere such a
            // line continues a paragraph and stays prose. Inside a fence even blank lines are
            // code, and Checker::piece passes over them.
            code = fenced || (indentation(line) >= 4 && (after_blank || after_code) && !collapsed(line).empty());
        } else {
            const std::vector<std::string> words = words_of(line);
            // Indentation alone is not enough here, since the rows of the exit-status table are
            // indented by two spaces as well. The first word has to be a known command.
            code = indentation(line) >= 2 && !words.empty() && is_command(words.front());
        }
        if (code) {
            pieces.push_back({number, std::string(line), Piece::Kind::code});
        } else {
            prose.emplace_back(number, line);
        }
        after_blank = collapsed(line).empty();
        after_code = code;
    }
    // Spans are cut only once all prose is collected, so the code pieces come first and the
    // findings are not in strict line order.
    add_spans(prose, form == ReadmeForm::markdown ? '`' : '"', pieces);
    return pieces;
}

struct Checker {
    // Held by reference: the caller's words must outlive the checker.
    const ProgramWords& words;
    std::vector<std::string> findings;
    std::set<std::string> named;  // every option form the README names

    // The union over all programs, built afresh at each call; an option that several programs
    // share appears once.
    std::set<std::string> every_option() const {
        std::set<std::string> all;
        for (const auto& [program, options] : words.options) all.insert(options.begin(), options.end());
        return all;
    }

    void say(std::size_t line, const std::string& what) {
        findings.push_back("line " + std::to_string(line) + ": " + what);
    }

    // An option named outside any command: it must be one that some program takes.
    void any_program_option(std::size_t line, std::string_view word) {
        const std::optional<std::string> form = option_form(word);
        if (!form) return;
        // Noted even when no program takes it, which does no harm: every_option_named only looks
        // up forms that programs do take.
        named.insert(*form);
        if (!every_option().contains(*form)) say(line, "names the option " + *form + ", which no program takes");
    }

    // A command: a program's options must be its own; another program's are its own.
    void command(std::size_t line, const std::vector<std::string>& command_words) {
        // Two separators in a row, or one at either end of the text, leave an empty command.
        if (command_words.empty()) return;
        const std::string program = program_of(command_words.front());
        if (program.empty()) {
            // Its options are not noted in `named` either, so "cp --backup" does not count as the
            // README naming --backup.
            if (is_other_command(command_words.front())) return;
            for (const std::string& word : command_words) any_program_option(line, word);
            return;
        }
        // A program without an entry in `words.options` takes nothing, so each option given to it
        // is reported.
        const auto taken = words.options.find(program);
        for (std::size_t i = 1; i < command_words.size(); ++i) {
            const std::optional<std::string> form = option_form(command_words[i]);
            if (!form) continue;
            named.insert(*form);
            if (taken == words.options.end() || !taken->second.contains(*form))
                say(line, "gives " + program + " the option " + *form + ", which it does not take");
        }
    }

    // Splits a line at its separators and checks each command against its own program: "reconv1 -n
    // | cat -n" holds the first -n to reconv1 and leaves the second alone.
    void commands(std::size_t line, const std::string& text) {
        std::vector<std::string> current;
        for (std::string& word : words_of(text)) {
            if (std::find(std::begin(kSeparators), std::end(kSeparators), word) != std::end(kSeparators)) {
                command(line, current);
                current.clear();
            } else if (!(current.empty() && word == "$")) {
                current.push_back(std::move(word));
            }
        }
        // The last command has no separator after it and is checked here.
        command(line, current);
    }

    void quoted_line(std::size_t line, const std::string& text) {
        // The printed lines have their runs of blanks made one, so the quote needs the same before
        // the two can match.
        const std::string quote = collapsed(text);
        for (const std::string& said : words.lines)
            if (shows(quote, said)) return;
        say(line, "\"" + quote + "\" is no line the programs print");
    }

    void piece(const Piece& piece) {
        const std::vector<std::string> piece_words = words_of(piece.text);
        if (piece.kind == Piece::Kind::prose) {
            for (const std::string& word : piece_words) any_program_option(piece.line, word);
            return;
        }
        // A blank line within a fence or an empty span says nothing, and front() below needs a
        // word.
        if (piece_words.empty()) return;
        if (is_command(piece_words.front())) {
            commands(piece.line, piece.text);
            return;
        }
        // An option with what follows it ("--backup BACKUP"), or one word (a name, a value, an
        // option): its options are checked. Any other code line, or span of more words, is a
        // line the programs print, in their own words, options among them.
        if (option_form(piece_words.front()) || (piece.kind == Piece::Kind::quoted && piece_words.size() == 1)) {
            for (const std::string& word : piece_words) any_program_option(piece.line, word);
            return;
        }
        quoted_line(piece.line, piece.text);
    }

    // To be called after the last piece, when `named` is complete. The set does not record which
    // program an option was named for, so one mention serves every program that takes it. These
    // findings have no line to point to and bypass say().
    void every_option_named() {
        for (const auto& [program, options] : words.options)
            for (const std::string& option : options)
                if (!named.contains(option)) findings.push_back("never names " + option + ", an option of " + program);
    }
};

// The rows of the exit-status table: the section headed "Exit status..." or "Exit code...".
std::optional<std::set<int>> status_rows(std::string_view text, ReadmeForm form) {
    const std::vector<std::string_view> lines = lines_of(text);
    // Markdown marks a heading on the line itself; the Windows text underlines it with at least
    // three "=" or "-" and nothing else, so its heading is known only from the next line. The
    // length test also guards the look at that line's first character.
    auto heading = [&](std::size_t i) {
        if (form == ReadmeForm::markdown) return lines[i].starts_with("#");
        return i + 1 < lines.size() && lines[i + 1].size() >= 3 &&
               lines[i + 1].find_first_not_of(lines[i + 1][0] == '=' ? "=" : "-") == std::string_view::npos;
    };
    auto names_statuses = [](std::string_view line) {
        std::string lower(line);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower.find("exit status") != std::string::npos || lower.find("exit code") != std::string::npos;
    };
    // Without a value there is no such section; an empty set means a section without rows.
    // check_statuses reports the two differently.
    std::optional<std::set<int>> rows;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (heading(i)) {
            // Any other heading ends the section. A second matching one starts the set anew, so
            // the last such section counts.
            inside = names_statuses(lines[i]);
            if (inside) rows.emplace();
            continue;
        }
        if (!inside) continue;
        std::string_view cell;
        if (form == ReadmeForm::markdown) {
            if (!lines[i].starts_with("|")) continue;
            // In "| 0 | done |" the second bar is at 4, so the cell is the three characters " 0 ".
            // Without a second bar the count stays huge and substr takes the rest.
            cell = lines[i].substr(1, lines[i].find('|', 1) - 1);
        } else {
            // Exactly two spaces begin a row; a deeper line continues the text of the row above.
            if (indentation(lines[i]) != 2) continue;
            // The cell ends at the next pair of spaces: "  0, 1  done" gives "0, 1", from which
            // both statuses are read.
            cell = lines[i].substr(2, lines[i].find("  ", 2) - 2);
        }
        const std::string numbers = collapsed(cell);
        // Passes over the table's head and the dashes below it.
        if (numbers.empty() || !std::isdigit(static_cast<unsigned char>(numbers[0]))) continue;
        for (const std::string& word : words_of(numbers)) {
            const std::string_view number = bare(word);
            if (!number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos)
                rows->insert(std::stoi(std::string(number)));
        }
    }
    return rows;
}

void check_statuses(std::string_view text, ReadmeForm form, const ProgramWords& words,
                    std::vector<std::string>& findings) {
    const std::optional<std::set<int>> rows = status_rows(text, form);
    // One finding stands for the whole missing table instead of one for each status.
    if (!rows) {
        findings.push_back("has no table of exit statuses");
        return;
    }
    for (const int status : words.statuses)
        if (!rows->contains(status))
            findings.push_back("the exit-status table has no row for " + std::to_string(status));
    for (const int status : *rows)
        if (!words.statuses.contains(status))
            findings.push_back("the exit-status table has a row for " + std::to_string(status) +
                               ", which no program names or ends with");
}

// The Windows text as it ships: plain ASCII, every line ended by CR LF, none past 79 columns.
void check_windows_form(std::string_view text, std::vector<std::string>& findings) {
    // Reads the raw text rather than lines_of, which would already have dropped the CRs tested
    // here. An empty text yields no findings.
    std::size_t number = 1, start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::string where = "line " + std::to_string(number) + ": ";
        if (end == std::string_view::npos) {
            findings.push_back(where + "the text does not end with CR LF");
        } else if (!line.ends_with('\r')) {
            findings.push_back(where + "ends in LF alone, not CR LF");
        } else {
            // The CR goes before the tests below, which would otherwise count it as a control
            // character and a column.
            line.remove_suffix(1);
        }
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second. Tabs are reported too.
        if (std::any_of(line.begin(), line.end(), [](char c) { return c < 0x20 || c > 0x7E; }))
            findings.push_back(where + "holds a character that is not plain printable ASCII");
        if (line.size() > 79) findings.push_back(where + "is " + std::to_string(line.size()) + " columns, past 79");
        if (end == std::string_view::npos) break;
        start = end + 1;
        ++number;
    }
}

}  // namespace

// Brackets and values fall away in option_form, so "[--backup=DIR]" in a help text and
// "--backup=DIR" in a README meet as "--backup=".
std::set<std::string> help_options(std::string_view help) {
    std::set<std::string> options;
    for (const std::string& word : words_of(help))
        if (const std::optional<std::string> form = option_form(word)) options.insert(*form);
    return options;
}

std::set<int> help_statuses(std::string_view help) {
    std::set<int> statuses;
    // The first "Exit status", in just this spelling, starts the part, which runs to the end of
    // the text.
    const std::size_t part = help.find("Exit status");
    if (part == std::string_view::npos) return statuses;
    for (const std::string& word : words_of(help.substr(part))) {
        std::string_view number = word;
        while (!number.empty() && std::string_view("(").find(number.front()) != std::string_view::npos)
            number.remove_prefix(1);
        while (!number.empty() && std::string_view(")]:,;.").find(number.back()) != std::string_view::npos)
            number.remove_suffix(1);
        // At most three digits: longer numbers in the help text are no statuses, and std::stoi
        // stays in range.
        if (!number.empty() && number.size() <= 3 && number.find_first_not_of("0123456789") == std::string_view::npos)
            statuses.insert(std::stoi(std::string(number)));
    }
    return statuses;
}

std::vector<std::string> readme_disagreements(std::string_view text, ReadmeForm form, const ProgramWords& words) {
    std::vector<std::string> findings;
    // The form is checked on its own, so its findings come first and do not stop the checks of the
    // content.
    if (form == ReadmeForm::windows_text) check_windows_form(text, findings);
    Checker checker{words, {}, {}};
    for (const Piece& piece : pieces_of(text, form)) checker.piece(piece);
    checker.every_option_named();
    findings.insert(findings.end(), checker.findings.begin(), checker.findings.end());
    check_statuses(text, form, words, findings);
    return findings;
}

}  // namespace reconv::test

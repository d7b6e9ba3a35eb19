// The command line as the options table reads it, on every host: each spelling of each
// option a program takes stands for its row and shows in its usage text, one it does not
// take is wrong usage, and the forms people type by habit (an argument behind "=",
// grouped short options, "--") read as what they stand for. Wrong usage is told on
// standard error as the programs tell it; here only its status is looked at.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/options.hpp"
#include "program/usage.hpp"

namespace reconv {
namespace {

const UsageText kScanner{.name = "reconv1", .program = Program::reconv1, .summary = "The scanner.\n"};
const UsageText kConverter{.name = "reconv2", .program = Program::reconv2, .summary = "The converter.\n"};
const UsageText kCheck{.name = "reconv-verify",
                       .program = Program::reconv_verify,
                       .summary = "The check.\n",
                       .operands = Operands::old_and_new,
                       .exit_statuses = "Exit status: 0.\n"};
const UsageText* const kUsages[] = {&kScanner, &kConverter, &kCheck};

CommandLine read(const UsageText& usage, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), std::string(usage.name));
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return read_command_line(static_cast<int>(arguments.size()), argv.data(), usage);
}

// Operands the program needs behind an option that leaves it to run.
std::vector<std::string> with_operands(const UsageText& usage, std::vector<std::string> arguments) {
    if (usage.operands == Operands::old_and_new) arguments.insert(arguments.end(), {"OLD", "NEW"});
    return arguments;
}

TEST(OptionsTable, EachSpellingOfEachOptionStandsForItsRowAndShowsInTheUsage) {
    for (const UsageText* usage : kUsages) {
        const std::string text = usage_text(*usage);
        for (const Option& option : options()) {
            for (const std::string_view form :
                 {option.short_form, option.name, option.other_forms[0], option.other_forms[1]}) {
                if (form.empty()) continue;
                const std::string typed(form);
                SCOPED_TRACE(std::string(usage->name) + " " + typed);
                std::vector<std::string> arguments{typed};
                if (!option.argument.empty()) arguments.push_back("X");
                const CommandLine command = read(*usage, with_operands(*usage, arguments));
                if (!takes(option, usage->program)) {
                    EXPECT_EQ(command.exit_status, kUsageStatus);
                    EXPECT_EQ(text.find(" " + typed), std::string::npos);
                    continue;
                }
                EXPECT_NE(text.find(" " + typed), std::string::npos) << text;
                if (answers(option)) {
                    EXPECT_EQ(command.exit_status, 0);
                    ASSERT_TRUE(command.answer);
                    EXPECT_EQ(*command.answer, option.kind == OptionKind::help ? text : version_text(*usage));
                } else {
                    EXPECT_FALSE(command.exit_status);
                    EXPECT_EQ(command.argument(option.kind),
                              std::optional<std::string>(option.argument.empty() ? "" : "X"));
                }
            }
        }
    }
}

TEST(OptionsTable, FormsOfHabitReadAsWhatTheyStandFor) {
    struct Row {
        const UsageText* usage;
        std::vector<std::string> arguments;
        std::optional<int> status{};  // none: the program runs
        std::vector<std::string> operands{};
        bool dry_run = false;
        std::optional<std::string> backup{};
        std::optional<std::string> restore{};
        bool answered = false;
    };
    const Row rows[] = {
        {&kConverter, {"--backup=B", "D"}, {}, {"D"}, false, "B"},
        {&kConverter, {"--backup=B=C"}, {}, {}, false, "B=C"},
        {&kConverter, {"-n", "--restore=R"}, {}, {}, true, {}, "R"},
        {&kConverter, {"--restore", "R", "--dry-run", "--", "-D"}, {}, {"-D"}, true, {}, "R"},
        // The argument after an option that takes one is its directory, whatever it looks like.
        {&kConverter, {"--backup", "-h"}, {}, {}, false, "-h"},
        {&kConverter, {"-nh"}, 0, {}, false, {}, {}, true},
        {&kConverter, {"-hn"}, 0, {}, false, {}, {}, true},
        {&kConverter, {"--", "-n"}, {}, {"-n"}},
        {&kConverter, {"-nn"}, kUsageStatus},
        {&kConverter, {"-nx"}, kUsageStatus},
        {&kConverter, {"--dry-run=1"}, kUsageStatus},
        {&kConverter, {"--backup="}, kUsageStatus},
        {&kConverter, {"--backup=B", "--restore", "R"}, kUsageStatus},
        {&kConverter, {"--restore=R", "--backup=B"}, kUsageStatus},
        {&kConverter, {"D", "E"}, kUsageStatus},
        {&kScanner, {"-nh"}, kUsageStatus},
        {&kScanner, {"-hh"}, 0, {}, false, {}, {}, true},
        {&kScanner, {"--", ""}, {}, {""}},
        {&kCheck, {"--", "-a", "b"}, {}, {"-a", "b"}},
        {&kCheck, {"-?", "a", "b"}, 0, {}, false, {}, {}, true},
        {&kCheck, {"--bogus", "a", "b"}, kUsageStatus},
        {&kCheck, {"a"}, kUsageStatus},
        {&kCheck, {"a", "b", "c"}, kUsageStatus},
    };
    for (const Row& row : rows) {
        std::string shown(row.usage->name);
        for (const std::string& argument : row.arguments) shown += " " + argument;
        SCOPED_TRACE(shown);
        const CommandLine command = read(*row.usage, row.arguments);
        EXPECT_EQ(command.exit_status, row.status);
        EXPECT_EQ(command.answer.has_value(), row.answered);
        if (row.status) continue;
        EXPECT_EQ(command.operands, row.operands);
        EXPECT_EQ(command.has(OptionKind::dry_run), row.dry_run);
        EXPECT_EQ(command.argument(OptionKind::backup), row.backup);
        EXPECT_EQ(command.argument(OptionKind::restore), row.restore);
    }
}

}  // namespace
}  // namespace reconv

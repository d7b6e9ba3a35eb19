// The command line read by the options table: options first, each in turn, then the
// operands.
#include <optional>
#include <string>
#include <vector>

#include "program/messages.hpp"
#include "program/usage.hpp"

namespace reconv {
namespace {

bool is_option(std::string_view argument) { return argument.starts_with('-') || argument == "/?"; }

// The row `argument` spells for `usage`'s program, or none.
const Option* option_spelled(std::string_view argument, const UsageText& usage) {
    for (const Option& option : options()) {
        if (!takes(option, usage.program) || argument.empty()) continue;
        if (argument == option.name || argument == option.short_form) return &option;
        for (const std::string_view form : option.other_forms)
            if (argument == form) return &option;
    }
    return nullptr;
}

// The row of an option given with one it excludes, or none.
const Option* excluding_pair(const CommandLine& command) {
    for (const Option& option : options())
        if (option.excludes && command.has(option.kind) && command.has(*option.excludes)) return &option;
    return nullptr;
}

// `option`, spelled `typed`, with `value`, the text that names its argument (none where
// there is none): it answers, is set, or is wrong usage.
void give(const Option& option, std::string_view typed, const char* value, const UsageText& usage,
          CommandLine& command) {
    if (answers(option)) {
        command.answer = option.kind == OptionKind::help ? usage_text(usage) : version_text(usage);
        command.exit_status = 0;
        return;
    }
    std::optional<std::string>& given = command.given[static_cast<std::size_t>(option.kind)];
    if (given) {
        command.exit_status = usage_error(usage, messages::option_twice(typed));
        return;
    }
    if (option.argument.empty()) {
        given = std::string();
        return;
    }
    if (value == nullptr || *value == '\0') {
        command.exit_status = usage_error(usage, messages::option_needs(typed, option.argument_is));
        return;
    }
    given = std::string(value);
    if (const Option* excluding = excluding_pair(command)) {
        const Option& excluded = options()[static_cast<std::size_t>(*excluding->excludes)];
        command.exit_status = usage_error(usage, messages::options_exclude(excluded.name, excluding->name));
    }
}

// The rows of a group of short options ("-nh" for -n -h), in their order; empty where a
// letter is none of the program's short options.
std::vector<const Option*> group_of(std::string_view argument, const UsageText& usage) {
    std::vector<const Option*> group;
    if (argument.size() < 3 || argument[1] == '-') return group;
    for (const char letter : argument.substr(1)) {
        const char form[] = {'-', letter, '\0'};
        const Option* option = option_spelled(form, usage);
        if (option == nullptr || option->short_form != form) return {};
        group.push_back(option);
    }
    return group;
}

// One argument of options, with `next`, the argument after it (none at the end): an
// option as the table spells it, which may take `next` as its argument; a long one with
// its argument behind "=" ("--backup=B"); or a group of short options, each taken in
// turn. Returns whether it took `next`.
bool read_option(std::string_view argument, const char* next, const UsageText& usage, CommandLine& command) {
    if (const Option* option = option_spelled(argument, usage)) {
        give(*option, argument, next, usage, command);
        return !option->argument.empty();
    }
    if (const std::size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos) {
        const std::string_view name = argument.substr(0, equals);
        if (const Option* option = option_spelled(name, usage)) {
            const std::string value(argument.substr(equals + 1));
            if (option->argument.empty())
                command.exit_status = usage_error(usage, messages::option_takes_no_argument(name));
            else give(*option, name, value.c_str(), usage, command);
            return false;
        }
    }
    const std::vector<const Option*> group = group_of(argument, usage);
    if (group.empty()) command.exit_status = usage_error(usage, messages::unknown_option(argument));
    for (const Option* option : group)
        if (!command.exit_status) give(*option, option->short_form, nullptr, usage, command);
    return false;
}

void read_options_and_operands(int argc, const char* const* argv, const UsageText& usage, CommandLine& command) {
    // Options first, each looked at in turn, up to the first operand or "--"; the first
    // that answers or is wrong ends the reading.
    bool options_ended = false;
    for (int i = 1; i < argc && argv[i] != nullptr && !command.exit_status; ++i) {
        const std::string_view argument = argv[i];
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && is_option(argument)) {
            if (read_option(argument, i + 1 < argc ? argv[i + 1] : nullptr, usage, command)) ++i;
        } else {
            command.operands.emplace_back(argument);
            options_ended = true;
        }
    }
}

}  // namespace

std::optional<std::string> CommandLine::data_dir() const {
    if (operands.empty()) return std::nullopt;
    return operands.front();
}

CommandLine read_command_line(int argc, const char* const* argv, const UsageText& usage) {
    CommandLine command;
    read_options_and_operands(argc, argv, usage, command);
    if (command.exit_status) return command;
    const std::size_t count = command.operands.size();
    if (usage.operands == Operands::data_directory && count > 1)
        command.exit_status = usage_error(usage, messages::more_than_one_argument());
    if (usage.operands == Operands::old_and_new && count != 2)
        command.exit_status = usage_error(usage, messages::two_directories_expected());
    return command;
}

}  // namespace reconv

// The command line read by the options table: options first, each in turn, then the
// operands.
#include <optional>
#include <string>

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

// One option, spelled `typed`, with `next`, the argument after it (none at the end): it
// answers, is set, or is wrong usage. Returns whether it took `next` as its argument.
bool read_option(std::string_view typed, const char* next, const UsageText& usage, CommandLine& command) {
    const Option* option = option_spelled(typed, usage);
    if (option == nullptr) {
        command.exit_status = usage_error(usage, messages::unknown_option(typed));
        return false;
    }
    if (answers(*option)) {
        command.answer = option->kind == OptionKind::help ? usage_text(usage) : version_text(usage);
        command.exit_status = 0;
        return false;
    }
    std::optional<std::string>& given = command.given[static_cast<std::size_t>(option->kind)];
    if (given) {
        command.exit_status = usage_error(usage, messages::option_twice(typed));
        return false;
    }
    if (option->argument.empty()) {
        given = std::string();
        return false;
    }
    if (next == nullptr || *next == '\0') {
        command.exit_status = usage_error(usage, messages::option_needs(typed, option->argument_is));
        return false;
    }
    given = std::string(next);
    if (const Option* excluding = excluding_pair(command)) {
        const Option& excluded = options()[static_cast<std::size_t>(*excluding->excludes)];
        command.exit_status = usage_error(usage, messages::options_exclude(excluded.name, excluding->name));
    }
    return true;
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

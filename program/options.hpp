// The programs' options, each defined once: its spellings, the argument it names, its
// lines in --help and the programs that take it. The command line is read by this table
// and the usage text is made from it (usage.cpp), so an option is one row here.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace reconv {

// The programs, as the table names them.
enum class Program : unsigned { reconv1 = 1u << 0, reconv2 = 1u << 1, reconv_verify = 1u << 2 };

// The set of programs that take an option.
template <typename... Programs>
constexpr unsigned programs(Programs... taking) noexcept {
    return (0u | ... | static_cast<unsigned>(taking));
}

// What an option stands for: one row each, in the order of the rows.
enum class OptionKind : unsigned { help, version, dry_run, backup, restore, report };
inline constexpr std::size_t kOptionKinds = 6;

struct Option {
    OptionKind kind;
    std::string_view name;                          // the long form, "--dry-run"
    std::string_view short_form{};                  // "-n", or empty
    std::array<std::string_view, 2> other_forms{};  // spellings of old habit ("-?", "/?"), or empty
    std::string_view argument{};                    // what the argument after it names ("BACKUP"); empty: none
    std::string_view argument_is{};                 // said where that argument is missing: "a directory"
    std::optional<OptionKind> excludes{};           // an option it cannot stand with
    std::string_view synopsis{};                    // its own usage line, before the operands; empty: none
    std::string_view help{};                        // its lines in the option list, each ending in '\n'
    unsigned taken_by = 0;                          // programs(...)
};

std::span<const Option> options() noexcept;

constexpr bool takes(const Option& option, Program program) noexcept {
    return (option.taken_by & static_cast<unsigned>(program)) != 0;
}

// The help and the version answer and end the program, touching no file.
constexpr bool answers(const Option& option) noexcept {
    return option.kind == OptionKind::help || option.kind == OptionKind::version;
}

}  // namespace reconv

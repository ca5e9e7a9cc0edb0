#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The arguments of one `veilmark` subcommand: options (with their values) and operands.
struct CommandLine {
    std::string subcommand;
    std::map<std::string, std::string> options;  // "--type" -> "2"; a switch -> ""; the last given
    std::vector<std::pair<std::string, std::string>> given;  // every option with a value, in order
    std::vector<std::string> operands;
    std::string error;  // a usage error, said in one line; "" when the line is sound

    bool has(const std::string& name) const { return options.count(name) != 0; }
    // Every value of an option that may be given more than once, in the order given.
    std::vector<std::string> values(const std::string& name) const;
    // The option's whole number in [low, high]; nothing when absent. A value out of range or
    // not a number sets error.
    std::optional<long long> number(const std::string& name, long long low, long long high);
    std::optional<uint64_t> seed();
};

// One option of a subcommand: its name, the name of its value ("" for a switch) and its help,
// whose further lines ("\n") go under the first. undo names the switch that turns it off, said
// after the help; shared puts the option on the line of the one before it, which gives the help.
struct OptionSpec {
    std::string_view name;
    std::string_view value{};
    std::string_view help{};
    std::string_view undo{};
    std::string_view undoHelp{};
    bool shared = false;
};

// A subcommand's options, the one table that both the parser and its --help follow. intro is
// the help before the options; the options' help starts at column.
struct CommandSyntax {
    std::string_view intro;
    size_t column;
    std::vector<OptionSpec> options;
};

// The subcommand's --help: its intro and one line (or more) per option.
std::string HelpText(const CommandSyntax& syntax);

// Options may come before, between and after operands, as "--name value" or "--name=value";
// "--" ends the options; "-" is an operand (standard input).
CommandLine ParseCommandLine(const std::string& subcommand, const std::vector<std::string>& args,
                             const CommandSyntax& syntax);

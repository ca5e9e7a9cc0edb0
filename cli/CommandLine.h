#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The arguments of one `veilmark` subcommand: options (with their values) and operands.
struct CommandLine {
    std::string subcommand;
    std::map<std::string, std::string> options;  // "--type" -> "2"; a switch -> ""
    std::vector<std::string> operands;
    std::string error;  // a usage error, said in one line; "" when the line is sound

    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The option's whole number in [low, high]; nothing when absent. A value out of range or
    // not a number sets error.
    std::optional<long long> number(const std::string& name, long long low, long long high);
    std::optional<uint64_t> seed();
};

// What each subcommand accepts: the options that take a value and the switches.
struct CommandSyntax {
    std::vector<std::string> valued;
    std::vector<std::string> switches;
};

// Options may come before, between and after operands, as "--name value" or "--name=value";
// "--" ends the options; "-" is an operand (standard input).
CommandLine ParseCommandLine(const std::string& subcommand, const std::vector<std::string>& args,
                             const CommandSyntax& syntax);

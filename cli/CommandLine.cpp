#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>

namespace {

bool among(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<long long> CommandLine::number(const std::string& name, long long low,
                                             long long high) {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    long long value = 0;
    const std::string& text = it->second;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        if (error.empty())
            error = name + " needs a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not \"" + text + "\"";
        return std::nullopt;
    }
    return value;
}

std::optional<uint64_t> CommandLine::seed() {
    const auto it = options.find("--seed");
    if (it == options.end()) return std::nullopt;
    uint64_t value = 0;
    const std::string& text = it->second;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        if (error.empty()) error = "--seed needs a whole number from 0 up, not \"" + text + "\"";
        return std::nullopt;
    }
    return value;
}

CommandLine ParseCommandLine(const std::string& subcommand, const std::vector<std::string>& args,
                             const CommandSyntax& syntax) {
    CommandLine line;
    line.subcommand = subcommand;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
            line.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = a;
        std::optional<std::string> value;
        if (const size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        if (among(syntax.valued, name)) {
            if (!value) {
                if (i + 1 >= args.size()) {
                    if (line.error.empty()) line.error = name + " needs a value";
                    continue;
                }
                value = args[++i];
            }
            line.options[name] = *value;
        } else if (among(syntax.switches, name) && !value) {
            line.options[name] = "";
        } else if (line.error.empty()) {
            line.error = "unknown option " + a + " for veilmark " + subcommand;
        }
    }
    return line;
}

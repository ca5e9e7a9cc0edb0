/*
 * Turns a subcommand's arguments into a CommandLine and prints its help, both from one
 * CommandSyntax table. ParseCommandLine looks each option up there, fills options (the last value
 * wins) and given (every value, in order), and keeps only the first usage error while it reads on.
 * number and seed then convert a stored value, adding their own error only when none came before.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>

namespace {

// The option that name is, or its undo switch; nullptr when the subcommand has none.
const OptionSpec* find(const CommandSyntax& syntax, std::string_view name, bool& undo) {
    for (const OptionSpec& o : syntax.options) {
        // undo is set again for each option, so a true value always belongs to the option
        // returned.
        undo = !o.undo.empty() && o.undo == name;
        if (o.name == name || undo) return &o;
    }
    return nullptr;
}

}  // namespace

std::string HelpText(const CommandSyntax& syntax) {
    std::string text(syntax.intro);
    const auto& options = syntax.options;
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionSpec& o = options[i];
        std::string label = "  " + std::string(o.name);
        if (!o.value.empty()) label += " " + std::string(o.value);
        // Options marked shared join the label of the option before them, e.g. "  -o FILE, --out
        // FILE"; only that first option's help is printed.
        for (; i + 1 < options.size() && options[i + 1].shared; ++i) {
            const OptionSpec& next = options[i + 1];
            label += ", " + std::string(next.name);
            if (!next.value.empty()) label += " " + std::string(next.value);
        }
        // A label wider than the column keeps a gap of its own.
        label += label.size() < syntax.column ? std::string(syntax.column - label.size(), ' ')
                                              : std::string(3, ' ');
        std::string help(o.help);
        if (!o.undo.empty())
            help += " (" + std::string(o.undo) +
                    (o.undoHelp.empty() ? "" : ": " + std::string(o.undoHelp)) + ")";
        // One output line per help line: the first after the label, the rest indented to column.
        // at <= size keeps one line for an empty help, and a trailing "\n" gives one blank
        // indented line.
        for (size_t at = 0, end = 0; at <= help.size(); at = end + 1) {
            end = std::min(help.find('\n', at), help.size());
            text += (at == 0 ? label : std::string(syntax.column, ' ')) +
                    help.substr(at, end - at) + "\n";
        }
    }
    return text;
}

std::vector<std::string> CommandLine::values(const std::string& name) const {
    std::vector<std::string> all;
    for (const auto& [option, value] : given)
        if (option == name) all.push_back(value);
    return all;
}

std::optional<long long> CommandLine::number(const std::string& name, long long low,
                                             long long high) {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    long long value = 0;
    const std::string& text = it->second;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars must consume the whole text and takes no '+' or blanks, so "", "3x" and "+3" fail
    // like out-of-range values; e.g. "4" for "--type" with 0 and 3 gives: --type needs a whole
    // number from 0 to 3, not "4".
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
    // Unsigned from_chars takes no leading '-', so "-1" fails here, as does anything above 2^64-1.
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
        // An empty argument is an operand too, and after "--" even "--x" is.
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
        // Only the "--" forms split at '=': "-x=1" is looked up whole, and "--a=b=c" gives the
        // value "b=c".
        if (const size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        bool undo = false;
        const OptionSpec* option = find(syntax, name, undo);
        if (option && !undo && !option->value.empty()) {
            if (!value) {
                if (i + 1 >= args.size()) {
                    if (line.error.empty()) line.error = name + " needs a value";
                    continue;
                }
                // The next argument is the value even when it starts with '-', so "--seed -1"
                // reaches seed() as "-1".
                value = args[++i];
            }
            line.options[name] = *value;
            line.given.emplace_back(name, *value);
        } else if ((option || name == "--help") && !value) {
            line.options[name] = "";
        } else if (line.error.empty()) {
            line.error = "unknown option " + a + " for veilmark " + subcommand;
        }
    }
    return line;
}

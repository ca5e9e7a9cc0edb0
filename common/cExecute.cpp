/*
 * Starts a program or opens a document for a command line, on its own or while waiting with the
 * caller's event loop running. The line-based ShellX splits the line with SplitCommandLine, finds
 * the file's folder with ModuleMain::SearchFile, and either runs an executable file with the
 * parameters split by SplitParameters or hands any other file to OpenDocument. When that finds or
 * starts nothing, it splits the whole line into words and starts the first one from PATH. Every
 * launch goes through start, which clears the last exit code, and resets stop_ and records the
 * exit code when it waits.
 */
#include "common/cExecute.h"

#include "common/ModuleMain.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace {

// Converts each argument with text::toBytes, keeping count and order, so start receives one byte
// string per word.
std::vector<std::string> toBytes(const std::vector<std::u16string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::u16string& t : texts)
        out.push_back(text::toBytes(t));
    return out;
}

}  // namespace

cExecute::CommandLine cExecute::SplitCommandLine(std::u16string_view line) {
    // A leading quote names the file up to the next quote, e.g. "a b" c gives file a b and
    // parameters " c" (the blank stays and SplitParameters drops it); with no closing quote,
    // everything after the opening one is the file.
    if (!line.empty() && line.front() == u'"') {
        const size_t close = line.find(u'"', 1);
        if (close == std::u16string_view::npos) return {std::u16string(line.substr(1)), {}};
        return {std::u16string(line.substr(1, close - 1)), std::u16string(line.substr(close + 1))};
    }
    // Blanks are tried from the left, so the shortest prefix that SearchFile finds as a regular
    // file wins: for my app -x, "my" is tried before "my app".
    for (size_t blank = line.find(u' '); blank != std::u16string_view::npos;
         blank = line.find(u' ', blank + 1)) {
        if (blank == 0) continue;
        std::u16string folder;
        const std::u16string_view candidate = line.substr(0, blank);
        // A folder of the shorter name is no program to start.
        if (ModuleMain::SearchFile(candidate, folder) &&
            platform::isRegularFile(text::toBytes(folder + std::u16string(candidate)))) {
            return {std::u16string(candidate), std::u16string(line.substr(blank + 1))};
        }
    }
    // No prefix named a file, so the whole line is the file and there are no parameters.
    return {std::u16string(line), {}};
}

// Only blanks separate words, and quotes may stand mid-word: a"b c"d gives ab cd, and a "b c" ""
// gives a, b c and an empty word, because a quote alone marks a word as begun.
std::vector<std::u16string> cExecute::SplitParameters(std::u16string_view parameters) {
    std::vector<std::u16string> words;
    std::u16string word;
    bool inWord = false;
    bool quoted = false;
    for (char16_t c : parameters) {
        if (c == u'"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == u' ' && !quoted) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

bool cExecute::ShellX(std::u16string_view strCommandLine, int32_t /*WindowStyle*/,
                      intptr_t /*lngOwnerhWnd*/, bool blnWait, std::u16string_view CurrentDir) {
    const CommandLine split = SplitCommandLine(strCommandLine);
    std::u16string folder;
    if (!split.file.empty() && ModuleMain::SearchFile(split.file, folder)) {
        const std::string file = text::toBytes(folder + split.file);
        if (platform::isExecutableFile(file)) {
            // A failed start falls through to the PATH attempt below.
            if (start(file, toBytes(SplitParameters(split.parameters)), blnWait, CurrentDir))
                return true;
        } else if (OpenDocument(folder + split.file, blnWait)) {
            return true;
        }
    }
    // As a plain process: the line's first word from PATH.
    std::vector<std::u16string> words = SplitParameters(strCommandLine);
    if (words.empty()) return false;
    const auto program = platform::findInPath(text::toBytes(words.front()));
    if (!program) return false;
    words.erase(words.begin());
    return start(*program, toBytes(words), blnWait, CurrentDir);
}

bool cExecute::OpenDocument(std::u16string_view target, bool blnWait) {
    const auto opener = platform::findInPath("xdg-open");
    return opener && start(*opener, {text::toBytes(target)}, blnWait, u"");
}

bool cExecute::ShellX(std::u16string_view program, const std::vector<std::u16string>& arguments,
                      bool blnWait, std::u16string_view CurrentDir) {
    return start(text::toBytes(program), toBytes(arguments), blnWait, CurrentDir);
}

bool cExecute::start(const std::string& program, const std::vector<std::string>& arguments,
                     bool wait, std::u16string_view folder) {
    const std::string dir = text::toBytes(folder);
    // Cleared first, so a failed or detached start leaves no exit code from an earlier run.
    lastExitCode_.reset();
    if (!wait) return platform::startDetached(program, arguments, dir);
    const auto child = platform::startProcess(program, arguments, dir);
    if (!child) return false;
    stop_ = false;  // a stop asked for during an earlier wait does not end this one
    // The exit code is whatever waitForProcess returns; pump_ runs during the wait and the lambda
    // lets RequestStop end it.
    lastExitCode_ = platform::waitForProcess(*child, pump_, [this] { return stop_; });
    return true;
}

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Starts a program or opens a document from a command line, optionally waiting for it while
// the caller's event loop keeps running. Nothing is ever started through a shell.
class cExecute final {
  public:
    using Pump = std::function<void()>;

    // pump runs the caller's pending events while a call waits (at least every 100 ms).
    explicit cExecute(Pump pump = {}) : pump_(std::move(pump)) {}
    cExecute(const cExecute&) = delete;
    cExecute& operator=(const cExecute&) = delete;

    // The command line is split into a file and its parameters (a quoted file, or the first
    // blank after which the text before it names an existing file). An executable file starts
    // with the parameters as its arguments; any other file opens with the desktop's default
    // application; failing both, the line's first word is started from PATH. True when
    // something started. WindowStyle and lngOwnerhWnd have no meaning on this desktop.
    bool ShellX(std::u16string_view strCommandLine, int32_t WindowStyle, intptr_t lngOwnerhWnd,
                bool blnWait, std::u16string_view CurrentDir);

    // Starts program with these arguments as they are: for paths that cross to another
    // process, so no name is ever split again.
    bool ShellX(std::u16string_view program, const std::vector<std::u16string>& arguments,
                bool blnWait, std::u16string_view CurrentDir);

    // Opens a document, a web address or a mailto link with the desktop's default application.
    bool OpenDocument(std::u16string_view target, bool blnWait);

    // Ends the wait of the running call (the started program goes on), as when its window
    // closes; the next call waits again.
    void RequestStop() { stop_ = true; }

    // The exit code of the program the last waiting call ran (128 + signal when a signal
    // ended it); nothing when it could not start or the wait was stopped.
    std::optional<int> LastExitCode() const { return lastExitCode_; }

    struct CommandLine {
        std::u16string file;
        std::u16string parameters;
    };
    static CommandLine SplitCommandLine(std::u16string_view strCommandLine);
    // Double-quoted groups and blank-separated words, the quotes removed.
    static std::vector<std::u16string> SplitParameters(std::u16string_view parameters);

  private:
    bool start(const std::string& program, const std::vector<std::string>& arguments, bool wait,
               std::u16string_view folder);

    Pump pump_;
    bool stop_ = false;
    std::optional<int> lastExitCode_;
};

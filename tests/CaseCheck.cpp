/*
 * Takes a snapshot of process-wide state at the start of each test case and another at its end,
 * and fails the case for every difference. ProcessState::now gathers the current folder, the
 * environment, the relative paths under HOME (leaving out .cache), each signal's disposition and
 * the blocked-signal mask. CaseCheck keeps the first snapshot in before_ and compares the second
 * with it field by field. After reporting, a changed folder and changed environment variables are
 * put back. Changed files, handlers and the mask are only reported. A changed handler is excused
 * when it lies in the runtime library.
 */
#include "CaseCheck.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The POSIX environment array is read directly because getenv can look up only one known name, and
// every variable has to be listed.
extern char** environ;

namespace testing_support {
namespace {

// Its ordered containers keep files sorted, which the set_difference calls in OnTestEnd need.
struct ProcessState {
    std::string cwd;
    std::map<std::string, std::string> env;
    std::set<std::string> files;  // under HOME, relative, folders ending in "/"
    // Each signal number maps to "default", "ignored" or "handler <address>", so a comparison is a
    // string compare and a failure prints readably.
    std::map<int, std::string> signals;
    // Holds one '1' or '0' per signal from 1 to NSIG-1; with only signal 2 blocked it begins
    // "0100".
    std::string mask;

    static ProcessState now() {
        ProcessState s;
        std::error_code ec;
        // With the error_code overload, a current folder that has been removed gives an empty
        // string instead of throwing.
        s.cwd = std::filesystem::current_path(ec).string();
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const size_t eq = entry.find('=');
            // The entry is split at its first '=', so "A=b=c" gives A -> "b=c"; an entry with no
            // '=' gets an empty value.
            s.env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
        }
        // With HOME unset no files are listed, so both snapshots have empty sets and nothing under
        // a home is compared.
        if (const char* home = std::getenv("HOME")) s.files = filesUnder(home);
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction action {};
            // SIGKILL and SIGSTOP are skipped because their disposition cannot be changed; a
            // signal whose query fails is left out of the map.
            if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &action) != 0) continue;
            std::ostringstream text;
            if (action.sa_handler == SIG_DFL)
                text << "default";
            else if (action.sa_handler == SIG_IGN)
                text << "ignored";
            else
                text << "handler " << reinterpret_cast<void*>(action.sa_handler);
            s.signals[sig] = text.str();
        }
        sigset_t blocked;
        // Passing a null new set with SIG_BLOCK only reads the current mask.
        sigprocmask(SIG_BLOCK, nullptr, &blocked);
        for (int sig = 1; sig < NSIG; ++sig)
            s.mask += sigismember(&blocked, sig) == 1 ? '1' : '0';
        return s;
    }

    // The home as the cases see it; caches (fonts, shaders) that the libraries fill on first use
    // are not the cases' doing.
    static std::set<std::string> filesUnder(const std::string& home) {
        namespace fs = std::filesystem;
        std::set<std::string> files;
        std::error_code ec;
        const std::string cache = fs::path(home) / ".cache";
        fs::recursive_directory_iterator it(home, fs::directory_options::skip_permission_denied,
                                            ec);
        // The walk stops at the first error, whether from increment or from the
        // is_directory/is_symlink checks, and returns what it has listed so far.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string path = it->path().string();
            if (path == cache) {
                // The .cache entry and everything below it are left out, because continue skips
                // the insert.
                it.disable_recursion_pending();
                continue;
            }
            // The iterator does not follow links, so a link to a folder is listed without "/" and
            // is not entered.
            const bool folder = it->is_directory(ec) && !it->is_symlink(ec);
            // The home prefix and its separator are cut off; with home "/h", the path "/h/a/b"
            // becomes "a/b".
            files.insert(path.substr(home.size() + 1) + (folder ? "/" : ""));
        }
        return files;
    }
};

class CaseCheck final : public testing::EmptyTestEventListener {
    // Each case start overwrites the previous snapshot.
    void OnTestStart(const testing::TestInfo&) override { before_ = ProcessState::now(); }

    void OnTestEnd(const testing::TestInfo&) override {
        const ProcessState after = ProcessState::now();
        if (after.cwd != before_.cwd) {
            ADD_FAILURE() << "the case left the current folder at " << after.cwd << " (was "
                          << before_.cwd << ")";
            std::error_code ec;
            // Going back lets the next cases start where this one did; a failure to change back is
            // ignored.
            std::filesystem::current_path(before_.cwd, ec);
        }
        for (const auto& [name, value] : after.env) {
            const auto was = before_.env.find(name);
            if (was == before_.env.end())
                ADD_FAILURE() << "the case left " << name << "=" << value << " set";
            else if (was->second != value)
                ADD_FAILURE() << "the case left " << name << "=" << value << " (was " << was->second
                              << ")";
            // Added or changed variables are removed here; the second loop sets the changed ones
            // back to their old value.
            if (was == before_.env.end() || was->second != value) unsetenv(name.c_str());
        }
        for (const auto& [name, value] : before_.env) {
            // Changed values were already reported in the first loop, so only variables that
            // disappeared are reported here; every variable that differs is restored with
            // overwrite.
            if (!after.env.count(name) || after.env.at(name) != value) {
                if (!after.env.count(name))
                    ADD_FAILURE() << "the case left " << name << " unset (was " << value << ")";
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        // Both sets are sorted, so the differences give added and removed paths in order.
        std::vector<std::string> added, removed;
        std::set_difference(after.files.begin(), after.files.end(), before_.files.begin(),
                            before_.files.end(), std::back_inserter(added));
        std::set_difference(before_.files.begin(), before_.files.end(), after.files.begin(),
                            after.files.end(), std::back_inserter(removed));
        for (const std::string& f : added)
            ADD_FAILURE() << "the case left $HOME/" << f << " behind";
        for (const std::string& f : removed)
            ADD_FAILURE() << "the case removed $HOME/" << f;
        for (const auto& [sig, action] : after.signals) {
            // The excuse looks at the handler installed now, not the earlier one.
            if (before_.signals.at(sig) != action && !runtimeSetUp(sig))
                ADD_FAILURE() << "the case left signal " << sig << " " << action << " (was "
                              << before_.signals.at(sig) << ")";
        }
        // The mask is compared as a whole string and is not restored.
        if (after.mask != before_.mask)
            ADD_FAILURE() << "the case left the signal mask " << after.mask << " (was "
                          << before_.mask << ")";
    }

    // The runtime library installs its handlers (temporary files removed on a terminating
    // signal, a cut mapped file read as zeros) on first use, once for the process, over the
    // default or the sanitizer's.
    static bool runtimeSetUp(int sig) {
        struct sigaction action {};
        Dl_info info{};
        // dladdr maps the handler address to the shared object that contains it; SIG_DFL and
        // SIG_IGN lie in no object, so they give false.
        return sigaction(sig, nullptr, &action) == 0 &&
               dladdr(reinterpret_cast<void*>(action.sa_handler), &info) != 0 && info.dli_fname &&
               std::strstr(info.dli_fname, "libveilmark_runtime") != nullptr;
    }

    // Valid only between OnTestStart and OnTestEnd of the same case.
    ProcessState before_;
};

}  // namespace

testing::TestEventListener* newCaseCheck() {
    // Each call returns a new listener for registration with the test event listeners.
    return new CaseCheck;
}

}  // namespace testing_support

// `veilmark`, the command: each subcommand through the real executable, and the exposure check
// on small fixtures (its plain logic without the script engine, then the whole report).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>
#include <tuple>

#include "AsOtherUser.h"
#include "HtmlDecode.h"
#include "RunProgram.h"
#include "TestSupport.h"
#include "cli/LoopbackSite.h"
#include "veilmark/exposure/ExposureCheck.h"

namespace fs = std::filesystem;
using testing_support::filesUnder;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::u8;
using testing_support::writeBytes;

namespace {

// The command in a folder of its own, so its settings and list files are the test's.
class Command {
  public:
    // dir_ is declared before program_, so it is built first and its folder exists when the
    // program is copied in. If the two fields were reordered, installProgram would get the path of
    // a TempDir that has not been built yet.
    Command() : program_(testing_support::installProgram(dir_.path(), "veilmark")) {}

    const TempDir& dir() const { return dir_; }
    // Names a path inside the test's own folder; the file need not exist yet.
    std::string file(const std::string& name) const { return dir_.file(name); }
    // Writes the settings file beside the installed program and replaces any earlier one; an empty
    // string leaves an empty file. The settings and phone-link tests show the command reading it.
    void settings(const std::string& ini) const { writeBytes(file("Veilmark.ini"), ini); }

    // Runs the command to its end and returns its exit status and both outputs. Entries in more
    // are added after the base environment, as the browser tests do with VEILMARK_CHROMIUM.
    ProgramRun run(const std::vector<std::string>& args, const std::string& input = {},
                   const std::string& cwd = {}, const std::vector<std::string>& more = {}) const {
        std::string inputFile;
        // Empty input writes no file and leaves the input path empty, so a run with empty standard
        // input and a run with no input at all are started the same way.
        if (!input.empty()) {
            inputFile = file(".stdin");
            writeBytes(inputFile, input);
        }
        // The base environment is rebuilt on each call, so entries added through more never carry
        // over to the next run.
        std::vector<std::string> env = environment();
        env.insert(env.end(), more.begin(), more.end());
        return testing_support::runProgram(
            program_, args, {.env = env, .cwd = cwd, .input = inputFile}, dir_.path());
    }

    // The same with standard output on the file output names ("/dev/full"), or where that is
    // empty on a pipe, read to its end.
    ProgramRun runInto(const std::vector<std::string>& args, const std::string& output = {}) const {
        // Forks and execs directly instead of calling runProgram, so that standard output can be a
        // chosen existing file or a pipe that this process reads itself.
        std::vector<std::string> env = environment();
        // argv points into the caller's args strings, which stay alive for the whole call and so
        // past the execve; argv[0] is the program's own path.
        std::vector<char*> argv{const_cast<char*>(program_.c_str())}, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // envp points into the buffers of the local env vector, which is not touched again before
        // execve, so the pointers stay valid in the child.
        for (std::string& e : env)
            envp.push_back(e.data());
        // Both arrays end in a null pointer, as execve requires.
        envp.push_back(nullptr);
        // -1 marks the pipe as unused; the child's close and the parent's read loop both test
        // ends[0] for it.
        int ends[2] = {-1, -1};
        // A pipe is made only when no output file is named. If it cannot be made, an empty result
        // comes back and no process is started.
        if (output.empty() && pipe(ends) != 0) return {};
        const std::string errFile = file(".err");
        const pid_t pid = fork();
        if (pid == 0) {
            // The file is opened without O_CREAT or O_TRUNC, so it must already exist; /dev/full
            // is the one the tests pass. With no output name, a run whose -o is /dev/stdout writes
            // into this pipe, which is how the FIFO test reads the page back.
            const int out = output.empty() ? ends[1] : ::open(output.c_str(), O_WRONLY);
            // Any failure in the child exits with 127, so the parent sees that status rather than
            // a run of the test binary's own code.
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
            // The program keeps only the write end; the read end belongs to the parent.
            if (ends[0] >= 0) close(ends[0]);
            // Standard error goes to a file in the test folder and is read back after the wait.
            if (!freopen(errFile.c_str(), "w", stderr)) _exit(127);
            execve(program_.c_str(), argv.data(), envp.data());
            // _exit keeps the forked copy of the test from running exit handlers or flushing the
            // parent's buffered output a second time.
            _exit(127);
        }
        ProgramRun r;
        if (ends[0] >= 0) {
            // The parent's copy of the write end must be closed before reading; otherwise read
            // never returns 0 and the loop waits forever after the program has exited.
            close(ends[1]);
            char buffer[65536];
            // Reads until end of file. EINTR retries the read, and any other error ends the loop
            // with what has been read so far.
            for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) != 0;) {
                if (n > 0) r.out.append(buffer, static_cast<size_t>(n));
                if (n < 0 && errno != EINTR) break;
            }
            close(ends[0]);
        }
        int status = 0;
        // The wait comes only after the pipe is drained. A program that filled the pipe buffer
        // would otherwise block on its write while this process blocked here.
        waitpid(pid, &status, 0);
        // A run ended by a signal reports -1.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = readBytes(errFile);
        return r;
    }

    // Started with standard error into errFile; the caller waits for it.
    pid_t start(const std::vector<std::string>& args, const std::string& errFile) const {
        // Uses an empty cwd and the same environment as run. The caller must waitpid on the
        // returned pid.
        return testing_support::startProgram(program_, args, environment(), "", errFile);
    }

  private:
    // Keeps the environment small: a fixed PATH, HOME inside the test folder, and only the locale
    // and sanitizer settings taken from the test's own environment, so nothing else from the
    // machine reaches the program.
    std::vector<std::string> environment() const {
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + dir_.path()};
        for (const char* name : {"LC_ALL", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                env.push_back(name + ("=" + std::string(value)));
        }
        return env;
    }

    // Declared before program_ so it is constructed first; the constructor depends on that order.
    TempDir dir_;
    std::string program_;
};

// Compares pages by what a reader sees. Two pages that show the same text give equal results,
// however their characters are coded.
std::u16string shown(const std::string& html) {
    return html_decode::shownText(u16(html));
}

// rfind(prefix, 0) == 0 is a starts-with test. This only checks for at least one line end, not
// exactly one; tests that need exactly one count the line ends themselves.
bool oneLineOnStderr(const ProgramRun& r) {
    return r.err.rfind("veilmark: ", 0) == 0 && r.err.find('\n') != std::string::npos;
}

const std::string kPage =
    "<html><body>\r\n"
    "<p>Write to <a href=\"mailto:info@example.jp\">info@example.jp</a> today.</p>\r\n"
    "<img src=\"x.png\" alt=\"sales@example.jp\">\r\n"
    "<p>Or sales@example.jp &amp; more.</p>\r\n"
    "</body></html>\r\n";

// --- usage ---

struct UsageCase {
    // Arguments after the program name.
    std::vector<std::string> args;
    // Expected exit status: 0 for help and version, 2 for a usage error.
    int exitCode;
    std::string outStart;  // what standard output begins with ("" : nothing)
};

// Short names for the cases in test listings.
std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args)
        s += (s.empty() ? "" : " ") + a;
    return s;
}
// googletest finds this through argument-dependent lookup and uses it to name each parameter in
// test listings and failure messages, instead of printing raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << "veilmark " << joined(c.args);
}

class CommandUsage : public testing::TestWithParam<UsageCase> {};

// A usage error (exit 2) must leave standard output empty and write one line on standard error.
// Every other case must write nothing on standard error. When outStart is empty, the prefix
// comparison always passes.
TEST_P(CommandUsage, ExitStatusAndWhereTheWordsGo) {
    const Command command;
    const UsageCase& c = GetParam();
    const ProgramRun r = command.run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart);
    if (c.exitCode == 2) {
        EXPECT_TRUE(r.out.empty());
        EXPECT_TRUE(oneLineOnStderr(r)) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
}

// Out-of-range values fail when the line is parsed: --type 6, a non-numeric --hex, a negative
// --seed, and 4 for --fail-at or --tier-max, which the check tests use only from 0 to 3. A wrong
// number of operands is also a usage error: page with two, tree with one, or tree with no --mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandUsage,
    testing::Values(
        UsageCase{{"--version"}, 0, "veilmark 3."},
        UsageCase{{"--help"}, 0, "Usage: veilmark COMMAND"},
        UsageCase{{"encode", "--help"}, 0, "Usage: veilmark encode"},
        UsageCase{{"protect", "--help"}, 0, "Usage: veilmark protect"},
        UsageCase{{"page", "--help"}, 0, "Usage: veilmark page"},
        UsageCase{{"tree", "--help"}, 0, "Usage: veilmark tree"},
        UsageCase{{"check", "--help"}, 0, "Usage: veilmark check"}, UsageCase{{}, 2, ""},
        UsageCase{{"frobnicate"}, 2, ""}, UsageCase{{"encode", "--type", "6"}, 2, ""},
        UsageCase{{"encode", "--hex=x"}, 2, ""}, UsageCase{{"encode", "--bogus"}, 2, ""},
        UsageCase{{"encode", "--seed", "-1"}, 2, ""}, UsageCase{{"page", "a.htm", "b.htm"}, 2, ""},
        UsageCase{{"tree", "--mode", "page", "only-one"}, 2, ""},
        UsageCase{{"tree", "--mode", "sideways", "a", "b"}, 2, ""},
        UsageCase{{"tree", "a", "b"}, 2, ""}, UsageCase{{"check"}, 2, ""},
        UsageCase{{"check", "--fail-at", "4", "x.htm"}, 2, ""},
        UsageCase{{"check", "--tier-max", "4", "x.htm"}, 2, ""}));

// Each option a subcommand's --help names, its undo switches too, is one the subcommand takes.
TEST(CommandUsage, EveryOptionTheHelpNamesIsAccepted) {
    // Collects every option that a subcommand's help names and checks that the subcommand accepts
    // each one.
    const Command command;
    // An option begins at the start of a line or after whitespace, "(", "[" or ",", then has one
    // or two dashes and a lower-case letter. So "[--hex N]" yields --hex and "-o FILE" yields -o,
    // while a dash inside a word is not taken.
    const std::regex option(R"((?:^|[\s(\[,])(--?[a-z][a-z0-9-]*))");
    for (const char* subcommand : {"encode", "protect", "page", "tree", "check"}) {
        const std::string help = command.run({subcommand, "--help"}).out;
        // A set, so an option that the help names several times is tried only once.
        std::set<std::string> named;
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
             it != std::sregex_iterator(); ++it)
            named.insert((*it)[1]);
        // Guards against a help text in which the regex finds nothing, which would let the inner
        // loop pass without testing anything.
        EXPECT_FALSE(named.empty()) << subcommand;
        for (const std::string& name : named) {
            // With --help the line is only parsed: a value of any kind will do.
            const ProgramRun r = command.run({subcommand, name, "1", "--help"});
            EXPECT_EQ(r.exitCode, 0) << subcommand << " " << name << ": " << r.err;
        }
    }
}

// --- encode ---

struct EncodeCase {
    // Arguments given after "encode".
    std::vector<std::string> args;
    // Bytes fed on standard input.
    std::string input;
    // The exact bytes expected on standard output.
    std::string output;
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << joined(c.args);
}

class Encode : public testing::TestWithParam<EncodeCase> {};

// Puts the subcommand in front of the case's arguments and feeds the case's input on standard
// input.
TEST_P(Encode, StandardInputToStandardOutput) {
    const Command command;
    const EncodeCase& c = GetParam();
    std::vector<std::string> args{"encode"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = command.run(args, c.input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.output);
}

// Worked cases: with --type 0 and --hex 0, "a@b" becomes decimal references to the codes 97, 64
// and 98, and --hex 2 writes the same codes in lower-case hex. Type 1 uses a named entity wherever
// one exists. --br puts "<br />" at the start of each line after the first, and --no-two-byte
// leaves a multi-byte character as it is. Empty input gives empty output.
INSTANTIATE_TEST_SUITE_P(
    Cases, Encode,
    // The output keeps the input's line ends, and ends as the input ends.
    testing::Values(EncodeCase{{"--type", "0", "--hex", "0"}, "a@b\n", "&#97;&#64;&#98;\n"},
                    EncodeCase{{"--type=0", "--hex=2"}, "a@b\n", "&#x61;&#x40;&#x62;\n"},
                    EncodeCase{{"--type", "0", "--hex", "0"}, "a\r\nb\r\n", "&#97;\r\n&#98;\r\n"},
                    EncodeCase{{"--type", "1"}, "\xC2\xA9&", "&copy;&amp;"},
                    EncodeCase{{"--type", "0", "--keep-tags"}, "<b>x</b>", "<b>&#120;</b>"},
                    EncodeCase{{"--type", "0", "--br"}, "a\nb\n", "&#97;\n<br />&#98;\n"},
                    EncodeCase{{"--type", "0", "--no-two-byte"}, "\xE3\x81\x82", "\xE3\x81\x82"},
                    EncodeCase{{"--type", "0", "--keep-tags", "--in-quotes", "--hex", "0"},
                               "<a href=\"mailto:x@y\">",
                               "<a href=\"&#109;&#97;&#105;&#108;&#116;"
                               "&#111;&#58;&#120;&#64;&#121;\">"},
                    EncodeCase{{"--type", "0"}, "", ""}));

TEST(EncodeOptions, SettingsFileUnlessAFlagSaysOtherwise) {
    const Command command;
    // The settings file selects type 0 and number format 2. The input has no line end, so the
    // output has none either.
    command.settings("[Setting.Main]\r\nEncodeType=0\r\nUseHexCode=2\r\nCheck(0)=1\r\n");
    EXPECT_EQ(command.run({"encode"}, "a@b").out, "&#x61;&#x40;&#x62;");
    // A flag overrides only its own setting: --hex 0 changes the number format, while EncodeType
    // still comes from the file.
    EXPECT_EQ(command.run({"encode", "--hex", "0"}, "a@b").out, "&#97;&#64;&#98;");
}

TEST(EncodeOptions, NoscriptTextAndFiles) {
    const Command command;
    writeBytes(command.file("in.txt"), "mail me\r\n");
    // The input file is a positional operand and -o gives a relative name; both resolve against
    // the cwd passed as the third argument.
    const ProgramRun r =
        command.run({"encode", "in.txt", "--type", "3", "--noscript", "a@b", "-o", "out.htm"}, {},
                    command.dir().path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With -o, nothing is written to standard output.
    EXPECT_EQ(r.out, "");
    const std::string out = readBytes(command.file("out.htm"));
    EXPECT_EQ(out.rfind("<script type=\"text/javascript\">", 0), 0u) << out;
    // The no-script text is encoded too, its "@" as a reference, and it stands between CR LF
    // lines.
    EXPECT_NE(out.find("<noscript>\r\na&#64;b\r\n</noscript>"), std::string::npos) << out;
    // The last two bytes, the line end after the output, are cut off before the script is read
    // back.
    const auto parts = html_decode::scriptParts(u16(out.substr(0, out.size() - 2)));
    ASSERT_TRUE(parts);
    std::u16string written;
    // Joining the script's string pieces and decoding them must give the input without its final
    // line end.
    for (const auto& piece : parts->pieces)
        written += piece;
    EXPECT_EQ(html_decode::references(written), u"mail me");
}

// Turns each LF into CR LF. Text that already had CR LF would end up with a doubled CR, so only LF
// text is passed in.
std::string withCrLf(std::string_view lf) {
    std::string crlf;
    for (const char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

// A long text goes through in parts: what the browser shows is the text, whatever part a line
// or a character falls in, from a file or from standard input, in either line end.
TEST(EncodeOptions, LongTextsComeThroughWhole) {
    const Command command;
    std::string lf;
    // Builds about 300,000 bytes of numbered lines, each holding multi-byte UTF-8 characters and
    // an address, which is enough for the text to be processed in several parts.
    for (int i = 0; lf.size() < 300'000; ++i)
        lf += "line " + std::to_string(i) + " \xE6\x97\xA5\xE6\x9C\xAC x@example.jp\n";
    const std::string crlf = withCrLf(lf);
    writeBytes(command.file("lf.txt"), lf);
    // Four runs cover types 0, 3 and 5, LF and CR LF input, and input read from a file or from
    // standard input.
    for (const auto& [type, input, fromFile] :
         {std::tuple{"0", lf, true}, {"3", lf, false}, {"3", crlf, true}, {"5", crlf, false}}) {
        SCOPED_TRACE(std::string("type ") + type + (fromFile ? " file" : " stdin"));
        const bool crlfIn = input.find('\r') != std::string::npos;
        // "-" names standard input. Otherwise the file chosen matches the line ends of the case's
        // input.
        const std::string in = fromFile ? command.file(crlfIn ? "crlf.txt" : "lf.txt") : "-";
        // The CR LF file is written only when a case needs it, and it is rewritten with the same
        // bytes each time.
        if (crlfIn) writeBytes(command.file("crlf.txt"), crlf);
        // A fixed seed keeps a failing run repeatable.
        const ProgramRun r =
            command.run({"encode", in, "--type", type, "--seed", "5"}, fromFile ? "" : input);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The output ends as the input does, with the input's own line ends.
        EXPECT_EQ(r.out.find('\r') != std::string::npos, crlfIn);
        EXPECT_TRUE(r.out.ends_with(crlfIn ? "\r\n" : "\n"));
        std::u16string text = u16(input);
        // Type 0 produces plain references only, so decoding the whole output must give back the
        // input exactly, line ends included.
        if (std::string_view(type) == "0") {
            EXPECT_EQ(html_decode::references(u16(r.out)), text);
            continue;
        }
        // Keeps everything up to the last ">", dropping the line end that follows the closing
        // script tag.
        std::string script = r.out.substr(0, r.out.rfind('>') + 1);
        if (!crlfIn) script = withCrLf(script);  // as the decoder reads it
        // Worked for type 3 with LF input: the output's LF ends become CR LF, the script's string
        // pieces are joined, and their decoded references must equal the CR LF form of the input
        // without its final CR LF.
        const auto parts = html_decode::scriptParts(u16(script));
        ASSERT_TRUE(parts);
        std::u16string joined;
        for (const auto& piece : parts->pieces)
            joined += piece;
        // The script gives the text with CR LF line ends and without its last one.
        std::u16string expected = u16(crlf.substr(0, crlf.size() - 2));
        EXPECT_EQ(html_decode::references(joined), expected);
    }
}

// Bytes that are no text in the input's encoding stop the run before anything is written.
TEST(EncodeOptions, UndecodableBytesAreTold) {
    const Command command;
    writeBytes(command.file("bad.txt"), "fine\nbad \xFF here\n");
    // Tried once from a file and once from standard input with the same bytes; both runs must fail
    // before out.htm exists.
    for (const std::string& in : {command.file("bad.txt"), std::string("-")}) {
        const ProgramRun r = command.run({"encode", in, "-o", command.file("out.htm")},
                                         in == "-" ? "fine\nbad \xFF here\n" : "");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(oneLineOnStderr(r)) << r.err;
        EXPECT_NE(r.err.find("line 2 holds bytes that are not valid UTF-8"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(command.file("out.htm")));
    }
}

// --- protect and page ---

TEST(PageCommands, StandardInputToStandardOutputAndFiles) {
    const Command command;
    writeBytes(command.file("in.htm"), kPage);
    // protect and page are checked the same way.
    for (const std::string sub : {"protect", "page"}) {
        SCOPED_TRACE(sub);
        // Input comes through standard input and output goes to standard output.
        const ProgramRun piped = command.run({sub}, kPage);
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(shown(piped.out), shown(kPage));
        EXPECT_EQ(piped.out.find("info@example.jp"), std::string::npos);
        // -o counts from the current folder, not from the page's.
        fs::create_directory(command.file("sub"));
        // The relative output name must land in the cwd beside in.htm, not inside sub.
        const ProgramRun filed = command.run({sub, "sub/../in.htm", "-o", "out-" + sub + ".htm"},
                                             {}, command.dir().path());
        ASSERT_EQ(filed.exitCode, 0) << filed.err;
        EXPECT_EQ(filed.out, "");
        EXPECT_EQ(shown(readBytes(command.file("out-" + sub + ".htm"))), shown(kPage));
    }
}

TEST(PageCommands, APageEndsAsItEnded) {
    const Command command;
    // Each page is paired with the ending it must keep: LF, CR LF, or no line end at all.
    const struct {
        std::string page, end;
    } cases[] = {{"<p>a@b.jp</p>\n<p>c</p>\n", "</p>\n"},
                 {"<p>a@b.jp</p>\r\n<p>c</p>\r\n", "</p>\r\n"},
                 {"<p>a@b.jp</p>\n<p>c</p>", "</p>"}};
    for (const auto& c : cases) {
        for (const std::string sub : {"protect", "page"}) {
            const ProgramRun r = command.run({sub}, c.page);
            EXPECT_TRUE(r.out.ends_with(c.end)) << sub << ": " << r.out;
            EXPECT_EQ(shown(r.out), shown(c.page)) << sub;
        }
    }
    // A UTF-16 page in either byte order, written in the code page, keeps its last CR LF once.
    const std::string le("\xFF\xFE<\0p\0>\0a\0@\0b\0<\0/\0p\0>\0\r\0\n\0", 26);
    std::string be("\xFE\xFF", 2);
    // The big-endian page swaps each two-byte unit after its own mark; the loop condition stops
    // before any odd leftover byte, and there is none here.
    for (size_t i = 2; i + 1 < le.size(); i += 2)
        be += std::string{le[i + 1], le[i]};
    for (const std::string& page : {le, be}) {
        const ProgramRun r = command.run({"page"}, page);
        // The page is converted, so its output is re-encoded, and the final CR LF must stay single
        // rather than being doubled by the conversion.
        EXPECT_TRUE(r.out.ends_with("</p>\r\n") && !r.out.ends_with("\r\n\r\n")) << r.out;
    }
}

TEST(PageCommands, APageWithoutAddressesComesOutUnchanged) {
    const Command command;
    const std::string page = "<p>no address here</p>\n";
    // Equal byte for byte, not only in the text shown.
    EXPECT_EQ(command.run({"protect"}, page).out, page);
}

TEST(PageCommands, AFailedFileIsOneLineAndNothingIsWritten) {
    const Command command;
    for (const std::string sub : {"protect", "page"}) {
        // A missing input with -o must give exit 1, one line naming the file, and no output file.
        const ProgramRun r =
            command.run({sub, command.file("missing.htm"), "-o", command.file("out.htm")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(oneLineOnStderr(r)) << r.err;
        EXPECT_NE(r.err.find("missing.htm"), std::string::npos);
        EXPECT_FALSE(fs::exists(command.file("out.htm")));
    }
    // A destination that cannot be written keeps nothing half-made.
    fs::create_directory(command.file("taken.htm"));
    const ProgramRun r = command.run({"page", "-o", command.file("taken.htm")}, kPage);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(oneLineOnStderr(r)) << r.err;
    // The directory is still there: the failed write neither replaced nor removed it.
    EXPECT_TRUE(fs::is_directory(command.file("taken.htm")));
}

// Same input and seed: byte-identical output; another seed: another output.
// A FIFO, a device and standard output named /dev/stdout take a page of many megabytes whole,
// as a file does; nothing is synced there.
TEST(PageCommands, FifosDevicesAndDevStdoutTakeTheWholePage) {
    const Command command;
    std::string big;
    // At least 3 MiB (3 << 20 = 3,145,728 bytes) of repeated kPage.
    while (big.size() < (3 << 20))
        big += kPage;
    writeBytes(command.file("big.htm"), big);
    // Every destination gets the same seed, so each must receive the same bytes as the reference
    // file.
    const std::vector<std::string> page{"page", "--seed", "3", command.file("big.htm"), "-o"};
    // Appends the output name after -o.
    const auto to = [&page](const std::string& output) {
        std::vector<std::string> args = page;
        args.push_back(output);
        return args;
    };
    ASSERT_EQ(command.run(to(command.file("ref.htm"))).exitCode, 0);
    const std::string expected = readBytes(command.file("ref.htm"));
    EXPECT_GT(expected.size(), 6u << 20);  // past the few megabytes after which a file is synced

    // Writing to a device must succeed and print nothing.
    const ProgramRun null = command.run(to("/dev/null"));
    EXPECT_EQ(null.exitCode, 0) << null.err;
    EXPECT_EQ(null.err, "");

    const std::string fifo = command.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // The reader starts first, because opening a FIFO for writing blocks until a reader opens it.
    // readBytes reads until the program closes its end.
    std::thread reader([&] { received = readBytes(fifo); });
    const ProgramRun piped = command.run(to(fifo));
    // Joined before comparing, so received holds everything that was written.
    reader.join();
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(received.size(), expected.size());
    // EXPECT_TRUE rather than EXPECT_EQ, so that a failure does not print megabytes of page.
    EXPECT_TRUE(received == expected);

    // runInto gets no output file, so standard output is a pipe read here; the program's -o
    // /dev/stdout reaches that same pipe.
    const ProgramRun stdoutRun = command.runInto(to("/dev/stdout"));
    EXPECT_EQ(stdoutRun.exitCode, 0) << stdoutRun.err;
    EXPECT_TRUE(stdoutRun.out == expected) << stdoutRun.out.size();
}

// A FIFO nobody reads is waited for, as any writer of one waits; the user is told so, and
// SIGTERM ends the wait and the process, leaving nothing behind.
TEST(PageCommands, AFifoWithoutAReaderIsWaitedForUntilSigterm) {
    const Command command;
    writeBytes(command.file("page.htm"), kPage);
    const std::string fifo = command.file("pipe"), err = command.file("wait.err");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Started without waiting, because the program blocks in opening a FIFO that has no reader.
    const pid_t pid = command.start({"page", command.file("page.htm"), "-o", fifo}, err);
    // A hang guard only: the line comes at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Polls the error file every 20 ms until a whole line appears or the two-minute guard runs
    // out.
    while (readBytes(err).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Exactly one line, naming the FIFO.
    EXPECT_EQ(readBytes(err), "veilmark: waiting for a reader of " + fifo + " (Ctrl+C stops)\n");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // The process must have been ended by the signal itself, not by an exit status.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // After the kill, no entry whose name starts with ".vmk-" may remain in the folder.
    for (const auto& e : fs::directory_iterator(command.dir().path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".vmk-")) << e.path();
}

// Output that cannot be written (a full disk) fails every command, told once in one line.
TEST(CommandOutput, OutputThatCannotBeWrittenFailsWithOneLine) {
    const Command command;
    writeBytes(command.file("plain.htm"), "<p>no address here</p>\n");
    writeBytes(command.file("page.htm"), kPage);
    fs::create_directories(command.file("site"));
    writeBytes(command.file("site/index.htm"), kPage);
    // Every one of these writes to standard output: check and tree print their summaries (tree
    // both as JSON and as text), page and encode print their output, tag prints its element, and
    // --version prints its line.
    const std::vector<std::vector<std::string>> cases{
        {"check", "--tier-max", "0", command.file("plain.htm")},
        {"tree", "--mode", "page", "--json", command.file("site"), command.file("out")},
        {"tree", "--mode", "page", command.file("site"), command.file("out")},
        {"page", command.file("page.htm")},
        {"encode", command.file("plain.htm")},
        {"tag", "--to", "a@example.jp"},
        {"--version"},
    };
    for (const auto& args : cases) {
        // Standard output is /dev/full, where every write fails with ENOSPC.
        const ProgramRun r = command.runInto(args, "/dev/full");
        EXPECT_EQ(r.exitCode, 1) << joined(args);
        // Exit 1 and exactly one line beginning with the fixed message. A second complaint, for
        // example one made at exit, would make the count 2.
        EXPECT_TRUE(r.err.starts_with("veilmark: cannot write standard output: ")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(Seed, MakesEveryRandomDrawRepeatable) {
    const Command command;
    // Large enough to be decoded in pieces and coded on two threads.
    std::string large;
    // At least 600 KiB, built from numbered lines so that no two parts are the same.
    while (large.size() < 600 * 1024)
        large += "<p>Line of text with x" + std::to_string(large.size()) + "@example.jp.</p>\n";
    // Type 4 with number format 3 draws at random, and page draws with its own defaults, both for
    // a small page and for the large text.
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs{
        {{"encode", "--type", "4", "--hex", "3"}, "Mail x@example.jp now, please."},
        {{"protect", "--type", "4", "--hex", "3"}, kPage},
        {{"page"}, kPage},
        {{"page"}, large},
    };
    for (const auto& [args, input] : runs) {
        SCOPED_TRACE(args[0]);
        // Runs one case with --seed appended, returns its output, and expects exit 0 each time.
        auto seeded = [&](const std::string& seed) {
            std::vector<std::string> a = args;
            a.insert(a.end(), {"--seed", seed});
            const ProgramRun r = command.run(a, input);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            return r.out;
        };
        const std::string first = seeded("42");
        // The same seed twice must give byte-identical output.
        EXPECT_EQ(seeded("42"), first);
        // Another seed must give other bytes, which shows the seed really reaches the draws.
        EXPECT_NE(seeded("43"), first);
    }
}

// --- tree ---

class Tree : public testing::Test {
  protected:
    // Builds the source: three pages by the default extensions (.htm, upper-case .HTML and
    // .shtml), three other files, an empty folder, and a/b/loop, whose target resolves from a/b up
    // two folders to a, forming a cycle.
    Tree() {
        src_ = command_.file("site");
        fs::create_directories(src_ + "/a/b");
        fs::create_directories(src_ + "/empty");
        writeBytes(src_ + "/index.htm", kPage);
        writeBytes(src_ + "/a/UPPER.HTML", kPage);
        writeBytes(src_ + "/a/b/deep.shtml", kPage);
        writeBytes(src_ + "/a/notes.txt", "plain notes x@example.jp\n");
        writeBytes(src_ + "/.htaccess", "deny\n");
        writeBytes(src_ + "/script.php", "<?php echo 'x@example.jp'; ?>\n");
        // A folder link back up the tree. A walk that followed it would never end, so the tree
        // tests expect it to be skipped.
        fs::create_directory_symlink("../../a", src_ + "/a/b/loop");
    }

    // Puts "tree" in front of the arguments.
    ProgramRun tree(std::vector<std::string> args) const {
        args.insert(args.begin(), "tree");
        return command_.run(args);
    }

    // Declared before src_, and src_ is set in the constructor body once command_ exists.
    Command command_;
    std::string src_;
};

TEST_F(Tree, ConvertsListedPagesCopiesTheRestAndKeepsTheShape) {
    const std::string dst = command_.file("out");
    for (const std::string mode : {"protect", "page"}) {
        SCOPED_TRACE(mode);
        fs::remove_all(dst);
        // With two jobs: the three pages are converted, .htaccess, notes.txt and script.php are
        // copied, and the loop is skipped.
        const ProgramRun r = tree({"--mode", mode, "--jobs", "2", src_, dst});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "3 converted, 0 not pages, 3 copied, 0 kept, 1 skipped, 0 failed\n");
        const auto files = filesUnder(dst);
        // Six regular files; the empty folder is checked separately.
        EXPECT_EQ(files.size(), 6u);
        for (const std::string page : {"index.htm", "a/UPPER.HTML", "a/b/deep.shtml"}) {
            EXPECT_EQ(shown(files.at(page)), shown(kPage)) << page;
            EXPECT_EQ(files.at(page).find("info@example.jp"), std::string::npos) << page;
        }
        // A copy is byte for byte the same as its source.
        EXPECT_EQ(files.at("a/notes.txt"), readBytes(src_ + "/a/notes.txt"));
        EXPECT_EQ(files.at(".htaccess"), "deny\n");
        EXPECT_TRUE(fs::is_directory(dst + "/empty"));
        EXPECT_FALSE(fs::exists(dst + "/a/b/loop"));  // the link to a folder is not walked
    }
}

TEST_F(Tree, TakesTheExtensionListAndCopiesAgainWhatDiffers) {
    const std::string dst = command_.file("out");
    // An extension list beside the program, htm and php, one per line with CR LF; it replaces the
    // default list.
    writeBytes(command_.file("Mailshade.dat"), "htm\r\nphp\r\n");
    fs::create_directories(dst + "/a");
    // A stale copy in the destination whose content differs from the source.
    writeBytes(dst + "/a/notes.txt", "already here\n");
    const ProgramRun r = tree({"--mode", "protect", src_, dst});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // index.htm and script.php are converted. UPPER.HTML and deep.shtml match no entry and are
    // copied along with notes.txt and .htaccess, four copies in all. Matching takes the whole
    // extension, so htm takes neither html nor shtml.
    EXPECT_EQ(r.out, "2 converted, 0 not pages, 4 copied, 0 kept, 1 skipped, 0 failed\n");
    const auto files = filesUnder(dst);
    EXPECT_EQ(files.at("a/UPPER.HTML"), kPage);  // .html is not on this list
    EXPECT_EQ(files.at("script.php").find("x@example.jp"), std::string::npos);
    EXPECT_EQ(files.at("a/notes.txt"), readBytes(src_ + "/a/notes.txt"));

    // A copy as its source (size and time) is kept; one that differs in time only is copied.
    fs::last_write_time(dst + "/a/notes.txt",
                        fs::last_write_time(src_ + "/a/notes.txt") + std::chrono::hours(1));
    // After notes.txt's copy is moved an hour ahead with its size unchanged, notes.txt is copied
    // again, while .htaccess and the two copied pages match and are kept; the pages are always
    // converted.
    EXPECT_EQ(tree({"--mode", "protect", src_, dst}).out,
              "2 converted, 0 not pages, 1 copied, 3 kept, 1 skipped, 0 failed\n");
    // The third run keeps the fresh copy, which shows that a copy takes its source's time as well
    // as its size.
    EXPECT_EQ(tree({"--mode", "protect", src_, dst}).out,
              "2 converted, 0 not pages, 0 copied, 4 kept, 1 skipped, 0 failed\n");
}

TEST_F(Tree, RefusesADestinationInsideTheSource) {
    // A folder link outside the source that leads into it.
    fs::create_directory_symlink(src_ + "/a", command_.file("alias"));
    // Each of these is refused: the source itself, a folder inside it, a path through the alias
    // that resolves inside it, and the folder that holds the source.
    for (const std::string& dst :
         {src_, src_ + "/out", command_.file("alias") + "/out", command_.dir().path()}) {
        SCOPED_TRACE(dst);
        const ProgramRun r = tree({"--mode", "page", src_, dst});
        // Exit 2 with one line, decided before anything is written, as the later checks that no
        // out folder exists show.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(oneLineOnStderr(r)) << r.err;
    }
    EXPECT_FALSE(fs::exists(src_ + "/out"));
    EXPECT_FALSE(fs::exists(src_ + "/a/out"));
    // A name that merely begins like the source is a folder beside it.
    EXPECT_EQ(tree({"--mode", "page", src_, src_ + "-out"}).exitCode, 0);
}

// A page that fails is named and counted, and the run goes on with the rest.
TEST_F(Tree, NamesAndCountsEachFailureAndGoesOn) {
    const std::string dst = command_.file("out");
    fs::create_directories(dst + "/index.htm");  // a folder where a page would go
    const ProgramRun r = tree({"--mode", "protect", "--jobs", "2", src_, dst});
    EXPECT_EQ(r.exitCode, 1);
    // index.htm fails; UPPER.HTML and deep.shtml are converted, there are three copies, and the
    // loop is skipped. Any failure makes the exit status 1.
    EXPECT_EQ(r.out, "2 converted, 0 not pages, 3 copied, 0 kept, 1 skipped, 1 failed\n");
    EXPECT_NE(r.err.find("veilmark: cannot write " + dst + "/index.htm: "), std::string::npos)
        << r.err;
    // A page handled after the failure was still written.
    EXPECT_EQ(shown(readBytes(dst + "/a/b/deep.shtml")), shown(kPage));

    // A file where a folder must go: the folder fails in one line, nothing beneath it is
    // tried, and the rest is done.
    fs::remove_all(dst);
    fs::create_directories(dst);
    // A regular file named a, where the tree needs a folder.
    writeBytes(dst + "/a", "a file\n");
    const ProgramRun blocked = tree({"--mode", "page", src_, dst});
    EXPECT_EQ(blocked.exitCode, 1);
    // Only index.htm, .htaccess and script.php are handled. Everything under a, the loop link
    // included, is neither tried nor counted.
    EXPECT_EQ(blocked.out, "1 converted, 0 not pages, 2 copied, 0 kept, 0 skipped, 1 failed\n");
    // Exactly one line: the folder's path followed by the system's text for ENOTDIR.
    EXPECT_EQ(blocked.err, "veilmark: " + dst + "/a: " + std::strerror(ENOTDIR) + "\n");
}

TEST_F(Tree, SeedGivesTheSameTreeWhateverTheJobs) {
    // Each run writes to a destination named after its jobs and seed, so no two runs share a
    // folder.
    const auto run = [this](const std::string& jobs, const std::string& seed) {
        const std::string dst = command_.file("out" + jobs + "-" + seed);
        EXPECT_EQ(tree({"--mode", "page", "--jobs", jobs, "--seed", seed, src_, dst}).exitCode, 0);
        return filesUnder(dst);
    };
    const auto one = run("1", "7");
    // The same seed with another job count gives the same files, so the draws depend on the page
    // and not on which job handled it.
    EXPECT_EQ(run("2", "7"), one);
    EXPECT_NE(run("2", "8"), one);
}

TEST_F(Tree, SummaryAsJson) {
    // The JSON summary has a removed count even without --delete, whereas the text summary shows
    // removed only with --delete.
    const ProgramRun r = tree({"--mode", "page", "--json", src_, command_.file("out")});
    EXPECT_EQ(r.out,
              "{\"converted\": 3, \"notPages\": 0, \"copied\": 3, \"kept\": 0, "
              "\"removed\": 0, \"skipped\": 1, \"failed\": 0}\n");
}

// Entries that are neither files nor folders to walk are skipped, each named with what it is.
TEST_F(Tree, SkipsAndNamesWhatIsNeitherAFileNorAFolder) {
    // Each link below is made inside the source, and its target resolves from there.
    fs::create_symlink("missing.htm", src_ + "/dangling.htm");
    fs::create_symlink("round2", src_ + "/round1");
    fs::create_symlink("round1", src_ + "/round2");
    // The link to a file is followed and converted like the file itself, giving four conversions.
    fs::create_symlink("index.htm", src_ + "/alias.htm");  // a link to a file is a file
    ASSERT_EQ(mkfifo((src_ + "/pipe").c_str(), 0644), 0);
    std::vector<std::pair<std::string, std::string>> skipped{
        {"dangling.htm", "a link to nothing"},
        {"round1", "a link that leads round in a circle"},
        {"round2", "a link that leads round in a circle"},
        {"pipe", "a named pipe"},
        {"a/b/loop", "a link to a folder, not followed"}};
    // A socket file appears only after bind, and only when its path fits in sun_path; otherwise
    // the socket case is left out.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sockPath = src_ + "/socket";
    if (sockPath.size() < sizeof address.sun_path) {
        std::strcpy(address.sun_path, sockPath.c_str());
        ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        skipped.emplace_back("socket", "a socket");
    }
    const std::string dst = command_.file("out");
    const ProgramRun r = tree({"--mode", "page", src_, dst});
    close(sock);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The skipped count comes from the list, which has five or six entries depending on whether
    // the socket was made.
    EXPECT_EQ(r.out, "4 converted, 0 not pages, 3 copied, 0 kept, " +
                         std::to_string(skipped.size()) + " skipped, 0 failed\n");
    for (const auto& [name, what] : skipped) {
        EXPECT_NE(r.err.find("veilmark: skipped " + src_ + "/" + name + ": " + what + "\n"),
                  std::string::npos)
            << name << "\n"
            << r.err;
        // Uses symlink_status, so even a dangling link left at that name in the destination would
        // count as present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/" + name))) << name;
    }
    // The page the file link pointed to came out converted under the link's own name.
    EXPECT_EQ(shown(readBytes(dst + "/alias.htm")), shown(kPage));
}

// Nothing planted in the destination leads out of it: a link at a page's or a copy's name is
// replaced by the file, a linked folder is refused with one line and nothing goes beyond it, and
// a FIFO, a socket or a device is refused with one line, never opened (a FIFO would hang).
TEST_F(Tree, NothingPlantedInTheDestinationLeadsOutOfIt) {
    const TempDir outside;
    writeBytes(outside.file("secret.htm"), "outside\n");
    fs::create_directories(outside.file("folder"));
    // Regular files in the source whose names match a socket and a device planted in the
    // destination.
    writeBytes(src_ + "/socket.txt", "s\n");
    writeBytes(src_ + "/null.txt", "n\n");
    const std::string dst = command_.file("out");
    fs::create_directories(dst);
    // Links planted at names the run will write, all leading into the outside folder.
    fs::create_symlink(outside.file("secret.htm"), dst + "/index.htm");
    fs::create_symlink(outside.file("secret.htm"), dst + "/script.php");
    fs::create_directory_symlink(outside.file("folder"), dst + "/a");
    // A FIFO at .htaccess; opening it for writing would block because it has no reader.
    ASSERT_EQ(mkfifo((dst + "/.htaccess").c_str(), 0600), 0);
    std::vector<std::pair<std::string, std::string>> refused{
        {"a", "a link in the destination, not followed: nothing written beyond"},
        {".htaccess", "a named pipe in the destination, not written"}};
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sockPath = dst + "/socket.txt";
    if (sockPath.size() < sizeof address.sun_path) {
        std::strcpy(address.sun_path, sockPath.c_str());
        ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        refused.emplace_back("socket.txt", "a socket in the destination, not written");
    }
    // Making a device usually needs privilege, so this case is checked only when mknod succeeded.
    if (mknod((dst + "/null.txt").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        refused.emplace_back("null.txt", "a device in the destination, not written");

    const ProgramRun r = tree({"--mode", "page", src_, dst});
    close(sock);
    // Each refusal counts as a failure.
    EXPECT_EQ(r.exitCode, 1);
    for (const auto& [name, why] : refused)
        EXPECT_NE(r.err.find("veilmark: " + dst + "/" + name + ": " + why + "\n"),
                  std::string::npos)
            << name << "\n"
            << r.err;
    // Nothing was written through the links.
    EXPECT_EQ(readBytes(outside.file("secret.htm")), "outside\n");
    EXPECT_TRUE(fs::is_empty(outside.file("folder")));
    EXPECT_TRUE(fs::is_symlink(dst + "/a"));
    // The links at index.htm and script.php are now regular files: they were replaced, not written
    // through.
    for (const std::string name : {"index.htm", "script.php"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dst + "/" + name))) << name;
    EXPECT_EQ(shown(readBytes(dst + "/index.htm")), shown(kPage));
    EXPECT_EQ(readBytes(dst + "/script.php"), readBytes(src_ + "/script.php"));
    // The FIFO is still in place and was never opened.
    EXPECT_TRUE(fs::is_fifo(dst + "/.htaccess"));
}

// What a cut-short write left is no page: in the source it is skipped, named, and never copied;
// in the destination the run removes a gone writer's temporary files where it writes, and
// leaves a kept old content alone.
TEST_F(Tree, WhatACutShortWriteLeftIsNeitherPublishedNorKept) {
    // A name of the form a writer's temporary file takes, supplied by the test support.
    const std::string dead = testing_support::writersTemporaryName();
    writeBytes(src_ + "/" + dead, "half a page");
    // A leftover old content kept in the source.
    writeBytes(src_ + "/index.htm.vmk-old-Ab12Cd", "old content");
    const std::string dst = command_.file("out");
    fs::create_directories(dst + "/a");
    // Temporary files of a writer that is gone, at two depths of the destination.
    writeBytes(dst + "/" + dead, "half a page");
    writeBytes(dst + "/a/" + dead, "half a page");
    // An old content kept in the destination, which the run must leave alone.
    writeBytes(dst + "/index.htm.vmk-old-Xy34Zw", "old content");
    const ProgramRun r = tree({"--mode", "page", src_, dst});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Three skipped: the loop link and the two leftovers in the source.
    EXPECT_EQ(r.out, "3 converted, 0 not pages, 3 copied, 0 kept, 3 skipped, 0 failed\n");
    EXPECT_NE(r.err.find("veilmark: skipped " + src_ + "/" + dead +
                         ": a temporary file of a write, not copied\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("veilmark: skipped " + src_ + "/index.htm.vmk-old-Ab12Cd: "),
              std::string::npos)
        << r.err;
    // The gone writer's temporary files were removed wherever the run wrote.
    EXPECT_FALSE(fs::exists(dst + "/" + dead));
    EXPECT_FALSE(fs::exists(dst + "/a/" + dead));
    EXPECT_FALSE(fs::exists(dst + "/index.htm.vmk-old-Ab12Cd"));
    // The destination's own kept old content is still there, and the source's one was not copied
    // beside it.
    EXPECT_EQ(readBytes(dst + "/index.htm.vmk-old-Xy34Zw"), "old content");
}

// Folders deeper than the system's path limit are walked like any other: pages converted,
// files copied, and a failure named by the page's full path.
TEST_F(Tree, WalksFoldersDeeperThanThePathLimit) {
    using testing_support::DeepFolders;
    const std::string src = command_.file("deep"), dst = command_.file("deep-out");
    fs::create_directory(src);
    // Gets a descriptor for the bottom of a folder chain deeper than the path limit. The files are
    // then written relative to it, so no full path is ever handed to the system.
    const int bottom = DeepFolders::open(src, true);
    ASSERT_GE(bottom, 0);
    DeepFolders::write(bottom, "page.htm", kPage);
    DeepFolders::write(bottom, "notes.txt", "notes\n");
    close(bottom);

    // The page is converted and the file copied through the same depth.
    const ProgramRun r = tree({"--mode", "protect", "--jobs", "2", src, dst});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1 converted, 0 not pages, 1 copied, 0 kept, 0 skipped, 0 failed\n");
    // Reopens the destination's bottom folder to read what was written.
    const int out = DeepFolders::open(dst, false);
    ASSERT_GE(out, 0);
    const std::optional<std::string> page = DeepFolders::read(out, "page.htm");
    ASSERT_TRUE(page);
    EXPECT_EQ(shown(*page), shown(kPage));
    EXPECT_EQ(page->find("info@example.jp"), std::string::npos);
    EXPECT_EQ(DeepFolders::read(out, "notes.txt"), "notes\n");

    // unlinkat and mkdirat work relative to the descriptor, so the page can be replaced by a
    // folder at that depth.
    ASSERT_EQ(unlinkat(out, "page.htm", 0), 0);
    ASSERT_EQ(mkdirat(out, "page.htm", 0777), 0);  // a folder where the page would go
    close(out);
    const ProgramRun blocked = tree({"--mode", "protect", src, dst});
    EXPECT_EQ(blocked.exitCode, 1);
    // The message carries the full path, longer than the path limit, as built by
    // DeepFolders::path.
    EXPECT_NE(blocked.err.find("veilmark: cannot write " + DeepFolders::path(dst) + "/page.htm: "),
              std::string::npos)
        << blocked.err;
}

// Files of a page's name that are no text: tree copies each byte for byte and names it, protect
// and page refuse it (one line, nothing written), and encode refuses it by the same test.
TEST_F(Tree, WhatIsNoTextIsCopiedAsItIsAndNeverConverted) {
    // Every file has a page's extension but is not text. Strings with an explicit length keep
    // their NUL bytes, and bad.htm declares UTF-8 yet holds an invalid byte, so the test goes by
    // the bytes and not by the declaration. why is the reason each message must give.
    const struct {
        std::string name, bytes, why;
    } cases[] = {
        {"png.html", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR a@example.jp\r", 27),
         "a PNG image"},
        {"gif.html", "GIF89a\x01\x00\x01\x00 a@example.jp\r", "a GIF image"},
        {"jpeg.html", "\xFF\xD8\xFF\xE0 JFIF a@example.jp\r", "a JPEG image"},
        {"gzip.htm", "\x1F\x8B\x08 a@example.jp\r", "gzip data"},
        {"zip.htm", "PK\x03\x04 a@example.jp\r", "a zip archive"},
        {"pdf.htm", "%PDF-1.4\r a@example.jp\r", "a PDF document"},
        {"wasm.htm", std::string("\0asm\x01\0\0\0 a@example.jp\r", 22), "a WebAssembly module"},
        {"nul.htm", std::string("<p>a@example.jp</p>\r\n<p>\0</p>\r", 30),
         "line 2 holds a NUL byte"},
        {"bad.htm", "<meta charset=\"utf-8\"><p>a@example.jp \xFF</p>\r",
         "line 1 holds bytes that are not valid UTF-8"},
    };
    for (const auto& c : cases)
        writeBytes(src_ + "/" + c.name, c.bytes);
    for (const std::string mode : {"protect", "page"}) {
        SCOPED_TRACE(mode);
        const std::string dst = command_.file("out-" + mode);
        const ProgramRun r = tree({"--mode", mode, src_, dst});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // All nine are counted as not pages, alongside the three converted pages, the three copies
        // and the loop.
        EXPECT_EQ(r.out, "3 converted, 9 not pages, 3 copied, 0 kept, 1 skipped, 0 failed\n");
        for (const auto& c : cases) {
            // Copied byte for byte.
            EXPECT_EQ(readBytes(dst + "/" + c.name), c.bytes) << c.name;
            EXPECT_NE(r.err.find("veilmark: " + src_ + "/" + c.name +
                                 ": not a page, copied as it is (" + c.why + ")\n"),
                      std::string::npos)
                << c.name << "\n"
                << r.err;
        }
        // The JSON summary counts them under notPages.
        EXPECT_NE(tree({"--mode", mode, "--json", src_, command_.file("json-" + mode)})
                      .out.find("\"notPages\": 9"),
                  std::string::npos);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = src_ + "/" + c.name, out = command_.file("refused.htm");
        // Every single-file command, with and without -o, must refuse each case.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"protect", in, "-o", out},
              {"page", in, "-o", out},
              {"protect", in},
              {"page", in}}) {
            const ProgramRun r = command_.run(args);
            EXPECT_EQ(r.exitCode, 1) << joined(args);
            // The exact line: the input path, "not a page", the reason, and "nothing written".
            EXPECT_EQ(r.err, "veilmark: cannot convert " + in + ": not a page (" + c.why +
                                 "); nothing written\n");
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(fs::exists(out));
        }
        const ProgramRun encoded = command_.run({"encode", in, "-o", out});
        EXPECT_EQ(encoded.exitCode, 1);
        EXPECT_NE(encoded.err.find("not text (" + c.why.substr(0, 6)), std::string::npos)
            << encoded.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// Without --seed the mix comes from each page's bytes (and its place in a tree): every run
// gives the same bytes; --random gives a fresh mix.
TEST_F(Tree, TheSameSourceGivesTheSameBytesUnlessRandom) {
    // Added to the source so that the tree holds one page that is processed in parts.
    std::string large;  // decoded in pieces and coded on two threads
    while (large.size() < 600 * 1024)
        large += "<p>Line of text with x" + std::to_string(large.size()) + "@example.jp.</p>\n";
    writeBytes(src_ + "/large.htm", large);
    // Runs protect with options that draw at random and without --seed, into a named destination.
    const auto run = [this](const std::string& name, std::vector<std::string> more) {
        const std::string dst = command_.file(name);
        std::vector<std::string> args{"--mode", "protect", "--type", "4", "--hex", "3"};
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {src_, dst});
        EXPECT_EQ(tree(args).exitCode, 0);
        return filesUnder(dst);
    };
    const auto first = run("one", {"--jobs", "1"});
    // Different job counts give the same bytes, so the mix comes from the pages and not from the
    // order of jobs.
    EXPECT_EQ(run("two", {"--jobs", "3"}), first);
    // Two --random runs differ.
    EXPECT_NE(run("random1", {"--random"}), run("random2", {"--random"}));
    // --random together with --seed is a usage error.
    EXPECT_EQ(
        command_
            .run({"tree", "--random", "--seed", "1", "--mode", "page", src_, command_.file("x")})
            .exitCode,
        2);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"protect", "--type", "4", "--hex", "3", src_ + "/index.htm"},
          {"page", src_ + "/index.htm"},
          {"page", src_ + "/large.htm"}}) {
        SCOPED_TRACE(joined(args));
        // Single-file commands without a seed also repeat their output.
        const std::string once = command_.run(args).out;
        EXPECT_FALSE(once.empty());
        EXPECT_EQ(command_.run(args).out, once);
        std::vector<std::string> random = args;
        random.push_back("--random");
        EXPECT_NE(command_.run(random).out, command_.run(random).out);
    }
}

// A file's inode and its modification time in nanoseconds. A file that is rewritten in place or
// replaced changes one of the two.
struct Seen {
    ino_t inode;
    int64_t modified;
    bool operator==(const Seen&) const = default;
};
// Maps each regular file's path relative to folder to what it is. lstat keeps links out, so a link
// never counts as the file it leads to.
std::map<std::string, Seen> seenUnder(const std::string& folder) {
    std::map<std::string, Seen> seen;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        if (lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            seen[fs::relative(e.path(), folder).string()] = {
                st.st_ino, st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec};
    }
    return seen;
}

// A re-run with --delete --update mirrors the source and touches only what changed; what
// --delete removes never lies beyond DST or a link in it.
TEST_F(Tree, ARerunChangesOnlyWhatChangedAndDeleteMirrorsTheSource) {
    // A fourth file, which is copied.
    writeBytes(src_ + "/style.css", "p { color: red }\n");
    const std::string dst = command_.file("out");
    // With --delete, the text summary gains a removed count.
    const std::vector<std::string> args{"--mode", "protect", "--delete", "--update", src_, dst};
    const ProgramRun first = tree(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The three pages are converted; notes.txt, .htaccess, script.php and style.css are copied;
    // the loop is skipped.
    EXPECT_EQ(first.out,
              "3 converted, 0 not pages, 4 copied, 0 kept, 0 removed, 1 skipped, 0 failed\n");
    const auto before = seenUnder(dst);
    // A record file in the destination, which the later runs use.
    EXPECT_TRUE(before.count(".veilmark-tree"));

    // One page changed, one gone, a style sheet touched; strays and links planted in DST.
    writeBytes(src_ + "/index.htm", kPage + "<p>more@example.jp</p>\r\n");
    // index.htm has just gained an address, so it must be converted again, and a page is removed
    // from the source.
    fs::remove(src_ + "/a/UPPER.HTML");
    // style.css is only touched: same content, later time.
    fs::last_write_time(src_ + "/style.css",
                        fs::last_write_time(src_ + "/style.css") + std::chrono::hours(1));
    const TempDir outside;
    writeBytes(outside.file("kept.txt"), "outside\n");
    // Strays the source does not have, plus links that lead out of the destination.
    fs::create_directories(dst + "/old/deeper");
    writeBytes(dst + "/old/deeper/page.htm", kPage);
    writeBytes(dst + "/stale.txt", "stale\n");
    fs::create_directory_symlink(outside.path(), dst + "/a/to-outside");
    fs::create_symlink(outside.file("kept.txt"), dst + "/a/b/file-link.htm");
    const ProgramRun second = tree(args);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // One page converted (index.htm), one file copied (style.css), four kept. Five removed:
    // a/UPPER.HTML, the old folder counted once with all it holds, stale.txt, and the two links.
    EXPECT_EQ(second.out,
              "1 converted, 0 not pages, 1 copied, 4 kept, 5 removed, 1 skipped, 0 failed\n");
    const auto after = seenUnder(dst);
    // Kept files keep their inode and time, so they were not rewritten.
    for (const std::string unchanged : {"a/b/deep.shtml", "a/notes.txt", ".htaccess", "script.php"})
        EXPECT_EQ(after.at(unchanged), before.at(unchanged)) << unchanged;
    for (const std::string changed : {"index.htm", "style.css"})
        EXPECT_NE(after.at(changed), before.at(changed)) << changed;
    EXPECT_NE(readBytes(dst + "/index.htm").find("<p>"), std::string::npos);
    EXPECT_EQ(readBytes(dst + "/index.htm").find("more@example.jp"), std::string::npos);
    // The links themselves are removed; what they led to is left untouched.
    for (const std::string gone :
         {"a/UPPER.HTML", "old", "stale.txt", "a/to-outside", "a/b/file-link.htm"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/" + gone))) << gone;
    EXPECT_EQ(readBytes(outside.file("kept.txt")), "outside\n");
    // A folder the source still has, even an empty one, stays.
    EXPECT_TRUE(fs::is_directory(dst + "/empty"));

    // Nothing changed: nothing written. Other options make every page anew.
    EXPECT_EQ(tree(args).out,
              "0 converted, 0 not pages, 0 copied, 6 kept, 0 removed, 1 skipped, 0 failed\n");
    // Six kept, and every file's inode and time are unchanged.
    EXPECT_EQ(seenUnder(dst), after);
    // Without --delete the summary has no removed count. --type 1 differs from the recorded
    // options, so both pages are made again.
    EXPECT_EQ(tree({"--mode", "protect", "--update", "--type", "1", src_, dst}).out,
              "2 converted, 0 not pages, 0 copied, 4 kept, 1 skipped, 0 failed\n");
    // The script-free form's decoder at DST's root is the run's own, as is the record.
    testing_support::installProgram(command_.dir().path(), "veilmark-decode.js");
    // The decoder installed beside the program is what the run copies.
    EXPECT_EQ(
        tree({"--mode", "protect", "--type", "csp", "--delete", "--update", src_, dst}).exitCode,
        0);
    // The decoder at the root and the record both survive --delete.
    EXPECT_TRUE(fs::exists(dst + "/veilmark-decode.js"));
    EXPECT_TRUE(fs::exists(dst + "/.veilmark-tree"));
}

// The script-free form's decoder: refused on standard output without a place for it, put where
// --decoder says and included by its path from the page, or included from --decoder-url.
TEST_F(Tree, ACspPageFindsItsDecoder) {
    // Installed beside the program, which is where the run copies the decoder from.
    testing_support::installProgram(command_.dir().path(), "veilmark-decode.js");
    const std::string page = src_ + "/index.htm", root = command_.dir().path();
    const std::string decoder =
        readBytes(std::string(std::getenv("VEILMARK_BIN")) + "/veilmark-decode.js");
    // Returns the src of the first external script element, or empty when there is none; 13 is the
    // length of <script src=".
    const auto included = [](const std::string& html) {
        const size_t at = html.find("<script src=\"");
        return at == std::string::npos ? std::string()
                                       : html.substr(at + 13, html.find('"', at + 13) - at - 13);
    };
    // Neither -o nor a decoder place is given, so this is a usage error.
    const ProgramRun refused = command_.run({"protect", "--type", "csp", page});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(oneLineOnStderr(refused)) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
    EXPECT_NE(refused.err.find("--decoder PATH"), std::string::npos);
    EXPECT_NE(refused.err.find("--decoder-url URL"), std::string::npos);
    // The two decoder options exclude each other.
    EXPECT_EQ(
        command_.run({"protect", "--type", "csp", "--decoder", "a", "--decoder-url", "b", page})
            .exitCode,
        2);

    const ProgramRun url = command_.run(
        {"protect", "--type", "csp", "--decoder-url", "https://cdn.example/d.js?v=1&x=2", page});
    EXPECT_EQ(url.exitCode, 0) << url.err;
    // The URL goes in as given, with its "&" written as "&amp;" inside the attribute.
    EXPECT_EQ(included(url.out), "https://cdn.example/d.js?v=1&amp;x=2");

    // A --decoder value ending in "/" names a folder, and the decoder keeps its own file name
    // inside it.
    const ProgramRun toFile = command_.run({"protect", "--type", "csp", "--decoder", root + "/js/",
                                            page, "-o", root + "/site/a/p.htm"});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    // The page includes it by a relative path: from site/a up two folders to the root, then into
    // js.
    EXPECT_EQ(included(readBytes(root + "/site/a/p.htm")), "../../js/veilmark-decode.js");
    EXPECT_EQ(readBytes(root + "/js/veilmark-decode.js"), decoder);
    EXPECT_FALSE(fs::exists(root + "/site/a/veilmark-decode.js"));

    // A relative --decoder is resolved from the cwd.
    const ProgramRun toOutput =
        command_.run({"protect", "--type", "csp", "--decoder", "assets/d.js", page}, {}, root);
    EXPECT_EQ(toOutput.exitCode, 0) << toOutput.err;
    // On standard output there is no page folder to be relative to, so the path stays exactly as
    // typed.
    EXPECT_EQ(included(toOutput.out), "assets/d.js");  // as given
    // Missing parent folders are created.
    EXPECT_EQ(readBytes(root + "/assets/d.js"), decoder);

    const std::string dst = command_.file("out"), served = command_.file("served");
    EXPECT_EQ(
        tree({"--mode", "protect", "--type", "csp", "--decoder", dst + "/js/", src_, dst}).exitCode,
        0);
    // In a tree, each page's path to the decoder counts from its own folder, so a/b gives
    // "../../".
    EXPECT_EQ(included(readBytes(dst + "/a/b/deep.shtml")), "../../js/veilmark-decode.js");
    EXPECT_EQ(readBytes(dst + "/js/veilmark-decode.js"), decoder);
    EXPECT_FALSE(fs::exists(dst + "/veilmark-decode.js"));
    EXPECT_EQ(
        tree({"--mode", "protect", "--type", "csp", "--decoder-url", "/static/d.js", src_, served})
            .exitCode,
        0);
    // With --decoder-url every page uses the URL as given, and no decoder file is written.
    EXPECT_EQ(included(readBytes(served + "/a/b/deep.shtml")), "/static/d.js");
    EXPECT_FALSE(fs::exists(served + "/veilmark-decode.js"));
}

// As another user: a destination that cannot be made is one line, and a copy that cannot be
// written names the copy, not its readable source.
TEST(TreeAsOtherUser, AFailureNamesTheFileThatFailedOnce) {
    // A folder another user can reach. unreachable() gives the reason it cannot be used, or empty
    // when the test can run.
    const testing_support::StepUserDir root;
    if (const std::string why = root.unreachable(); !why.empty()) GTEST_SKIP() << why;
    const std::string program = testing_support::installProgram(root.path(), "veilmark");
    const std::string src = root.file("src"), locked = root.file("locked"), out = root.file("out");
    // Ten folders, each with a copy and a page, which must be created under the destination.
    for (int i = 0; i < 10; ++i) {
        fs::create_directories(src + "/f" + std::to_string(i));
        writeBytes(src + "/f" + std::to_string(i) + "/a.txt", "a\n");
        writeBytes(src + "/f" + std::to_string(i) + "/p.htm", kPage);
    }
    writeBytes(src + "/a.txt", "new\n");
    fs::create_directories(locked);
    fs::create_directories(out);
    // An older copy that the run would replace.
    writeBytes(out + "/a.txt", "old\n");
    // Makes the source readable by the other user.
    for (const auto& e : fs::recursive_directory_iterator(src))
        chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    chmod(src.c_str(), 0755);
    // locked and out are read-only for the other user, so nothing can be made inside them.
    chmod(locked.c_str(), 0555);
    chmod(out.c_str(), 0555);  // the copy there cannot be replaced
    chmod((out + "/a.txt").c_str(), 0444);
    const auto run = [&](const std::string& dst) {
        return testing_support::runProgram(
            program, {"tree", "--mode", "page", src, dst},
            {.env = {"PATH=/usr/bin:/bin", "HOME=" + root.path()}, .asOtherUser = true},
            root.path());
    };
    // The destination's parent is read-only: one line with EACCES and nothing else.
    const ProgramRun uncreatable = run(locked + "/site");
    EXPECT_EQ(uncreatable.exitCode, 1);
    EXPECT_EQ(uncreatable.err,
              "veilmark: " + locked + "/site: " + std::string(std::strerror(EACCES)) + "\n");
    const ProgramRun unwritable = run(out);
    EXPECT_EQ(unwritable.exitCode, 1);
    // The error names the destination copy.
    EXPECT_NE(unwritable.err.find("veilmark: " + out + "/a.txt: " + std::strerror(EACCES)),
              std::string::npos)
        << unwritable.err;
    // The readable source path never appears in the errors.
    EXPECT_EQ(unwritable.err.find(src + "/a.txt"), std::string::npos) << unwritable.err;
    EXPECT_EQ(std::count(unwritable.err.begin(), unwritable.err.end(), '\n'), 11)
        << unwritable.err;        // the copy and the ten folders
    chmod(locked.c_str(), 0755);  // for the folder's removal
    chmod(out.c_str(), 0755);
}

// --- the exposure check's plain logic ---

TEST(Harvest, DecodesWhatATierOneHarvesterDecodes) {
    // Tier 1 decodes numeric and named references, percent codes (UTF-8 sequences of several bytes
    // included), bracketed and braced words for "@" and ".", and spelled words between spaces.
    // Script escapes are left for tier 2, and malformed or out-of-range codes and unknown names
    // stay as written. "look at this" still becomes "look@this"; it is the address pattern, not
    // the decoder, that rejects it.
    const std::vector<std::pair<std::u16string, std::u16string>> cases{
        {u"a&#64;b&#x2E;com", u"a@b.com"},
        {u"a&commat;b&period;com", u"a@b.com"},
        {u"mailto:a%40b.com", u"mailto:a@b.com"},
        {u"a [at] b [dot] com", u"a@b.com"},
        {u"a(at)b{dot}com", u"a@b.com"},
        {u"a\\u0040b\\x2Ecom", u"a\\u0040b\\x2Ecom"},  // script escapes: tier 2
        {u"mailto:jos%C3%A9%40m%C3%BCnchen.de &#x1D49C;",
         u"mailto:jos\u00E9@m\u00FCnchen.de \U0001D49C"},
        {u"%C3 %C0%80 %ED%A0%80", u"%C3 %C0%80 %ED%A0%80"},  // not UTF-8
        {u"write to a07 at example dot com", u"write to a07@example.com"},
        {u"look at this", u"look@this"},  // no domain: no address
        {u"at home, dot", u"at home, dot"},
        {u"&#x110000; &bogus; %zz", u"&#x110000; &bogus; %zz"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DecodeForHarvest(in).text, out) << u8(in);
}

TEST(Harvest, FindsAddressesAHarvesterPatternMatches) {
    // Collects each match from the begin and end offsets the callback receives.
    const auto found = [](std::u16string_view text) {
        std::vector<std::u16string> all;
        ForEachHarvestedAddress(
            text, [&](size_t b, size_t e) { all.emplace_back(text.substr(b, e - b)); });
        return all;
    };
    EXPECT_EQ(found(u"mail a.b+c@example.co.jp."),
              std::vector<std::u16string>{u"a.b+c@example.co.jp"});
    // Any last label a harvester's [\w-]+ reads, but a version number's digits.
    EXPECT_EQ(found(u"x@y, @home, a@b.c1, user@localhost, npm/lodash@4.17.21/x.js"),
              std::vector<std::u16string>{u"a@b.c1"});
    // Non-ASCII letters and an apostrophe are accepted in the local part.
    EXPECT_EQ(found(u"Mail jos\u00E9@m\u00FCnchen.de or o'brien@example.com"),
              (std::vector<std::u16string>{u"jos\u00E9@m\u00FCnchen.de", u"o'brien@example.com"}));
}

// Place and tier of one address in each place and form, tiers 0 and 1 (no script engine).
struct PlaceCase {
    std::u16string page;
    std::u16string address;
    AddressPlace place;
    AddressForm form;
    int tier;
    // The address's line in the page, counted from 1.
    size_t line;
};

// Names each case by its place and form in test listings.
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << u8(PlaceName(c.place)) << " " << u8(FormName(c.form));
}

class ExposurePlaces : public testing::TestWithParam<PlaceCase> {};

TEST_P(ExposurePlaces, WhereAndHowReadable) {
    const PlaceCase& c = GetParam();
    // No script engine is passed, so only tiers 0 and 1 are read.
    const PageExposure report = CheckPageExposure(c.page, nullptr);
    // Each page must give exactly one address.
    ASSERT_EQ(report.addresses.size(), 1u) << u8(c.page);
    const ExposedAddress& a = report.addresses[0];
    EXPECT_EQ(a.address, c.address);
    EXPECT_EQ(PlaceName(a.place), PlaceName(c.place));
    EXPECT_EQ(FormName(a.form), FormName(c.form));
    EXPECT_EQ(a.tier, c.tier);
    EXPECT_EQ(a.line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExposurePlaces,
    testing::Values(
        PlaceCase{u"<p>\r\nPlain@Example.com</p>", u"plain@example.com", AddressPlace::Text,
                  AddressForm::Plain, 0, 2},
        PlaceCase{u"<a href=\"mailto:x@example.com\">mail</a>", u"x@example.com",
                  AddressPlace::LinkValue, AddressForm::Plain, 0, 1},
        PlaceCase{u"<img\nalt=\"x@example.com\">", u"x@example.com", AddressPlace::Attribute,
                  AddressForm::Plain, 0, 2},
        PlaceCase{u"<!-- x@example.com -->", u"x@example.com", AddressPlace::Comment,
                  AddressForm::Plain, 0, 1},
        PlaceCase{u"<script>var m = 'x@example.com';</script>", u"x@example.com",
                  AddressPlace::Script, AddressForm::Plain, 0, 1},
        PlaceCase{u"<script type=\"application/ld+json\">{\"email\":\"x@example.com\"}</script>",
                  u"x@example.com", AddressPlace::JsonLd, AddressForm::Plain, 0, 1},
        PlaceCase{u"<meta name=\"author\" content=\"x@example.com\">", u"x@example.com",
                  AddressPlace::Meta, AddressForm::Plain, 0, 1},
        PlaceCase{u"<noscript><a href=\"mailto:x@example.com\">x</a></noscript>", u"x@example.com",
                  AddressPlace::NoScript, AddressForm::Plain, 0, 1},
        PlaceCase{u"<p>x&#64;example&#46;com</p>", u"x@example.com", AddressPlace::Text,
                  AddressForm::References, 1, 1},
        PlaceCase{u"<a href=\"mailto:x%40example.com\">m</a>", u"x@example.com",
                  AddressPlace::LinkValue, AddressForm::References, 1, 1},
        PlaceCase{u"\n\n<p>x [at] example [dot] com</p>", u"x@example.com", AddressPlace::Text,
                  AddressForm::Spelled, 1, 3}));

// --- the whole check through the command ---

struct Row {
    std::string address;
    int tier;
    std::string place;
    std::string form;
};

// Flattens the JSON report into one row per address over all pages. Output that is not JSON gives
// an empty object and therefore no rows.
std::vector<Row> rowsOf(const std::string& json) {
    std::vector<Row> rows;
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    for (const QJsonValue page : report[QStringLiteral("pages")].toArray()) {
        for (const QJsonValue a : page[QStringLiteral("addresses")].toArray()) {
            rows.push_back({a[QStringLiteral("address")].toString().toStdString(),
                            a[QStringLiteral("tier")].toInt(),
                            a[QStringLiteral("place")].toString().toStdString(),
                            a[QStringLiteral("form")].toString().toStdString()});
        }
    }
    return rows;
}

// Veilmark's own forms, made by the command itself: the reference forms fall at tier 1, the
// script forms only at tier 2.
TEST(Check, EachOfVeilmarksFormsWithstandsItsTier) {
    const Command command;
    struct Form {
        std::vector<std::string> args;
        int tier;
        std::string form;
    };
    // Reference types 0, 1 and 2, plus a hex variant, fall at tier 1; script types 3, 4 and 5 fall
    // only at tier 2.
    const std::vector<Form> forms{
        {{"--type", "0"}, 1, "references"}, {{"--type", "1"}, 1, "references"},
        {{"--type", "2"}, 1, "references"}, {{"--type", "0", "--hex", "2"}, 1, "references"},
        {{"--type", "3"}, 2, "script"},     {{"--type", "4"}, 2, "script"},
        {{"--type", "5"}, 2, "script"},
    };
    for (const Form& f : forms) {
        for (const std::string seed : {"1", "2", "3"}) {
            std::vector<std::string> args{"encode", "--seed", seed};
            args.insert(args.end(), f.args.begin(), f.args.end());
            // Each form is made by the command itself with three seeds, so the result does not
            // depend on a single draw.
            const std::string coded = command.run(args, "someone@example.com").out;
            writeBytes(command.file("p.htm"),
                       "<html><body><p>\r\n" + coded + "</p></body></html>\r\n");
            // With --fail-at 2, every form is at tier 2 or below, so the check must fail with exit
            // 1.
            const ProgramRun r = command.run(
                {"check", "--tier-max", "2", "--json", "--fail-at", "2", command.file("p.htm")});
            // args[4] is the --type value, since args holds encode, --seed, the seed, then the
            // form's --type and its value.
            SCOPED_TRACE(args[4] + " seed " + seed + ": " + coded);
            // Exactly one row: the one address, read in one form.
            const std::vector<Row> rows = rowsOf(r.out);
            ASSERT_EQ(rows.size(), 1u) << r.out;
            EXPECT_EQ(rows[0].address, "someone@example.com");
            EXPECT_EQ(rows[0].tier, f.tier);
            EXPECT_EQ(rows[0].form, f.form);
            EXPECT_EQ(r.exitCode, 1);
            // Below its tier the address is not exposed: no failure.
            EXPECT_EQ(command
                          .run({"check", "--tier-max", "2", "--fail-at", std::to_string(f.tier - 1),
                                command.file("p.htm")})
                          .exitCode,
                      0);
        }
    }
}

// Feeds and data files shipped beside the pages: tree hides their addresses in forms their
// readers decode, so they stay well-formed and say the same to a parser; check reads them.
TEST(DataFiles, FeedsAndDataFilesStayWellFormedAndHideTheirAddresses) {
    // The shape comparison below runs in Python, so without it the test is skipped.
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const Command command;
    testing_support::installProgram(command.dir().path(), "veilmark-decode.js");
    fs::create_directories(command.file("site/posts"));
    // An RSS feed, an Atom feed, a JSON file, a web manifest and a JSON-LD file hold 13 address
    // occurrences: six in the RSS feed, two in Atom, three in the JSON file, and one each in the
    // manifest and the JSON-LD. The check's summary below must count all 13.
    const std::map<std::string, std::string> files{
        {"index.xml",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<rss version=\"2.0\"><channel>\n"
         "<title>News &amp; team@example.com</title>\n"
         "<managingEditor>editor@example.com (Ed)</managingEditor>\n"
         "<!-- built by ops@example.com -->\n"
         "<item><description><![CDATA[<p><a href=\"mailto:press@example.com\">"
         "press@example.com</a></p>]]></description>\n"
         "<author email='\xE5\xB1\xB1\xE7\x94\xB0@\xE4\xBE\x8B\xE3\x81\x88.jp'/></item>\n"
         "</channel></rss>\n"},
        {"posts/feed.atom",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\"><author><email>jos\xC3\xA9@example.es"
         "</email></author><link href=\"mailto:bob+sales@example.com\"/></feed>\n"},
        {"index.json",
         "[{\"title\": \"Team\", \"content\": \"mail o'brien@example.org\\nor "
         "\\\"q@example.org\\\"\","
         " \"tags\": [\"x@example.net\"]}]\n"},
        {"site.webmanifest", "{\"name\": \"Site\", \"description\": \"help@example.com\"}\n"},
        {"person.jsonld", "{\"@type\": \"Person\", \"email\": \"mailto:me@example.com\"}\n"},
    };
    for (const auto& [name, content] : files)
        writeBytes(command.file("site/" + name), content);
    // A text file, which is not taken by default and is copied unchanged.
    writeBytes(command.file("site/notes.txt"), "plain@example.com\n");
    // Prints a line for each named file whose parsed shape differs. JSON files are compared as
    // loaded values, XML as the list of every element's tag, text, tail and sorted attributes in
    // document order.
    writeBytes(command.file("compare.py"), R"(import json, sys, xml.etree.ElementTree as ET
def shape(path):
    if path.endswith(('.json', '.jsonld', '.webmanifest')):
        return json.load(open(path, encoding='utf-8'))
    return [(e.tag, e.text, e.tail, sorted(e.attrib.items())) for e in ET.parse(path).iter()]
for name in sys.argv[3:]:
    if shape(sys.argv[1] + '/' + name) != shape(sys.argv[2] + '/' + name):
        print('differs:', name)
)");
    std::string names;
    for (const auto& [name, content] : files)
        names += " " + name;

    for (const char* type : {"1", "2", "3", "csp"}) {
        const std::string out = command.file(std::string("out-") + type);
        const ProgramRun r =
            command.run({"tree", "--mode", "protect", "--type", type, command.file("site"), out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The five data files are converted and notes.txt is copied.
        EXPECT_NE(r.out.find("5 converted, 0 not pages, 1 copied"), std::string::npos) << r.out;
        EXPECT_EQ(testing_support::commandOutput("python3 " + command.file("compare.py") + " " +
                                                 command.file("site") + " " + out + names),
                  "")
            << type;
        for (const auto& [name, content] : files) {
            std::string written = readBytes(out + "/" + name);
            // The JSON-LD key "@type" contains an "@" that is no address, so it is removed before
            // the search for "@".
            for (size_t at; (at = written.find("\"@type\"")) != std::string::npos;)
                written.erase(at, 7);
            EXPECT_EQ(written.find('@'), std::string::npos) << type << " " << name;
            // No script element is added to a data file, even by the script types.
            EXPECT_EQ(written.find("<script"), std::string::npos) << type << " " << name;
        }
        // What a reader decodes, a harvester that decodes as much reads.
        const ProgramRun checked = command.run({"check", "--tier-max", "2", out});
        // The data files' addresses stay readable at the tiers their forms fall at; the summary
        // counts all 13, none of them plain.
        for (const std::string_view read :
             {"references  team@example.com\n", "references  ops@example.com\n",
              "escaped     help@example.com\n", "13 addresses readable in 5 pages, 0 at tier 0\n"})
            EXPECT_NE(checked.out.find(read), std::string::npos) << read << checked.out;
    }

    // --ext replaces the list of pages, or adds to it after "+"; the data files stay taken.
    const struct {
        const char* ext;
        bool notesConverted;
    } lists[] = {{"txt", true}, {"+txt", true}, {"htm", false}};
    for (const auto& l : lists) {
        const std::string out = command.file(std::string("ext-") + l.ext);
        const ProgramRun r = command.run({"tree", "--mode", "protect", "--type", "1", "--ext",
                                          l.ext, command.file("site"), out});
        EXPECT_TRUE(r.out.starts_with(l.notesConverted ? "6 converted" : "5 converted"))
            << l.ext << r.out;
        // notes.txt is unchanged exactly when it was not converted.
        EXPECT_EQ(readBytes(out + "/notes.txt") == "plain@example.com\n", !l.notesConverted)
            << l.ext;
    }
}

TEST(Check, EveryPlaceOfAPageInOneTableAndFolders) {
    const Command command;
    fs::create_directories(command.file("site/sub"));
    writeBytes(command.file("site/sub/c.htm"),
               "<html><head>\n"
               "<meta name=\"author\" content=\"meta@example.com\">\n"
               "<script type=\"application/ld+json\">{\"email\": \"json@example.com\"}</script>\n"
               "</head><body>\n"
               "<p>plain@example.com and ent&#64;example&#46;com</p>\n"
               "<a href=\"mailto:pct%40example.com\">mail</a> spell [at] example [dot] com\n"
               "<script>document.write('scr' + '&#64;' + 'example.com');</script>\n"
               "</body></html>\n");
    // Not a page, so the check does not read it.
    writeBytes(command.file("site/readme.txt"), "not a page: txt@example.com\n");
    const ProgramRun r = command.run({"check", "--tier-max", "2", command.file("site")});
    EXPECT_EQ(r.exitCode, 1);
    const std::string where = command.file("site/sub/c.htm");
    // Each row is path:line, then tier, place, form and address in padded columns.
    for (const std::string& row : {where + ":2  0     meta     plain       meta@example.com",
                                   where + ":3  0     json-ld  plain       json@example.com",
                                   where + ":5  0     text     plain       plain@example.com",
                                   where + ":5  1     text     references  ent@example.com",
                                   where + ":6  1     link     references  pct@example.com",
                                   where + ":6  1     text     spelled     spell@example.com",
                                   where + ":7  2     script   script      scr@example.com"}) {
        EXPECT_NE(r.out.find(row + "\n"), std::string::npos) << row << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("txt@example.com"), std::string::npos);
    // Seven addresses, three of them at tier 0: meta, JSON-LD and plain text.
    EXPECT_NE(r.out.find("7 addresses readable in 1 page, 3 at tier 0\n"), std::string::npos);
}

// Scripts run with nothing from outside: no network, no files; one that runs too long is
// stopped and reported, and the check goes on. Timers run once the page is read.
TEST(Check, ScriptsRunShutInAndForALimitedTime) {
    const Command command;
    writeBytes(
        command.file("p.htm"),
        "<p id=\"m\"></p><script>for (;;) {}</script>\n"
        "<script>setTimeout(function () { document.write('late' + '@example.com'); }, 0);"
        "</script>\n"
        "<script>var r = new XMLHttpRequest(); document.write('net' + '@example.com');</script>\n"
        "<script>if (typeof Qt + typeof print + typeof fetch + typeof require == "
        "'undefinedundefinedundefinedundefined') document.write('shut' + '@example.com');"
        "</script>\n"
        "<script>document.getElementById('m').innerHTML = 'dom' + '@example.com';</script>\n");
    // A script budget of 200 ms stops the endless loop.
    const ProgramRun r = command.run(
        {"check", "--tier-max", "2", "--json", "--script-time", "200", command.file("p.htm")});
    EXPECT_EQ(r.exitCode, 0);  // nothing below tier 2
    const std::vector<Row> rows = rowsOf(r.out);
    // The network script and the loop give nothing, so three addresses are read.
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_EQ(rows[0].address, "shut@example.com");
    EXPECT_EQ(rows[1].address, "dom@example.com");
    EXPECT_EQ(rows[2].address, "late@example.com");  // told at the last script
    for (const Row& row : rows)
        EXPECT_EQ(row.tier, 2);
    const QJsonArray scripts = QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
                                   .object()[QStringLiteral("pages")]
                                   .toArray()[0][QStringLiteral("unreadable")]
                                   .toArray();
    ASSERT_EQ(scripts.size(), 2) << r.out;
    EXPECT_EQ(scripts[0][QStringLiteral("line")].toInt(), 1);
    EXPECT_EQ(scripts[0][QStringLiteral("reason")].toString(),
              QStringLiteral("ran past its time budget of 200 ms"));
    EXPECT_EQ(scripts[1][QStringLiteral("line")].toInt(), 3);
    EXPECT_TRUE(
        scripts[1][QStringLiteral("reason")].toString().contains(QStringLiteral("XMLHttpRequest")));
}

// Forms a harvester undoes without running a script: words for "@" and ".", and the common
// codes of data attributes (hex XOR with the first byte, base64, ROT13).
TEST(Check, CodesWithPublicDecodingsFallAtTierOne) {
    const Command command;
    // A spelled address, a data-cfemail value and two other data attributes; the expected set
    // below is what the check must read from them.
    writeBytes(
        command.file("p.htm"),
        "<p>write to a07 at example dot com</p>\n"
        "<a data-cfemail=\"42212402273a232f322e276c212d2f\">x</a>\n"
        "<span data-mail=\"YjY0QGV4YW1wbGUuY29t\" data-other=\"ebg@rknzcyr.pbz\">y</span>\n");
    const ProgramRun r = command.run({"check", "--tier-max", "2", "--json", command.file("p.htm")});
    std::set<std::string> found;
    for (const Row& row : rowsOf(r.out))
        found.insert(row.address + " " + std::to_string(row.tier) + " " + row.form);
    // A value whose "@" stands plain is read at tier 0 as it is, without decoding.
    EXPECT_EQ(found, (std::set<std::string>{"a07@example.com 1 spelled", "cf@example.com 1 coded",
                                            "b64@example.com 1 coded", "rot@example.com 1 coded",
                                            "ebg@rknzcyr.pbz 0 plain"}))  // ROT13 keeps its "@"
        << r.out;
}

// What pages commonly do before a reader sees them: each page writes its address one way, and
// tier 2 reads it; a page cannot blind the check by replacing the built-ins it uses.
TEST(Check, TierTwoFollowsWhatPagesDoOnLoad) {
    const Command command;
    // Each page writes its address in one way: after DOMContentLoaded, on load, through onload
    // into the title, after nested timers of 100 and 5000 ms, through atob, through TextDecoder,
    // and after replacing Array.prototype.join and String.
    const std::vector<std::pair<std::string, std::string>> pages{
        {"ready",
         "document.addEventListener('DOMContentLoaded', function () {"
         " document.body.innerHTML = 'ready' + '@example.com'; });"},
        {"load",
         "window.addEventListener('load', function () {"
         " document.write('load' + '@example.com'); });"},
        {"onload", "window.onload = function () { document.title = 'onload' + '@example.com'; };"},
        {"timer",
         "setTimeout(function () { setTimeout(function () {"
         " document.write('timer' + '@example.com'); }, 5000); }, 100);"},
        {"atob",
         "document.write(atob('"
         "YXRvYkBleGFtcGxlLmNvbQ=="
         "'));"},
        {"decoder",
         "document.write(new TextDecoder().decode(new Uint8Array("
         "[100,101,99,64,101,120,97,109,112,108,101,46,99,111,109])));"},
        {"blind",
         "Array.prototype.join = function () { return ''; }; String = null;"
         " document.write('blind' + '@example.com');"},
    };
    for (const auto& [name, script] : pages) {
        SCOPED_TRACE(name);
        // Each page is a paragraph followed by one script element.
        writeBytes(command.file(name + ".htm"), "<p>x</p><script>" + script + "</script>\n");
        const ProgramRun r =
            command.run({"check", "--tier-max", "2", "--json", command.file(name + ".htm")});
        const std::vector<Row> rows = rowsOf(r.out);
        ASSERT_EQ(rows.size(), 1u) << r.out << r.err;
        // Every page's address is its name at example.com, except the decoder page, whose expected
        // local part is "dec".
        EXPECT_EQ(rows[0].address, (name == "decoder" ? "dec" : name) + "@example.com");
        EXPECT_EQ(rows[0].tier, 2);
    }
}

// A page's same-site scripts are read from disk and run in their place, their addresses read as
// a browser reads them (references, percent codes); another site's, and one outside the page's
// folder, are not, nor one that a link leads out of the folder to (as the browser's site).
TEST(Check, SameSiteScriptsAreReadFromDisk) {
    const Command command;
    fs::create_directories(command.file("site/js"));
    // The one same-site script; outside.js lies outside the page's folder.
    writeBytes(command.file("site/js/mail.js"), "document.write('ext' + '@example.com');\n");
    writeBytes(command.file("outside.js"), "document.write('out' + '@example.com');\n");
    // A link that stays inside the folder, then one whose relative target leads out, then one with
    // an absolute target outside.
    fs::create_symlink("mail.js", command.file("site/js/inside.js"));
    fs::create_symlink("../../outside.js", command.file("site/js/out.js"));
    fs::create_symlink(command.file("outside.js"), command.file("site/js/absolute.js"));
    // Elements 1 to 4 reach mail.js: one with a query, one by a root path taken as the page's
    // folder, one with "%61" and "&amp;" to decode, and one through the inside link. An element
    // with src runs the file and not its inline text, so "inline" is never written. The other five
    // lead outside the folder or to another site.
    writeBytes(command.file("site/p.htm"),
               "<script src=\"js/mail.js?v=2\"></script>\n"
               "<script src=\"/js/mail.js\">document.write('inline' + '@example.com')</script>\n"
               "<script src=\"js/m%61il.js?a=1&amp;b=2\"></script>\n"
               "<script src=\"js/inside.js\"></script>\n"
               "<script src=\"../outside.js\"></script>\n"
               "<script src=\"js/%2e%2e/../outside.js\"></script>\n"
               "<script src=\"js/out.js\"></script>\n"
               "<script src=\"js/absolute.js\"></script>\n"
               "<script src=\"https://cdn.example.com/x.js\"></script>\n");
    const ProgramRun r =
        command.run({"check", "--tier-max", "2", "--json", command.file("site/p.htm")});
    const std::vector<Row> rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), 4u) << r.out;  // the first four elements load the one file
    for (const Row& row : rows) {
        EXPECT_EQ(row.address, "ext@example.com");
        EXPECT_EQ(row.tier, 2);
    }
}

// A page whose scripts tier 2 cannot read to their end is never reported clean: its addresses
// are unknown, and at --fail-at 2 it counts as exposed.
TEST(Check, AnUnreadableScriptLeavesThePageUnknown) {
    const Command command;
    // The page's only script throws.
    writeBytes(command.file("p.htm"),
               "<p>nothing here</p><script>throw new Error('no')</script>\n");
    const ProgramRun low = command.run({"check", "--tier-max", "2", command.file("p.htm")});
    // Without --fail-at the run passes, but the page is reported unreadable at tier 2.
    EXPECT_EQ(low.exitCode, 0) << low.out;
    EXPECT_NE(low.out.find(":1: unreadable at tier 2: script stopped: "), std::string::npos)
        << low.out;
    EXPECT_NE(low.out.find("no address read so far in 1 page, 0 at tier 0; 1 page unreadable at "
                           "tier 2, addresses unknown\n"),
              std::string::npos)
        << low.out;
    // The summary never claims zero addresses.
    EXPECT_EQ(low.out.find("0 addresses"), std::string::npos);
    const ProgramRun gate =
        command.run({"check", "--tier-max", "2", "--fail-at", "2", command.file("p.htm")});
    // At --fail-at 2 the unknown page counts as exposed and fails the run.
    EXPECT_EQ(gate.exitCode, 1) << gate.out;
    EXPECT_NE(gate.out.find("(counted as exposed)"), std::string::npos) << gate.out;
}

// A script that crashes the script engine or hangs ends only its own page's process: the page
// is unreadable at tier 2, its plain addresses are still read, and the next page is checked.
TEST(Check, AHostileScriptEndsOnlyItsPage) {
    const Command command;
    // A regular expression with 100,000 nested groups and an endless loop. Without sanitizers,
    // three memory-heavy scripts are added: filling an array of 2^32 - 1 elements, one write of
    // 2^29 characters, and 200 writes of 1 MiB each.
    std::vector<std::string> hostile{
        "new RegExp('('.repeat(1e5) + ')'.repeat(1e5));",  // deep recursion in the engine
        "for (;;) {}",
    };
#if !defined(__SANITIZE_ADDRESS__)
    // Without sanitizers the memory limit holds these to 512 MB.
    hostile.insert(hostile.end(), {"var a = []; a.length = 4294967295; a.fill(1);",
                                   "document.write('x'.repeat(1 << 29));",
                                   "var m = 'x'.repeat(1 << 20);"
                                   " for (var i = 0; i < 200; i++) document.write(m);"});
#endif
    // 100 ms per script and 3000 ms per page.
    std::vector<std::string> args{"check",         "--tier-max", "2",           "--json",
                                  "--script-time", "100",        "--page-time", "3000"};
    for (size_t i = 0; i < hostile.size(); ++i) {
        const std::string name = command.file("h" + std::to_string(i) + ".htm");
        writeBytes(name, "<p>plain" + std::to_string(i) + "@example.com</p>\n<script>" +
                             hostile[i] + "</script>\n");
        args.push_back(name);
    }
    // A page after the hostile ones, to show the run reached it.
    writeBytes(command.file("last.htm"),
               "<script>document.write('last' + '@example.com');</script>\n");
    args.push_back(command.file("last.htm"));
    const ProgramRun r = command.run(args);
    const QJsonArray pages = QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
                                 .object()[QStringLiteral("pages")]
                                 .toArray();
    // One report per page, the last one included, so no hostile page ended the run.
    ASSERT_EQ(pages.size(), static_cast<qsizetype>(hostile.size() + 1)) << r.out << r.err;
    for (size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(hostile[i]);
        const QJsonValue page = pages[static_cast<qsizetype>(i)];
        EXPECT_EQ(page[QStringLiteral("unreadable")].toArray().size(), 1) << r.out;
        // What needs no script is still read.
        EXPECT_EQ(page[QStringLiteral("addresses")].toArray().size(), 1) << r.out;
    }
    // The last page runs normally.
    EXPECT_TRUE(pages.last()[QStringLiteral("unreadable")].toArray().isEmpty()) << r.out;
    EXPECT_EQ(pages.last()[QStringLiteral("addresses")][0][QStringLiteral("address")].toString(),
              QStringLiteral("last@example.com"));
}

// The report is JSON whatever the page's name, and a style sheet is a place of its own.
TEST(Check, JsonForAnyNameAndStyleAsAPlace) {
    const Command command;
    // A file name holding a byte that is not UTF-8, a backslash and a quote.
    const std::string page = command.file("p\xff\\\".htm");
    writeBytes(page,
               "<style>p::after { content: \"css@example.com\" }</style>\n"
               "<p style=\"--m: 'attr@example.com'\">x</p>\n");
    const ProgramRun r = command.run({"check", "--tier-max", "2", "--json", page});
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    // The output parses as JSON despite the name.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    const QJsonObject first = json.object()[QStringLiteral("pages")].toArray()[0].toObject();
    // The invalid byte comes back as U+00FF, and the backslash and quote come back as themselves.
    EXPECT_TRUE(
        first[QStringLiteral("path")].toString().endsWith(QStringLiteral("p\u00ff\\\".htm")));
    std::vector<std::string> places;
    for (const Row& row : rowsOf(r.out))
        places.push_back(row.address + " " + row.place);
    // Both the style element and the style attribute give the place "style", in page order.
    EXPECT_EQ(places,
              (std::vector<std::string>{"css@example.com style", "attr@example.com style"}));
}

TEST(Check, AProtectedPageIsExposedOnlyBeyondItsForms) {
    const Command command;
    writeBytes(command.file("in.htm"), kPage);
    // Types 0 and 3, each of which must show only at tier 1 or above.
    for (const auto& [type, tier] : std::vector<std::pair<std::string, int>>{{"0", 1}, {"3", 1}}) {
        ASSERT_EQ(command
                      .run({"protect", "--type", type, "--seed", "5", command.file("in.htm"), "-o",
                            command.file("out.htm")})
                      .exitCode,
                  0);
        const ProgramRun r =
            command.run({"check", "--tier-max", "2", "--json", command.file("out.htm")});
        EXPECT_EQ(r.exitCode, 0) << r.out;  // nothing plain is left
        for (const Row& row : rowsOf(r.out)) {
            // Reference forms show at tier 1; anything read at tier 2 must be a script form.
            EXPECT_GE(row.tier, tier) << row.address;
            if (row.tier == 2) {
                EXPECT_EQ(row.form, "script");
            }
        }
    }
}

TEST(Check, AnUnreadablePageFailsWithOneLine) {
    const Command command;
    // A missing page is an error: exit 1 with one line.
    const ProgramRun r = command.run({"check", "--tier-max", "2", command.file("missing.htm")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(oneLineOnStderr(r)) << r.err;
}

// A page whose text (a) or readings (b) do not fit the memory limit is unreadable, counts as
// exposed, and the run goes on with the next page; without the limit all are read.
TEST(Check, APagePastTheMemoryLimitIsUnreadableAndTheRunGoesOn) {
    const Command command;
    fs::create_directories(command.file("site"));
    std::string addresses;
    // About 200,000 bytes of paragraphs, each with one numbered address.
    for (int i = 0; addresses.size() < 200000; ++i)
        addresses += "<p>a" + std::to_string(i) + "@example.com</p>\n";
    // a.htm holds four copies and b.htm one; c.htm has one small address. A limit of 1 MB stops
    // both a and b.
    writeBytes(command.file("site/a.htm"), addresses + addresses + addresses + addresses);
    writeBytes(command.file("site/b.htm"), addresses);
    writeBytes(command.file("site/c.htm"), "<p>small@example.com</p>\n");
    // Tier 1 is the highest asked for, so the summary speaks of tier 1.
    const ProgramRun r =
        command.run({"check", "--tier-max", "1", "--memory", "1", command.file("site")});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* page : {"a.htm", "b.htm"}) {
        const std::string line = command.file(std::string("site/") + page) +
                                 ": unreadable at tier 0: past the memory limit of 1 MB\n";
        // Each large page gets one line naming the limit.
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
    EXPECT_NE(
        r.out.find(command.file("site/c.htm") + ":1  0     text   plain  small@example.com\n"),
        std::string::npos)
        << r.out;
    // One address read in three pages, with two pages unreadable and counted as exposed, so the
    // exit status is 1.
    EXPECT_NE(r.out.find("1 address readable in 3 pages, 1 at tier 0; 2 pages unreadable at "
                         "tier 1, addresses unknown (counted as exposed)\n"),
              std::string::npos)
        << r.out;
    const ProgramRun json = command.run(
        {"check", "--tier-max", "1", "--memory", "1", "--json", command.file("site/a.htm")});
    EXPECT_NE(json.out.find("\"unreadable\": [{\"line\": 0, \"tier\": 0, \"reason\": \"past "
                            "the memory limit of 1 MB\"}]"),
              std::string::npos)
        << json.out;
    const ProgramRun all = command.run({"check", "--tier-max", "1", command.file("site")});
    // Without the limit every address is read: four times the addresses of one copy from a.htm,
    // once from b.htm, and the one in c.htm.
    EXPECT_EQ(rowsOf(command.run({"check", "--tier-max", "1", "--json", command.file("site")}).out)
                  .size(),
              5 * static_cast<size_t>(std::count(addresses.begin(), addresses.end(), '@')) + 1);
    // No page is unreadable without the limit.
    EXPECT_EQ(all.out.find("unreadable"), std::string::npos);
}

}  // namespace

// Addresses hidden in script strings and structured data: no scan or decoder of references
// reads them; a harvester that runs or parses the scripts does.
TEST(Check, ScriptStringsAndStructuredDataAreReadAtTierTwo) {
    const Command command;
    // A JSON-LD address in the head, an address in a script string, and one in a script comment.
    writeBytes(command.file("in.htm"),
               "<html><head><script type=\"application/ld+json\">{\"@type\": \"Person\", "
               "\"email\": \"ann@example.com\"}</script></head><body>\r\n"
               "<script>var contact = \"bob@example.org\"; // not@hidden.example\r\n</script>"
               "</body></html>\r\n");
    // Type 0 with a fixed seed.
    ASSERT_EQ(command
                  .run({"protect", "--type", "0", "--seed", "2", command.file("in.htm"), "-o",
                        command.file("out.htm")})
                  .exitCode,
              0);
    const ProgramRun r =
        command.run({"check", "--tier-max", "2", "--json", command.file("out.htm")});
    const std::vector<Row> rows = rowsOf(r.out);
    std::map<std::string, Row> byAddress;
    for (const Row& row : rows)
        byAddress[row.address] = row;
    // Three distinct addresses.
    ASSERT_EQ(byAddress.size(), 3u) << r.out;
    EXPECT_EQ(byAddress["ann@example.com"].tier, 2);
    EXPECT_EQ(byAddress["ann@example.com"].place, "json-ld");
    // The JSON-LD address was hidden with escapes that a JSON reader undoes.
    EXPECT_EQ(byAddress["ann@example.com"].form, "escaped");
    EXPECT_EQ(byAddress["bob@example.org"].tier, 2);
    EXPECT_EQ(byAddress["bob@example.org"].place, "script");
    // A comment is code: left as it is, and reported as the plain address it is.
    EXPECT_EQ(byAddress["not@hidden.example"].tier, 0);
    // The plain address at tier 0 is what makes the run fail.
    EXPECT_EQ(r.exitCode, 1);
}

// Pages that take an address's pieces from their own elements: tier 2 reads the elements as
// a browser has them (attributes, texts, nesting, the running script), and a selector it does not
// read leaves the page unreadable, never clean. Replacing the built-ins does not blind it.
TEST(Check, TierTwoReadsThePagesOwnElements) {
    const Command command;
    // One page: its name, its body and the address it should give.
    struct Page {
        std::string name;
        std::string html;
        std::string address;  // "": unreadable at tier 2
    };
    // Each page builds the address from its own elements: data attributes through
    // querySelectorAll, attributes by id, the running script's attributes, text holding a nested
    // element, a descendant selector that must skip an earlier span outside div.card, references
    // in text and in an attribute, an element after the script read on DOMContentLoaded, and a
    // page that first replaces built-ins. p:first-child is the one selector not read.
    const std::vector<Page> pages{
        {"dataset",
         "<span class=\"m\" data-u=\"ann\" data-d=\"example.com\"></span><script>"
         "document.querySelectorAll('.m').forEach(function (e) {"
         " e.textContent = e.dataset.u + '@' + e.dataset.d; });</script>",
         "ann@example.com"},
        {"byid",
         "<a id=\"x\" href=\"mailto:bob\" data-host=\"example.org\">b</a><script>"
         "var a = document.getElementById('x');"
         " a.href = a.getAttribute('href') + '@' + a.getAttribute('data-host');</script>",
         "bob@example.org"},
        {"current",
         "<script data-a=\"cy\" data-b=\"example.net\">var s = document.currentScript;"
         " document.write(s.getAttribute('data-a') + '@' + s.dataset.b);</script>",
         "cy@example.net"},
        {"text",
         "<p id=\"n\">d<b>ee</b></p><i class=\"h\" data-h=\"example.com\"></i><script>"
         "document.write(document.getElementById('n').textContent + '@' +"
         " document.querySelector('i.h').dataset.h);</script>",
         "dee@example.com"},
        {"descendant",
         "<span data-u=\"not\"></span><div class=\"card\"><ul><li><span data-u=\"eve\">x</span>"
         "</ul></div><script>var s = document.querySelector('div.card li > span[data-u]');"
         " document.write(s.dataset.u + '@example.com');</script>",
         "eve@example.com"},
        {"references",
         "<b id=\"r\" data-d=\"example&#46;org\">f&#97;y</b><script>var r ="
         " document.getElementById('r'); document.write(r.innerText + '@' + r.dataset.d);</script>",
         "fay@example.org"},
        {"later",
         "<script>document.addEventListener('DOMContentLoaded', function () {"
         " document.write(document.getElementById('l').title + '@example.com'); });</script>"
         "<p id=\"l\" title=\"ivy\"></p>",
         "ivy@example.com"},
        {"blind",
         "<span class=\"m\" data-u=\"gus\"></span><script>document.querySelector = null;"
         " Array.prototype.forEach = function () {}; Array.prototype.push = function () {};"
         " Array.isArray = function () { return false; }; String.prototype.substring = null;"
         "</script><script>document.querySelectorAll('span.m').forEach(function (e) {"
         " document.write(e.dataset.u + '@example.com'); });</script>",
         "gus@example.com"},
        {"unsupported",
         "<p data-u=\"hal\">x</p><script>try { document.write("
         "document.querySelector('p:first-child').dataset.u + '@example.com'); }"
         " catch (e) {}</script>",
         ""},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        // Wraps each body in html and body elements.
        writeBytes(command.file(page.name + ".htm"),
                   "<html><body>" + page.html + "</body></html>\n");
        const ProgramRun r =
            command.run({"check", "--tier-max", "2", "--json", command.file(page.name + ".htm")});
        const std::vector<Row> rows = rowsOf(r.out);
        const QJsonArray unreadable = QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
                                          .object()[QStringLiteral("pages")]
                                          .toArray()[0][QStringLiteral("unreadable")]
                                          .toArray();
        // An unsupported selector gives no rows and one unreadable entry naming the selector, even
        // though the page's try catches the error.
        if (page.address.empty()) {
            EXPECT_TRUE(rows.empty()) << r.out;
            ASSERT_EQ(unreadable.size(), 1) << r.out;
            EXPECT_TRUE(unreadable[0][QStringLiteral("reason")].toString().contains(
                QStringLiteral("p:first-child")))
                << r.out;
            continue;
        }
        // A read page has no unreadable entry and one row at tier 2.
        EXPECT_TRUE(unreadable.isEmpty()) << r.out;
        ASSERT_EQ(rows.size(), 1u) << r.out << r.err;
        EXPECT_EQ(rows[0].address, page.address);
        EXPECT_EQ(rows[0].tier, 2);
    }
}

// A listening socket on 127.0.0.1 that answers every request with body: another program on
// the machine, which the pages must not reach.
class LocalService {
  public:
    // Port 0 in the zeroed address lets the system choose a free loopback port, which getsockname
    // then reads back.
    explicit LocalService(std::string body) {
        // SOCK_CLOEXEC keeps the listening socket out of every program the test starts.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Serves until accept fails. For each connection it reads one request without parsing it,
        // writes the fixed answer and closes; body is captured by value.
        thread_ = std::thread([this, body] {
            for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
                char buffer[4096];
                // One read of up to 4096 bytes; the content of the request does not matter.
                [[maybe_unused]] const ssize_t n = ::read(c, buffer, sizeof buffer);
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                [[maybe_unused]] const ssize_t m = ::write(c, answer.data(), answer.size());
                ::close(c);
            }
        });
    }
    // shutdown makes the blocked accept fail, which ends the thread's loop so the join can return.
    ~LocalService() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// One request to 127.0.0.1:port as it stands; the status line of the answer.
std::string statusOf(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        // Reads until the server closes, so a server that never closed would block here. Returns
        // empty when connect or write failed.
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // With no line end, substr with npos returns the whole answer, and an empty answer stays
    // empty.
    return answer.substr(0, answer.find("\r\n"));
}

// The browser's site: the site's own files for requests with the run's token, directly or
// through the proxy; nothing outside the folder, nothing for another host or port.
TEST(Check, TheBrowsersSiteServesOnlyItsFolderAndOnlyTheRun) {
    const TempDir dir;
    fs::create_directories(dir.file("site/js"));
    writeBytes(dir.file("site/js/a.js"), "ok");
    writeBytes(dir.file("secret.txt"), "no");
    fs::create_symlink(dir.file("secret.txt"), dir.file("site/link.txt"));
    // The site is served inside this process.
    LoopbackSite site;
    const int proxy = site.ProxyPort();
    const int port = site.AddSite(dir.file("site"));
    ASSERT_GT(proxy, 0);
    ASSERT_GT(port, 0);
    site.Start("t0k3n");
    const std::string here = "http://127.0.0.1:" + std::to_string(port);
    // The token cookie comes after another cookie, so it must be found among several.
    const std::string token = "Cookie: a=b; veilmark-token=t0k3n\r\n";
    // Refused: no token; a token one character short; the parent folder, typed or percent-coded; a
    // link out of the folder; POST; a proxy request to another host or to the proxy itself;
    // CONNECT; and an absolute URL sent straight to the site port.
    const std::vector<std::tuple<int, std::string, std::string>> cases{
        {port, "GET /js/a.js HTTP/1.1\r\n" + token + "\r\n", "HTTP/1.1 200 OK"},
        {proxy, "GET " + here + "/js/a.js HTTP/1.1\r\n" + token + "\r\n", "HTTP/1.1 200 OK"},
        {port, "HEAD /js/a.js?v=1 HTTP/1.1\r\n" + token + "\r\n", "HTTP/1.1 200 OK"},
        {port, "GET /js/a.js HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {port, "GET /js/a.js HTTP/1.1\r\nCookie: veilmark-token=t0k3\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {port, "GET /../secret.txt HTTP/1.1\r\n" + token + "\r\n", "HTTP/1.1 404 Not Found"},
        {port, "GET /%2e%2e/secret.txt HTTP/1.1\r\n" + token + "\r\n", "HTTP/1.1 404 Not Found"},
        {port, "GET /link.txt HTTP/1.1\r\n" + token + "\r\n", "HTTP/1.1 404 Not Found"},
        {port, "POST /js/a.js HTTP/1.1\r\n" + token + "\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {proxy, "GET http://example.com/ HTTP/1.1\r\n" + token + "\r\n", "HTTP/1.1 403 Forbidden"},
        {proxy, "GET http://127.0.0.1:" + std::to_string(proxy) + "/ HTTP/1.1\r\n" + token + "\r\n",
         "HTTP/1.1 403 Forbidden"},
        {proxy, "CONNECT example.com:443 HTTP/1.1\r\n" + token + "\r\n", "HTTP/1.1 403 Forbidden"},
        {port, "GET " + here + "/js/a.js HTTP/1.1\r\n" + token + "\r\n", "HTTP/1.1 403 Forbidden"},
    };
    for (const auto& [to, request, status] : cases)
        EXPECT_EQ(statusOf(to, request), status) << request;
}

// A connection to 127.0.0.1:port that has sent bytes; -1 when none could be made.
int connectTo(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // On failure the socket is closed and -1 returned. Empty bytes count as sent, because a write
    // of 0 bytes returns 0.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end closed the connection; the wait only keeps a broken server from
// hanging the test.
bool closedByServer(int fd) {
    // Waits at most a minute, polling in one-second slices.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, 1000) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // End of file or a reset counts as closed. Bytes the server sent first are read, dropped,
        // and the wait goes on.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
    return false;
}

// Counts this process's open descriptors. The server runs in the same process, so its sockets are
// counted here as well.
size_t openDescriptors() {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Connections that never ask (no token needed to open them) cannot hold up the browser's site:
// one quiet for a few seconds is closed, and of many at once the server keeps only a few, its
// descriptors stay few and the run's requests are still answered. A request without the token
// is refused on its headers, the body it announces never waited for.
TEST(Check, TheBrowsersSiteOutlastsStalledConnections) {
    const TempDir dir;
    fs::create_directories(dir.file("site"));
    writeBytes(dir.file("site/a.js"), "ok");
    LoopbackSite site;
    const int port = site.AddSite(dir.file("site"));
    ASSERT_GT(port, 0);
    site.Start("t0k3n");
    const std::string request = "GET /a.js HTTP/1.1\r\nCookie: veilmark-token=t0k3n\r\n\r\n";

    // A request cut off in its first line, then silence.
    const int quiet = connectTo(port, "GET /a.js HT");
    ASSERT_GE(quiet, 0);
    EXPECT_TRUE(closedByServer(quiet));
    ::close(quiet);

    const size_t before = openDescriptors();
    constexpr size_t kStalled = 300;
    std::vector<int> stalled;
    // 300 connections that send nothing.
    for (size_t i = 0; i < kStalled; ++i) {
        stalled.push_back(connectTo(port, ""));
        ASSERT_GE(stalled.back(), 0) << i << ": " << std::strerror(errno);
    }
    // A request with the token is still answered while the 300 wait.
    EXPECT_EQ(statusOf(port, request), "HTTP/1.1 200 OK");
    // Ours are the stalled ones; the server's at most its cap (and a file it is reading).
    EXPECT_LE(openDescriptors(), before + kStalled + LoopbackSite::kMostConnections + 1);
    // The oldest stalled connection is closed by the server.
    EXPECT_TRUE(closedByServer(stalled.front()));
    for (const int fd : stalled)
        ::close(fd);

    // Must be refused on its headers alone; if the server waited for the announced 100,000,000
    // bytes, no answer would come.
    EXPECT_EQ(statusOf(port, "POST /a.js HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n"),
              "HTTP/1.1 403 Forbidden");
    // Still answering afterward.
    EXPECT_EQ(statusOf(port, request), "HTTP/1.1 200 OK");
}

bool haveChromium() {
    // Only this fixed path is tried.
    return ::access("/usr/bin/chromium", X_OK) == 0;
}

// Tier 3: what only a browser shows is read there, from the page's own site; a page reaches
// no file outside its folder and no other program; a page that never settles is unreadable at
// tier 3, and the run goes on.
TEST(Check, TierThreeReadsWhatOnlyABrowserShows) {
    if (!haveChromium()) GTEST_SKIP() << "/usr/bin/chromium is not installed: tier 3 cannot run";
    const Command command;
    // A local program on another port that answers every request with an address in JSON.
    const LocalService service("{\"u\": \"local\", \"d\": \"example.com\"}");
    fs::create_directories(command.file("site/data"));
    writeBytes(command.file("site/data/a.json"), "{\"u\": \"fetched\", \"d\": \"example.com\"}");
    writeBytes(command.file("secret.json"), "{\"u\": \"outside\", \"d\": \"example.com\"}");
    // Parses the fetched JSON and appends a paragraph holding u@d to the body.
    const std::string show =
        ".then(function (r) { return r.json(); }).then(function (d) {"
        " var p = document.createElement('p'); p.textContent = d.u + '@' + d.d;"
        " document.body.appendChild(p); });";
    // fetch reads from the page's own site; outside tries the parent folder, typed and
    // percent-coded; local asks the other program; shadow writes a percent-coded mailto link into
    // a closed shadow root on the next frame; stuck starts an endless loop from a timer.
    const std::map<std::string, std::string> pages{
        {"fetch", "<script>fetch('data/a.json')" + show + "</script>"},
        {"outside", "<script>fetch('../secret.json')" + show + "fetch('/%2e%2e/secret.json')" +
                        show + "</script>"},
        {"local", "<script>fetch('http://127.0.0.1:" + std::to_string(service.port()) + "/')" +
                      show + "</script>"},
        {"shadow",
         "<div id=h></div><script>requestAnimationFrame(function () {"
         " document.getElementById('h').attachShadow({mode: 'closed'}).innerHTML ="
         " '<a href=\"mailto:sha' + 'dow%' + '40example.com\">x</a>'; });</script>"},
        {"stuck", "<script>setTimeout(function () { for (;;) {} }, 100);</script>"},
    };
    for (const auto& [name, html] : pages)
        writeBytes(command.file("site/" + name + ".htm"),
                   "<html><body>" + html + "</body></html>\n");
    // No --tier-max is given, so all four tiers run.
    const ProgramRun r = command.run(
        {"check", "--json", "--page-time", "20000", "--script-time", "200", command.file("site")});
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(json[QStringLiteral("tiers")].toArray().size(), 4) << r.out << r.err;
    std::map<std::string, std::string> read;  // page: addresses, or why it is unknown
    for (const QJsonValue page : json[QStringLiteral("pages")].toArray()) {
        const std::string name =
            fs::path(page[QStringLiteral("path")].toString().toStdString()).stem();
        for (const QJsonValue a : page[QStringLiteral("addresses")].toArray())
            read[name] += a[QStringLiteral("address")].toString().toStdString() + " " +
                          std::to_string(a[QStringLiteral("tier")].toInt());
        for (const QJsonValue u : page[QStringLiteral("unreadable")].toArray())
            if (u[QStringLiteral("tier")].toInt() == 3)
                read[name] += u[QStringLiteral("reason")].toString().toStdString();
    }
    // outside and local have no entry at all, because their fetches got nothing.
    EXPECT_EQ(read,
              (std::map<std::string, std::string>{{"fetch", "fetched@example.com 3"},
                                                  {"shadow", "shadow@example.com 3"},
                                                  {"stuck", "did not settle within 20000 ms"}}))
        << r.out;
}

// Run by root, the browser runs as nobody with its sandbox. One that cannot leaves tier 3
// undone, saying why, unless root allows it to run as root without its sandbox.
TEST(Check, RunByRootTheBrowserRunsAsRootOnlyWhenAllowed) {
    // Only a run by root can show the browser changing user.
    if (::geteuid() != 0) GTEST_SKIP() << "only a run by root changes its browser's user";
    if (!haveChromium()) GTEST_SKIP() << "/usr/bin/chromium is not installed: tier 3 cannot run";
    const Command command;
    // A browser that starts only as root, as one whose sandbox nobody cannot use.
    const std::string rootOnly = command.file("root-only-browser");
    // A wrapper that exits 1 unless run as root, and otherwise starts the real browser.
    writeBytes(rootOnly,
               "#!/bin/sh\n[ \"$(id -u)\" = 0 ] || exit 1\nexec /usr/bin/chromium \"$@\"\n");
    // Mode 0755, so the unprivileged browser user can run the wrapper and fail inside it.
    fs::permissions(rootOnly, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    writeBytes(command.file("a.htm"), "<script>document.write('a' + '@example.com')</script>\n");
    // VEILMARK_CHROMIUM selects the browser to use.
    const std::vector<std::string> browser{"VEILMARK_CHROMIUM=" + rootOnly};
    const auto tiers = [](const ProgramRun& r) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
            .object()[QStringLiteral("tiers")]
            .toArray()
            .size();
    };
    const ProgramRun refused =
        command.run({"check", "--json", command.file("a.htm")}, {}, {}, browser);
    // Without the flag, tier 3 is left undone: the report has three tiers, and standard error says
    // why and names --allow-root-browser.
    EXPECT_EQ(tiers(refused), 3) << refused.out;
    EXPECT_NE(refused.err.find("tier 3 did not run"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--allow-root-browser"), std::string::npos) << refused.err;
    const ProgramRun allowed = command.run(
        {"check", "--json", "--allow-root-browser", command.file("a.htm")}, {}, {}, browser);
    // With the flag, the browser runs as root: four tiers and nothing on standard error.
    EXPECT_EQ(tiers(allowed), 4) << allowed.out << allowed.err;
    EXPECT_EQ(allowed.err, "");
}

// Without a browser the run says so once, reads to tier 2, and a gate at tier 3 cannot pass a
// page with scripts.
TEST(Check, WithoutABrowserTheRunSaysSoAndStopsAtTierTwo) {
    const Command command;
    writeBytes(command.file("a.htm"), "<script>document.write('a' + '@example.com')</script>\n");
    writeBytes(command.file("b.htm"), "<script>document.write('b' + '@example.com')</script>\n");
    // A browser path that does not exist.
    const std::vector<std::string> noBrowser{"VEILMARK_CHROMIUM=/nonexistent/chromium"};
    const ProgramRun r = command.run(
        {"check", "--json", command.file("a.htm"), command.file("b.htm")}, {}, {}, noBrowser);
    // Exactly one line for two pages, naming the path and the tiers that did run.
    EXPECT_EQ(r.err,
              "veilmark: tier 3 did not run: /nonexistent/chromium was not found (tiers 0 to 2 "
              "ran)\n");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
                  .object()[QStringLiteral("tiers")]
                  .toArray()
                  .size(),
              3);
    // Both script-written addresses are read at tier 2, and without a gate the exit status is 0.
    EXPECT_EQ(rowsOf(r.out).size(), 2u) << r.out;
    EXPECT_EQ(r.exitCode, 0);
    const ProgramRun gate =
        command.run({"check", "--fail-at", "3", command.file("a.htm")}, {}, {}, noBrowser);
    // A gate at tier 3 fails when tier 3 cannot run.
    EXPECT_EQ(gate.exitCode, 1);
    EXPECT_NE(gate.err.find("--fail-at 3 needs tier 3"), std::string::npos) << gate.err;
    // The settings set the depth too: at 1 no script runs and no browser is looked for.
    command.settings("[Setting.Main]\r\nCheckTierMax=1\r\n");
    const ProgramRun shallow =
        command.run({"check", "--json", command.file("a.htm")}, {}, {}, noBrowser);
    // With CheckTierMax=1 there is no browser message and the report has two tiers, so the
    // script-written addresses stay unread.
    EXPECT_EQ(shallow.err, "");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(shallow.out))
                  .object()[QStringLiteral("tiers")]
                  .toArray()
                  .size(),
              2);
    EXPECT_TRUE(rowsOf(shallow.out).empty()) << shallow.out;
}

// The script-free form: each page includes the decoder once, by a path that works from its
// folder, and the decoder lies beside the page or at the tree's root.
TEST(ScriptFreeForm, PagesIncludeTheDecoderThatIsPutBesideThem) {
    const Command command;
    // The decoder is installed in the command folder and read back from there, to compare with the
    // copies the runs make.
    testing_support::installProgram(command.dir().path(), "veilmark-decode.js");
    const std::string decoder = readBytes(command.file("veilmark-decode.js"));
    // encode gives the element itself, repeatable with a seed.
    const ProgramRun element =
        command.run({"encode", "--type", "csp", "--seed", "4"}, "x@y.example");
    EXPECT_EQ(element.out.rfind("<span data-veilmark=\"", 0), 0u) << element.out;
    EXPECT_EQ(element.out.find("x@y"), std::string::npos);
    EXPECT_EQ(command.run({"encode", "--type", "csp", "--seed", "4"}, "x@y.example").out,
              element.out);
    // The include line expected in each page that has the decoder beside it.
    const std::string include = "<script src=\"veilmark-decode.js\" defer></script>";
    writeBytes(command.file("in.htm"), kPage);
    fs::create_directories(command.file("out"));
    ASSERT_EQ(command
                  .run({"protect", "--type", "csp", command.file("in.htm"), "-o",
                        command.file("out/page.htm")})
                  .exitCode,
              0);
    // kPage here starts with "<html><body>" and has no head, so the include goes right after
    // "<html>" and before "<body>".
    const std::string page = readBytes(command.file("out/page.htm"));
    // No head: in the one the browser makes, after the html start tag.
    EXPECT_EQ(page.find("<html>" + include + "<body>"), 0u) << page;
    // A copy of the decoder is put beside the page, since no --decoder was given.
    EXPECT_EQ(readBytes(command.file("out/veilmark-decode.js")), decoder);
    // Protected again, the page keeps its one include.
    ASSERT_EQ(command
                  .run({"protect", "--type", "csp", command.file("out/page.htm"), "-o",
                        command.file("out/again.htm")})
                  .exitCode,
              0);
    const std::string again = readBytes(command.file("out/again.htm"));
    // Only one include: its first and last occurrences are at the same place.
    EXPECT_EQ(again.find(include), again.rfind(include));
    // The decoder is public: a harvester that adds it reads the text and link targets at tier 1.
    const ProgramRun r =
        command.run({"check", "--tier-max", "2", "--json", command.file("out/page.htm")});
    // No address is readable at tier 0.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::set<std::string> decoded;
    for (const Row& row : rowsOf(r.out)) {
        EXPECT_GE(row.tier, 1) << row.address;
        if (row.form == "decoder") decoded.insert(row.address + " " + row.place);
    }
    // The rows in the decoder form: the mailto link and the two text addresses.
    EXPECT_EQ(decoded, (std::set<std::string>{"info@example.jp link", "info@example.jp text",
                                              "sales@example.jp text"}))
        << r.out;

    fs::create_directories(command.file("site/a/b"));
    writeBytes(command.file("site/index.htm"), kPage);
    writeBytes(command.file("site/a/b/deep.htm"), kPage);
    ASSERT_EQ(command
                  .run({"tree", "--mode", "protect", "--type", "csp", command.file("site"),
                        command.file("site-out")})
                  .exitCode,
              0);
    // A tree gets the decoder at its root.
    EXPECT_EQ(readBytes(command.file("site-out/veilmark-decode.js")), decoder);
    EXPECT_NE(readBytes(command.file("site-out/index.htm")).find(include), std::string::npos);
    // A page two folders deep includes it through "../../".
    EXPECT_NE(readBytes(command.file("site-out/a/b/deep.htm"))
                  .find("<script src=\"../../veilmark-decode.js\" defer></script>"),
              std::string::npos);
}

// --- Fallbacks for readers without scripts, and phone links ---

#include "common/cIniControl.h"
#include "veilmark/filemodes/FileModes.h"

namespace {

// One address, a tel link, and an SMS link with an upper-case scheme and a query whose "&" is
// written as "&amp;".
const std::string kPhonePage =
    "<p>Write to x@y.example, call <a href=\"tel:+81-3-1234-5678\">03-1234-5678</a> or text "
    "<a href=\"SMS:+15551234?body=Hi%20there&amp;x=1\">+1 555 1234</a>.</p>\n";

// The link targets of a page as a browser reads them.
std::vector<std::string> targets(const std::string& html) {
    std::vector<std::string> found;
    // Takes each href value in either kind of quote and decodes its references, so "&amp;" reads
    // as "&", as a browser reads it.
    const std::regex href("\\shref=[\"']([^\"']*)[\"']");
    for (std::sregex_iterator it(html.begin(), html.end(), href), end; it != end; ++it)
        found.push_back(u8(html_decode::references(u16((*it)[1].str()))));
    return found;
}

}  // namespace

TEST(CommandFallbacks, NoScriptTextSpelledAddressesAndTheirUsage) {
    const Command command;
    writeBytes(command.file("in.htm"), kPhonePage);
    // A case's arguments after the page.
    const struct {
        std::vector<std::string> args;
        std::string shows;  // what the page shows in place of x@y.example, references decoded
    } cases[] = {
        // The script forms get no no-script text unless one is given; the script-free form a note.
        {{"--type", "3"}, ""},
        {{"--type", "csp"}, "(e-mail address, shown with JavaScript)"},
        {{"--type", "3", "--noscript", "Mail us"}, "</script><noscript>Mail us</noscript>"},
        {{"--type", "csp", "--noscript", "Mail us"}, ">Mail us</span>"},
        {{"--type", "4", "--fallback", "spelled"},
         "</script><noscript>x [at] y [dot] example</noscript>"},
        {{"--type", "csp", "--fallback", "spelled"}, ">x [at] y [dot] example</span>"},
    };
    // Every case protects the same page with a fixed seed.
    for (const auto& c : cases) {
        std::vector<std::string> args{"protect", "--seed", "2", command.file("in.htm")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // c.args[1] is the --type value. The script-free form writing to standard output needs a
        // decoder URL.
        if (c.args[1] == "csp") args.insert(args.end(), {"--decoder-url", "veilmark-decode.js"});
        const ProgramRun r = command.run(args);
        SCOPED_TRACE(joined(args));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The address never stands plain.
        EXPECT_EQ(r.out.find("x@y"), std::string::npos) << r.out;
        // References are decoded before searching, since the fallback text is coded too.
        const std::string decoded = u8(html_decode::references(u16(r.out)));
        // An empty shows means there must be no no-script element at all.
        if (c.shows.empty()) {
            EXPECT_EQ(decoded.find("<noscript>"), std::string::npos) << decoded;
        } else {
            EXPECT_NE(decoded.find(c.shows), std::string::npos) << decoded;
        }
        // The spelled address is every character a reference: no word of it stands plain.
        if (c.args.back() == "spelled") {
            EXPECT_EQ(r.out.find("[at]"), std::string::npos);
        }
    }
    // An unknown --fallback value is a usage error.
    const ProgramRun bad = command.run({"protect", "--fallback", "words", command.file("in.htm")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(oneLineOnStderr(bad)) << bad.err;
    // tree takes both for its pages.
    fs::create_directories(command.file("site"));
    writeBytes(command.file("site/a.htm"), kPhonePage);
    // tree takes --fallback spelled with type 5.
    ASSERT_EQ(command
                  .run({"tree", "--mode", "protect", "--type", "5", "--fallback", "spelled",
                        command.file("site"), command.file("site-out")})
                  .exitCode,
              0);
    EXPECT_NE(u8(html_decode::references(u16(readBytes(command.file("site-out/a.htm")))))
                  .find("</script><noscript>x [at] y [dot] example</noscript>"),
              std::string::npos);
    // tree also takes --noscript.
    EXPECT_EQ(command
                  .run({"tree", "--mode", "protect", "--noscript", "Mail us", command.file("site"),
                        command.file("site-out2")})
                  .exitCode,
              0);
}

TEST(CommandFallbacks, PhoneLinksHiddenWithTelOrTheSettingsKey) {
    const Command command;
    writeBytes(command.file("in.htm"), kPhonePage);
    // The link targets as a browser reads them, with "&amp;" already decoded.
    const std::vector<std::string> source{"tel:+81-3-1234-5678",
                                          "SMS:+15551234?body=Hi%20there&x=1"};
    // Hides phone links through the settings file.
    const std::string settingsOn = "[Setting.Main]\r\nHideTelLinks=1\r\n";
    // Only the flag or the settings key hides phone links, and --no-tel overrides the key.
    const struct {
        std::vector<std::string> args;
        std::string settings;
        bool hidden;
    } cases[] = {
        {{"--type", "2"}, "", false},           {{"--type", "2", "--tel"}, "", true},
        {{"--type", "0", "--tel"}, "", true},   {{"--type", "3", "--tel"}, "", true},
        {{"--type", "2"}, settingsOn, true},    {{"--type", "2", "--no-tel"}, settingsOn, false},
        {{"--type", "csp", "--tel"}, "", true},
    };
    for (const auto& c : cases) {
        // Each case rewrites the settings file; an empty string leaves it empty.
        command.settings(c.settings);
        // Number format 1 and a fixed seed for every case.
        std::vector<std::string> args{"protect", "--seed", "3",
                                      "--hex",   "1",      command.file("in.htm")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.args[1] == "csp") args.insert(args.end(), {"--decoder-url", "veilmark-decode.js"});
        SCOPED_TRACE(joined(args) + (c.settings.empty() ? "" : " with HideTelLinks=1"));
        // Hidden means none of the searched strings appears; shown means each one does. For type 3
        // the third search repeats "tel:" instead of looking for the number's digits.
        const ProgramRun r = command.run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The script form writes its text plain inside the script.
        for (const char* plain : {"tel:", "SMS:", c.args[1] == "3" ? "tel:" : "1234"})
            EXPECT_EQ(r.out.find(plain) == std::string::npos, c.hidden) << plain << "\n" << r.out;
        // The script-free form keeps no href attributes.
        if (c.args[1] == "csp") {
            EXPECT_TRUE(targets(r.out).empty()) << r.out;  // carried for the decoder
            continue;
        }
        // No percent codes: a phone program may not decode them; the targets read as before.
        EXPECT_EQ(targets(r.out), source) << r.out;
        // Type 3 moves the text into a script, so the shown text is compared only for the other
        // types.
        if (c.args[1] != "3") {
            EXPECT_EQ(shown(r.out), shown(kPhonePage)) << r.out;
        }
    }
    // tree hides them in every page.
    command.settings("");
    // The settings file is empty here, so tree hides the links only because of --tel.
    fs::create_directories(command.file("site/sub"));
    writeBytes(command.file("site/sub/a.htm"), kPhonePage);
    ASSERT_EQ(command
                  .run({"tree", "--mode", "protect", "--tel", command.file("site"),
                        command.file("site-out")})
                  .exitCode,
              0);
    const std::string tree = readBytes(command.file("site-out/sub/a.htm"));
    EXPECT_EQ(tree.find("tel:"), std::string::npos) << tree;
    EXPECT_EQ(targets(tree), source);
    // /E reads the key too.
    command.settings(settingsOn);
    // Reads the settings file that the /E mode uses and calls the file conversion directly.
    const cIniControl settings(u16(command.file("Veilmark.ini")));
    ASSERT_TRUE(
        ProtectMailFile(u16(command.file("in.htm")), u16(command.file("e.htm")), settings).ok);
    const std::string e = readBytes(command.file("e.htm"));
    EXPECT_EQ(e.find("tel:"), std::string::npos) << e;
    EXPECT_EQ(targets(e), source);
    // A page whose only link to hide is a phone link is converted, not copied.
    writeBytes(command.file("phone.htm"), "<a href=\"tel:110\">110</a>\n");
    // A page whose only link is a tel link, run with --tel.
    const ProgramRun phone = command.run({"protect", "--tel", command.file("phone.htm")});
    EXPECT_EQ(phone.out.find("tel:"), std::string::npos) << phone.out;
    // Once decoded, the target still reads tel:110.
    EXPECT_EQ(targets(phone.out), std::vector<std::string>{"tel:110"});
}

// --- tag ---

namespace {

// A mail link as RFC 6068 reads it: the addresses of its path and of its to, cc and bcc
// fields, its subject and its body, each part percent-decoded once after it is cut out.
struct MailtoParts {
    // to holds the path's addresses followed by those of any to fields.
    std::vector<std::string> to, cc, bcc;
    std::string subject, body;
    bool operator==(const MailtoParts&) const = default;
};

// Prints a MailtoParts so that googletest can show both sides of a failed comparison.
std::ostream& operator<<(std::ostream& os, const MailtoParts& m) {
    const auto list = [&os](const char* name, const std::vector<std::string>& all) {
        os << name << " {" << joined(all) << "} ";
    };
    list("to", m.to);
    list("cc", m.cc);
    list("bcc", m.bcc);
    return os << "subject {" << m.subject << "} body {" << m.body << "}";
}

// s with its "%XX" codes decoded; a "%" without two hex digits after it clears sound.
std::string percentDecoded(std::string_view s, bool& sound) {
    // Worked example: "a%40b" gives "a@b", while "a%zz" gives "azz" and clears sound, with the "%"
    // dropped. A "%" in either of the last two places has no room for two digits and counts as
    // bad.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
        } else if (i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            // Two hex digits read in base 16; for example "40" gives 64.
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            // Skips the two digits just used.
            i += 2;
        } else {
            sound = false;
        }
    }
    return out;
}

// Nothing when href is no such link, or when a header field holds a character that a form
// decoder could read otherwise (anything but unreserved characters and percent codes; in an
// address list also "@" and ","), or when an address of the path has its "@" as "%40".
std::optional<MailtoParts> readMailto(const std::string& href) {
    // 7 below is the length of "mailto:".
    if (href.rfind("mailto:", 0) != 0) return std::nullopt;
    bool sound = true;
    // Any decode may clear sound, which is checked only at the end.
    const auto decoded = [&sound](std::string_view s) { return percentDecoded(s, sound); };
    // Clears sound unless every character is a letter, a digit, one of "-._~%", or one of the
    // characters in besides.
    const auto only = [&sound](std::string_view s, std::string_view besides) {
        for (const char c : s) {
            sound = sound && (std::isalnum(static_cast<unsigned char>(c)) ||
                              std::string_view("-._~%").find(c) != std::string_view::npos ||
                              besides.find(c) != std::string_view::npos);
        }
    };
    // Splits at commas, skips empty items and decodes each one: "a@x,,b@y" gives two addresses,
    // and an empty list gives none.
    const auto addresses = [&decoded](std::string_view list, std::vector<std::string>& into) {
        for (size_t from = 0; from <= list.size();) {
            const size_t comma = std::min(list.find(',', from), list.size());
            if (comma > from) into.push_back(decoded(list.substr(from, comma - from)));
            from = comma + 1;
        }
    };
    MailtoParts m;
    const std::string_view link(href);
    const size_t query = std::min(link.find('?'), link.size());
    const std::string_view path = link.substr(7, query - 7);
    // Assigned rather than combined, since sound starts out true: a "%40" in the path makes the
    // link unsound.
    sound = path.find("%40") == std::string_view::npos;
    addresses(path, m.to);
    // Walks the query's fields, split at "&". With no "?", query equals the length and the loop
    // does not run.
    for (size_t from = query + 1; from < link.size();) {
        const size_t amp = std::min(link.find('&', from), link.size());
        const std::string_view field = link.substr(from, amp - from);
        from = amp + 1;
        const size_t eq = field.find('=');
        // A field without "=" is not a header, so nothing is returned at once.
        if (eq == std::string_view::npos) return std::nullopt;
        // Field names are decoded and compared in lower case, so "Subject" and "SUBJECT" both
        // match.
        std::string name = decoded(field.substr(0, eq));
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::string_view value = field.substr(eq + 1);
        const bool list = name == "to" || name == "cc" || name == "bcc";
        // Every field's value is checked, unknown names included, and only address lists may hold
        // "@" and ",".
        only(value, list ? "@," : "");
        // to, cc and bcc fields append, so repeated fields gather all their addresses.
        if (list) addresses(value, name == "to" ? m.to : name == "cc" ? m.cc : m.bcc);
        // A repeated subject or body keeps the last one.
        if (name == "subject") m.subject = decoded(value);
        if (name == "body") m.body = decoded(value);
    }
    if (!sound) return std::nullopt;
    return m;
}

// Each page's first link as headless Chromium shows it once its scripts have run: the href
// attribute and the visible text (innerText). Nothing for a page without a link.
struct ShownLink {
    // Both decoded from the browser's percent coding.
    std::string href, text;
};
std::vector<std::optional<ShownLink>> linksInChromium(const std::string& browser,
                                                      const TempDir& dir,
                                                      const std::vector<std::string>& pages) {
    std::string frames;
    // Each page is written to its own file and loaded in its own iframe of one harness page, so
    // all pages need only one browser start.
    for (size_t i = 0; i < pages.size(); ++i) {
        writeBytes(dir.file("p" + std::to_string(i) + ".htm"), pages[i]);
        frames += "<iframe src=\"p" + std::to_string(i) + ".htm\"></iframe>\n";
    }
    // On load, the harness writes one line per iframe that has a link: its index, then the link's
    // href and innerText, each passed through encodeURIComponent. That keeps spaces and line ends
    // from breaking the line format and leaves no character that the DOM dump would escape.
    writeBytes(dir.file("harness.htm"),
               "<!DOCTYPE html><html><body><pre id=\"out\"></pre>\n" + frames + R"(<script>
window.addEventListener('load', function () {
  var lines = [];
  document.querySelectorAll('iframe').forEach(function (f, i) {
    var a = f.contentDocument && f.contentDocument.querySelector('a');
    if (a) lines.push(i + ' ' + encodeURIComponent(a.getAttribute('href')) + ' ' +
                      encodeURIComponent(a.innerText));
  });
  document.getElementById('out').textContent = lines.join('\n');
});
</script></body></html>
)");
    // Runs headless with a private profile, configuration and cache in the temporary folder.
    // --allow-file-access-from-files lets the harness read the iframes' file documents, and
    // --virtual-time-budget gives the pages' scripts time to run before --dump-dom prints the DOM.
    // Browser messages go to browser.log.
    const std::string dom = testing_support::commandOutput(
        "LC_ALL=C.UTF-8 HOME=" + dir.path() + " XDG_CONFIG_HOME=" + dir.file(".config") +
        " XDG_CACHE_HOME=" + dir.file(".cache") + " XDG_RUNTIME_DIR=" + dir.path() + " " + browser +
        " --headless --no-sandbox --disable-gpu --no-first-run --allow-file-access-from-files"
        " --virtual-time-budget=10000 --user-data-dir=" +
        dir.file("profile") + " --dump-dom file://" + dir.file("harness.htm") + " 2>" +
        dir.file("browser.log"));
    // sound is cleared by a bad percent code but never checked here.
    bool sound = true;
    const auto decoded = [&sound](std::string_view s) { return percentDecoded(s, sound); };
    std::vector<std::optional<ShownLink>> links(pages.size());
    // Without the pre element, every page is left without a link. The text inside starts 14
    // characters after the opening, the length of <pre id="out">.
    const size_t open = dom.find("<pre id=\"out\">"), close = dom.find("</pre>", open);
    if (open == std::string::npos || close == std::string::npos) return links;
    // "page href text" lines, both values URI-coded.
    const std::string out = dom.substr(open + 14, close - open - 14);
    for (size_t at = 0; at < out.size();) {
        const size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        // The page index ends at the first space and the href at the second. The text can hold no
        // further spaces, because encodeURIComponent codes them.
        const size_t a = line.find(' '), b = line.find(' ', a + 1);
        if (b == std::string::npos) continue;
        const size_t page = std::stoul(line.substr(0, a));
        // An index outside the page list is ignored.
        if (page < links.size())
            links[page] =
                ShownLink{decoded(line.substr(a + 1, b - a - 1)), decoded(line.substr(b + 1))};
    }
    return links;
}

// Returns the first of the two names the shell finds, or empty when neither is installed.
std::string chromiumProgram() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        if (std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0)
            return name;
    }
    return {};
}

}  // namespace

// Every output type, each number format among them: Chromium shows the text as typed, and the
// link, read as RFC 6068 reads it, gives the recipients, subject and body as typed.
TEST(Tag, EveryTypeShowsTheTextAndLinksToTheAddressesAsTyped) {
    const std::string browser = chromiumProgram();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    // Case one has several recipients, plus a subject and a body with characters that need coding;
    // its body line ends are LF, CR LF and CR, and the link must give each of them as CR LF. In
    // case two the text defaults to the address. Case three has an address with "%", "&" and "=".
    // Case four shows two recipients joined by ", ".
    const struct {
        std::vector<std::string> args;
        MailtoParts link;
        std::string text;
    } cases[] = {
        {{"--to", "ann@example.com", "--to", "o'brien+web@example.org", "--cc", "cc1@example.net",
          "--cc", "cc2+x@example.net", "--bcc", "hidden@example.com", "--subject",
          "Q&A = 100% + more? #1 caf\u00E9 \u65E5\u672C", "--body",
          "Hello & bye,\nline two\r\nline three\rend #1", "--text",
          "Say \"hi\" \u2013 it's a\\b &copy; <b>bold</b>"},
         {{"ann@example.com", "o'brien+web@example.org"},
          {"cc1@example.net", "cc2+x@example.net"},
          {"hidden@example.com"},
          "Q&A = 100% + more? #1 caf\u00E9 \u65E5\u672C",
          "Hello & bye,\r\nline two\r\nline three\r\nend #1"},
         "Say \"hi\" \u2013 it's a\\b &copy; <b>bold</b>"},
        {{"--to", "o'brien@example.com"},
         {{"o'brien@example.com"}, {}, {}, "", ""},
         "o'brien@example.com"},
        {{"--to", "a%b&c=d@example.com", "--to", "b@example.org", "--subject", "Hi there", "--text",
          "</script><!-- x"},
         {{"a%b&c=d@example.com", "b@example.org"}, {}, {}, "Hi there", ""},
         "</script><!-- x"},
        {{"--to", "a@example.com", "--to", "b@example.org"},
         {{"a@example.com", "b@example.org"}, {}, {}, "", ""},
         "a@example.com, b@example.org"},
    };
    const Command command;
    const TempDir site;
    testing_support::installProgram(site.path(), "veilmark-decode.js");
    std::vector<std::string> pages, names;
    std::vector<const MailtoParts*> links;
    std::vector<const std::string*> texts;
    int run = 0;
    for (const auto& c : cases) {
        // Every type for every case. The number format cycles 0 to 3 with the run count, so each
        // format meets several types, and the seed is the run count.
        for (const std::string type : {"0", "1", "2", "3", "4", "5", "csp"}) {
            const std::string hex = std::to_string(run % 4), seed = std::to_string(run);
            std::vector<std::string> args{"tag",    "--type", type, "--hex",          hex,
                                          "--seed", seed,     "-o", command.file("t")};
            args.insert(args.end(), c.args.begin(), c.args.end());
            names.push_back(joined(args));
            ++run;
            const ProgramRun r = command.run(args);
            EXPECT_EQ(r.exitCode, 0) << names.back() << "\n" << r.err;
            EXPECT_EQ(r.err, "") << names.back();
            // Written to the file named by -o.
            const std::string tag = readBytes(command.file("t"));
            // No "%40", and no plain form of the first address, anywhere in the element.
            EXPECT_EQ(tag.find("%40"), std::string::npos) << names.back() << "\n" << tag;
            EXPECT_EQ(tag.find(c.link.to[0]), std::string::npos) << names.back() << "\n" << tag;
            // Pages of the script-free form include the decoder installed in the site folder.
            pages.push_back("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title>" +
                            std::string(type == "csp" ? "<script src=\"veilmark-decode.js\" "
                                                        "defer></script>"
                                                      : "") +
                            "</head><body>" + tag + "</body></html>");
            // The pointers into cases stay valid, since the array lives until the end of the test.
            links.push_back(&c.link);
            texts.push_back(&c.text);
        }
    }
    // One browser run for all 28 pages.
    const std::vector<std::optional<ShownLink>> shown = linksInChromium(browser, site, pages);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(names[i] + "\n" + pages[i]);
        ASSERT_TRUE(shown[i]) << "no link shown: see " << site.file("browser.log");
        EXPECT_EQ(shown[i]->text, *texts[i]);
        // The href, read as RFC 6068 reads it, must give exactly the case's parts.
        EXPECT_EQ(readMailto(shown[i]->href), *links[i]) << shown[i]->href;
    }
}

TEST(Tag, WritesToStandardOutputRepeatablyAndWarnsOfALongLink) {
    const Command command;
    const std::vector<std::string> args{"tag",    "--to", "a@example.com", "--type", "4",
                                        "--seed", "7"};
    const ProgramRun r = command.run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A script element with LF line ends only, starting with the script header and a comment
    // opener.
    EXPECT_EQ(r.out.rfind("<script type=\"text/javascript\">\n<!--\n", 0), 0u) << r.out;
    EXPECT_TRUE(r.out.ends_with("</script>\n")) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    // Repeats with the seed.
    EXPECT_EQ(command.run(args).out, r.out);

    const ProgramRun help = command.run({"--help"});
    EXPECT_NE(help.out.find("\n  tag "), std::string::npos) << help.out;
    EXPECT_EQ(command.run({"tag", "--help"}).out.rfind("Usage: veilmark tag", 0), 0u);

    // The link is written all the same, and the warning is one line.
    const ProgramRun longer = command.run(
        {"tag", "--to", "a@example.com", "--body", std::string(2000, 'x'), "--type", "0"});
    EXPECT_EQ(longer.exitCode, 0);
    EXPECT_TRUE(longer.out.starts_with("<a href=")) << longer.out;
    EXPECT_TRUE(longer.err.starts_with("veilmark: warning: the link is 2026 characters long"))
        << longer.err;
    EXPECT_EQ(std::count(longer.err.begin(), longer.err.end(), '\n'), 1) << longer.err;
    // 26 plus 1974 gives exactly 2000 characters and no warning, so the warning starts above 2000.
    EXPECT_EQ(command.run({"tag", "--to", "a@example.com", "--body", std::string(1974, 'x')}).err,
              "");
}

// Bad input: exit status 2, one line on standard error, nothing written.
TEST(Tag, BadInputIsOneLineAndNothingIsWritten) {
    const Command command;
    // Refused: no --to; cc only; an address without "@"; an empty address; a line break in an
    // address or in the subject; a cc that is not an address; a CR inside bcc; empty --text; type
    // 6 or a type name; hex 4; a seed that is not a number; an unknown option; an extra operand;
    // and --to without its value.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--cc", "b@example.com"},
        {"--to", "nobody"},
        {"--to", "a@example.com", "--to", ""},
        {"--to", "a@example.com\nb@example.com"},
        {"--to", "a@example.com", "--cc", "copy"},
        {"--to", "a@example.com", "--bcc", "b@exam\rple.com"},
        {"--to", "a@example.com", "--subject", "two\nlines"},
        {"--to", "a@example.com", "--text", ""},
        {"--to", "a@example.com", "--type", "6"},
        {"--to", "a@example.com", "--type", "script"},
        {"--to", "a@example.com", "--hex", "4"},
        {"--to", "a@example.com", "--seed", "x"},
        {"--to", "a@example.com", "--bogus"},
        {"--to", "a@example.com", "extra\nline.htm"},
        {"--to"},
    };
    for (const auto& c : cases) {
        // -o names a file that the checks below require to be absent after every case.
        std::vector<std::string> args{"tag", "-o", command.file("out.htm")};
        args.insert(args.end(), c.begin(), c.end());
        const ProgramRun r = command.run(args);
        EXPECT_EQ(r.exitCode, 2) << joined(args);
        EXPECT_EQ(r.out, "") << joined(args);
        // One line, beginning with the program's name.
        EXPECT_TRUE(r.err.starts_with("veilmark: ")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined(args) << "\n" << r.err;
        EXPECT_FALSE(fs::exists(command.file("out.htm"))) << joined(args);
    }
}

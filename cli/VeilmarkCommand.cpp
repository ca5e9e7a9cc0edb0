/*
 * Runs the veilmark command line. RunVeilmarkCommand sets a notice for an -o that waits for a
 * reader, then passes runCommand's exit status through finished(), so output lost on standard
 * output still fails the run. runCommand loads the settings, picks the subcommand, parses the rest
 * against that subcommand's CommandSyntax table and dispatches to encode, convertPage (protect and
 * page), tree, tag or check. Each of these starts from the settings, lets given options override
 * them, keeps the first usage problem in line.error, and returns kDone, kFailed or kUsage.
 * Messages go to standard error through say(); results go to standard output through out() or a
 * TextFileWriter.
 */
#include "cli/VeilmarkCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "batch/FolderBatch.h"
#include "batch/cFileName.h"
#include "cli/BrowserCheck.h"
#include "cli/CheckSandbox.h"
#include "cli/CommandLine.h"
#include "cli/LoopbackSite.h"
#include "cli/TreeRun.h"
#include "common/AppContext.h"
#include "common/ModuleMain.h"
#include "common/SettingKeys.h"
#include "common/Text.h"
#include "common/TextFileWriter.h"
#include "common/mPath.h"
#include "engine/DataForms.h"
#include "engine/ScriptFreeForm.h"
#include "engine/VeilmarkCore.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/PageEncoding.h"
#include "platform/Streams.h"
#include "veilmark/exposure/ExposureCheck.h"
#include "veilmark/filemodes/FileModes.h"
#include "veilmark/mainwindow/MainOptions.h"
#include "veilmark/tagwizard/MailTagBuilder.h"

namespace {

// The exit statuses kUsageText promises. Every subcommand returns one of these three. finished()
// can still turn kDone into kFailed once standard output is checked.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Printed by "veilmark --help", "-h" or "help". The text goes to standard output, so a lost write
// of it is caught by finished() like any other output.
constexpr const char* kUsageText =
    "Usage: veilmark COMMAND [OPTIONS] [ARGUMENTS]\n"
    "Hides mail addresses and text from address harvesters, as Veilmark does.\n"
    "\n"
    "Commands:\n"
    "  encode   convert a text with the conversion engine (as the main window does)\n"
    "  protect  code every mail address of a page (as Veilmark /E does)\n"
    "  page     code a whole page (as Veilmark /FE does)\n"
    "  tree     convert a folder tree (as Mailshade and Foldwrap do), in this process\n"
    "  check    report how exposed each mail address of pages is\n"
    "  tag      write a send-mail tag (as the send-mail tag wizard does)\n"
    "\n"
    "veilmark COMMAND --help tells more; veilmark --version gives the version.\n"
    "\n"
    "Which form: character references (--type 0 to 2) beat plain text, which every harvester\n"
    "reads, but fall to one that decodes references (tier 1). The script forms (3 to 5)\n"
    "withstand that too; only a harvester that runs the page's scripts, as a browser does,\n"
    "reads them (tier 2), as it reads anything a page shows at load time. The script-free\n"
    "form's decoder is public, so a harvester that adds it reads that form at tier 1.\n"
    "Choose csp where the site's Content-Security-Policy refuses inline scripts\n"
    "or document.write (script-src 'self', Trusted Types, AMP): its elements carry the text\n"
    "coded in data attributes, and one script of the page's own origin, veilmark-decode.js,\n"
    "puts it back; without scripts the no-script text shows. veilmark check tells which tier\n"
    "reads each address.\n"
    "Options not given come from Veilmark's settings file, as the windows left them.\n"
    "Exit status: 0 done, 1 a file failed (check: an address is exposed), 2 bad usage.\n";

// Each subcommand's options: what it accepts and what its --help says, from one table.
const CommandSyntax kEncode{
    "Usage: veilmark encode [OPTIONS] [FILE|-] [-o OUT]\n"
    "Converts a text (a file, or standard input) and writes the result to OUT or standard\n"
    "output, with the text's own line ends. The text goes through in parts, so a large one\n"
    "needs little more memory than its own size. A text that is none (bytes not valid in its\n"
    "encoding, a NUL byte, the start of an image, an archive, a PDF) stops the run before\n"
    "anything is written (exit status 1, the line or the kind named).\n",
    18,
    {
        {"--type", "N",
         "output type: 0 numeric references, 1 named entities, 2 mixed,\n"
         "3 script, 4 script with the mix, 5 script with named entities,\n"
         "csp the script-free form (see veilmark --help)"},
        {"--hex", "N",
         "number format: 0 decimal, 1 decimal with percent codes in link values,\n"
         "2 hexadecimal, 3 one of these at random"},
        {"--keep-tags", "", "leave HTML tags as they are", "--no-keep-tags", "convert them"},
        {"--in-quotes", "", "convert the link value after href=", "--no-in-quotes"},
        {"--br", "", "add <br /> at each line break", "--no-br"},
        {"--no-two-byte", "", "leave characters that are two bytes in the code page", "--two-byte"},
        {"--noscript", "TEXT", "the text for browsers without JavaScript (script types)"},
        {"--seed", "N", "repeatable random choices: same input and seed, same output"},
        {"-o", "FILE", "write FILE instead of standard output"},
    }};

// protect's options. Two pairs exclude each other: decoderPlace reports --decoder with
// --decoder-url, and seedOf reports --seed with --random. In each case the first problem found is
// the one the user sees.
const CommandSyntax kProtect{
    "Usage: veilmark protect [OPTIONS] [IN|-] [-o OUT]\n"
    "Codes every mail address of a page: in a mail link as a link value, in an attribute\n"
    "in the mixed form, elsewhere in the output type. The page keeps its encoding.\n"
    "The same page and options give the same output on every run. A file that is no text\n"
    "(a NUL byte, bytes not valid in its encoding, an image, an archive, a PDF) is refused:\n"
    "one line, nothing written, exit status 1.\n",
    13,
    {
        {"--type", "N",
         "the output type of addresses in the text (0 to 5, or csp: the page\n"
         "includes veilmark-decode.js, which is put beside OUT; a page on\n"
         "standard output needs --decoder or --decoder-url)"},
        {"--decoder", "PATH",
         "for csp, put the decoder at PATH (a file, or a folder to put it in);\n"
         "the page includes it by its path from OUT's folder (as given\n"
         "on standard output)"},
        {"--decoder-url", "URL",
         "for csp, the page includes the decoder from URL, where the site\n"
         "serves it; nothing is put anywhere"},
        {"--hex", "N", "number format (0 to 3)"},
        {"--noscript", "TEXT",
         "what readers without JavaScript get for each\n"
         "address in the text: after each script (types 3 to 5; none by\n"
         "default), and in each element of the script-free form until its\n"
         "decoder runs (by default a note of what is hidden there, such as\n"
         "\"(e-mail address, shown with JavaScript)\"); a link keeps its text"},
        {"--fallback", "spelled",
         "for readers without JavaScript, each address in\n"
         "the text written out as name [at] example [dot] com in character\n"
         "references instead (types 3 to 5 and csp; --noscript then serves\n"
         "phone links only). A harvester that decodes such spellings reads\n"
         "it: the address is then as exposed as in types 0 to 2"},
        {"--tel", "",
         "hide tel: and sms: links too: their targets and link texts\n"
         "(default: HideTelLinks in the settings)",
         "--no-tel", "leave them"},
        {"--seed", "N", "repeatable random choices (default: from the page's bytes)"},
        {"--random", "", "a fresh random mix on every run"},
        {"-o", "FILE", "write FILE instead of standard output"},
    }};

// page takes no type or number format. convertPage leaves useHexCode at 0 and defaultForm at 2
// when protect is false, and it reads no settings for them.
const CommandSyntax kPage{
    "Usage: veilmark page [OPTIONS] [IN|-] [-o OUT]\n"
    "Codes a whole page in mixed character references, keeping its tags. The same page\n"
    "gives the same output on every run; a file that is no text is refused, as by protect.\n",
    13,
    {
        {"--seed", "N", "repeatable random choices (default: from the page's bytes)"},
        {"--random", "", "a fresh random mix on every run"},
        {"-o", "FILE", "write FILE instead of standard output"},
    }};

// tree's options. The --hex and --fallback entries give only a name, a value and the shared flag;
// they bring no help text of their own in this table.
const CommandSyntax kTree{
    "Usage: veilmark tree --mode protect|page [OPTIONS] SRC DST\n"
    "Rebuilds the folder tree SRC under DST: pages whose extension is listed (Mailshade.dat\n"
    "for protect, Foldwrap.dat for page; htm, html and shtml by default, or --ext) are\n"
    "converted; for protect also feeds and data files (xml, rss, atom: numeric references;\n"
    "json, jsonld, webmanifest: \\u escapes in strings), which stay well-formed. Every\n"
    "other file is copied unless DST has it already with the source's size and time (then it\n"
    "is kept and counted as kept). A listed file that is no text (a NUL byte, bytes not valid\n"
    "in its encoding, an image, an archive, a PDF) is copied as it is and named as not a page.\n"
    "The same source and options give the same tree, byte for byte, on every run.\n"
    "Links to folders, links that lead nowhere, pipes, sockets and devices are skipped, each\n"
    "named, as is what a cut-short write left (.vmk-write-*, *.vmk-old-*). Nothing in DST\n"
    "leads out of it: a link where a file goes is replaced by the file, one where a folder\n"
    "goes fails, and a pipe, socket or device there fails unopened. Folders of any depth are\n"
    "walked. Where DST ignores case, of two names that differ only in case the second fails,\n"
    "naming both.\n"
    "DST must lie outside SRC. Failures are named on standard error (a failed write by its\n"
    "place in DST); the walk goes on. A folder of DST that cannot be made fails in one line.\n",
    13,
    {
        {"--mode", "M", "protect (as /E) or page (as /FE)"},
        {"--jobs", "N", "pages converted at once (default: the number of processors)"},
        {"--type", "N",
         "for protect, as in veilmark protect (csp: the decoder is put at\n"
         "DST's root and every page includes it by a path that works from its folder)"},
        {.name = "--hex", .value = "N", .shared = true},
        {"--decoder", "PATH",
         "for csp, the decoder put at PATH instead (a file, or a folder to put it in)"},
        {"--decoder-url", "URL", "for csp, pages include the decoder from URL; nothing is put"},
        {"--noscript", "TEXT", "for protect, as in veilmark protect"},
        {.name = "--fallback", .value = "spelled", .shared = true},
        {"--tel", "", "for protect, as in veilmark protect", "--no-tel"},
        {"--ext", "LIST",
         "the page extensions, comma-separated, in place of the list file's;\n"
         "+LIST adds them to it"},
        {"--seed", "N",
         "repeatable random choices (each page from its own place in the tree;\n"
         "default: from each page's bytes and place)"},
        {"--random", "", "a fresh random mix on every run"},
        {"--update", "",
         "leave a page as it is when its source, the options and the page in DST\n"
         "are as the last --update run left them (recorded in DST/.veilmark-tree)"},
        {"--delete", "",
         "remove what DST holds without a source in SRC, so DST mirrors it (never\n"
         "DST itself, nothing beyond a link, nor the run's own decoder and record)"},
        {"--json", "", "the summary as JSON"},
    }};

// check's options. check() reads each of them; for example, --page-time without a value becomes
// the larger of 30000 and 20 times --script-time.
const CommandSyntax kCheck{
    "Usage: veilmark check [OPTIONS] PAGE|FOLDER...\n"
    "Reports every mail address a harvester can read from the pages (folders: their pages by\n"
    "Mailshade's extension list or --ext, and their feeds and data files): its line, where it "
    "stands (text, link, attribute, comment,\n"
    "script, json-ld, meta, noscript, style), how it is written and the lowest tier that reads\n"
    "it (a page whose scripts tier 2 cannot run to their end is unreadable at tier 2: its\n"
    "addresses are unknown, and at --fail-at 2 it counts as exposed):\n"
    "  tier 0  a scan of the page source as it is\n"
    "  tier 1  a scan after decoding character references, percent codes, [at]/[dot]\n"
    "          spellings and \" at \"/\" dot \" words, and codes whose decoding is public:\n"
    "          the script-free form, and hex XOR, base64 and ROT13 in data attributes\n"
    "  tier 2  a scan of what the page's scripts write (its own and those of its site, read\n"
    "          from the page's folder; run without network or file access, each for a\n"
    "          limited time; then the page's load listeners and its\n"
    "          timers, in page time; atob and TextDecoder as a browser has them), and of\n"
    "          the strings of scripts and JSON-LD with their \\u0040 escapes; the scripts\n"
    "          read the page's own elements (getElementById, querySelector with the common\n"
    "          selectors, attributes, dataset, texts, document.currentScript); a selector\n"
    "          it does not read leaves the page unreadable at tier 2\n"
    "  tier 3  what a real browser shows once the page has loaded and its timers have run\n"
    "          for ten seconds of page time (headless Chromium, where it is installed):\n"
    "          the document, link targets and form values; pages with scripts only, served\n"
    "          from their folder on 127.0.0.1, every other site refused. The browser runs\n"
    "          in a network of its own that reaches nothing but those sites, with its\n"
    "          sandbox (run by root: as nobody) and a memory limit. A page the\n"
    "          browser reads is no longer unknown for what tier 2 could not run\n",
    23,
    {
        {"--fail-at", "N",
         "exit status 1 when an address is readable at tier N or below\n(default 0)"},
        {"--tier-max", "N",
         "the deepest tier to read (default 3, or CheckTierMax in the settings;\n"
         "without Chromium the run says so once and stops at tier 2)"},
        {"--jobs", "N", "pages read in the browser at once (default: the number of processors)"},
        {"--browser-memory", "MB",
         "the memory each of the browser's processes may take (512 and up,\ndefault 512); "
         "a page past it is unreadable at tier 3"},
        {"--allow-root-browser", "",
         "run by root where the browser cannot run as nobody with its sandbox:\n"
         "run it as root without its sandbox (else tier 3 does not run)"},
        {"--script-time", "MS", "the time budget of one script (default 1000)"},
        {"--page-time", "MS",
         "the time limit of one page's scripts together, and of the process\nthey run in, "
         "and of one page in the browser (default 30000 or 20 script\nbudgets, whichever is more)"},
        {"--memory", "MB",
         "what reading one page at tiers 0 and 1 may hold, its text included, in MB\n"
         "(default: half of the machine's memory); a page past it is unreadable"},
        {"--ext", "LIST", "for folders, as in veilmark tree"},
        {"--json", "", "the report as JSON"},
    }};

// The name messages give standard output. writeFailed compares a path with it to decide whether to
// speak at once or to leave the message to finished().
constexpr std::u16string_view kStandardOutput = u"standard output";

// Every message is one line on standard error, starting with "veilmark: ".
void say(const std::string& line) {
    std::fprintf(stderr, "veilmark: %s\n", line.c_str());
}
// UTF-16 text is turned into UTF-8 before it is printed.
void say(std::u16string_view line) {
    say(text::toUtf8(line));
}

// Prints the problem and then a hint naming the subcommand's help. With "tree" the hint reads "Try
// 'veilmark tree --help'."; with an empty subcommand it reads "Try 'veilmark --help'.". It returns
// kUsage, so callers can return its result as it stands.
int usage(const std::string& subcommand, const std::string& problem) {
    say(problem);
    std::fprintf(stderr, "Try 'veilmark %s--help'.\n",
                 subcommand.empty() ? "" : (subcommand + " ").c_str());
    return kUsage;
}

// Writes bytes through the platform layer and tells whether that write succeeded. Most callers
// ignore the result, because finished() asks for standard output's state once the command is done.
bool out(std::string_view bytes) {
    return static_cast<bool>(platform::writeStandardOutput(bytes));
}

// Command-line strings arrive as bytes and become UTF-16 through text::fromBytes.
std::u16string u16(const std::string& s) {
    return text::fromBytes(s);
}

// The extensions of the files a folder run takes: the pages of the list file beside the program,
// or of --ext (which "+" adds to the list file's), and with data, the feeds and data files.
std::vector<std::u16string> folderExtensions(const CommandLine& line, const BatchVariant& variant,
                                             bool data) {
    // Holds the extensions collected so far, each without its leading dot once the loop below has
    // run.
    std::vector<std::u16string> list;
    const auto given = line.options.find("--ext");
    const std::u16string ext = given == line.options.end() ? u"" : u16(given->second);
    // The list file beside the program is read when --ext is absent or starts with "+". With
    // "--ext +php" the list is the list file's extensions plus php. With "--ext php,asp" it is
    // only php and asp.
    if (given == line.options.end() || ext.starts_with(u'+'))
        list = LoadExtensionList(variant, ModuleMain::ProgramFolder());
    if (given != line.options.end()) {
        const std::vector<std::u16string> more =
            ParseExtensionList(ext.starts_with(u'+') ? ext.substr(1) : ext);
        list.insert(list.end(), more.begin(), more.end());
    }
    // With data (tree in protect mode, and check), the feed and data-file extensions are added as
    // well.
    if (data)
        list.insert(list.end(), data_forms::Extensions().begin(), data_forms::Extensions().end());
    // The leading dot is dropped, so ".html" and "html" become the same entry before the
    // duplicates go.
    for (std::u16string& e : list) {
        if (e.starts_with(u'.')) e.erase(0, 1);
    }
    std::sort(list.begin(), list.end());  // each file taken once
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// Builds a quoted JSON string from UTF-16 text. Runs of characters that need no escape are
// converted to UTF-8 in one piece; only the characters that need an escape are handled one at a
// time.
std::string jsonString(std::u16string_view s) {
    std::string r = "\"";
    // Everything before plain has already been appended to r.
    size_t plain = 0;  // where the run of characters that need no escape began
    const auto escape = [&](size_t at, unsigned value, const char* as) {
        r += text::toUtf8(s.substr(plain, at - plain));
        plain = at + 1;
        if (as) {
            r += as;
            return;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", value);
        r += buf;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // A high surrogate followed by a low one is a valid pair. It stays in the plain run, where
        // toUtf8 writes it as one four-byte UTF-8 character, and the low half is skipped.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            ++i;  // a pair: one character
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A byte of a name that is no UTF-8 stands as its value, so the JSON stays valid.
            escape(i, c >= 0xDC80 && c <= 0xDCFF ? c - 0xDC00u : 0xFFFDu, nullptr);
        } else if (c == u'"' || c == u'\\') {
            // A quote becomes \" and a backslash becomes \\.
            escape(i, 0, c == u'"' ? "\\\"" : "\\\\");
        } else if (c < 0x20) {
            escape(i, c, c == u'\n' ? "\\n" : c == u'\r' ? "\\r" : c == u'\t' ? "\\t" : nullptr);
        }
    }
    // The run after the last escape, or the whole string when nothing needed escaping.
    r += text::toUtf8(s.substr(plain));
    return r + "\"";
}

// The settings of the suite beside the programs (or in the user's configuration folder).
AppContext startUp() {
    // Loads the suite's settings from Veilmark.ini. Every option that is not given on the command
    // line is read from these.
    return StartUp({.settingsName = "Veilmark.ini"});
}

// --- encode ---

std::u16string withCrLf(std::u16string_view s) {
    // Puts a CR before each LF that has none, so "a\nb\r\nc" becomes "a\r\nb\r\nc". Line ends that
    // already have a CR are left as they are. The --noscript texts of encode and protect pass
    // through this.
    std::u16string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'\n' && (i == 0 || s[i - 1] != u'\r')) r += u'\r';
        r += s[i];
    }
    return r;
}

// The text encode converts, in parts, so that neither it nor its output is ever held whole:
// decoded piece by piece where the file allows (see ModuleMain::TextPieces), else cut from its
// decoded text. As in the main window's box, LF ends a line as CR LF does, and the last line end
// goes.
class InputText final : public TextParts {
  public:
    // decoded: the whole text where it could not be decoded piece by piece, else empty.
    InputText(const ModuleMain::TextFileSource& source, std::u16string_view decoded)
        : source_(source), decoded_(decoded) {
        // The constructor does what Restart does. In piece mode this opens the TextPieces reader
        // before the first call to Next.
        Restart();
    }

    // Returns the next part of the text with CR LF line ends. An empty result means the input is
    // done, because the loop goes on reading until a part has text in it. A line end at the very
    // end of a part is held back for the next call. Example: the input "ab\n" in one piece gives
    // "ab" first, holding "\r\n". The next call finds no more input, the held text is exactly CR
    // LF, and it returns "", so the last line end goes. A final lone CR is returned instead.
    std::u16string_view Next() override {
        for (;;) {
            const std::u16string_view in = nextDecoded();
            // The new part begins with whatever was held back at the end of the last one.
            part_ = held_;
            held_.clear();
            if (in.empty()) {
                if (part_ == u"\r\n") part_.clear();  // the last line end
                return part_;
            }
            for (const char16_t c : in) {
                // afterCr_ carries the last character over from one piece to the next. A CR that
                // ends one piece and an LF that starts the next therefore stay one CR LF, and no
                // second CR is added.
                if (c == u'\n' && !afterCr_) part_ += u'\r';
                part_ += c;
                afterCr_ = c == u'\r';
            }
            // What may turn out to be the last line end waits for the next part.
            const size_t hold = part_.ends_with(u"\r\n") ? 2 : part_.ends_with(u'\r') ? 1 : 0;
            held_.assign(part_, part_.size() - hold);
            part_.resize(part_.size() - hold);
            // A part that held only a line end returns nothing yet. The loop reads on, so the held
            // line end is judged against what follows it.
            if (!part_.empty()) return part_;
        }
    }

    // Starts the text over: from the beginning of decoded_, or, in piece mode, with a new
    // TextPieces over the same source.
    void Restart() override {
        at_ = 0;
        lastSize_ = 0;
        held_.clear();
        afterCr_ = false;
        if (decoded_.empty()) pieces_.emplace(source_);
    }

  private:
    // The size of each piece read or cut, in UTF-16 code units.
    static constexpr size_t kPart = 64 * 1024;

    // The next raw piece. With decoded text it is a slice of decoded_; substr at the end gives an
    // empty view, which ends the text. In piece mode it comes from TextPieces, which is given the
    // size of the piece it returned last.
    std::u16string_view nextDecoded() {
        if (!decoded_.empty()) {
            const std::u16string_view piece = decoded_.substr(at_, kPart);
            at_ += piece.size();
            return piece;
        }
        if (pieces_->done()) return {};
        const std::u16string_view piece = pieces_->next(kPart, lastSize_, [] {});
        lastSize_ = piece.size();
        return piece;
    }

    // source_ and decoded_ only refer to the caller's data. In encode both are locals that outlive
    // the InputText built from them.
    const ModuleMain::TextFileSource& source_;
    const std::u16string_view decoded_;
    size_t at_ = 0;
    std::optional<ModuleMain::TextPieces> pieces_;
    size_t lastSize_ = 0;
    std::u16string part_;  // the part given last
    // At most two characters are ever held here: a CR LF, or a lone CR.
    std::u16string held_;  // a line end at the end of the last part, or its CR
    bool afterCr_ = false;
};

// Keeps the converted text's line ends, or turns its CR LF into LF, across the pieces it comes in.
class LineEnds {
  public:
    // A write that fails ends all writing. After that, put and write do nothing, and finish
    // returns that failure.
    LineEnds(bool crlf, TextFileWriter& writer) : crlf_(crlf), writer_(writer) {}

    // In CR LF mode each piece is written as it comes. Otherwise each CR LF becomes LF. A CR that
    // ends a piece is held back, because its LF may begin the next piece. Example: "a\r" then
    // "\nb" writes "a", holds the CR, sees the LF, drops the CR and writes "\nb", giving "a\nb".
    // Had "x" come next instead, the CR would be written back first, giving "a\rx".
    void put(std::u16string_view piece) {
        if (piece.empty() || !written_) return;
        if (crlf_) {
            write(piece);
            return;
        }
        buffer_.clear();
        if (heldCr_ && !piece.empty() && piece.front() != u'\n') buffer_ += u'\r';
        heldCr_ = piece.ends_with(u'\r');
        if (heldCr_) piece.remove_suffix(1);
        for (size_t i = 0; i < piece.size(); ++i) {
            // Only a CR followed by an LF inside the same piece is dropped; a lone CR stays.
            if (!(piece[i] == u'\r' && i + 1 < piece.size() && piece[i + 1] == u'\n'))
                buffer_ += piece[i];
        }
        write(buffer_);
    }
    // A CR still held at the very end was a lone CR, so it is written out. The result is the first
    // failed write, if any.
    platform::FileResult finish() {
        if (heldCr_) write(u"\r");
        heldCr_ = false;
        return written_;
    }
    // Tells whether anything was written. encode uses it to add the closing line end only to
    // output that has text.
    bool any() const { return any_; }

  private:
    // Empty text is skipped, so any_ stays false when the conversion produces nothing.
    void write(std::u16string_view text) {
        if (text.empty() || !written_) return;
        any_ = true;
        written_ = writer_.write(text);
    }

    const bool crlf_;
    TextFileWriter& writer_;
    std::u16string buffer_;
    bool heldCr_ = false;
    bool any_ = false;
    platform::FileResult written_;
};

// --type N, or --type csp: the script-free form, which the windows do not offer.
std::optional<int> outputType(CommandLine& line) {
    // "csp" gives script_free::kEncodeType. Otherwise --type is read as a number from 0 to 5, and
    // nullopt means the option was not given, so the caller keeps the value from the settings.
    const auto given = line.options.find("--type");
    if (given != line.options.end() && given->second == "csp") return script_free::kEncodeType;
    if (const auto v = line.number("--type", 0, 5)) return static_cast<int>(*v);
    return std::nullopt;
}

// protect's and tree's fallbacks and phone links: the settings, then the command line.
ProtectExtras protectExtras(CommandLine& line, AppContext& context) {
    // Starts from the HideTelLinks setting. --tel is applied next and --no-tel last, so when both
    // are given --no-tel wins.
    ProtectExtras extras;
    extras.hideTel = setting_keys::ReadOn(context.settings(), setting_keys::kHideTelLinks,
                                          setting_keys::Reader::FileProtect);
    if (line.has("--tel")) extras.hideTel = true;
    if (line.has("--no-tel")) extras.hideTel = false;
    // The --noscript text gets CR LF line ends, as encode's does.
    if (const auto text = line.options.find("--noscript"); text != line.options.end())
        extras.noscript = withCrLf(u16(text->second));
    if (const auto fallback = line.options.find("--fallback"); fallback != line.options.end()) {
        if (fallback->second == "spelled") {
            extras.spelled = true;
        } else if (line.error.empty()) {
            line.error = "--fallback is spelled, not \"" + fallback->second + "\"";
        }
    }
    return extras;
}

// The decoder script from the program's folder put at to (beside a page, at a tree's root, or
// where --decoder says).
bool placeDecoder(const std::u16string& to, platform::Reach reach = platform::Reach::Follow) {
    // Copies the decoder script, kDecoderFile from the program's folder, to the path to, with the
    // reach the caller chooses: Follow by default, InFolder for a tree's root.
    const std::u16string from =
        ModuleMain::ProgramFolder() + std::u16string(script_free::kDecoderFile);
    // A decoder as the program's (its size and time) stays, so a re-run changes nothing there.
    struct stat mine {
    }, there{};
    // The destination is read with lstat and must be a regular file. A link there therefore never
    // counts as in place, while a file matching the program's decoder in size and in modification
    // time (seconds and nanoseconds) is left as it is.
    if (::stat(text::toBytes(from).c_str(), &mine) == 0 &&
        ::lstat(text::toBytes(to).c_str(), &there) == 0 && S_ISREG(there.st_mode) &&
        mine.st_size == there.st_size && mine.st_mtim.tv_sec == there.st_mtim.tv_sec &&
        mine.st_mtim.tv_nsec == there.st_mtim.tv_nsec)
        return true;
    MakeFolderPath(cFileName::CutDelimiter(mPath::ParentFolder(to)));  // a failure is the copy's
    // When the copy fails, the message below says so; the caller only sees false.
    const platform::FileResult copied =
        platform::copyFile(text::toBytes(from), text::toBytes(to), true, reach);
    if (!copied)
        say("cannot place the decoder " + text::toUtf8(ModuleMain::OneLine(to)) + ": " +
            copied.reason());
    return static_cast<bool>(copied);
}

// A file that could not be written, told; standard output's failure is told once, as the
// command ends (see finished()).
int writeFailed(const std::u16string& path, const platform::FileResult& result) {
    // A file's failure is always told here. Standard output's failure is told here only while
    // standardOutputResult still reports success. Otherwise finished() tells it, so the user sees
    // it once.
    if (path != kStandardOutput || platform::standardOutputResult())
        say("cannot write " + text::toUtf8(ModuleMain::OneLine(path)) + ": " + result.reason());
    return kFailed;
}

// Where encode and tag write: the file of -o, or standard output (no -o, or "-"); the name
// that messages give it.
std::u16string chooseOutput(const CommandLine& line, std::optional<TextFileWriter>& writer) {
    // No -o, or "-o -", writes to standard output; any other value names the file. The writer is
    // placed in the caller's optional, so it outlives this call.
    const auto target = line.options.find("-o");
    if (target == line.options.end() || target->second == "-") {
        writer.emplace(TextFileWriter::StandardOutput{}, std::string());
        return std::u16string(kStandardOutput);
    }
    writer.emplace(u16(target->second));
    return u16(target->second);
}

int encode(CommandLine& line, AppContext& context) {
    // Begins with the main window's options from the settings; the options given below override
    // them one by one.
    MainOptions options = MainOptions::Load(context.settings());
    if (const auto v = outputType(line)) options.encodeType = *v;
    if (const auto v = line.number("--hex", 0, 3)) options.useHexCode = static_cast<int>(*v);
    // The "on" flag is applied first and the "off" flag last, so when both are given the option
    // ends off.
    const auto flag = [&line](const char* on, const char* off, bool& value) {
        if (line.has(on)) value = true;
        if (line.has(off)) value = false;
    };
    flag("--keep-tags", "--no-keep-tags", options.noConvertHTMLTag);
    flag("--in-quotes", "--no-in-quotes", options.convertINQuotes);
    flag("--br", "--no-br", options.insertBRTag);
    flag("--two-byte", "--no-two-byte", options.convertTwoByteWord);
    const std::optional<uint64_t> seed = line.seed();
    if (line.operands.size() > 1) line.error = "encode takes one input";
    if (!line.error.empty()) return usage("encode", line.error);

    // Without an operand the text comes from standard input, as it does with "-".
    const std::string input = line.operands.empty() ? "-" : line.operands[0];
    const std::string inputName =
        input == "-" ? "standard input" : text::toUtf8(ModuleMain::OneLine(u16(input)));
    ModuleMain::TextFileSource source;
    // Standard input is read whole into the source's bytes, and its encoding is guessed from those
    // bytes. A named file is read through ModuleMain::ReadTextFileSource.
    if (input == "-") {
        if (const auto read = platform::readStandardInput(source.bytes); !read) {
            say("cannot read standard input: " + read.reason());
            return kFailed;
        }
        source.encoding = platform::pageencoding::detectText(source.bytes);
    } else if (const auto read = ModuleMain::ReadTextFileSource(u16(input), source, false, true);
               !read) {
        say("cannot read " + inputName + ": " + read.reason());
        return kFailed;
    }
    // A large text is decoded piece by piece where it is valid UTF-8; any other is decoded whole
    // first, and both are checked before anything is written.
    const std::string_view bytes = source.data();
    const bool inPieces =
        ModuleMain::TextPieces(source).possible() && platform::codepage::isValidUtf8(bytes);
    // Stays empty in piece mode. InputText takes an empty decoded text as the sign to read the
    // source in pieces.
    std::u16string decoded;
    if (!inPieces) decoded = ModuleMain::DecodeTextFile(source);
    // The same test as for the pages of protect, page and tree.
    if (const std::u16string notText =
            ModuleMain::NotTextReason(source, inPieces ? nullptr : &decoded);
        !notText.empty()) {
        say("cannot read " + inputName + ": not text (" + text::toUtf8(notText) + ")");
        return kFailed;
    }
    // The output keeps the input's line ends: CR LF where it had them (a lone CR ends a line
    // as CR LF), else LF; and its last line end only where it had one.
    const std::string ownEnd = ModuleMain::LastLineEnd(source);
    // CR LF output is chosen when the source has its own last line end, or when it holds a CR (in
    // piece mode, any CR byte; else a CR LF in the decoded text). LineEnds keeps CR LF in that
    // case, and otherwise turns CR LF into LF.
    const bool crlf = !ownEnd.empty() || (inPieces ? bytes.find('\r') != std::string_view::npos
                                                   : decoded.find(u"\r\n") != std::u16string::npos);
    const bool endsInLf = inPieces ? bytes.ends_with('\n') : decoded.ends_with(u'\n');
    // The closing line end is the source's own last line end where it has one. Otherwise it is LF
    // for a text that ends in LF, and nothing for any other.
    const std::string closing = !ownEnd.empty() ? ownEnd : endsInLf ? "\n" : "";

    std::optional<TextFileWriter> writer;
    const std::u16string path = chooseOutput(line, writer);
    // The output is opened before anything is converted. If opening fails, nothing is converted,
    // any() stays false, and writeFailed tells the failure.
    platform::FileResult written = writer->open();
    LineEnds lineEnds(crlf, *writer);
    if (written) {
        VeilmarkCore core;
        // With --seed the core's random choices repeat from run to run: the same input and seed
        // give the same output.
        if (seed) core.Seed(*seed);
        options.ApplyTo(core);
        const auto noscript = line.options.find("--noscript");
        InputText text(source, decoded);
        // ConvertStrings pulls the text's parts from InputText and hands each converted piece to
        // lineEnds. Neither the input nor the output is ever held whole.
        core.ConvertStrings(text,
                            noscript == line.options.end() ? u"" : withCrLf(u16(noscript->second)),
                            [&lineEnds](std::u16string_view piece) { lineEnds.put(piece); });
        written = lineEnds.finish();
    }
    // The closing line end goes only after some output, so a conversion that wrote nothing stays
    // empty.
    writer->closeWith(lineEnds.any() ? closing : "");
    // commit runs only after every earlier step succeeded; its own result then decides the exit
    // status.
    if (written) written = writer->commit();
    return written ? kDone : writeFailed(path, written);
}

// --- protect and page ---

// The seed of protect, page and tree: --seed, else none where --random asks for a fresh mix.
std::optional<uint64_t> seedOf(CommandLine& line) {
    // Giving both --random and --seed is a usage error. With --random alone, line.seed() gives
    // nullopt, and the callers then leave seedFromPage false, so each run makes a fresh mix.
    if (line.has("--random") && line.has("--seed") && line.error.empty())
        line.error = "--random and --seed exclude each other";
    return line.seed();
}

// Where the script-free form's decoder goes for protect and tree, where not to the default
// place: --decoder PATH (into PATH when that is a folder) or --decoder-url URL (nothing placed).
struct DecoderPlace {
    std::optional<std::u16string> file;  // absolute
    std::u16string asGiven;              // the file as the command line named it
    std::optional<std::u16string> url;
};
// Reads --decoder and --decoder-url into a DecoderPlace. Each problem is recorded only when no
// earlier one is, so the first one found is the one reported.
DecoderPlace decoderPlace(CommandLine& line) {
    DecoderPlace place;
    const auto file = line.options.find("--decoder");
    const auto url = line.options.find("--decoder-url");
    if (file != line.options.end() && url != line.options.end() && line.error.empty())
        line.error = "--decoder and --decoder-url exclude each other";
    if (file != line.options.end()) {
        if (file->second.empty() && line.error.empty()) line.error = "--decoder needs a path";
        place.asGiven = u16(file->second);
        // A relative --decoder is taken from the current folder; asGiven keeps the form the user
        // typed.
        place.file = mPath::ToAbsolutePath(place.asGiven, ModuleMain::CurrentFolder());
        // A value that ends in "/" or names an existing folder means "put it in this folder". The
        // decoder's file name is then added to both the absolute path and the path as given.
        if (place.asGiven.ends_with(u'/') || platform::isDirectory(text::toBytes(*place.file))) {
            const std::u16string name(script_free::kDecoderFile);
            place.file = mPath::AddBackslash(*place.file) + name;
            place.asGiven = mPath::AddBackslash(place.asGiven) + name;
        }
    }
    if (url != line.options.end()) {
        if (url->second.empty() && line.error.empty()) line.error = "--decoder-url needs a URL";
        place.url = u16(url->second);
    }
    return place;
}

int convertPage(CommandLine& line, AppContext& context, bool protect) {
    // page mode keeps these fixed values. protect reads them from the settings and then from
    // --type and --hex.
    int useHexCode = 0, defaultForm = 2;
    if (protect) {
        useHexCode = setting_keys::Read(context.settings(), setting_keys::kUseHexCode,
                                        setting_keys::Reader::FileProtect);
        defaultForm = setting_keys::Read(context.settings(), setting_keys::kEncodeType,
                                         setting_keys::Reader::FileProtect);
        if (const auto v = outputType(line)) defaultForm = *v;
        if (const auto v = line.number("--hex", 0, 3)) useHexCode = static_cast<int>(*v);
    }
    // A page that is no text is refused; the same page gives the same output unless --random.
    PageJob job{.streams = true,
                .destinationFromSource = false,
                .seed = seedOf(line),
                .ownLastLineEnd = true,
                .notText = PageJob::NotText::Refuse,
                .seedFromPage = !line.has("--random")};
    // Stays empty for page mode: only protect reads the fallbacks, the phone links and the
    // decoder's place.
    DecoderPlace decoder;
    if (protect) {
        job.extras = protectExtras(line, context);
        decoder = decoderPlace(line);
    }
    // More than one operand is refused, with the subcommand's name, for example "protect takes one
    // page".
    if (line.operands.size() > 1) line.error = line.subcommand + " takes one page";
    if (!line.error.empty()) return usage(line.subcommand, line.error);
    // A missing operand means standard input, and a missing -o means standard output; both are
    // written as "-".
    job.source = u16(line.operands.empty() ? "-" : line.operands[0]);
    const auto target = line.options.find("-o");
    job.destination = u16(target == line.options.end() ? "-" : target->second);

    // The script-free form's pages need the decoder where they say: beside OUT, at --decoder,
    // or served from --decoder-url. A page on standard output cannot have it beside it.
    const bool csp = protect && defaultForm == script_free::kEncodeType;
    const bool toOutput = job.destination == u"-";
    std::optional<std::u16string> placeIn;  // the decoder's file
    if (csp) {
        // With --decoder-url the page includes the decoder from that URL, and nothing is placed
        // anywhere.
        if (decoder.url) {
            job.decoderPath = *decoder.url;
            job.decoderIsUrl = true;
        } else if (decoder.file) {
            // With --decoder, a page written to a file includes the decoder by a path from OUT's
            // folder to it; a page on standard output uses the path as the user typed it.
            placeIn = decoder.file;
            job.decoderPath =
                toOutput ? decoder.asGiven
                         : mPath::RelativePath(mPath::ParentFolder(mPath::ToAbsolutePath(
                                                   job.destination, ModuleMain::CurrentFolder())),
                                               *placeIn);
        } else if (toOutput) {
            // A csp page on standard output has no folder beside it, so without --decoder or
            // --decoder-url the command stops with kUsage before converting anything.
            say("a csp page on standard output needs its decoder in place: --decoder PATH puts it "
                "at PATH, --decoder-url URL names where the site serves it, -o OUT puts it "
                "beside OUT");
            return kUsage;
        } else {
            // By default the decoder goes into the folder that holds OUT.
            placeIn = mPath::ParentFolder(
                          mPath::ToAbsolutePath(job.destination, ModuleMain::CurrentFolder())) +
                      std::u16string(script_free::kDecoderFile);
        }
    }

    const FileModeResult result =
        protect ? ProtectMailPage(job, useHexCode, defaultForm) : EncodePage(job);
    if (!result.ok) {
        // Standard output's failure is told as the command ends.
        if (result.failure != FileModeResult::Failure::Write || job.destination != u"-")
            say(result.error);
        return kFailed;
    }
    // The decoder is placed only after the page was converted. A failed placement fails the
    // command, even though the page has been written.
    if (placeIn && !placeDecoder(*placeIn)) return kFailed;
    return kDone;
}

// --- tree ---

std::u16string absolute(const std::string& path) {
    // Relative operands are taken from the current folder.
    return mPath::ToAbsolutePath(u16(path), ModuleMain::CurrentFolder());
}

int tree(CommandLine& line, AppContext& context) {
    TreeJob job;
    const auto mode = line.options.find("--mode");
    if (mode == line.options.end()) {
        line.error = "tree needs --mode protect or --mode page";
    } else if (mode->second != "protect" && mode->second != "page") {
        line.error = "--mode is protect or page, not \"" + mode->second + "\"";
    }
    // A missing or wrong --mode has already been recorded as an error above, and usage() returns
    // before this value is used.
    job.protect = mode != line.options.end() && mode->second == "protect";
    // The protect settings are read in both modes, but they enter job.options, and so the record,
    // only for protect.
    job.useHexCode = setting_keys::Read(context.settings(), setting_keys::kUseHexCode,
                                        setting_keys::Reader::FileProtect);
    job.defaultForm = setting_keys::Read(context.settings(), setting_keys::kEncodeType,
                                         setting_keys::Reader::FileProtect);
    if (const auto v = outputType(line)) job.defaultForm = *v;
    if (const auto v = line.number("--hex", 0, 3)) job.useHexCode = static_cast<int>(*v);
    job.extras = protectExtras(line, context);
    // Pages converted at once: the number of processors unless --jobs gives 1 to 256. RunTree
    // starts four threads for each job.
    job.jobs = platform::processorCount();
    if (const auto v = line.number("--jobs", 1, 256)) job.jobs = static_cast<unsigned>(*v);
    job.update = line.has("--update");
    job.removeStrays = line.has("--delete");
    job.seed = seedOf(line);
    job.random = line.has("--random");
    const DecoderPlace decoder = decoderPlace(line);
    // The operand count is checked only when no earlier error is recorded, so the first problem
    // found is the one usage() shows.
    if (line.error.empty() && line.operands.size() != 2)
        line.error = "tree needs a source folder and a destination folder";
    if (!line.error.empty()) return usage("tree", line.error);

    // Both roots pass through cFileName::CutDelimiter before use. RunTree takes job.source.size()
    // + 1 characters off each page's path to find its place in the tree, which is what the
    // per-page seeds and the --update record are keyed by.
    job.source = cFileName::CutDelimiter(absolute(line.operands[0]));
    job.destination = cFileName::CutDelimiter(absolute(line.operands[1]));
    const bool csp = job.protect && job.defaultForm == script_free::kEncodeType;
    job.decoderUrl = decoder.url;
    // By default the decoder goes at DST's root. RunTree adds a decoder inside DST to the walk's
    // own files, so --delete leaves it in place.
    job.decoderFile =
        decoder.file.value_or(job.destination + u"/" + std::u16string(script_free::kDecoderFile));
    // What makes a page besides its source: a page written with other options, or by another
    // version, is written anew by --update.
    job.options = std::string(VEILMARK_VERSION) + "\n" + (job.protect ? "protect" : "page");
    // For protect the text gains lines such as "type 2 hex 0 tel 1 spelled 0" and the --noscript
    // text; for csp it also gains the decoder's place. RunTree hashes this text into the record's
    // heading, so a change in any of these values makes --update find no record and convert every
    // page again.
    if (job.protect) {
        job.options +=
            "\ntype " + std::to_string(job.defaultForm) + " hex " + std::to_string(job.useHexCode) +
            " tel " + std::to_string(job.extras.hideTel) + " spelled " +
            std::to_string(job.extras.spelled) + "\nnoscript " + text::toUtf8(job.extras.noscript);
        if (csp)
            job.options += "\ndecoder " + text::toUtf8(job.decoderUrl ? u"url " + *job.decoderUrl
                                                                      : job.decoderFile);
    }
    // The seed line tells apart a fixed seed, --random and the default "from each page", so
    // switching between them also makes the record differ.
    job.options += job.seed ? "\nseed " + std::to_string(*job.seed)
                            : std::string(job.random ? "\nrandom" : "\nfrom each page");
    // A source that is not a folder is a usage error, reported before anything in DST is touched.
    if (!platform::isDirectory(text::toBytes(job.source)))
        return usage("tree", "not a folder: " + text::toUtf8(ModuleMain::OneLine(job.source)));
    // PathsOverlap refuses a DST inside SRC and a DST that holds SRC, so the walk never reads its
    // own output.
    if (PathsOverlap(job.source, job.destination))
        return usage("tree", "the destination " +
                                 text::toUtf8(ModuleMain::OneLine(job.destination)) +
                                 " lies inside the source or holds it; choose a folder outside");

    // protect takes Mailshade's list plus the feed and data extensions; page takes Foldwrap's list
    // alone.
    job.extensions = folderExtensions(line, job.protect ? kMailshade : kFoldwrap, job.protect);

    // Progress appears only when standard error is a terminal, so a log file gets only the final
    // messages.
    const bool terminal = platform::standardErrorIsTerminal();
    // Gives a line such as "3 converted, 1 not a page, 10 copied, 0 kept, 0 skipped, 0 failed";
    // the removed count appears only with --delete.
    const auto counts = [&job](const TreeSummary& s) {
        const size_t notPages = s.notPages.size();
        return std::to_string(s.converted) + " converted, " + std::to_string(notPages) +
               (notPages == 1 ? " not a page, " : " not pages, ") + std::to_string(s.copied) +
               " copied, " + std::to_string(s.kept) + " kept, " +
               (job.removeStrays ? std::to_string(s.removed) + " removed, " : "") +
               std::to_string(s.skipped.size()) + " skipped, " + std::to_string(s.failures.size()) +
               " failed";
    };
    std::function<void(const TreeSummary&)> progress;
    if (terminal) {
        // "\r\x1b[K" moves back to the start of the line and clears it, so each report overwrites
        // the last. RunTree calls this at most once every 100 ms, one call at a time.
        progress = [&counts](const TreeSummary& s) {
            std::fprintf(stderr, "\r\x1b[Kveilmark tree: %s", counts(s).c_str());
            std::fflush(stderr);
        };
    }
    const TreeSummary summary = RunTree(job, progress);
    // The progress line is cleared before the messages below are printed.
    if (terminal) std::fprintf(stderr, "\r\x1b[K");
    // Every page of the script-free form includes the decoder from where it is put.
    const bool decoderPlaced = !csp || job.decoderUrl || !summary.destinationMade ||
                               placeDecoder(job.decoderFile, platform::Reach::InFolder);
    // Skipped files, files that are no pages, and failures are told in that order. Failures keep
    // the order in which they happened.
    for (const TreeFailure& s : summary.skipped)
        say("skipped " + text::toUtf8(ModuleMain::OneLine(s.path)) + ": " + text::toUtf8(s.reason));
    for (const TreeFailure& s : summary.notPages)
        say(text::toUtf8(ModuleMain::OneLine(s.path)) + ": not a page, copied as it is (" +
            text::toUtf8(s.reason) + ")");
    for (const TreeFailure& f : summary.failures) {
        // A failure is printed as "path: reason", or as the reason alone when the path is empty
        // because the reason already names the file.
        std::u16string lineOut = ModuleMain::OneLine(f.path);
        if (!f.reason.empty())
            lineOut += (lineOut.empty() ? u"" : u": ") + ModuleMain::OneLine(f.reason);
        say(lineOut);
    }
    // The summary goes to standard output, as JSON with --json, else as the counts line.
    if (line.has("--json")) {
        out("{\"converted\": " + std::to_string(summary.converted) +
            ", \"notPages\": " + std::to_string(summary.notPages.size()) + ", \"copied\": " +
            std::to_string(summary.copied) + ", \"kept\": " + std::to_string(summary.kept) +
            ", \"removed\": " + std::to_string(summary.removed) +
            ", \"skipped\": " + std::to_string(summary.skipped.size()) +
            ", \"failed\": " + std::to_string(summary.failures.size()) + "}\n");
    } else {
        out(counts(summary) + "\n");
    }
    // Skipped files and files that are no pages do not fail the run; only failures and a decoder
    // that could not be placed do.
    return summary.failures.empty() && decoderPlaced ? kDone : kFailed;
}

// --- check ---

struct CheckedPage {
    std::u16string path;
    // Holds the addresses found and notes on scripts; tier 3 findings are appended by
    // readInBrowser.
    PageExposure exposure;
    bool scripted = false;  // has something that runs: the browser reads it too
    size_t site = 0;        // the operand it came from, served as a site for the browser
    std::string address;    // beneath the site, percent-coded
    // Set only by readInBrowser, and only for a page whose reading succeeded.
    bool browserRead = false;
    std::u16string browserProblem;  // why the browser could not read it
};

// Pages of a folder tree by Mailshade's list, as the batch walk meets them.
class PageList final : public TreeWalkEvents {
  public:
    // Only collects each walked page. check reads them later, in the order the walk met them.
    bool Convert(const WalkedPage& page) override {
        pages.push_back(page);
        return true;
    }
    // A folder or file the walk could not read is told at once. failed makes check exit with 1.
    void Failed(const std::u16string& path, const std::u16string& reason) override {
        say("cannot read " + text::toUtf8(ModuleMain::OneLine(path)) +
            (reason.empty() ? "" : ": " + text::toUtf8(reason)));
        failed = true;
    }

    std::vector<WalkedPage> pages;
    bool failed = false;
};

// Pads with spaces up to width; a longer string is returned unchanged.
std::string padded(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// A path as the path of a URL: its bytes percent-coded but for letters, digits, "/" and "-._~".
std::string urlPath(const std::string& path) {
    // Each byte outside the kept set becomes "%" and two upper-case hex digits, so "a b.html"
    // becomes "a%20b.html" and "%" becomes "%25".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Four 32-bit draws from std::random_device, each written as eight hex digits, give a 32-character
// token. The same token goes to both site.Start and browser->Read.
std::string randomToken() {
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", random());
        token += part;
    }
    return token;
}

// Tier 3: the pages with scripts in a real browser, served from their folders on 127.0.0.1.
// What the browser shows that no lower tier read is added at tier 3. False when no browser
// could run.
bool readInBrowser(std::vector<CheckedPage>& checked, const std::vector<std::string>& roots,
                   unsigned jobs, int pageMilliseconds, const BrowserLimits& limits) {
    // Only pages marked scripted go to the browser. With none, nothing is started and the result
    // is true.
    std::vector<CheckedPage*> pages;
    for (CheckedPage& p : checked)
        if (p.scripted) pages.push_back(&p);
    if (pages.empty()) return true;
    // A proxy port of 0 means the loopback site could not give one. The browser is then not
    // started, and the site's problem is reported.
    LoopbackSite site;
    const int proxy = site.ProxyPort();
    std::string problem = site.problem();
    std::string note;
    std::unique_ptr<BrowserCheck> browser =
        proxy ? BrowserCheck::Start(proxy, limits, problem, note) : nullptr;
    // The browser's note is told even when the browser then fails to start.
    if (!note.empty()) say("tier 3: " + note);
    if (!browser) {
        say("tier 3 did not run: " + problem + " (tiers 0 to 2 ran)");
        return false;
    }
    // A listener the browser hands over, when it has one, is served by the same loopback site.
    if (const int inner = browser->TakeListener(); inner >= 0) site.AddProxyListener(inner);
    std::map<size_t, int> ports;
    std::vector<std::string> urls;
    // Each operand's root is served once, on a port of its own, whatever number of pages come from
    // it. urls follows the order of pages, so readings[i] belongs to pages[i].
    for (const CheckedPage* p : pages) {
        if (!ports.contains(p->site)) ports[p->site] = site.AddSite(roots[p->site]);
        urls.push_back("http://127.0.0.1:" + std::to_string(ports[p->site]) + "/" + p->address);
    }
    const std::string token = randomToken();
    site.Start(token);
    const std::vector<BrowserReading> readings = browser->Read(urls, token, jobs, pageMilliseconds);
    for (size_t i = 0; i < pages.size(); ++i) {
        CheckedPage& p = *pages[i];
        // A port of 0 means the site for this operand could not be served; the site's problem is
        // recorded against the page.
        if (!ports[p.site]) {
            p.browserProblem = text::fromBytes(site.problem());
            continue;
        }
        if (!readings[i].read) {
            p.browserProblem = readings[i].problem;
            continue;
        }
        p.browserRead = true;
        std::set<std::string> known;
        for (const AddressView a : p.exposure.addresses)
            known.insert(std::string(a.address));
        for (const AddressView a : CheckPageExposure(readings[i].text, nullptr).addresses) {
            if (!known.insert(std::string(a.address)).second) continue;
            p.exposure.addresses.push_back({a.address, 0, a.place, AddressForm::Script, 3});
        }
    }
    // True even when some pages could not be read; those pages carry their browserProblem.
    return true;
}

// A file's text as the checks read it: a JSON file as structured data, whose strings harvesters
// read with their escapes (a script element on the same line keeps the lines as they are).
std::u16string asReadByHarvesters(std::u16string_view path, std::u16string text) {
    // Only JSON files are wrapped. The script element sits on the same line as the text, so the
    // reported line numbers stay the file's own.
    if (data_forms::KindOf(path) != data_forms::Kind::Json) return text;
    return u"<script type=\"application/ld+json\">" + text + u"</script>";
}

int check(CommandLine& line, AppContext& context) {
    // The budget for one script, 1000 ms unless --script-time gives 1 to 600000.
    const int budget = static_cast<int>(line.number("--script-time", 1, 600000).value_or(1000));
    // The deepest tier comes from --tier-max, else from CheckTierMax in the settings.
    const int tierMax = static_cast<int>(
        line.number("--tier-max", 0, 3)
            .value_or(setting_keys::Read(context.settings(), setting_keys::kCheckTierMax,
                                         setting_keys::Reader::Check)));
    // By default any address readable at tier 0 fails the run.
    const int failAt = static_cast<int>(line.number("--fail-at", 0, 3).value_or(0));
    unsigned jobs = platform::processorCount();
    if (const auto v = line.number("--jobs", 1, 256)) jobs = static_cast<unsigned>(*v);
    const auto memory = line.number("--memory", 1, 1 << 30);
    if (line.error.empty() && line.operands.empty()) line.error = "check needs a page or a folder";
    if (!line.error.empty()) return usage("check", line.error);

    // Each operand is a site for the browser: a folder its own root, a page its folder.
    PageList list;
    // For each listed page, the index in roots of the site it is served from.
    std::vector<size_t> siteOf;
    std::vector<std::string> roots;
    const std::vector<std::u16string> extensions = folderExtensions(line, kMailshade, true);
    for (const std::string& operand : line.operands) {
        const std::u16string path = u16(operand);
        // A folder is its own root, and its pages are found by the same walk tree uses, with no
        // destination.
        if (platform::isDirectory(operand)) {
            roots.push_back(text::toUtf8(cFileName::CutDelimiter(path)));
            WalkTree(cFileName::CutDelimiter(path), u"", extensions, list);
        } else {
            // A single page's root is its folder: "page.html" gives ".", "/page.html" gives "/",
            // and "a/b.html" gives "a".
            const size_t slash = operand.find_last_of('/');
            roots.push_back(slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : operand.substr(0, slash));
            list.pages.push_back({path, u"", path, u"", nullptr});
        }
        // The pages this operand added point at its root. For a folder of three pages followed by
        // one file, siteOf is {0, 0, 0, 1}.
        siteOf.resize(list.pages.size(), roots.size() - 1);
    }
    bool failed = list.failed;

    // Each page's scripts run in a child process of their own, which nothing escapes.
    const int pageMilliseconds = static_cast<int>(
        line.number("--page-time", 1, 3600000).value_or(std::max(30000, 20 * budget)));
    // Scripts run only when tier 2 or deeper is asked for.
    const SandboxLimits limits{.scriptMilliseconds = budget,
                               .pageMilliseconds = pageMilliseconds,
                               .runScripts = tierMax >= 2};
    // Tiers 0 and 1 read a page here, within a memory limit that the reports kept so far
    // count against too: a page past it is unreadable, and the run goes on.
    const size_t memoryLimit = memory ? static_cast<size_t>(*memory) << 20
                                      : std::max<size_t>(platform::physicalMemory() / 2, 1 << 30);
    // The bytes of the address reports kept so far; each page read next must fit in what is left
    // of the limit.
    size_t held = 0;
    std::vector<CheckedPage> checked;
    for (size_t i = 0; i < list.pages.size(); ++i) {
        const WalkedPage& file = list.pages[i];
        const std::u16string& path = file.sourcePath;
        CheckedPage checkedPage;
        checkedPage.path = file.source;
        checkedPage.site = siteOf[i];
        // The text takes two bytes a character at most; a page whose text cannot fit is not
        // read at all (where its size is unknown, the read tells why).
        std::error_code unknownSize;
        // A file of 10 MB is counted as 20 MB of text. When its size cannot be found, this test is
        // skipped and the read tells what went wrong.
        const size_t textBytes =
            2 * static_cast<size_t>(std::filesystem::file_size(text::toBytes(path), unknownSize));
        platform::FileResult read;
        // Such a page is not read. It is marked past memory and goes on with no addresses.
        if (!unknownSize && held + textBytes > memoryLimit) {
            checkedPage.exposure.pastMemory = true;
        } else {
            // A large page is mapped rather than read: its bytes are the file's, not the
            // process's. Read ones are let go once decoded (an empty source assigned would keep
            // their room).
            auto source = std::make_unique<ModuleMain::TextFileSource>();
            read = ModuleMain::ReadTextFileSource(path, *source, true, true);
            const size_t slash = path.find_last_of(u'/');
            // The folder the page's scripts are read from, found by the same rule as the roots
            // above.
            const std::u16string folder = slash == std::u16string::npos ? u"."
                                          : slash == 0                  ? u"/"
                                                                        : path.substr(0, slash);
            try {
                // The text is decoded only when the read succeeded. A failed page carries an empty
                // text and is dropped below.
                const std::u16string page =
                    read ? asReadByHarvesters(path, ModuleMain::DecodePageAsItStands(*source))
                         : std::u16string();
                if (read) read = source->check();
                source.reset();
                SandboxLimits pageLimits = limits;
                // What is left of the limit once the reports so far and the page's own text (two
                // bytes a unit) are taken off, clamped at zero. With 1 GiB free and 100 MiB held,
                // a text of 10 million units leaves about 904 MiB.
                pageLimits.readingBytes =
                    memoryLimit - held - std::min(memoryLimit - held, 2 * page.size());
                // CheckPageInSandbox also sets scripted, which decides whether the browser reads
                // this page.
                if (read)
                    checkedPage.exposure =
                        CheckPageInSandbox(page, folder, pageLimits, &checkedPage.scripted);
            } catch (const std::bad_alloc&) {
                // Running out of memory while decoding or reading leaves the page unreadable, and
                // the run goes on to the next page.
                checkedPage.exposure = {};
                checkedPage.exposure.pastMemory = true;
            }
        }
        // A page that could not be read is told, fails the run, and is left out of the report.
        if (!read) {
            say("cannot read " + text::toUtf8(ModuleMain::OneLine(file.source)) + ": " +
                read.reason());
            failed = true;
            continue;
        }
        // Findings deeper than --tier-max are dropped before their bytes count against the memory
        // limit.
        checkedPage.exposure.addresses.keepUpToTier(tierMax);
        held += checkedPage.exposure.addresses.bytes();
        const std::string source8 = text::toUtf8(file.source);
        const std::string& root = roots[siteOf[i]];
        // The URL path is the page's path beneath its root, or its file name when it lies outside
        // the root. For root "site" and page "site/a/b c.html" it is "a/b%20c.html".
        checkedPage.address = urlPath(source8.starts_with(root + "/")
                                          ? source8.substr(root.size() + 1)
                                          : source8.substr(source8.find_last_of('/') + 1));
        checked.push_back(std::move(checkedPage));
    }
    BrowserLimits browserLimits{.allowRoot = line.has("--allow-root-browser")};
    if (const auto mb = line.number("--browser-memory", 512, 1 << 20))
        browserLimits.memoryBytes = static_cast<size_t>(*mb) << 20;
    // The browser runs only when tier 3 is asked for. The report lists tiers up to 3 when it ran,
    // else up to 2 at most.
    const bool browserRan =
        tierMax >= 3 && readInBrowser(checked, roots, jobs, pageMilliseconds, browserLimits);
    const int deepest = browserRan ? 3 : std::min(tierMax, 2);
    if (failAt >= 3 && !browserRan &&
        std::any_of(checked.begin(), checked.end(),
                    [](const CheckedPage& p) { return p.scripted; }))
        say("--fail-at 3 needs tier 3, which did not run: the pages with scripts count as exposed");

    // A script tier 2 could not run to its end leaves its page's addresses unknown, unless the
    // browser read the page; a page the browser could not read is unknown at tier 3. Such a
    // page counts as exposed where the gate reaches its tier.
    const auto unreadable = [budget](const ScriptNote& n) {
        // Describes one script tier 2 could not finish: either the budget it ran past, or the
        // problem that stopped it.
        return n.timedOut ? "ran past its time budget of " + std::to_string(budget) + " ms"
                          : "stopped: " + text::toUtf8(ModuleMain::OneLine(n.problem));
    };
    // Counts pages for the summary line: a page past memory, a page with unfinished scripts that
    // the browser did not read, or a page the browser failed on.
    const auto unknown = [&](const CheckedPage& p) {
        return p.exposure.pastMemory || (!p.exposure.scripts.empty() && !p.browserRead) ||
               !p.browserProblem.empty();
    };
    // Decides the exit status. Unfinished scripts count only from --fail-at 2 up, and unread
    // scripted pages only at 3. At --fail-at 0, a page whose script timed out is reported as
    // unknown but does not fail the run.
    const auto unknownAtGate = [&](const CheckedPage& p) {
        return p.exposure.pastMemory ||
               (failAt >= 2 && !p.exposure.scripts.empty() && !p.browserRead) ||
               (failAt >= 3 && p.scripted && !p.browserRead);
    };
    const std::string pastMemory =
        "past the memory limit of " + std::to_string(memoryLimit >> 20) + " MB";
    size_t exposed = 0, total = 0, unknownPages = 0;
    bool gateUnknown = false;
    for (const CheckedPage& p : checked) {
        for (const AddressView a : p.exposure.addresses) {
            ++total;
            // With --fail-at 1, addresses at tiers 0 and 1 are counted as exposed.
            if (a.tier <= failAt) ++exposed;
        }
        if (unknown(p)) ++unknownPages;
        gateUnknown = gateUnknown || unknownAtGate(p);
    }
    const auto where = [](const CheckedPage& p, size_t line) {
        return text::toUtf8(ModuleMain::OneLine(p.path)) +
               (line ? ":" + std::to_string(line) : std::string());
    };
    // The report goes out a piece at a time: one of millions of addresses is never held whole.
    std::string report;
    // The report goes out once it reaches 1 MiB, and for the last time at the end.
    const auto flush = [&report](bool last) {
        if (last || report.size() >= (size_t{1} << 20)) {
            out(report);
            report.clear();
        }
    };
    if (line.has("--json")) {
        // "tiers" lists 0 up to the deepest tier that ran, for example [0, 1, 2] without a
        // browser.
        report = "{\"failAt\": " + std::to_string(failAt) + ", \"tiers\": [";
        for (int t = 0; t <= deepest; ++t)
            report += (t ? ", " : "") + std::to_string(t);
        report += "], \"exposed\": " + std::to_string(exposed) + ", \"pages\": [";
        for (size_t i = 0; i < checked.size(); ++i) {
            const CheckedPage& p = checked[i];
            report += std::string(i ? ", " : "") + "{\"path\": " + jsonString(p.path) +
                      ", \"addresses\": [";
            for (size_t k = 0; k < p.exposure.addresses.size(); ++k) {
                const AddressView a = p.exposure.addresses[k];
                report += std::string(k ? ", " : "") +
                          "{\"address\": " + jsonString(text::fromUtf8(a.address)) +
                          ", \"line\": " + std::to_string(a.line) +
                          ", \"place\": " + jsonString(PlaceName(a.place)) +
                          ", \"form\": " + jsonString(FormName(a.form)) +
                          ", \"tier\": " + std::to_string(a.tier) + "}";
                flush(false);
            }
            report += "], \"unreadable\": [";
            // Separators between the unreadable entries, whichever of them are present.
            std::string comma;
            if (p.exposure.pastMemory) {
                report +=
                    "{\"line\": 0, \"tier\": 0, \"reason\": " + jsonString(u16(pastMemory)) + "}";
                comma = ", ";
            }
            for (const ScriptNote& n : p.exposure.scripts) {
                report += comma + "{\"line\": " + std::to_string(n.line) +
                          ", \"tier\": 2, \"reason\": " + jsonString(u16(unreadable(n))) + "}";
                comma = ", ";
            }
            if (!p.browserProblem.empty()) {
                report += comma +
                          "{\"line\": 0, \"tier\": 3, \"reason\": " + jsonString(p.browserProblem) +
                          "}";
            }
            report +=
                "], \"readInBrowser\": " + std::string(p.browserRead ? "true" : "false") + "}";
        }
        report += "]}\n";
    } else {
        // Each column as wide as its widest cell, the heading's included.
        const std::array<std::string, 5> heading{"PAGE:LINE", "TIER", "PLACE", "FORM", "ADDRESS"};
        // Each column starts as wide as its heading, so the heading always fits.
        std::array<size_t, 5> widths{};
        for (size_t c = 0; c < widths.size(); ++c)
            widths[c] = heading[c].size();
        for (const CheckedPage& p : checked) {
            const size_t path = text::toUtf8(ModuleMain::OneLine(p.path)).size();
            for (const AddressView a : p.exposure.addresses) {
                widths[0] =
                    std::max(widths[0], path + (a.line ? 1 + std::to_string(a.line).size() : 0));
                widths[1] = std::max(widths[1], std::to_string(a.tier).size());
                widths[2] = std::max(widths[2], PlaceName(a.place).size());
                widths[3] = std::max(widths[3], FormName(a.form).size());
            }
        }
        // Every cell but the last is padded to its column's width plus two spaces; the address is
        // written as it stands.
        const auto row = [&](const std::array<std::string, 5>& cells) {
            for (size_t c = 0; c + 1 < cells.size(); ++c)
                report += padded(cells[c], widths[c] + 2);
            report += cells.back() + "\n";
            flush(false);
        };
        // The table, heading included, appears only when at least one address was read.
        if (total > 0) {
            row(heading);
            for (const CheckedPage& p : checked) {
                for (const AddressView a : p.exposure.addresses) {
                    row({where(p, a.line), std::to_string(a.tier), text::toUtf8(PlaceName(a.place)),
                         text::toUtf8(FormName(a.form)), std::string(a.address)});
                }
            }
        }
        for (const CheckedPage& p : checked) {
            if (p.exposure.pastMemory)
                report += where(p, 0) + ": unreadable at tier 0: " + pastMemory + "\n";
            for (const ScriptNote& n : p.exposure.scripts) {
                report += where(p, n.line) + ": unreadable at tier 2: script " + unreadable(n) +
                          (p.browserRead ? " (read at tier 3)" : "") + "\n";
            }
            if (!p.browserProblem.empty()) {
                report += where(p, 0) + ": unreadable at tier 3: " +
                          text::toUtf8(ModuleMain::OneLine(p.browserProblem)) + "\n";
            }
        }
        // Where scripts could not be read, nothing claims that a page holds no address.
        report += (total == 0 && unknownPages > 0 ? std::string("no address read so far")
                                                  : std::to_string(total) + " address" +
                                                        (total == 1 ? "" : "es") + " readable") +
                  " in " + std::to_string(checked.size()) + " page" +
                  (checked.size() == 1 ? "" : "s") + ", " + std::to_string(exposed) + " at tier " +
                  std::to_string(failAt) + (failAt ? " or below" : "");
        // Unknown pages are named at the deepest tier that ran. The note "counted as exposed"
        // appears when one of them fails the gate.
        if (unknownPages > 0)
            report += "; " + std::to_string(unknownPages) + " page" +
                      (unknownPages == 1 ? "" : "s") + " unreadable at tier " +
                      std::to_string(deepest) + ", addresses unknown" +
                      (gateUnknown ? " (counted as exposed)" : "");
        report += "\n";
    }
    flush(true);
    // Status 1 when an address is at or below the gate, when a page or folder could not be read,
    // or when a page's addresses are unknown at the gate.
    return exposed > 0 || failed || gateUnknown ? kFailed : kDone;
}

// --- tag ---

const CommandSyntax kTag{
    "Usage: veilmark tag --to ADDRESS [OPTIONS] [-o OUT]\n"
    "Writes a send-mail tag, <a href=\"mailto:...\">text</a>, coded in an output type, as the\n"
    "send-mail tag wizard builds it. The link follows RFC 6068: the addresses joined by \",\",\n"
    "then the copies, subject and body as header fields, every reserved or non-ASCII character\n"
    "of those percent-coded as UTF-8 (\"+\" too; the body's line breaks as CR LF); an address\n"
    "keeps its \"@\", which the output type codes, never as \"%40\". In every type a browser\n"
    "shows the text as typed and the link opens the addresses as typed. A link longer than\n"
    "2000 characters, which some mail programs refuse, is written with a warning.\n",
    20,
    {
        {"--to", "ADDRESS", "a recipient (repeatable; at least one)"},
        {"--cc", "ADDRESS", "a recipient of a copy (repeatable)"},
        {"--bcc", "ADDRESS", "a recipient of a blind copy (repeatable)"},
        {"--subject", "TEXT", "the subject"},
        {"--body", "TEXT", "the body of the mail"},
        {"--text", "TEXT", "the link's text, shown as typed (default: the addresses of --to)"},
        {"--type", "N",
         "output type: 0 to 5 as in veilmark encode, or csp (the page must\n"
         "include veilmark-decode.js); default: EncodeType in the settings"},
        {"--hex", "N", "number format (0 to 3, as in veilmark encode; default 0)"},
        {"--noscript", "TEXT", "the text for browsers without JavaScript (script types, csp)"},
        {"--seed", "N", "repeatable random choices"},
        {"-o", "FILE", "write FILE instead of standard output"},
    }};

// Mail programs and browsers cut or refuse mail links longer than this.
constexpr size_t kLongestMailLink = 2000;

int tag(CommandLine& line, AppContext& context) {
    MailTagChoices choices;
    // The output type comes from EncodeType in the settings, read for the tag wizard, then from
    // --type.
    choices.encodeType = setting_keys::Read(context.settings(), setting_keys::kEncodeType,
                                            setting_keys::Reader::TagWizard);
    if (const auto v = outputType(line)) choices.encodeType = *v;
    if (const auto v = line.number("--hex", 0, 3)) choices.useHexCode = static_cast<int>(*v);
    choices.seed = line.seed();
    // Each address must hold "@" and no line break. Once an error is recorded, the lambda stops at
    // the next value, and later calls return nothing, so the first problem found is the one
    // reported.
    const auto addresses = [&line](const std::string& option) {
        std::vector<std::u16string> list;
        for (const std::string& address : line.values(option)) {
            if (!line.error.empty()) break;
            if (address.find_first_of("\r\n") != std::string::npos) {
                line.error = "an address of " + option + " holds a line break";
            } else if (address.find('@') == std::string::npos) {
                line.error = option + " needs a mail address, not \"" + address + "\"";
            }
            list.push_back(u16(address));
        }
        return list;
    };
    const std::vector<std::u16string> to = addresses("--to");
    choices.cc = addresses("--cc");
    choices.bcc = addresses("--bcc");
    if (line.error.empty() && to.empty()) line.error = "tag needs --to ADDRESS";
    // The first --to is the main address; the others follow as further recipients.
    if (!to.empty()) {
        choices.address = to.front();
        choices.moreTo.assign(to.begin() + 1, to.end());
    }
    const auto textOf = [&line](const char* option) -> std::optional<std::u16string> {
        const auto it = line.options.find(option);
        if (it == line.options.end()) return std::nullopt;
        return u16(it->second);
    };
    choices.subject = textOf("--subject").value_or(u"");
    if (line.error.empty() && choices.subject.find_first_of(u"\r\n") != std::u16string::npos)
        line.error = "the subject holds a line break";
    choices.body = textOf("--body").value_or(u"");
    choices.noscript = textOf("--noscript").value_or(u"");
    // --text must not be empty, and giving it sets style 1; without it the choices keep their own
    // style and text.
    if (const auto text = textOf("--text")) {
        if (line.error.empty() && text->empty()) line.error = "--text is empty";
        choices.style = 1;
        choices.text = *text;
    }
    if (line.error.empty() && !line.operands.empty())
        line.error = "tag takes no operand, not \"" + line.operands[0] + "\"";
    // Bad input is told in one line, and nothing is written.
    if (!line.error.empty()) {
        say(ModuleMain::OneLine(u16(line.error + " (see veilmark tag --help)")));
        return kUsage;
    }

    // The length is only warned about: a link over 2000 characters is still written.
    const size_t length = MailtoLink(choices).size();
    if (length > kLongestMailLink)
        say("warning: the link is " + std::to_string(length) + " characters long; mail programs " +
            "may cut or refuse one over " + std::to_string(kLongestMailLink));
    // The tag's lines end in LF, as the command's other output does.
    std::u16string tagText;
    // Each CR right before an LF is dropped, so "a\r\nb" becomes "a\nb"; a lone CR stays.
    for (const char16_t c : BuildMailTag(choices)) {
        if (c == u'\n' && tagText.ends_with(u'\r')) tagText.pop_back();
        tagText += c;
    }
    std::optional<TextFileWriter> writer;
    const std::u16string path = chooseOutput(line, writer);
    platform::FileResult written = writer->open();
    if (written) written = writer->write(tagText);
    // The output is closed with an LF after the tag.
    writer->closeWith("\n");
    if (written) written = writer->commit();
    return written ? kDone : writeFailed(path, written);
}

// Any name not listed here gets check's table. runCommand calls this only after it has matched one
// of the six known commands.
const CommandSyntax& syntaxOf(const std::string& subcommand) {
    if (subcommand == "encode") return kEncode;
    if (subcommand == "protect") return kProtect;
    if (subcommand == "page") return kPage;
    if (subcommand == "tree") return kTree;
    if (subcommand == "tag") return kTag;
    return kCheck;
}

// The exit status once the subcommand's output is out: output that was lost (a full disk, a
// reader gone) is a failure of any subcommand, told here in one line.
int finished(int code) {
    // Starts from what the platform layer recorded for standard output. It then flushes stdio and
    // checks its error flag, and a failure there is recorded with errno.
    platform::FileResult result = platform::standardOutputResult();
    if (result && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        result = platform::FileResult::failed(errno);
    if (result) return code;
    say("cannot write standard output: " + result.reason());
    // A run that would have succeeded now fails. A status of 1 or 2 is kept as it was.
    return code == kDone ? kFailed : code;
}

int runCommand(int argc, char** argv) {
    // The settings are loaded before the arguments are looked at, so every subcommand, --help
    // included, starts with them.
    AppContext context = startUp();
    // argv[0], the program's name, is skipped; with argc 0 the list is empty.
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    if (args.empty()) return usage("", "a command is needed");
    const std::string subcommand = args[0];
    if (subcommand == "--help" || subcommand == "-h" || subcommand == "help") {
        out(kUsageText);
        return kDone;
    }
    if (subcommand == "--version") {
        out(std::string("veilmark ") + VEILMARK_VERSION + "\n");
        return kDone;
    }
    // These names must match both syntaxOf and the dispatch below; a name missing from this list
    // is refused before parsing.
    const std::vector<std::string> known{"encode", "protect", "page", "tree", "check", "tag"};
    if (std::find(known.begin(), known.end(), subcommand) == known.end())
        return usage("", "unknown command \"" + subcommand + "\"");

    CommandLine line =
        ParseCommandLine(subcommand, {args.begin() + 1, args.end()}, syntaxOf(subcommand));
    // --help is honoured only when the line parsed cleanly. Otherwise the subcommand runs and
    // reports the parse error through usage().
    if (line.has("--help") && line.error.empty()) {
        out(HelpText(syntaxOf(subcommand)));
        return kDone;
    }
    // Out of memory anywhere in a subcommand becomes one message and status 1; other exceptions
    // are not caught here.
    try {
        if (subcommand == "encode") return encode(line, context);
        if (subcommand == "protect") return convertPage(line, context, true);
        if (subcommand == "page") return convertPage(line, context, false);
        if (subcommand == "tree") return tree(line, context);
        if (subcommand == "tag") return tag(line, context);
        return check(line, context);
    } catch (const std::bad_alloc&) {
        say(std::string("out of memory: ") + std::strerror(ENOMEM));
        return kFailed;
    }
}

}  // namespace

int RunVeilmarkCommand(int argc, char** argv) {
    // -o FIFO waits for a reader; the user learns why nothing happens.
    platform::setReaderWaitNotice([](const std::string& path) {
        // An -o that names a pipe waits for a reader, and this message tells the user why nothing
        // seems to happen.
        say("waiting for a reader of " + text::toUtf8(ModuleMain::OneLine(text::fromBytes(path))) +
            " (Ctrl+C stops)");
    });
    // Every status passes through finished(), so a lost write to standard output fails the run.
    return finished(runCommand(argc, argv));
}

#include "veilmark/filemodes/FileModes.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "common/ModuleMain.h"
#include "common/SettingKeys.h"
#include "common/Text.h"
#include "common/mPath.h"
#include "engine/DataForms.h"
#include "engine/PageCoder.h"
#include "engine/ScriptFreeForm.h"
#include "engine/VeilmarkCore.h"
#include "platform/Files.h"
#include "platform/PageEncoding.h"
#include "platform/Streams.h"
#include "veilmark/filemodes/PageWriter.h"

namespace {

struct Paths {
    std::u16string source;
    std::u16string destination;
    std::u16string sourceName;  // as messages name them
    std::u16string destinationName;
    bool fromInput = false;  // standard input
    bool toOutput = false;   // standard output
    platform::Reach reach = platform::Reach::Follow;
};

Paths resolve(const PageJob& job) {
    Paths p;
    p.fromInput = job.streams && job.source == u"-";
    p.toOutput = job.streams && job.destination == u"-";
    p.reach = job.reach;
    const std::u16string current = ModuleMain::CurrentFolder();
    p.source = p.fromInput ? job.source : mPath::ToAbsolutePath(job.source, current);
    const std::u16string base =
        job.destinationFromSource && !p.fromInput ? mPath::ParentFolder(p.source) : current;
    p.destination = p.toOutput ? job.destination : mPath::ToAbsolutePath(job.destination, base);
    p.sourceName = job.sourceName.empty() ? p.source : job.sourceName;
    p.destinationName = job.destinationName.empty() ? p.destination : job.destinationName;
    return p;
}

using Failure = FileModeResult::Failure;

FileModeResult failed(Failure failure, std::u16string_view path, std::u16string reason) {
    const std::u16string_view what = failure == Failure::Read    ? u"cannot read"
                                     : failure == Failure::Write ? u"cannot write"
                                                                 : u"cannot convert";
    return {false, std::u16string(what) + u" " + ModuleMain::OneLine(path) + u": " + reason,
            failure, std::u16string(path), reason};
}

// "cannot write PATH: reason", or success.
FileModeResult outcome(const platform::FileResult& result, Failure failure,
                       std::u16string_view path) {
    if (result) return {};
    return failed(failure, path, text::fromBytes(result.reason()));
}

// Thrown on a run's way when its window asked it to stop.
struct Stopped {};

std::u16string named(std::u16string_view path, bool stream) {
    return stream ? std::u16string(u"standard input/output") : std::u16string(path);
}

// "cannot read SOURCE: changed while read" where a mapped source changed under the reading.
FileModeResult sourceIntact(const Paths& p, const ModuleMain::TextFileSource& read) {
    return outcome(read.check(), Failure::Read, p.sourceName);
}

// The bytes already read, written as a copy: never a second read, which could see another file.
FileModeResult copy(const Paths& p, const ModuleMain::TextFileSource& read) {
    platform::FileResult written;
    if (p.toOutput) {
        written = platform::writeStandardOutput(read.data());
    } else if (p.fromInput) {
        written = platform::writeFileAtomic(text::toBytes(p.destination), read.data(), p.reach);
    } else {
        written = platform::writeCopy(
            text::toBytes(p.destination), read.data(), read.mode, read.modified, true,
            [&read] { return read.check(); }, p.reach);
    }
    // A copy refused for a changed source, or one already sent out, names the source.
    if (!written || p.toOutput) {
        if (FileModeResult intact = sourceIntact(p, read); !intact.ok) return intact;
    }
    return outcome(written, Failure::Write, named(p.destinationName, p.toOutput));
}

// The writer of a converted page: the destination file (new, it takes the source's mode), or
// standard output.
// closing: what ends the page where not the CR LF of /E and /FE (see PageJob::ownLastLineEnd).
PageWriter& openWriter(std::optional<PageWriter>& file, const Paths& p,
                       const ModuleMain::TextFileSource& read,
                       const std::optional<std::string>& closing) {
    if (p.toOutput) {
        file.emplace(TextFileWriter::StandardOutput{}, read.encoding);
    } else {
        std::optional<unsigned> mode;
        if (!p.fromInput) mode = read.mode;
        file.emplace(p.destination, mode, read.encoding, p.reach);
    }
    if (closing) file->closeWith(*closing);
    return *file;
}

// Whole-page encoding on two threads: produce hands the page's stretches on in page order;
// each is coded by whichever thread is free, with its own engine, and goes to the file in page
// order. A few stretches at most wait, so memory stays small whatever the page. A failure of
// any thread (no memory left) stops them all and is thrown again here.
// With a seed, each stretch is coded from its own derived seed, so the page comes out the same
// whichever thread codes which stretch.
// produce also gets a wait for the first n stretches it handed on to be in the file, after
// which it may use their room again.
// The job's seed and stop: a stop ends the run at the next stretch, and Stopped is thrown.
using StretchProducer = std::function<void(const PageSink&, const std::function<void(size_t)>&)>;
void encodeOnTwoThreads(PageWriter& file, const StretchProducer& produce, const PageJob& job) {
    const std::optional<uint64_t> seed = job.seed;
    constexpr size_t kAhead = 4;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<size_t, std::u16string_view>> todo;
    std::map<size_t, std::pmr::string> coded;  // encoded for the file
    size_t queued = 0, written = 0;
    bool allQueued = false;
    std::exception_ptr failure;
    const auto stopped = [&job] { return job.stop.stop_requested(); };

    const auto fail = [&] {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        changed.notify_all();
    };
    const auto code = [&] {
        VeilmarkCore core;
        // The coder's small pieces are gathered before they are encoded: a call per tag or
        // word would cost more than the encoding.
        constexpr size_t kGather = 16 * 1024;
        std::u16string gathered;
        gathered.reserve(kGather);
        for (;;) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !todo.empty() || allQueued || failure; });
            if (todo.empty() || failure) return;
            const auto [index, stretch] = todo.front();
            todo.pop_front();
            lock.unlock();
            // The stretch is encoded for the file here, while its text is still in the cache.
            std::pmr::string out = file.spareBytes();
            out.reserve(stretch.size() * 4);  // about what coding makes: no growing in steps
            if (seed) core.Seed(DerivedSeed(*seed, index));
            EncodePageText(core, stretch, [&](std::u16string_view piece) {
                if (gathered.size() + piece.size() > kGather) {
                    file.encode(gathered, out);
                    gathered.clear();
                }
                gathered += piece;
            });
            file.encode(gathered, out);
            gathered.clear();
            lock.lock();
            coded.emplace(index, std::move(out));
            for (auto next = coded.find(written); next != coded.end(); next = coded.find(written)) {
                file.writeEncoded(std::move(next->second));
                coded.erase(next);
                ++written;
            }
            changed.notify_all();
        }
    };
    const auto work = [&] {
        try {
            code();
        } catch (...) {
            fail();
        }
    };
    std::thread first(work), second(work);
    try {
        const auto handOn = [&](std::u16string_view stretch) {
            // Once stopped, the rest is passed over; no throw here, where the tokenizer's
            // clean-up may still hand on a stretch.
            if (stopped()) return;
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return queued - written < kAhead || failure; });
            if (failure) std::rethrow_exception(failure);
            todo.emplace_back(queued++, stretch);
            changed.notify_all();
        };
        const auto waitWritten = [&](size_t n) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return written >= n || failure; });
            if (failure) std::rethrow_exception(failure);
        };
        produce(handOn, waitWritten);
    } catch (...) {
        fail();
    }
    {
        std::lock_guard lock(mutex);
        allQueued = true;
    }
    changed.notify_all();
    first.join();
    second.join();
    if (failure) std::rethrow_exception(failure);
    if (stopped()) throw Stopped{};
}

constexpr size_t kStretch = 64 * 1024;  // code units coded at once
constexpr size_t kPiece = 256 * 1024;   // bytes decoded at once, on a large page

void report(const PageJob& job, uint64_t done, uint64_t total) {
    if (!job.progress) return;
    job.progress->total = total;
    job.progress->done = done;
}

void encodePage(std::u16string_view page, PageWriter& file, const PageJob& job) {
    if (page.size() <= kStretch) {  // one stretch: no thread would help
        VeilmarkCore core;
        if (job.seed) core.Seed(DerivedSeed(*job.seed, 0));
        EncodePageText(core, page, [&file](std::u16string_view piece) { file.write(piece); });
        return;
    }
    encodeOnTwoThreads(
        file,
        [page, &job](const PageSink& stretch, const auto&) {
            ForEachPageStretch(page, kStretch, [&](std::u16string_view s) {
                stretch(s);
                report(job, static_cast<uint64_t>(s.data() + s.size() - page.data()), page.size());
            });
        },
        job);
}

// A large page is decoded while its start is already being coded: the coding threads need not
// wait for the whole page's text, and the text of stretches in the file makes room for more.
void encodePageInPieces(ModuleMain::TextPieces& pieces, PageWriter& file, const PageJob& job) {
    encodeOnTwoThreads(
        file,
        [&pieces, &job](const PageSink& stretch, const std::function<void(size_t)>& waitWritten) {
            size_t handedOn = 0, beforeLastReuse = 0;
            const PageSink count = [&](std::u16string_view s) {
                stretch(s);
                ++handedOn;
            };
            // A buffer is written over at the second reuse after its stretches were cut.
            const auto reuse = [&] {
                waitWritten(beforeLastReuse);
                beforeLastReuse = handedOn;
            };
            size_t from = 0;
            std::u16string_view page;
            while (!pieces.done() && !job.stop.stop_requested()) {
                // Where no stretch could be cut yet (a long script), a larger piece keeps the
                // reading again of the rest from growing with its square.
                page = pieces.next(std::max(kPiece, page.size() - from), from, reuse);
                from = CutPageStretches(page, 0, kStretch, !pieces.done(), count);
                report(job, pieces.decoded(), pieces.size());
            }
        },
        job);
}

// A page's bytes read for a file mode, with both paths resolved.
struct SourcePage {
    Paths paths;
    ModuleMain::TextFileSource read;     // the page's bytes and its own encoding
    std::optional<std::string> closing;  // for openWriter, taken before the bytes may go
};

FileModeResult readSource(const PageJob& job, SourcePage& page) {
    if (job.source.empty() || job.destination.empty())
        return {false, u"a source and a destination file are needed", Failure::Usage};
    page.paths = resolve(job);
    FileModeResult result;
    if (page.paths.fromInput) {
        page.read = {};
        const platform::FileResult read = platform::readStandardInput(page.read.bytes);
        page.read.encoding = platform::pageencoding::detectHtml(page.read.bytes);
        result = outcome(read, Failure::Read, named(page.paths.source, true));
    } else {
        // A large page is mapped rather than read, unless it is also the destination: the lease
        // would keep this very process from writing it.
        const bool map = !platform::sameFile(text::toBytes(page.paths.source),
                                             text::toBytes(page.paths.destination));
        result = outcome(ModuleMain::ReadTextFileSource(page.paths.source, page.read, true, map),
                         Failure::Read, page.paths.sourceName);
    }
    if (result.ok && job.ownLastLineEnd) page.closing = ModuleMain::LastLineEnd(page.read);
    return result;
}

// The job with the seed its random draws take: its own, else one from the page's bytes where
// the job asks for that.
PageJob seeded(const PageJob& job, std::string_view bytes) {
    PageJob run = job;
    if (!run.seed && run.seedFromPage) {
        uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
        for (const char c : bytes)
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        run.seed = DerivedSeed(hash, run.pageSalt);
    }
    return run;
}

// A source that is no text, by the job's rule: refused (nothing written) or copied as it is.
// An ok result without notText: go on converting.
FileModeResult notTextRule(const PageJob& job, const SourcePage& in, const std::u16string* text);

// Nothing to convert: nothing to do when both paths name one file, else a copy.
FileModeResult unchanged(const SourcePage& in) {
    const Paths& p = in.paths;
    if (!p.fromInput && !p.toOutput && p.source == p.destination) return {};
    return copy(p, in.read);
}

// The page with its include of the decoder. A URL goes in as it is, only escaped for the
// attribute: the include is made for a stand-in path, which the URL then replaces.
std::u16string withDecoder(std::u16string_view page, const PageJob& job) {
    if (!job.decoderIsUrl) return script_free::WithDecoder(page, job.decoderPath);
    constexpr std::u16string_view kStandIn = u"vmk-decoder-url-7f3e0c.js";
    std::u16string out = script_free::WithDecoder(page, kStandIn);
    const std::u16string include = u"<script src=\"" + std::u16string(kStandIn) + u"\"";
    if (const size_t at = out.find(include); at != std::u16string::npos) {
        std::u16string url;
        for (const char16_t c : job.decoderPath) {
            url += c == u'&'   ? u"&amp;"
                   : c == u'"' ? u"&quot;"
                   : c == u'<' ? u"&lt;"
                               : std::u16string(1, c);
        }
        out.replace(at, include.size(), u"<script src=\"" + url + u"\"");
    }
    return out;
}

FileModeResult notTextRule(const PageJob& job, const SourcePage& in, const std::u16string* text) {
    if (job.notText == PageJob::NotText::Convert) return {};
    std::u16string why = ModuleMain::NotTextReason(in.read, text);
    if (why.empty()) return {};
    const Paths& p = in.paths;
    FileModeResult result = job.notText == PageJob::NotText::Refuse
                                ? failed(Failure::NotText, named(p.sourceName, p.fromInput),
                                         u"not a page (" + why + u"); nothing written")
                                : copy(p, in.read);
    result.notText = std::move(why);
    return result;
}

}  // namespace

uint64_t DerivedSeed(uint64_t seed, uint64_t index) {
    // splitmix64's finaliser: neighbouring indexes give unrelated seeds.
    uint64_t z = seed + (index + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

FileModeResult ProtectMailFile(std::u16string_view source, std::u16string_view destination,
                               const cIniControl& settings) {
    return ProtectMailPage(
        {.source = std::u16string(source),
         .destination = std::u16string(destination),
         .extras = {.hideTel = setting_keys::ReadOn(settings, setting_keys::kHideTelLinks,
                                                    setting_keys::Reader::FileProtect)}},
        setting_keys::Read(settings, setting_keys::kUseHexCode, setting_keys::Reader::FileProtect),
        setting_keys::Read(settings, setting_keys::kEncodeType, setting_keys::Reader::FileProtect));
}

FileModeResult EncodePageFile(std::u16string_view source, std::u16string_view destination) {
    return EncodePage(
        {.source = std::u16string(source), .destination = std::u16string(destination)});
}

namespace {

FileModeResult protectJob(const PageJob& given, int useHexCode, int defaultForm) {
    SourcePage in;
    if (FileModeResult r = readSource(given, in); !r.ok) return r;
    const Paths& p = in.paths;
    const std::u16string text = ModuleMain::DecodeTextFile(in.read);
    if (FileModeResult intact = sourceIntact(p, in.read); !intact.ok) return intact;
    if (FileModeResult r = notTextRule(given, in, &text); !r.ok || !r.notText.empty()) return r;
    const PageJob job = seeded(given, in.read.data());

    VeilmarkCore core;
    if (job.seed) core.Seed(*job.seed);
    // The coded page goes to the file as it is made; a page without addresses opens none.
    std::optional<PageWriter> file;
    platform::FileResult opened;
    const auto write = [&](std::u16string_view piece) {
        if (!file) opened = openWriter(file, p, in.read, in.closing).open();
        if (opened) file->write(piece);
    };
    bool found = false;
    // A feed or data file gets the forms its readers decode, whatever the pages get.
    if (const auto kind = p.fromInput ? std::nullopt : data_forms::KindOf(p.source)) {
        const std::optional<std::u16string> coded =
            data_forms::Protect(*kind, text, core, useHexCode);
        if (coded) write(*coded);
        found = coded.has_value();
    } else if (defaultForm == script_free::kEncodeType) {
        // The script-free form's elements need the decoder: the page includes it once.
        if (const auto coded =
                text.empty() ? std::optional<std::u16string>()
                             : ProtectMailText(core, text, useHexCode, defaultForm, job.extras)) {
            found = true;
            write(withDecoder(*coded, job));
        }
    } else {
        found = !text.empty() &&
                ProtectMailText(core, text, useHexCode, defaultForm, write, job.extras);
    }
    if (!found) return unchanged(in);
    return outcome(opened ? file->commit() : opened, Failure::Write,
                   named(p.destinationName, p.toOutput));
}

FileModeResult encodeJob(const PageJob& given) {
    SourcePage in;
    if (FileModeResult r = readSource(given, in); !r.ok) return r;
    const Paths& p = in.paths;
    const PageJob job = seeded(given, in.read.data());

    ModuleMain::TextPieces pieces(in.read);
    std::u16string text;
    const bool whole = !pieces.possible() || pieces.empty() || in.read.data().size() < 2 * kPiece;
    if (whole) {
        text = ModuleMain::DecodeTextFile(in.read);
        if (FileModeResult intact = sourceIntact(p, in.read); !intact.ok) return intact;
    }
    if (FileModeResult r = notTextRule(job, in, whole ? &text : nullptr);
        !r.ok || !r.notText.empty())
        return r;
    if (whole) {
        if (text.empty()) return copy(p, in.read);
        // Only an empty page is copied: the page's text is enough.
        in.read.bytes.clear();
        in.read.bytes.shrink_to_fit();
        in.read.mapped.reset();
    }
    std::optional<PageWriter> writer;
    PageWriter& file = openWriter(writer, p, in.read, in.closing);
    const std::u16string destination = named(p.destinationName, p.toOutput);
    if (const auto opened = file.open(); !opened)
        return outcome(opened, Failure::Write, destination);
    try {
        if (text.empty()) {
            encodePageInPieces(pieces, file, job);
            // Checked before the commit: a page cut or written meanwhile leaves the destination.
            if (FileModeResult intact = sourceIntact(p, in.read); !intact.ok) return intact;
            in.read.mapped.reset();  // all decoded: writers of the page need not wait any longer
        } else {
            encodePage(text, file, job);
        }
    } catch (const Stopped&) {
        // The writer goes uncommitted: the destination keeps what it held.
        return {false, u"stopped", Failure::Cancelled, destination};
    }
    return outcome(file.commit(), Failure::Write, destination);
}

// A page too large for memory is a failure like any other: one line naming it, and the
// destination as it was (nothing is committed).
template <class Run>
FileModeResult withinMemory(const PageJob& job, Run run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        const Paths p = resolve(job);
        return failed(Failure::Convert, named(p.sourceName, p.fromInput),
                      text::fromBytes(std::strerror(ENOMEM)));
    }
}

}  // namespace

FileModeResult ProtectMailPage(const PageJob& job, int useHexCode, int defaultForm) {
    return withinMemory(job, [&] { return protectJob(job, useHexCode, defaultForm); });
}

FileModeResult EncodePage(const PageJob& job) {
    return withinMemory(job, [&] { return encodeJob(job); });
}

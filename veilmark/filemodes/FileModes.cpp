#include "veilmark/filemodes/FileModes.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/ModuleMain.h"
#include "common/Text.h"
#include "common/cIniControl.h"
#include "common/mPath.h"
#include "engine/PageCoder.h"
#include "engine/VeilmarkCore.h"
#include "platform/Files.h"
#include "veilmark/filemodes/PageWriter.h"

namespace {

struct Paths {
    std::u16string source;
    std::u16string destination;
};

Paths resolve(std::u16string_view source, std::u16string_view destination) {
    Paths p;
    p.source = mPath::ToAbsolutePath(source, ModuleMain::CurrentFolder());
    p.destination = mPath::ToAbsolutePath(destination, mPath::ParentFolder(p.source));
    return p;
}

// "cannot write PATH: reason", or success.
FileModeResult outcome(const platform::FileResult& result, std::u16string_view what,
                       std::u16string_view path) {
    if (result) return {};
    return {false, std::u16string(what) + u" " + ModuleMain::OneLine(path) + u": " +
                       text::fromBytes(result.reason())};
}

// The bytes already read, written as a copy: never a second read, which could see another file.
FileModeResult copy(const Paths& p, const ModuleMain::TextFileSource& read) {
    return outcome(
        platform::writeCopy(text::toBytes(p.destination), read.bytes, read.mode, read.modified),
        u"cannot write", p.destination);
}

// Whole-page encoding on two threads: produce hands the page's stretches on in page order;
// each is coded by whichever thread is free, with its own engine, and goes to the file in page
// order. A few stretches at most wait, so memory stays small whatever the page. A failure of
// any thread (no memory left) stops them all and is thrown again here.
void encodeOnTwoThreads(PageWriter& file, const std::function<void(const PageSink&)>& produce) {
    constexpr size_t kAhead = 4;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<size_t, std::u16string_view>> todo;
    std::map<size_t, std::u16string> coded;
    size_t queued = 0, written = 0;
    bool allQueued = false;
    std::exception_ptr failure;

    const auto fail = [&] {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        changed.notify_all();
    };
    const auto code = [&] {
        VeilmarkCore core;
        for (;;) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !todo.empty() || allQueued || failure; });
            if (todo.empty() || failure) return;
            const auto [index, stretch] = todo.front();
            todo.pop_front();
            lock.unlock();
            std::u16string out = file.spareBatch();
            out.reserve(stretch.size() * 3);  // about what coding makes: no growing in steps
            EncodePageText(core, stretch, [&out](std::u16string_view piece) { out += piece; });
            lock.lock();
            coded.emplace(index, std::move(out));
            for (auto next = coded.find(written); next != coded.end(); next = coded.find(written)) {
                file.write(std::move(next->second));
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
        produce([&](std::u16string_view stretch) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return queued - written < kAhead || failure; });
            if (failure) std::rethrow_exception(failure);
            todo.emplace_back(queued++, stretch);
            changed.notify_all();
        });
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
}

constexpr size_t kStretch = 64 * 1024;  // code units coded at once
constexpr size_t kPiece = 256 * 1024;   // bytes decoded at once, on a large page

void encodePage(std::u16string_view page, PageWriter& file) {
    if (page.size() <= kStretch) {  // one stretch: no thread would help
        VeilmarkCore core;
        EncodePageText(core, page, [&file](std::u16string_view piece) { file.write(piece); });
        return;
    }
    encodeOnTwoThreads(
        file, [page](const PageSink& stretch) { ForEachPageStretch(page, kStretch, stretch); });
}

// A large page is decoded while its start is already being coded: the coding threads need not
// wait for the whole page's text.
void encodePageInPieces(ModuleMain::TextPieces& pieces, PageWriter& file) {
    encodeOnTwoThreads(file, [&pieces](const PageSink& stretch) {
        size_t from = 0;
        std::u16string_view page;
        while (!pieces.done()) {
            // Where no stretch could be cut yet (a long script), a larger piece keeps the
            // reading again of the rest from growing with its square.
            page = pieces.next(std::max(kPiece, page.size() - from));
            from = CutPageStretches(page, from, kStretch, !pieces.done(), stretch);
        }
    });
}

// A page's bytes read for a file mode, with both paths resolved.
struct SourcePage {
    Paths paths;
    ModuleMain::TextFileSource read;  // the page's bytes and its own encoding
};

FileModeResult readSource(std::u16string_view source, std::u16string_view destination,
                          SourcePage& page) {
    if (source.empty() || destination.empty())
        return {false, u"a source and a destination file are needed"};
    page.paths = resolve(source, destination);
    return outcome(ModuleMain::ReadTextFileSource(page.paths.source, page.read, true),
                   u"cannot read", page.paths.source);
}

}  // namespace

FileModeResult ProtectMailFile(std::u16string_view source, std::u16string_view destination,
                               const cIniControl& settings) {
    SourcePage in;
    if (FileModeResult r = readSource(source, destination, in); !r.ok) return r;
    const Paths& p = in.paths;
    const std::u16string text = ModuleMain::DecodeTextFile(in.read);

    VeilmarkCore core;
    // The coded page goes to the file as it is made; a page without addresses opens none.
    std::optional<PageWriter> file;
    platform::FileResult opened;
    const bool found =
        !text.empty() &&
        ProtectMailText(
            core, text, settings.ReadNumber(u"Setting.Main", u"UseHexCode", 0),
            settings.ReadNumber(u"Setting.Main", u"EncodeType", 2), [&](std::u16string_view piece) {
                if (!file)
                    opened = file.emplace(p.destination, in.read.mode, in.read.encoding).open();
                if (opened) file->write(piece);
            });
    if (!found) return p.source == p.destination ? FileModeResult{} : copy(p, in.read);
    return outcome(opened ? file->commit() : opened, u"cannot write", p.destination);
}

FileModeResult EncodePageFile(std::u16string_view source, std::u16string_view destination) {
    SourcePage in;
    if (FileModeResult r = readSource(source, destination, in); !r.ok) return r;
    const Paths& p = in.paths;

    ModuleMain::TextPieces pieces(in.read);
    std::u16string text;
    if (!pieces.possible() || pieces.empty() || in.read.bytes.size() < 2 * kPiece) {
        text = ModuleMain::DecodeTextFile(in.read);
        if (text.empty()) return copy(p, in.read);
        // Only an empty page is copied: the page's text is enough.
        in.read.bytes.clear();
        in.read.bytes.shrink_to_fit();
    }
    PageWriter file(p.destination, in.read.mode, in.read.encoding);
    if (const auto opened = file.open(); !opened)
        return outcome(opened, u"cannot write", p.destination);
    if (text.empty()) {
        encodePageInPieces(pieces, file);
    } else {
        encodePage(text, file);
    }
    return outcome(file.commit(), u"cannot write", p.destination);
}

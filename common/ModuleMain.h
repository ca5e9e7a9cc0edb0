#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/MappedFile.h"
#include "platform/Memory.h"

// Shared procedures of the programs: text files, file search, temporary files, list lines and
// the numbered text table with the process-wide language flag.
namespace ModuleMain {

// The whole file as one text: UTF-16 when it starts FF FE (LE) or FE FF (BE), the mark kept as
// U+FEFF, otherwise the code page, with a UTF-8 mark dropped. Lines end at CR LF or a lone CR and
// are joined with CR LF; empty lines before the first filled one are dropped. A failure (with its
// reason) when the file cannot be read; text is then left empty.
// With source, it also gets what was read: the bytes, the encoding and the file's mode and time.
// The encoding is the file's own: for html, the page's declared or detected one (see
// platform::pageencoding::detectHtml), else the code page or CP932 (detectText).
struct TextFileSource {
    std::pmr::string bytes{platform::largeBuffers()};  // a large page's without a fault a page
    // Instead of bytes, where the file was mapped (see ReadTextFileSource).
    std::shared_ptr<const platform::MappedFile> mapped;
    std::string encoding;
    unsigned mode = 0;
    timespec modified{};

    std::string_view data() const { return mapped ? mapped->bytes() : std::string_view(bytes); }
    // Whether data() held the file's bytes up to now (a read file was checked when read).
    platform::FileResult check() const { return mapped ? mapped->check() : platform::FileResult(); }
};
platform::FileResult ReadTextFile(std::u16string_view path, std::u16string& text,
                                  TextFileSource* source = nullptr, bool html = false);
// ReadTextFile in two steps: the file's bytes and encoding, then its text. With mapLarge, a
// large file is mapped where it can be (see platform::MappedFile), and is leased until the
// source and its copies are gone: nobody may open it for writing meanwhile, this process
// included.
platform::FileResult ReadTextFileSource(std::u16string_view path, TextFileSource& source,
                                        bool html = false, bool mapLarge = false);
std::u16string DecodeTextFile(const TextFileSource& source);
// The text with its lines as they stand in the file: no line end joined, added or taken off.
std::u16string DecodePageAsItStands(const TextFileSource& source);
// The line end that DecodeTextFile takes off the file's end: CR LF after a CR LF or a lone CR;
// "" after a LF, which stays in the text, where the file ends without one, and for UTF-16, which
// keeps its line ends.
std::string LastLineEnd(const TextFileSource& source);

// Why a file read as text is none, for a message; "" when it is text. Not text: the start of a
// kind of file that is never text (a PNG, GIF or JPEG image, gzip or zip data, a PDF document, a
// WebAssembly module: "a PNG image"), a NUL byte outside UTF-16 ("line 3 holds a NUL byte") or
// bytes that are not valid in the file's encoding ("line 2 holds bytes that are not valid
// UTF-8"). decoded: the text DecodeTextFile gives, where the caller has it; else the bytes are
// decoded here where their encoding is not valid UTF-8 throughout.
std::u16string NotTextReason(const TextFileSource& source, const std::u16string* decoded = nullptr);

// The text of a large file decoded piece by piece, so that work on its start can begin before
// its end is decoded; the pieces make the text DecodeTextFile gives. Possible for a UTF-8 file
// whose lines all end in CR LF or LF.
// The text lives in two buffers taken in turn, so a large page never needs room for all of its
// text at once: what the caller no longer keeps is dropped, and a buffer's old text is written
// over only after reuse() has returned.
class TextPieces final {
  public:
    explicit TextPieces(const TextFileSource& source);  // source must outlive this
    bool possible() const { return possible_; }
    bool empty() const { return data_.empty(); }
    bool done() const { return at_ == data_.size(); }
    size_t decoded() const { return at_; }  // bytes of the file
    size_t size() const { return data_.size(); }
    // Decodes about bytes more of the file (up to a character's end) after the text the last
    // view held from keep on: a view of both. Views of the text before keep stay valid until
    // the second call of reuse after this one; reuse is called before a buffer's old text is
    // written over.
    std::u16string_view next(size_t bytes, size_t keep, const std::function<void()>& reuse);

  private:
    struct Buffer {
        platform::LargeArray<char16_t> text;
        size_t room = 0;
    };
    std::string_view data_;
    size_t at_ = 0;
    Buffer buffers_[2];
    int current_ = 0;
    size_t begin_ = 0;   // of the kept text in the current buffer
    size_t length_ = 0;  // of the current buffer's text
    bool possible_ = false;
};

// The text in the code page followed by closing (CR LF unless told), written atomically. On
// failure an existing file keeps its old content.
// encoding: the one the file was read in ("" or a UTF-16 page: the code page).
platform::FileResult WriteTextFile(std::u16string_view path, std::u16string_view text,
                                   std::optional<unsigned> newFileMode = {},
                                   const std::string& encoding = {},
                                   const std::string& closing = "\r\n");

// Found or not; folder gets the found path without the name's own characters (so the folder
// with its "/" for a bare name, empty for a path).
bool SearchFile(std::u16string_view name, std::u16string& folder);

std::u16string GetTempFolder();
std::u16string MakeTempFileName();  // a new empty file, or "" on failure
std::u16string ProgramFolder();
std::u16string CurrentFolder();

// The first token of a text and, in rest, the text after it and one separating character: a
// text in double quotes (without them), or the text up to the first blank.
std::u16string NextToken(std::u16string_view text, std::u16string& rest);
// Without one leading and one trailing double quote, each where present.
std::u16string StripQuotes(std::u16string_view text);
// The text in double quotes when it holds a blank or a comma, else as it is.
std::u16string QuoteIfNeeded(std::u16string_view text);
// Arguments joined by blanks, each holding a blank or a comma in double quotes.
std::u16string JoinArguments(const std::vector<std::u16string>& arguments);

// The text fit for one line of a message: CR, LF and the other control characters written as
// \r, \n and \xNN, so a path holding a line break cannot split the line.
std::u16string OneLine(std::u16string_view text);

// The first line of a CR LF list; rest gets the list after that line.
std::u16string PopLine(std::u16string_view list, std::u16string& rest);

struct NumberedText {
    int number;
    std::u16string_view text;
};

// The program's text table, sorted by number; each program installs its own at start.
void UseTextTable(std::span<const NumberedText> table);
void SetJapanese(bool japanese);
bool IsJapanese();

// Japanese: text n. English: text n + 2000, or text n when that is missing or empty.
std::u16string LoadText(int n);

}  // namespace ModuleMain

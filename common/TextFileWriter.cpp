/*
 * Encodes text into one buffer and hands it to an AtomicFile, or to standard output, whenever the
 * buffer reaches kWriteSize; commit() adds the closing line end, writes what is left and only then
 * commits the file. With standard output, streamed_ holds the first failure and no bytes are
 * written after it.
 */
#include "common/TextFileWriter.h"

#include "common/Text.h"
#include "platform/PageEncoding.h"
#include "platform/Streams.h"

namespace {
constexpr size_t kWriteSize = 256 * 1024;
}

TextFileWriter::TextFileWriter(std::u16string_view path, std::optional<unsigned> newFileMode,
                               std::string encoding, platform::Reach reach)
    : file_(std::in_place, text::toBytes(path), reach) {
    useEncoding(std::move(encoding));
    if (newFileMode) file_->useNewFileMode(*newFileMode);
}

TextFileWriter::TextFileWriter(StandardOutput, std::string encoding) {
    useEncoding(std::move(encoding));
}

// A cleared encoding_ sends encodeFor down encodeAppend instead of encodeAs.
void TextFileWriter::useEncoding(std::string encoding) {
    encoding_ = std::move(encoding);
    // A UTF-16 page is written in the code page, as designed; a page in the code page takes the
    // writer's own path, with no converter per piece.
    if (!encoding_.empty() &&
        (platform::pageencoding::isUtf16(encoding_) ||
         platform::codepage::knownName(encoding_) == platform::codepage::current())) {
        encoding_.clear();
    }
}

namespace {

template <class String>
void encodeFor(const std::string& encoding, std::u16string_view text, String& bytes) {
    if (encoding.empty()) {
        platform::codepage::encodeAppend(text, bytes);
    } else {
        bytes += platform::codepage::encodeAs(text, encoding);
    }
}

}  // namespace

void TextFileWriter::encode(std::u16string_view text, std::string& bytes) const {
    encodeFor(encoding_, text, bytes);
}

void TextFileWriter::encode(std::u16string_view text, std::pmr::string& bytes) const {
    encodeFor(encoding_, text, bytes);
}

platform::FileResult TextFileWriter::write(std::u16string_view text) {
    encode(text, buffer_);
    // Example: 300 KiB of encoded text goes out in one write; 10 KiB stays in the buffer and the
    // call writes no bytes, only giving the target's result.
    if (buffer_.size() >= kWriteSize) return flush();
    return file_ ? file_->write({}) : streamed_;
}

platform::FileResult TextFileWriter::writeEncoded(std::string_view bytes) {
    // A large batch goes out as it is, without a copy through the buffer.
    if (buffer_.size() + bytes.size() < kWriteSize) {
        buffer_ += bytes;
        return file_ ? file_->write({}) : streamed_;
    }
    // The buffer goes out before the batch so the bytes keep their order; 200 KiB buffered plus a
    // 100 KiB batch reaches 256 KiB and goes out as two writes.
    if (const platform::FileResult flushed = flush(); !flushed) return flushed;
    return writeOut(bytes);
}

platform::FileResult TextFileWriter::writeOut(std::string_view bytes) {
    if (file_) return file_->write(bytes);
    if (streamed_) streamed_ = platform::writeStandardOutput(bytes);
    return streamed_;
}

platform::FileResult TextFileWriter::flush() {
    const platform::FileResult result = writeOut(buffer_);
    // Cleared even after a failure, so the same bytes are not written again.
    buffer_.clear();
    return result;
}

platform::FileResult TextFileWriter::commit() {
    buffer_ += closing_;
    const platform::FileResult result = flush();
    // Standard output has nothing to commit, and a failed flush leaves the file uncommitted.
    if (!result || !file_) return result;
    return file_->commit();
}

#include "common/TextFileWriter.h"

#include "common/Text.h"
#include "platform/Streams.h"

namespace {
constexpr size_t kWriteSize = 256 * 1024;
}

TextFileWriter::TextFileWriter(std::u16string_view path, std::optional<unsigned> newFileMode,
                               std::string encoding)
    : file_(std::in_place, text::toBytes(path)) {
    useEncoding(std::move(encoding));
    if (newFileMode) file_->useNewFileMode(*newFileMode);
}

TextFileWriter::TextFileWriter(StandardOutput, std::string encoding) {
    useEncoding(std::move(encoding));
}

void TextFileWriter::useEncoding(std::string encoding) {
    encoding_ = std::move(encoding);
    // A UTF-16 page is written in the code page, as designed; a page in the code page takes the
    // writer's own path, with no converter per piece.
    if (!encoding_.empty() &&
        (encoding_ == "UTF-16LE" ||
         platform::codepage::knownName(encoding_) == platform::codepage::current())) {
        encoding_.clear();
    }
}

platform::FileResult TextFileWriter::write(std::u16string_view text) {
    if (encoding_.empty()) {
        platform::codepage::encodeAppend(text, buffer_);
    } else {
        buffer_ += platform::codepage::encodeAs(text, encoding_);
    }
    if (buffer_.size() >= kWriteSize) return flush();
    return file_ ? file_->write({}) : streamed_;
}

platform::FileResult TextFileWriter::flush() {
    platform::FileResult result;
    if (file_) {
        result = file_->write(buffer_);
    } else {
        if (streamed_) streamed_ = platform::writeStandardOutput(buffer_);
        result = streamed_;
    }
    buffer_.clear();
    return result;
}

platform::FileResult TextFileWriter::commit() {
    buffer_ += "\r\n";
    const platform::FileResult result = flush();
    if (!result || !file_) return result;
    return file_->commit();
}

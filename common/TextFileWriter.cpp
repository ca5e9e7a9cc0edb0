#include "common/TextFileWriter.h"

#include "common/Text.h"

namespace {
constexpr size_t kWriteSize = 256 * 1024;
}

TextFileWriter::TextFileWriter(std::u16string_view path, std::optional<unsigned> newFileMode,
                               std::string encoding)
    : file_(text::toBytes(path)), encoding_(std::move(encoding)) {
    // A UTF-16 page is written in the code page, as designed; a page in the code page takes the
    // writer's own path, with no converter per piece.
    if (!encoding_.empty() &&
        (encoding_ == "UTF-16LE" ||
         platform::codepage::knownName(encoding_) == platform::codepage::current())) {
        encoding_.clear();
    }
    if (newFileMode) file_.useNewFileMode(*newFileMode);
}

platform::FileResult TextFileWriter::write(std::u16string_view text) {
    if (encoding_.empty()) {
        platform::codepage::encodeAppend(text, buffer_);
    } else {
        buffer_ += platform::codepage::encodeAs(text, encoding_);
    }
    return buffer_.size() < kWriteSize ? file_.write({}) : flush();
}

platform::FileResult TextFileWriter::flush() {
    const platform::FileResult result = file_.write(buffer_);
    buffer_.clear();
    return result;
}

platform::FileResult TextFileWriter::commit() {
    buffer_ += "\r\n";
    const platform::FileResult result = flush();
    return result ? file_.commit() : result;
}

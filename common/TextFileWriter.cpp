#include "common/TextFileWriter.h"

#include "common/Text.h"

TextFileWriter::TextFileWriter(std::u16string_view path) : file_(text::toBytes(path)) {}

namespace {
constexpr size_t kWriteSize = 256 * 1024;
}

bool TextFileWriter::write(std::u16string_view text) {
    platform::codepage::encodeAppend(text, buffer_);
    return buffer_.size() < kWriteSize || flush();
}

bool TextFileWriter::flush() {
    ok_ = ok_ && file_.write(buffer_);
    buffer_.clear();
    return ok_;
}

bool TextFileWriter::commit() {
    buffer_ += "\r\n";
    return flush() && file_.commit();
}

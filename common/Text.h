#pragma once

#include <string>
#include <string_view>

#include "platform/CodePage.h"

// Crossing between the suite's UTF-16 texts and bytes.
namespace text {

// Code-page bytes, as files, paths and settings values hold them.
inline std::string toBytes(std::u16string_view s) {
    return platform::codepage::encode(s);
}
inline std::u16string fromBytes(std::string_view s) {
    return platform::codepage::decode(s);
}

// UTF-8, for messages on the terminal and for literals.
inline std::string toUtf8(std::u16string_view s) {
    return platform::codepage::encodeUtf8(s);
}
inline std::u16string fromUtf8(std::string_view s) {
    return platform::codepage::decodeUtf8(s);
}

}  // namespace text

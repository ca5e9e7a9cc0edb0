// The code page: any bytes decoded and encoded again come back as they were in UTF-8, and as
// the same text in CP932; the UTF-8 helpers keep the same promise.
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    namespace cp = platform::codepage;
    require(cp::encodeUtf8(cp::decodeUtf8(bytes)) == bytes);
    require(cp::use("UTF-8"));
    require(cp::encode(cp::decode(bytes)) == bytes);
    // CP932 gives some characters two codes (the NEC and IBM rows); such a code comes back as
    // the other one, so there the text, not the bytes, must survive. Bytes that do not decode
    // are left out here: their escapes can join the next character's bytes on the way back.
    require(cp::use("CP932"));
    const std::u16string text = cp::decode(bytes);
    for (char16_t c : text) {
        if (c >= cp::escapeByte(0x80) && c <= cp::escapeByte(0xFF)) return 0;
    }
    require(cp::decode(cp::encode(text)) == text);
    return 0;
}

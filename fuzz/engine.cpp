// The engine with every option drawn from the input: it never fails, and what a browser gets
// from its output is the input (with the designed changes: "<br />" for line breaks,
// apostrophes for a tag's quotes in the script forms, so quotes count alike there); and the
// same text given in parts, cut where the input says, gives the same output.
#include <algorithm>
#include <cstdlib>

#include "FuzzInput.h"
#include "HtmlDecode.h"
#include "engine/ScriptFreeForm.h"
#include "engine/VeilmarkCore.h"

namespace {

std::u16string withBreaks(std::u16string_view s, bool insertBR, bool script) {
    std::u16string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (insertBR && s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') {
            r += script ? u"<br />" : u"\r\n<br />";
            ++i;
        } else {
            r.push_back(s[i]);
        }
    }
    return r;
}

// The text in parts whose sizes come from the input, the same ones on each reading.
class InputParts final : public TextParts {
  public:
    InputParts(std::u16string_view text, std::string sizes) : text_(text), sizes_(sizes) {}
    std::u16string_view Next() override {
        const size_t n =
            sizes_.empty() ? text_.size() : 1 + uint8_t(sizes_[part_++ % sizes_.size()]);
        const std::u16string_view part = text_.substr(std::min(at_, text_.size()), n);
        at_ += part.size();
        return part;
    }
    void Restart() override { at_ = part_ = 0; }

  private:
    std::u16string_view text_;
    std::string sizes_;
    size_t at_ = 0, part_ = 0;
};

std::u16string shown(std::u16string_view html) {
    return html_decode::percents(html_decode::references(html));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    VeilmarkCore core;
    const uint8_t options = in.byte();
    const int encodeType = in.byte() % 8;  // 6: the script-free form; 7: "any other value"
    core.setEncodeType(encodeType);
    core.setUseHexCode(in.byte() % 5);
    core.setNotConvertHTMLTag(options & 1);
    core.setConvertINQuotes(options & 2);
    core.setInsertBRTag(options & 4);
    core.setConvertTwoByte(options & 8);
    const uint64_t seed = in.number();
    core.Seed(seed);
    const std::u16string text = in.text();
    const std::u16string noscript = in.text();
    const std::string sizes = in.bytes();
    const bool script = encodeType > 2;
    if (script && text.empty()) return 0;  // no caller passes one
    const std::u16string out = core.ConvertStrings(text, noscript);

    VeilmarkCore inParts;
    inParts.setEncodeType(encodeType);
    inParts.setUseHexCode(core.UseHexCode());
    inParts.setNotConvertHTMLTag(options & 1);
    inParts.setConvertINQuotes(options & 2);
    inParts.setInsertBRTag(options & 4);
    inParts.setConvertTwoByte(options & 8);
    inParts.Seed(seed);
    InputParts textParts(text, sizes);
    std::u16string partsOut;
    inParts.ConvertStrings(textParts, noscript,
                           [&partsOut](std::u16string_view p) { partsOut += p; });
    require(partsOut == out);

    if (encodeType == script_free::kEncodeType) {
        // A span carries the text as the browser reads it, for the decoder; the no-script text
        // shows as it would in the mixed form.
        if (!out.starts_with(u"<span ")) return 0;  // a mail link: its parts are tested apart
        // UTF-8 carries no lone surrogate (nor the escape of an undecodable byte): skipped.
        for (char16_t c : text) {
            if (c >= 0xD800 && c <= 0xDFFF) return 0;
        }
        const size_t value = out.find(u'"') + 1;
        const size_t close = out.find(u'"', value);
        const auto decoded =
            script_free::Decode(std::u16string_view(out).substr(value, close - value));
        require(decoded == DecodeReferences(text, false));
        require(out.ends_with(u"</span>"));
        return 0;
    }

    // "&" and "%" of the input stay themselves, so a decoder cannot tell them from codes.
    for (char16_t c : text + noscript) {
        if (c == u'&' || c == u'%') return 0;
    }
    std::u16string expected = text;
    if (script) {
        for (char16_t& c : expected)
            c = c == u'"' ? u'\'' : c;
    }
    const bool br = options & 4;
    if (!script) {
        require(shown(out) == withBreaks(expected, br, false));
        return 0;
    }
    const auto parts = html_decode::scriptParts(out);
    require(parts.has_value());
    std::u16string joined;
    for (const auto& p : parts->pieces)
        joined += p;
    std::u16string seen = shown(joined);
    std::replace(seen.begin(), seen.end(), u'"', u'\'');
    require(seen == withBreaks(expected, br, true));
    require(parts->noscript.has_value() == !noscript.empty());
    // The noscript text is walked in the script form too: "<br />" without the line break.
    if (parts->noscript) require(shown(*parts->noscript) == withBreaks(noscript, br, true));
    return 0;
}

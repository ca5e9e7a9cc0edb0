#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The script-free form: text that pages under a strict script policy can carry. The text goes
// into a data attribute, coded with a key of its own element, and the decoder script that the
// page includes once (share/veilmark-decode.js) puts it back through DOM properties.
namespace script_free {

// The output type of the engine that makes this form. The windows do not offer it.
constexpr int32_t kEncodeType = 6;

// The attributes the decoder reads: the text of the element, and the target of a link.
constexpr std::u16string_view kTextAttribute = u"data-veilmark";
constexpr std::u16string_view kLinkAttribute = u"data-veilmark-href";
// The target of an svg link that the page gave as "xlink:href".
constexpr std::u16string_view kXlinkAttribute = u"data-veilmark-xlink-href";
// The decoder's file name.
constexpr std::u16string_view kDecoderFile = u"veilmark-decode.js";

// text coded with key: the key in eight hex digits, then each UTF-8 byte of the text XOR'd
// with the key stream in two hex digits.
std::u16string Code(std::u16string_view text, uint32_t key);
// The text again, as the decoder script finds it; nothing for a value that is no such code.
std::optional<std::u16string> Decode(std::u16string_view coded);

// Whether the decoder puts target back as a link's target: a mail, phone or text-message link
// ("mailto:", "tel:", "sms:" in any letter case), nothing that can run ("javascript:", "data:"
// and every other scheme are refused). target as the browser reads it.
bool CarriedTarget(std::u16string_view target);

// What an element holds until the decoder runs when no no-script text is given: a short note
// of what is hidden there, so that a reader without scripts, and a screen reader before the
// decoder runs, meets text rather than an empty element or link.
enum class Hidden { Text, Mail, Phone };
std::u16string_view DefaultNoscript(Hidden what);

// The element that carries text: for one link the decoder carries (an "a" start tag whose href
// CarriedTarget takes, a label without markup, "</a>") the "a" element with its other
// attributes, its target and its label coded, and no href until the decoder sets it; for
// anything else a "span" with the text coded, shown as text. noscript is what the element
// holds until the decoder runs (already coded for the page; "" gives DefaultNoscript of what
// the text is); key gives a fresh key.
std::u16string Element(std::u16string_view text, std::u16string_view noscript,
                       const std::function<uint32_t()>& key);

// page with the decoder included (from path, relative to the page, "/" between folders) in its
// head: before its "</head>", else after its "<head>", else after the DOCTYPE, comments and
// blanks that lead the page and an html start tag right after them (never before the DOCTYPE,
// which would switch the page to quirks mode); a page whose markup includes the decoder already
// is left as it is.
std::u16string WithDecoder(std::u16string_view page, std::u16string_view path);

}  // namespace script_free

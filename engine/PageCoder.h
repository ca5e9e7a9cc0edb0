#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class VeilmarkCore;

// Receives a coded page piece by piece, in order, so a large page need not be held twice.
using PageSink = std::function<void(std::u16string_view)>;

// Whole-page encoding: the page in the mixed form with its tags kept and link values coded
// with percent codes mixed in. The page's own references, and the contents of elements that
// a browser reads as raw text (script, style, xmp and the like), stay as they are. Sets the
// engine's fixed options for this.
void EncodePageText(VeilmarkCore& core, std::u16string_view page, const PageSink& sink);
std::u16string EncodePageText(VeilmarkCore& core, std::u16string_view page);

// The page in consecutive stretches of about size code units or more, cut where whole-page
// encoding may start afresh (before a tag outside comments and raw text, or inside long
// running text): each stretch coded on its own, by any engine, codes as it would in the page.
void ForEachPageStretch(std::u16string_view page, size_t size, const PageSink& stretch);
// The same for a page that arrives in parts: page is what has come so far, and its stretches
// from from on are not yet handed on; more says that more will come. Hands on the stretches
// that what is still to come cannot change, and gives where the next one starts. A stretch
// starts a fresh reading of the page, so from must be where an earlier one ended.
size_t CutPageStretches(std::u16string_view page, size_t from, size_t size, bool more,
                        const PageSink& stretch);

// What readers without scripts get, and which links are hidden beside mail addresses.
struct ProtectExtras {
    // The no-script text (HTML, converted as the engine converts one): after each script element
    // of the script forms, and what each element of the script-free form holds until its decoder
    // runs. "": none for the script forms, a note of what is hidden there for the
    // script-free form (script_free::DefaultNoscript).
    std::u16string noscript{};
    // Readers without scripts get each address in running text written out in place of the
    // no-script text ("name [at] example [dot] com" in character references): in a noscript
    // element after the script forms, inside the script-free form's element. A harvester that
    // decodes such spellings reads it. Phone links keep the no-script text.
    bool spelled = false;
    // tel: and sms: links too: their targets coded as mail links' are (the script-free form
    // carries them for its decoder) and their link texts coded as addresses in text are.
    bool hideTel = false;
};

// Mail-address protection: every address of the page replaced by a coded form (in a mail link
// as a link value, as a tag's attribute value in the mixed form, elsewhere in defaultForm).
// In scripts and JSON-LD only the addresses inside string literals change, to "\u" escapes
// that give the script the same string; style contents, other scripts and everything a
// tokenizer cannot read with confidence stay as they are. Where a script element would not work
// (inside a tag, a comment, a title, textarea, option or noscript) a script default gives way to
// the mixed form, and raw text such as xmp's gets the mixed form. False, with nothing given to
// sink, when the page holds no address to protect (nor, with extras.hideTel, a phone link).
bool ProtectMailText(VeilmarkCore& core, std::u16string_view page, int useHexCode, int defaultForm,
                     const PageSink& sink, const ProtectExtras& extras = {});
// address written out: "@" as " [at] ", "." as " [dot] ".
std::u16string SpelledAddress(std::u16string_view address);
// The raw text of a script element (after markup, which holds its start tag) with the addresses
// in its strings hidden as ProtectMailText hides them, with which only those it takes; nothing
// when the script is of another kind or cannot be read with confidence.
std::optional<std::u16string> HideAddressesInScript(
    VeilmarkCore& core, std::u16string_view script, std::u16string_view markup,
    const std::function<bool(std::u16string_view)>& which = {});

std::optional<std::u16string> ProtectMailText(VeilmarkCore& core, std::u16string_view page,
                                              int useHexCode, int defaultForm,
                                              const ProtectExtras& extras = {});

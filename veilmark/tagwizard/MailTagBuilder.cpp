#include "veilmark/tagwizard/MailTagBuilder.h"

#include "common/ModuleMain.h"
#include "engine/HtmlSegments.h"
#include "engine/HtmlTokenizer.h"
#include "engine/ScriptFreeForm.h"
#include "engine/VeilmarkCore.h"
#include "platform/CodePage.h"

namespace {

// text percent-coded as UTF-8, but for letters, digits, "-._~" and the characters of keep.
std::u16string percentCoded(std::u16string_view text, std::u16string_view keep) {
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (const char b : platform::codepage::encodeUtf8(text)) {
        const char16_t c = static_cast<unsigned char>(b);
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
            (c < 0x80 && (c == u'-' || c == u'.' || c == u'_' || c == u'~' ||
                          keep.find(c) != std::u16string_view::npos))) {
            out += c;
        } else {
            out += u'%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::u16string addressList(const std::vector<std::u16string>& list, std::u16string_view keep) {
    std::u16string out;
    for (const std::u16string& address : list)
        out += (out.empty() ? u"" : u",") + percentCoded(address, keep);
    return out;
}

// The lines of text, whether CR LF, CR or LF ends them.
std::vector<std::u16string_view> linesOf(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    size_t from = 0;
    for (size_t at; (at = text.find_first_of(u"\r\n", from)) != std::u16string_view::npos;) {
        lines.push_back(text.substr(from, at - from));
        from = at + (text.substr(at, 2) == u"\r\n" ? 2 : 1);
    }
    lines.push_back(text.substr(from));
    return lines;
}

// text's lines, each as line writes it, with between between them.
template <class Line>
std::u16string joinedLines(std::u16string_view text, std::u16string_view between, Line line) {
    std::u16string out;
    const std::vector<std::u16string_view> lines = linesOf(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += between;
        out += line(lines[i]);
    }
    return out;
}

// text with the characters that could make markup, end an attribute value or (in the script
// forms, which turn double quotes into apostrophes) change one, written as references.
std::u16string escaped(std::u16string_view text, std::u16string_view which = u"&<>\"'") {
    std::u16string out;
    for (const char16_t c : text) {
        if (which.find(c) == std::u16string_view::npos) {
            out += c;
            continue;
        }
        out += c == u'&'   ? u"&amp;"
               : c == u'<' ? u"&lt;"
               : c == u'>' ? u"&gt;"
               : c == u'"' ? u"&quot;"
                           : u"&#39;";
    }
    return out;
}

// A text shown as typed, line by line.
std::u16string textAsHtml(std::u16string_view text) {
    return joinedLines(text, u"\r\n<br />", [](std::u16string_view line) { return escaped(line); });
}

// HTML the user typed, written so that the script forms' quote rule leaves its meaning: the
// quotes of its text as references, every attribute of a start tag in double quotes with its
// own quotes as references. Line breaks of its text get "<br />".
std::u16string htmlAsTyped(std::u16string_view html) {
    std::u16string out;
    html_tokens::ForEachToken(html, [&](const html_tokens::Token& t) {
        const std::u16string_view token = html.substr(t.begin, t.end - t.begin);
        if (t.kind == html_tokens::Kind::Text) {
            out += joinedLines(token, u"\r\n<br />",
                               [](std::u16string_view line) { return escaped(line, u"\""); });
        } else if (t.kind == html_tokens::Kind::RcData) {
            out += escaped(token, u"\"");
        } else if (t.kind == html_tokens::Kind::StartTag) {
            out += u"<" + std::u16string(t.name);
            html_tokens::ForEachAttribute(token, [&out](const html_tokens::Attribute& a) {
                out += u" " + std::u16string(a.name);
                if (a.quoted || !a.value.empty())
                    out += u"=\"" + escaped(a.value, u"\"'<>") + u"\"";
                return true;
            });
            out += t.selfClosing ? u" />" : u">";
        } else {
            out += token;
        }
    });
    return out;
}

// HTML coded in the engine's output type (0 to 2) as the page coders code a page: tags kept
// with their link values coded, references kept whole, raw text as it is.
std::u16string coded(VeilmarkCore& core, std::u16string_view html) {
    std::u16string out;
    ForEachHtmlSegment(html, [&](const HtmlSegment& s) {
        const std::u16string_view part = html.substr(s.begin, s.end - s.begin);
        switch (s.part) {
            case HtmlPart::RawText:
            case HtmlPart::LiteralText:
                out += part;
                break;
            case HtmlPart::Markup:
            case HtmlPart::Comment:
                out += core.ConvertTag(part);
                break;
            case HtmlPart::Text:
            case HtmlPart::QuietText:
                out += core.ConvertText(part);
                break;
        }
    });
    return out;
}

std::u16string shownAddresses(const MailTagChoices& choices) {
    std::u16string shown = choices.address;
    for (const std::u16string& a : choices.moreTo)
        shown += u", " + a;
    return shown;
}

// The script-free form: the link's target and text coded for the decoder script; what shows
// until it runs is the no-script text, in the mixed form. A text of several lines is an element
// per line, "<br />" between them; a text with tags is in the mixed form.
std::u16string scriptFreeTag(VeilmarkCore& core, const MailTagChoices& choices) {
    core.setEncodeType(2);
    const auto key = [&core] { return core.DrawKey(); };
    const std::u16string noscript = coded(core, textAsHtml(choices.noscript));
    const std::u16string opening = u"<a href=\"" + escaped(MailtoLink(choices)) + u"\">";
    if (choices.style == 2)
        return script_free::Element(opening + u"</a>", coded(core, htmlAsTyped(choices.text)), key);
    const std::u16string shown = choices.style == 0 ? shownAddresses(choices) : choices.text;
    const std::vector<std::u16string_view> lines = linesOf(shown);
    if (lines.size() == 1)
        return script_free::Element(opening + escaped(shown) + u"</a>", noscript, key);
    std::u16string inner;
    for (size_t i = 0; i < lines.size(); ++i) {
        inner += (i == 0 ? u"" : u"<br />") +
                 script_free::Element(escaped(lines[i]), i == 0 ? noscript : u"", key);
    }
    return script_free::Element(opening + u"</a>", inner, key);
}

}  // namespace

std::u16string MailtoLink(const MailTagChoices& choices) {
    std::vector<std::u16string> to{choices.address};
    to.insert(to.end(), choices.moreTo.begin(), choices.moreTo.end());
    // In the path an address keeps "@" (some mail programs refuse "%40") and what else RFC 6068
    // lets it keep; "," parts the addresses. In the fields only an address's "@" stays.
    std::u16string link = u"mailto:" + addressList(to, u"!$'()*+:@");
    std::vector<std::pair<std::u16string_view, std::u16string>> fields;
    if (!choices.cc.empty()) fields.emplace_back(u"cc", addressList(choices.cc, u"@"));
    if (!choices.bcc.empty()) fields.emplace_back(u"bcc", addressList(choices.bcc, u"@"));
    if (!choices.subject.empty())
        fields.emplace_back(u"subject", percentCoded(choices.subject, u""));
    if (!choices.body.empty()) {
        const std::u16string body = joinedLines(
            choices.body, u"\r\n", [](std::u16string_view line) { return std::u16string(line); });
        fields.emplace_back(u"body", percentCoded(body, u""));
    }
    for (size_t i = 0; i < fields.size(); ++i)
        link += (i == 0 ? u"?" : u"&") + std::u16string(fields[i].first) + u"=" + fields[i].second;
    return link;
}

std::u16string BuildMailTag(const MailTagChoices& choices) {
    VeilmarkCore core;
    if (choices.seed) core.Seed(*choices.seed);
    core.setUseHexCode(choices.useHexCode);
    core.setConvertINQuotes(true);
    core.setNotConvertHTMLTag(true);
    core.setInsertBRTag(false);  // the tag has its own "<br />"
    if (choices.encodeType == script_free::kEncodeType) return scriptFreeTag(core, choices);

    // The tag as HTML that means what was typed, then coded: a script form writes what its
    // reference twin codes (the plain script form: only "@").
    const int type = choices.encodeType;
    core.setEncodeType(type == 4 ? 2 : type == 5 ? 1 : type);
    std::u16string link;
    for (const char16_t c : escaped(MailtoLink(choices))) {
        // A reference in the number format, never the percent code "%40" some mail programs
        // refuse.
        if (c == u'@') {
            link += core.ConvertText(u"@");
        } else {
            link += c;
        }
    }
    const std::u16string shown = choices.style == 0   ? textAsHtml(shownAddresses(choices))
                                 : choices.style == 1 ? textAsHtml(choices.text)
                                                      : htmlAsTyped(choices.text);
    const std::u16string tag = u"<a href=\"" + link + u"\">" + shown + u"</a>";
    if (type <= 2) return coded(core, tag);
    const std::u16string noscript = textAsHtml(choices.noscript);
    const bool twin = type != 3;
    // The plain script form changes nothing of the coded tag but its "@" and its double
    // quotes, which are only the quotes of its attributes: the script writes the tag.
    const std::u16string written = twin ? coded(core, tag) : tag;
    const std::u16string writtenNoscript = twin ? coded(core, noscript) : noscript;
    core.setEncodeType(3);
    core.setConvertINQuotes(false);
    return core.ConvertStrings(written, writtenNoscript);
}

std::u16string TagFilePath(std::u16string_view folder, std::u16string_view fileName) {
    std::u16string path(folder);
    if (!path.ends_with(u'/')) path += u'/';
    return path + std::u16string(fileName);
}

platform::FileResult SaveTagFile(std::u16string_view path, std::u16string_view tag) {
    return ModuleMain::WriteTextFile(path, tag);
}

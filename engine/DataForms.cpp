#include "engine/DataForms.h"

#include <algorithm>

#include "engine/HtmlChars.h"
#include "engine/ScriptStrings.h"
#include "engine/VeilmarkCore.h"
#include "engine/cSearchMA.h"

namespace data_forms {
namespace {

// Where the construct that begins at from ends (one past its close), or the text's end when it
// is never closed.
size_t pastClose(std::u16string_view text, size_t from, std::u16string_view close) {
    const size_t at = text.find(close, from);
    return at == std::u16string_view::npos ? text.size() : at + close.size();
}

// One past the ">" that ends a document type declaration, over its quoted literals and its
// internal subset in brackets.
size_t pastDoctype(std::u16string_view text, size_t from) {
    int depth = 0;
    for (size_t i = from; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'"' || c == u'\'') {
            const size_t close = text.find(c, i + 1);
            if (close == std::u16string_view::npos) return text.size();
            i = close;
        } else if (c == u'[') {
            ++depth;
        } else if (c == u']') {
            depth = std::max(0, depth - 1);
        } else if (c == u'>' && depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

class XmlCoder {
  public:
    explicit XmlCoder(VeilmarkCore& core) : core_(core) {
        // Numeric references are the only hidden form XML readers decode: named ones other than
        // XML's own five would not parse, and the mixed form writes some.
        core_.setEncodeType(0);
    }

    std::optional<std::u16string> operator()(std::u16string_view text) {
        size_t at = 0;
        while (at < text.size()) {
            const size_t open = text.find(u'<', at);
            if (open == std::u16string_view::npos) {
                data(text.substr(at), {});
                break;
            }
            data(text.substr(at, open - at), {});
            const std::u16string_view rest = text.substr(open);
            if (rest.starts_with(u"<!--")) {
                // Not shown, so references change nothing there but what a harvester reads.
                at = pastClose(text, open + 4, u"-->");
                const size_t body = std::min(at, std::max(open + 4, at - 3));
                out_ += u"<!--";
                data(text.substr(open + 4, body - open - 4), {});
                out_ += text.substr(body, at - body);
            } else if (rest.starts_with(u"<![CDATA[")) {
                const size_t close = text.find(u"]]>", open + 9);
                const size_t end = close == std::u16string_view::npos ? text.size() : close;
                out_ += u"<![CDATA[";
                data(text.substr(open + 9, end - open - 9), u"]]>", u"<![CDATA[");
                at = std::min(text.size(), end + 3);
                out_ += text.substr(end, at - end);
            } else if (rest.starts_with(u"<?")) {
                at = pastClose(text, open + 2, u"?>");
                out_ += text.substr(open, at - open);
            } else if (rest.starts_with(u"<!")) {
                at = pastDoctype(text, open + 2);
                out_ += text.substr(open, at - open);
            } else {
                at = tag(text, open);
            }
        }
        if (!found_) return std::nullopt;
        return std::move(out_);
    }

  private:
    // A start or end tag from its "<": names as they are, each quoted value's addresses hidden.
    size_t tag(std::u16string_view text, size_t open) {
        size_t copied = open;
        size_t at = open + 1;
        while (at < text.size() && text[at] != u'>') {
            const char16_t quote = text[at];
            if (quote != u'"' && quote != u'\'') {
                ++at;
                continue;
            }
            out_ += text.substr(copied, at + 1 - copied);  // through the opening quote
            const size_t close = std::min(text.find(quote, at + 1), text.size());
            data(text.substr(at + 1, close - at - 1), {});
            copied = close;
            at = close + 1;
        }
        const size_t end = std::min(text.size(), at + 1);
        out_ += text.substr(copied, end - copied);
        return end;
    }

    // Text or an attribute value, its addresses in references; in a CDATA section, which holds
    // no references, the section is closed before each and opened again after it.
    void data(std::u16string_view text, std::u16string_view close,
              std::u16string_view reopen = {}) {
        size_t done = 0;
        const auto code = [&](size_t begin, size_t end) {
            found_ = true;
            out_ += text.substr(done, begin - done);
            out_ += close;
            out_ += core_.ConvertText(text.substr(begin, end - begin));
            out_ += reopen;
            done = end;
        };
        // An "@" the finder passed by between mail characters would make an address again
        // beside a coded one: it is coded too.
        const auto codeSignsBefore = [&](size_t upTo) {
            for (size_t at = text.find(u'@', done); at < upTo; at = text.find(u'@', at + 1)) {
                if (cSearchMA::JoinsAddressCharacters(text, at)) code(at, at + 1);
            }
        };
        cSearchMA::ForEachAddress(text, [&](size_t begin, size_t end) {
            codeSignsBefore(begin);
            code(begin, end);
        });
        codeSignsBefore(text.size());
        out_ += text.substr(done);
    }

    VeilmarkCore& core_;
    std::u16string out_;
    bool found_ = false;
};

}  // namespace

std::optional<Kind> KindOf(std::u16string_view name) {
    for (const std::u16string& extension : Extensions()) {
        const std::u16string ending = u"." + extension;
        if (name.size() >= ending.size() &&
            html_chars::startsWithNoCase(name, name.size() - ending.size(), ending))
            return extension == u"json" || extension == u"jsonld" || extension == u"webmanifest"
                       ? Kind::Json
                       : Kind::Xml;
    }
    return std::nullopt;
}

const std::vector<std::u16string>& Extensions() {
    static const std::vector<std::u16string> extensions{u"xml",  u"rss",    u"atom",
                                                        u"json", u"jsonld", u"webmanifest"};
    return extensions;
}

std::optional<std::u16string> Protect(Kind kind, std::u16string_view text, VeilmarkCore& core,
                                      int useHexCode) {
    core.setUseHexCode(useHexCode);
    if (kind == Kind::Xml) return XmlCoder(core)(text);
    std::optional<std::u16string> hidden = script_strings::HideAddresses(
        text, script_strings::ScriptKind::Json, [&core] { return (core.DrawKey() & 1) != 0; });
    if (!hidden || *hidden == text) return std::nullopt;
    return hidden;
}

}  // namespace data_forms

// The script and JSON tokenizers: any input is read or refused without a crash, and hiding the
// addresses of a script keeps it readable, with every string giving the same value and the "@"
// of each address escaped.
#include <cstdlib>

#include "FuzzInput.h"
#include "engine/ScriptStrings.h"
#include "engine/cSearchMA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool json = (in.byte() & 1) != 0;
    const std::u16string source = in.text();
    const auto kind =
        json ? script_strings::ScriptKind::Json : script_strings::ScriptKind::JavaScript;
    const auto read = [kind](std::u16string_view s) {
        return kind == script_strings::ScriptKind::Json ? script_strings::JsonStrings(s)
                                                        : script_strings::JavaScriptStrings(s);
    };
    const auto before = read(source);
    uint64_t coins = in.number();
    const auto hidden = script_strings::HideAddresses(source, kind, [&coins] {
        coins = coins * 6364136223846793005u + 1442695040888963407u;
        return (coins >> 63) != 0;
    });
    require(hidden.has_value() == before.has_value());
    if (!hidden) return 0;
    const auto after = read(*hidden);
    require(after && after->size() == before->size());
    for (size_t i = 0; i < before->size(); ++i) {
        const auto& b = (*before)[i];
        const auto& a = (*after)[i];
        require(script_strings::LiteralValue(
                    std::u16string_view(source).substr(b.begin, b.end - b.begin)) ==
                script_strings::LiteralValue(
                    std::u16string_view(*hidden).substr(a.begin, a.end - a.begin)));
    }
    // Each address of a string lost its "@" to an escape, and no other "@" changed.
    const auto signs = [](std::u16string_view text, const std::vector<script_strings::Range>& in) {
        size_t n = 0;
        for (const auto& r : in) {
            for (size_t k = r.begin; k < r.end; ++k)
                n += text[k] == u'@';
        }
        return n;
    };
    require(signs(source, *before) - signs(*hidden, *after) ==
            script_strings::AddressesInStrings(source, kind).size());
    return 0;
}

// Feeds and data files: any text is coded without fault, and an XML text without markup keeps
// no address the finder would list.
#include "engine/DataForms.h"
#include "FuzzInput.h"
#include "engine/VeilmarkCore.h"
#include "engine/cSearchMA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const auto kind = in.byte() % 2 ? data_forms::Kind::Json : data_forms::Kind::Xml;
    const int useHexCode = in.byte() % 4;
    VeilmarkCore core;
    core.Seed(in.number());
    const std::u16string text = in.text();
    const auto coded = data_forms::Protect(kind, text, core, useHexCode);
    if (!coded || kind != data_forms::Kind::Xml || text.find(u'<') != std::u16string::npos)
        return 0;
    cSearchMA::ForEachAddress(*coded, [](size_t, size_t) { require(false); });
    return 0;
}

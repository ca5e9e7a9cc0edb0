// Throughput of VeilmarkCore::ConvertStrings, in MB of UTF-16 input per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "engine/PageCoder.h"
#include "engine/VeilmarkCore.h"
#include "platform/CodePage.h"
#include "veilmark/exposure/ExposureCheck.h"
#include "veilmark/riskcheck/RiskRepair.h"

namespace {

constexpr size_t kInputUnits = 512 * 1024;  // 1 MB of UTF-16

// Prose in English and Japanese with addresses, links, Latin-1 and line breaks.
const std::u16string& mixedText() {
    static const std::u16string text = [] {
        const std::u16string pieces[] = {
            u"Please write to ",
            u"someone@example.jp",
            u" for details. ",
            u"\u304A\u554F\u3044\u5408\u308F\u305B\u306F",
            u"\u3053\u3061\u3089\u3002",
            u"\r\n",
            u"Caf\u00E9 cr\u00E8me \u00A9 2026 ",
            u"\u8A9E\u5B66 ",
            u"see http://www.example.com/page#top ",
            u"Tom & Jerry <3 ",
            u"\"quoted\" 'text' ",
        };
        std::mt19937 gen(1);
        std::u16string t;
        while (t.size() < kInputUnits)
            t += pieces[gen() % std::size(pieces)];
        t.resize(kInputUnits);
        return t;
    }();
    return text;
}

// An HTML page: tags, attributes, links and text.
const std::u16string& htmlPage() {
    static const std::u16string page = [] {
        std::u16string p = u"<html><head><title>Page</title></head><body>\r\n";
        for (int i = 0; p.size() < kInputUnits; ++i) {
            p += u"<div class=\"entry\" id=\"e" + std::u16string(1, char16_t(u'0' + i % 10)) +
                 u"\"><p>Write to <a href=\"mailto:user@example.jp\">user@example.jp</a> or visit "
                 u"<a href=\"https://www.example.com/a/b?c=d#frag\">our site</a>. "
                 u"\u3053\u3093\u306B\u3061\u306F\u3001\u4E16\u754C\u3002 Price &lt; 5 "
                 u"\u00A9</p></div>\r\n";
        }
        p.resize(kInputUnits);
        return p;
    }();
    return page;
}

void run(benchmark::State& state, const std::u16string& input, int encodeType, int useHexCode,
         bool wholePage) {
    VeilmarkCore core;
    core.Seed(7);
    core.setEncodeType(encodeType);
    core.setUseHexCode(useHexCode);
    core.setNotConvertHTMLTag(wholePage);
    core.setConvertINQuotes(wholePage);
    for (auto _ : state) {
        benchmark::DoNotOptimize(core.ConvertStrings(input, u""));
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * input.size() * sizeof(char16_t)));
}

void BM_MixedText(benchmark::State& state) {
    run(state, mixedText(), static_cast<int>(state.range(0)), 0, false);
}
BENCHMARK(BM_MixedText)->DenseRange(0, 5)->ArgName("EncodeType")->Unit(benchmark::kMillisecond);

void BM_MixedTextAllCodes(benchmark::State& state) {
    run(state, mixedText(), static_cast<int>(state.range(0)), 3, false);
}
BENCHMARK(BM_MixedTextAllCodes)
    ->Arg(0)
    ->Arg(2)
    ->ArgName("EncodeType")
    ->Unit(benchmark::kMillisecond);

// The fixed options of whole-page encoding.
void BM_WholePage(benchmark::State& state) {
    run(state, htmlPage(), 2, 1, true);
}
BENCHMARK(BM_WholePage)->Unit(benchmark::kMillisecond);

// Whole-page encoding as /FE does it, page parts and all.
void BM_EncodePageText(benchmark::State& state) {
    VeilmarkCore core;
    core.Seed(7);
    for (auto _ : state) {
        size_t out = 0;
        EncodePageText(core, htmlPage(),
                       [&out](std::u16string_view piece) { out += piece.size(); });
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * htmlPage().size() * sizeof(char16_t)));
}
BENCHMARK(BM_EncodePageText)->Unit(benchmark::kMillisecond);

// Address protection of the shapes that once took cubic and quadratic time: one run of mail
// characters around an "@" of n characters, and n addresses one per line. Both grow like n.
void protect(benchmark::State& state, const std::u16string& page) {
    VeilmarkCore core;
    core.Seed(7);
    for (auto _ : state) {
        size_t out = 0;
        ProtectMailText(core, page, 1, 2,
                        [&out](std::u16string_view piece) { out += piece.size(); });
        benchmark::DoNotOptimize(out);
    }
    state.SetComplexityN(state.range(0));
}

void BM_ProtectLongRun(benchmark::State& state) {
    const size_t half = static_cast<size_t>(state.range(0)) / 2;
    protect(state, std::u16string(half, u'a') + u"@" + std::u16string(half, u'b'));
}
BENCHMARK(BM_ProtectLongRun)->RangeMultiplier(8)->Range(1024, 1 << 20)->Complexity();

void BM_ProtectAddressPerLine(benchmark::State& state) {
    std::u16string page;
    for (int64_t i = 0; i < state.range(0); ++i) {
        for (char c : "user" + std::to_string(i) + "@example" + std::to_string(i % 97) + ".jp\n")
            page.push_back(static_cast<char16_t>(c));
    }
    protect(state, page);
}
BENCHMARK(BM_ProtectAddressPerLine)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// The risk repair of a page of the given megabytes holding 2,000 distinct addresses, each five
// times, every one checked: the repair reads the page once, however many addresses.
void BM_RiskRepair(benchmark::State& state) {
    constexpr int kAddresses = 2000;
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    std::vector<RiskItem> items;
    for (int i = 0; i < kAddresses; ++i) {
        std::u16string address;
        for (char c : "user" + std::to_string(i) + "@example" + std::to_string(i % 97) + ".jp")
            address.push_back(static_cast<char16_t>(c));
        items.push_back({address, address, true});
    }
    const std::u16string filler =
        u"<p>Some text of the page, with <b>tags</b> and words between the addresses.</p>\n";
    std::u16string page;
    const size_t perAddress = size / sizeof(char16_t) / (kAddresses * 5);
    for (int round = 0; round < 5; ++round) {
        for (const RiskItem& item : items) {
            while (page.size() % perAddress + filler.size() < perAddress)
                page += filler;
            page += u"<a href=\"mailto:" + item.SearchText + u"\">" + item.SearchText + u"</a>\n";
            page.resize(page.size() + perAddress - page.size() % perAddress, u' ');
        }
    }
    VeilmarkCore core;
    core.Seed(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(RepairPage(core, page, items, RiskOutput::References, 0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RiskRepair)->Arg(1)->Arg(4)->Arg(20)->Complexity()->Unit(benchmark::kMillisecond);

// The exposure check (tiers 0 and 1) of a page of the given megabytes, one address a line.
void BM_ExposureCheck(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    std::u16string page;
    for (size_t i = 0; page.size() < size / sizeof(char16_t); ++i) {
        for (char c :
             "<p>user" + std::to_string(i) + "@example" + std::to_string(i % 97) + ".jp</p>\n")
            page.push_back(static_cast<char16_t>(c));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckPageExposure(page, nullptr));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExposureCheck)->Arg(1)->Arg(4)->Complexity()->Unit(benchmark::kMillisecond);

// UTF-8 pages into text: in step with their size also where the page is one long run of ASCII.
void BM_DecodeUtf8(benchmark::State& state) {
    const std::string bytes(static_cast<size_t>(state.range(0)) << 20, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::codepage::decodeUtf8(bytes));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeUtf8)->Arg(4)->Arg(16)->Arg(64)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

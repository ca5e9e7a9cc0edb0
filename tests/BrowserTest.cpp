// Converted pages rendered by headless Chromium show the text, follow the links and hold the
// form values of their source, in every output form and number format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "PageMeaning.h"
#include "TestSupport.h"
#include "engine/HtmlSegments.h"
#include "engine/PageCoder.h"
#include "engine/VeilmarkCore.h"
#include "engine/cSearchMA.h"
#include "platform/CodePage.h"
#include "veilmark/tagwizard/MailTagBuilder.h"
#include "veilmark/riskcheck/RiskRepair.h"

using testing_support::u16;
using testing_support::u8;

namespace {

std::string chromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return name;
    }
    return {};
}

// What the page shows, as the harness reports it: "kind value" items in page order.
using Items = std::vector<std::pair<std::string, std::u16string>>;

std::u16string uriDecoded(std::string_view s) {
    std::string bytes;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            bytes.push_back(
                static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            bytes.push_back(s[i]);
        }
    }
    return platform::codepage::decodeUtf8(bytes);
}

// Loads every page in one browser run, each in a frame, and reads back what each shows.
std::vector<Items> render(const std::string& browser, const testing_support::TempDir& dir,
                          const std::vector<std::u16string>& pages) {
    std::string frames;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string name = "p" + std::to_string(i) + ".htm";
        testing_support::writeBytes(dir.file(name), platform::codepage::encodeUtf8(pages[i]));
        frames += "<iframe src=\"" + name + "\"></iframe>\n";
    }
    testing_support::writeBytes(dir.file("harness.htm"), R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><pre id="out"></pre>
)" + frames + R"(<script>
window.addEventListener('load', function () {
  var lines = [], e = encodeURIComponent;
  document.querySelectorAll('iframe').forEach(function (f, i) {
    var d = f.contentDocument;
    if (!d) { lines.push(i + ' unreadable -'); return; }
    lines.push(i + ' title ' + e(d.title));
    lines.push(i + ' text ' + e(d.body ? d.body.innerText : ''));
    d.querySelectorAll('[href]').forEach(function (a) { lines.push(i + ' href ' + e(a.getAttribute('href'))); });
    d.querySelectorAll('input,textarea,option').forEach(function (c) { lines.push(i + ' value ' + e(c.value)); });
  });
  document.getElementById('out').textContent = lines.join('\n');
});
</script></body></html>
)");
    const std::string command = "LC_ALL=C.UTF-8 " + browser +
                                " --headless --no-sandbox --disable-gpu --no-first-run"
                                " --allow-file-access-from-files --virtual-time-budget=10000"
                                " --user-data-dir=" +
                                dir.file("profile") + " --dump-dom file://" +
                                dir.file("harness.htm") + " 2>" + dir.file("browser.log");
    std::string dom;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            dom.append(buffer, n);
        pclose(pipe);
    }
    std::vector<Items> shown(pages.size());
    const size_t open = dom.find("<pre id=\"out\">");
    const size_t close = dom.find("</pre>", open);
    if (open == std::string::npos || close == std::string::npos) return shown;
    const std::string out = dom.substr(open + 14, close - open - 14);
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        const size_t a = line.find(' '), b = line.find(' ', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const size_t page = std::stoul(line.substr(0, a));
        if (page < shown.size())
            shown[page].emplace_back(line.substr(a + 1, b - a - 1), uriDecoded(line.substr(b + 1)));
    }
    return shown;
}

// Links compare by what a browser and a mail program read from them.
std::string comparable(const Items& items) {
    std::string s;
    for (const auto& [kind, value] : items) {
        if (kind == "href") {
            s += "href";
            for (const std::u16string& part : page_meaning::linkParts(value))
                s += " {" + u8(part) + "}";
            s += "\n";
        } else {
            s += kind + " " + u8(value) + "\n";
        }
    }
    return s;
}

const std::u16string kPage =
    u"<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>T&amp;C x@y</title></head>"
    u"<body>\r\n<h1 title=\"a>b\">Caf\u00E9 &amp; cr\u00E8me &copy 2026 a&nbsp b &#169x</h1>\r\n"
    u"<p>Write to x@y or <a "
    u"href=\"mailto:bob@example.org?subject=Hello%20Bob&amp;cc=ann@example.org\">"
    u"bob@example.org</a>, see <a href=\"http://host:8080/a/b%2Fc?q=1&amp;r=a+b#top\">the list</a>"
    u" or <a href=\"list.php?id=3\">this</a> and <a href=\"https://social.example/@ann\">@ann</a>."
    u"</p>\r\n<pre>\nline 5 < 6 &lt;a href=\"mailto:x@y\"&gt;</pre>\r\n"
    u"<form><input name=\"a\" value=\"x@y &amp; 1\"><textarea>\nt@u &lt;b&gt;</textarea>"
    u"<select><option>o@p &copy</option></select></form>\r\n"
    u"<noscript><p>n@o</p></noscript><xmp>&lt;b&gt; &copy</xmp>\r\n"
    u"<p>href=\"mailto:x@y\" \u3053\u3093\u306B\u3061\u306F x@y.</p></body></html>";

}  // namespace

TEST(Browser, ConvertedPagesShowWhatTheirSourceShows) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    std::vector<std::u16string> pages = {kPage};
    std::vector<std::string> names = {"source"};
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        VeilmarkCore core;
        core.Seed(seed);
        pages.push_back(EncodePageText(core, kPage));
        names.push_back("/FE seed " + std::to_string(seed));
    }
    for (int form = 0; form <= 5; ++form) {
        for (int hex = 0; hex <= 3; ++hex) {
            VeilmarkCore core;
            core.Seed(static_cast<uint64_t>(form * 4 + hex));
            pages.push_back(ProtectMailText(core, kPage, hex, form).value());
            names.push_back("/E form " + std::to_string(form) + " number format " +
                            std::to_string(hex));
        }
    }
    const testing_support::TempDir dir;
    const std::vector<Items> shown = render(browser, dir, pages);
    ASSERT_FALSE(shown[0].empty()) << "the browser showed nothing: see " << dir.file("browser.log");
    const std::string expected = comparable(shown[0]);
    std::map<std::string, int> kinds;
    for (const auto& item : shown[0])
        ++kinds[item.first];
    EXPECT_EQ(kinds,
              (std::map<std::string, int>{{"title", 1}, {"text", 1}, {"href", 4}, {"value", 3}}))
        << expected;
    EXPECT_NE(expected.find("Write to x@y"), std::string::npos) << expected;
    for (size_t i = 1; i < pages.size(); ++i) {
        EXPECT_EQ(comparable(shown[i]), expected) << names[i] << "\n" << u8(pages[i]);
    }
}

TEST(Browser, BuiltMailTagsShowTheirTextAndLinkToTheirAddress) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    const std::u16string address = u"info.desk@example.jp";
    const std::u16string text = u16("Write <b>me</b> & co\r\nline 2 あ");
    // What each style shows: the address, the text as typed, or the text as HTML.
    const std::u16string shown[] = {address, u16("Write <b>me</b> & co\nline 2 あ"),
                                    u16("Write me & co\nline 2 あ")};
    std::vector<std::u16string> pages;
    std::vector<std::pair<int, int>> built;
    for (int style = 0; style < MailTagChoices::kStyles; ++style) {
        for (int type = 0; type < MailTagChoices::kEncodeTypes; ++type) {
            // The mixed forms draw at random: several tags each.
            for (int draw = 0; draw < (type == 2 || type == 4 ? 5 : 1); ++draw) {
                MailTagChoices choices;
                choices.address = address;
                choices.style = style;
                choices.encodeType = type;
                choices.text = text;
                pages.push_back(
                    u"<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>t</title>"
                    u"</head><body>" +
                    BuildMailTag(choices) + u"</body></html>");
                built.emplace_back(style, type);
            }
        }
    }
    const testing_support::TempDir dir;
    const std::vector<Items> rendered = render(browser, dir, pages);
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto [style, type] = built[i];
        // In the script forms a text shown "as typed" is written by the same script as the
        // link, so its tags work as tags there, as designed.
        const int shows = style == 1 && type >= 3 ? 2 : style;
        const Items expected = {
            {"title", u"t"}, {"text", shown[shows]}, {"href", u"mailto:" + address}};
        EXPECT_EQ(rendered[i], expected) << "style " << style << " type " << type << "\n"
                                         << u8(pages[i]) << "\nshown:\n"
                                         << comparable(rendered[i]);
    }
}

namespace {

const std::u16string kRiskPage =
    u"<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>Mail a@b.example</title>"
    u"<style>/* st@y.example */ p { color: black }</style></head><body>\r\n"
    u"<!-- owner c@d.example -->\r\n<p title=\"a@b.example\">Write to "
    u"<a href=\"mailto:a@b.example\">a@b.example</a> or "
    u"<a href=\"mailto:a@b.example?subject=Hi%20there\">ask</a>, or e@f.example.</p>\r\n"
    u"<form><input name=\"m\" value=\"a@b.example\"><textarea>g@h.example</textarea>"
    u"<select><option>a@b.example</option></select></form>\r\n"
    u"<noscript><p>n@o.example</p></noscript>\r\n<script>var k = \"k@l.example\";</script>\r\n"
    u"<p>End a@b.example.</p></body></html>";

// Plain addresses outside script and style contents.
size_t plainAddresses(std::u16string_view page) {
    size_t n = 0;
    ForEachHtmlSegment(page, [&](const HtmlSegment& s) {
        if (s.part != HtmlPart::RawText)
            cSearchMA::ForEachAddress(page.substr(s.begin, s.end - s.begin),
                                      [&n](size_t, size_t) { ++n; });
    });
    return n;
}

}  // namespace

TEST(Browser, RepairedPagesShowWhatTheirSourceShows) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    std::vector<RiskItem> items;
    for (const char16_t* a :
         {u"a@b.example", u"c@d.example", u"e@f.example", u"g@h.example", u"n@o.example"})
        items.push_back({a, a, true});
    std::vector<std::u16string> pages = {kRiskPage};
    std::vector<std::string> names = {"source"};
    for (const RiskOutput output :
         {RiskOutput::References, RiskOutput::Script, RiskOutput::Delete}) {
        for (int hex = 0; hex <= 3; ++hex) {
            VeilmarkCore core;
            core.Seed(static_cast<uint64_t>(hex + 1));
            pages.push_back(RepairPage(core, kRiskPage, items, output, hex));
            names.push_back("output " + std::to_string(static_cast<int>(output)) +
                            " number format " + std::to_string(hex));
        }
    }
    const testing_support::TempDir dir;
    const std::vector<Items> shown = render(browser, dir, pages);
    ASSERT_FALSE(shown[0].empty()) << "the browser showed nothing: see " << dir.file("browser.log");
    const std::string expected = comparable(shown[0]);
    EXPECT_NE(expected.find("Write to a@b.example or ask, or e@f.example."), std::string::npos)
        << expected;
    const std::u16string notice = u"< 情報保護のため、この部分の情報は削除されました。 >";
    for (size_t i = 1; i < pages.size(); ++i) {
        EXPECT_EQ(plainAddresses(pages[i]), 0u) << names[i] << "\n" << u8(pages[i]);
        EXPECT_NE(pages[i].find(u"var k = \"k@l.example\";"), std::u16string::npos);
        EXPECT_NE(pages[i].find(u"/* st@y.example */"), std::u16string::npos);
        if (i <= 8) {
            EXPECT_EQ(comparable(shown[i]), expected) << names[i] << "\n" << u8(pages[i]);
            continue;
        }
        // Deletion: the notice where the addresses stood, and no address anywhere shown.
        std::u16string text;
        for (const auto& [kind, value] : shown[i]) {
            EXPECT_EQ(value.find(u'@'), std::u16string::npos) << kind << " " << u8(value);
            if (kind == "text") text = value;
        }
        EXPECT_NE(text.find(u"Write to " + notice + u" or ask, or " + notice + u"."),
                  std::u16string::npos)
            << u8(text);
    }
}

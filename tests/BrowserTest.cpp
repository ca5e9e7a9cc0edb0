// Converted pages rendered by headless Chromium show the text, follow the links and hold the
// form values of their source, in every output form and number format.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "HtmlDecode.h"
#include "PageMeaning.h"
#include "TestSupport.h"
#include "common/ModuleMain.h"
#include "engine/HtmlSegments.h"
#include "engine/PageCoder.h"
#include "engine/ScriptFreeForm.h"
#include "engine/VeilmarkCore.h"
#include "engine/cSearchMA.h"
#include "platform/CodePage.h"
#include "platform/EncodingLabels.h"
#include "platform/PageEncoding.h"
#include "veilmark/filemodes/FileModes.h"
#include "veilmark/riskcheck/RiskRepair.h"
#include "veilmark/tagwizard/MailTagBuilder.h"

using testing_support::u16;
using testing_support::u8;

namespace {

// Chromium's home, configuration and temporary files in the case's folder: it makes ~/.config
// and others, and a browser that dies leaves its singleton files there.
std::string browserEnv(const testing_support::TempDir& dir) {
    return "LC_ALL=C.UTF-8 HOME=" + dir.path() + " XDG_CONFIG_HOME=" + dir.file(".config") +
           " XDG_RUNTIME_DIR=" + dir.path() + " XDG_CACHE_HOME=" + dir.file(".cache") +
           " TMPDIR=" + dir.path() + " ";
}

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

// Loads every page (its bytes) in one browser run, each in a frame, and reads back what each
// shows. The harness declares no encoding, so a frame that declares none is not read in the
// harness's but in the one Chromium finds, as it would be alone. more: script that adds items
// of a frame's document d, numbered i, to lines.
std::vector<Items> renderBytes(const std::string& browser, const testing_support::TempDir& dir,
                               const std::vector<std::string>& pages,
                               const std::string& more = "") {
    std::string frames;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string name = "p" + std::to_string(i) + ".htm";
        testing_support::writeBytes(dir.file(name), pages[i]);
        frames += "<iframe src=\"" + name + "\"></iframe>\n";
    }
    testing_support::writeBytes(dir.file("harness.htm"), R"(<!DOCTYPE html>
<html><head></head><body><pre id="out"></pre>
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
)" + more + R"(
  });
  document.getElementById('out').textContent = lines.join('\n');
});
</script></body></html>
)");
    const std::string command = browserEnv(dir) + browser +
                                " --headless --no-sandbox --disable-gpu --no-first-run"
                                " --allow-file-access-from-files --virtual-time-budget=10000"
                                " --user-data-dir=" +
                                dir.file("profile") + " --dump-dom file://" +
                                dir.file("harness.htm") + " 2>" + dir.file("browser.log");
    // A browser that did not come up at all (a start that failed on a busy machine) gets a
    // second start; what it shows is compared either way.
    std::string dom = testing_support::commandOutput(command);
    if (dom.find("<pre id=\"out\">") == std::string::npos)
        dom = testing_support::commandOutput(command);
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

// The same for pages in UTF-8, each declaring it.
std::vector<Items> render(const std::string& browser, const testing_support::TempDir& dir,
                          const std::vector<std::u16string>& pages) {
    std::vector<std::string> bytes;
    bytes.reserve(pages.size());
    for (const std::u16string& page : pages)
        bytes.push_back(platform::codepage::encodeUtf8(page));
    return renderBytes(browser, dir, bytes);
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

// Addresses as people write them, in any script, beside Japanese text, in links and in text:
// `veilmark protect` (/E) in every output form gives a page that Chromium shows as the source,
// links and all, and whose source a Unicode-aware harvester's scan (Python's re) finds no
// address in, whole or in part.
TEST(Browser, AddressesOfAnyScriptProtectedInEveryForm) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const std::u16string page =
        u"<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>jos\u00E9@example.com"
        u"</title></head><body>\r\n"
        u"<p>Write to jos\u00E9@example.com, info@m\u00FCnchen.de, bob+sales@example.org, "
        u"O'Brien@example.com or a!b$c%d*e^f{g|h}i~j`k@example.com.</p>\r\n"
        u"<p>メールtest@example.com、山田@例え.jpまで。お問い合わせはinfo@example.comへ</p>\r\n"
        u"<p>\u0438\u0432\u0430\u043D@\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444 "
        u"\u0909\u092A\u092F\u094B\u0917@\u0909\u0926\u093E\u0939\u0930\u0923.\u092D\u093E\u0930"
        u"\u0924 jose\u0301@example.com ｔａｒｏ@example.jp 홍길동@한국.kr "
        u"\U00020BB7野@例え.jp \U0001D49Clice@example.com</p>\r\n"
        u"<p>See https://site.example/p?user=bob@example.com&amp;x=1 or {{tpl@example.jp}}.</p>"
        u"\r\n<p><a href=\"mailto:jos\u00E9@example.com\">jos\u00E9@example.com</a> "
        u"<a href=\"mailto:o'brien+x@m\u00FCnchen.de?subject=Hi&amp;cc=山田@例え.jp\">mail</a> "
        u"<a href=\"https://site.example/p?u=bob@example.com\">site</a> "
        u"<input value=\"o'brien@example.com\"><input value='\U00020BB7野@例え.jp'></p>\r\n"
        u"</body></html>";
    const testing_support::TempDir dir, work;
    const std::string veilmark = std::string(std::getenv("VEILMARK_BIN")) + "/veilmark";
    testing_support::writeBytes(work.file("source.htm"), u8(page));
    std::vector<std::string> pages = {u8(page)}, names = {"source"};
    for (const std::string type : {"0", "1", "2", "3", "4", "5", "csp"}) {
        for (int hex = 0; hex <= 3; ++hex) {
            const std::string out = work.file("p" + type + std::to_string(hex) + ".htm");
            const std::string command = veilmark + " protect --type " + type + " --hex " +
                                        std::to_string(hex) + " --seed " + std::to_string(hex) +
                                        " -o " + out + " " + work.file("source.htm");
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            pages.push_back(testing_support::readBytes(out));
            names.push_back("protect --type " + type + " --hex " + std::to_string(hex));
        }
    }
    std::filesystem::copy_file(work.file("veilmark-decode.js"), dir.file("veilmark-decode.js"));

    // The scan: the harvester's pattern, and any word character beside an "@".
    std::string files;
    for (size_t i = 1; i < pages.size(); ++i)
        files += " " + work.file("p" + std::to_string(i) + ".scan");
    for (size_t i = 1; i < pages.size(); ++i)
        testing_support::writeBytes(work.file("p" + std::to_string(i) + ".scan"), pages[i]);
    testing_support::writeBytes(work.file("scan.py"), R"(import re, sys
for name in sys.argv[1:]:
    text = open(name, encoding="utf-8").read()
    for m in re.finditer(r"[\w.+'-]+@[\w-]+(\.[\w-]+)+|\w@|@\w", text):
        print(name, repr(m.group(0)))
)");
    EXPECT_EQ(testing_support::commandOutput("python3 " + work.file("scan.py") + files), "");
    const std::string sourceScan = testing_support::commandOutput(
        "python3 " + work.file("scan.py") + " " + work.file("source.htm"));
    EXPECT_NE(sourceScan.find("jos\u00E9@example.com"), std::string::npos) << sourceScan;

    // What Chromium shows, and where each link leads as the browser resolves it: its percent
    // codes read as UTF-8, as a mail program reads them (a code page's would not read back).
    std::vector<Items> shown = renderBytes(
        browser, dir, pages,
        "d.querySelectorAll('a').forEach(function (a) { lines.push(i + ' url ' + e(a.href)); });");
    ASSERT_FALSE(shown[0].empty()) << "the browser showed nothing: see " << dir.file("browser.log");
    for (Items& items : shown) {
        for (auto& [kind, value] : items) {
            if (kind == "url") value = uriDecoded(u8(value));
        }
    }
    const std::string expected = comparable(shown[0]);
    for (const char* part :
         {"text Write to jos\u00E9@example.com, info@m\u00FCnchen.de, bob+sales@example.org",
          "url mailto:jos\u00E9@example.com\n", "\U00020BB7野@例え.jp \U0001D49Clice@example.com"})
        EXPECT_NE(expected.find(part), std::string::npos) << part << "\n" << expected;
    for (size_t i = 1; i < pages.size(); ++i)
        EXPECT_EQ(comparable(shown[i]), expected) << names[i] << "\n" << pages[i];
}

TEST(Browser, AddressesInScriptsAndStructuredDataKeepTheirValues) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    // The scripts store their strings in the page, and the structured data is shown as parsed.
    const std::u16string page =
        u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title>"
        u"<script type=\"application/ld+json\">{\"@type\": \"Person\", "
        u"\"email\": \"ann@example.com\", \"knows\": [\"bob@example.org\"]}</script></head>"
        u"<body><p>Mail x@example.jp.</p><p id=\"a\"></p><p id=\"b\"></p><p id=\"c\"></p>"
        u"<script>var contact = \"ann@example.com\", other = 'it\\'s cc@example.jp'; "
        u"// not@hidden.example\n"
        u"document.getElementById('a').textContent = contact + ' ' + other + "
        u"`/${1 + 1}/ t@example.net`;\n"
        u"document.getElementById('b').textContent = JSON.stringify(JSON.parse("
        u"document.querySelector('script[type=\"application/ld+json\"]').textContent));"
        u"</script><script type=\"text/template\"><p>{{tpl@example.jp}}</p></script>"
        u"<script>document.getElementById('c').textContent = "
        u"document.querySelector('script[type=\"text/template\"]').textContent;</script>"
        u"</body></html>";
    std::vector<std::u16string> pages = {page};
    for (int form = 0; form <= 5; ++form) {
        for (int hex = 0; hex <= 3; ++hex) {
            VeilmarkCore core;
            core.Seed(static_cast<uint64_t>(form * 4 + hex + 1));
            pages.push_back(ProtectMailText(core, page, hex, form).value());
        }
    }
    const testing_support::TempDir dir;
    const std::vector<Items> shown = render(browser, dir, pages);
    ASSERT_FALSE(shown[0].empty()) << "the browser showed nothing: see " << dir.file("browser.log");
    const std::string expected = comparable(shown[0]);
    EXPECT_NE(expected.find("ann@example.com it's cc@example.jp/2/ t@example.net"),
              std::string::npos)
        << expected;
    EXPECT_NE(expected.find("{\"@type\":\"Person\",\"email\":\"ann@example.com\",\"knows\":"
                            "[\"bob@example.org\"]}"),
              std::string::npos)
        << expected;
    for (size_t i = 1; i < pages.size(); ++i) {
        EXPECT_EQ(comparable(shown[i]), expected) << u8(pages[i]);
        // A scan of the source finds only what no string holds: a comment and a template.
        std::u16string found;
        cSearchMA().SearchMailAddress(pages[i], found);
        EXPECT_EQ(found, u"not@hidden.example\r\ntpl@example.jp\r\n") << u8(pages[i]);
    }
}

TEST(Browser, BuiltMailTagsShowTheirTextAndLinkToTheirAddress) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    // An apostrophe (valid in an address) ends no link value, and quotes, backslashes and
    // references mean what they were typed as, whatever the type does with quotes.
    const std::u16string address = u"o'brien+desk@example.jp";
    const std::u16string text = u16("Say \"hi\", it's a\\b &copy; <b>me</b> & co\r\nline 2 あ");
    // What each style shows: the address, the text as typed, or the text as HTML.
    const std::u16string shown[] = {address,
                                    u16("Say \"hi\", it's a\\b &copy; <b>me</b> & co\nline 2 あ"),
                                    u16("Say \"hi\", it's a\\b \u00A9 me & co\nline 2 あ")};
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
        const Items expected = {
            {"title", u"t"}, {"text", shown[style]}, {"href", u"mailto:" + address}};
        EXPECT_EQ(rendered[i], expected) << "style " << style << " type " << type << "\n"
                                         << u8(pages[i]) << "\nshown:\n"
                                         << comparable(rendered[i]);
    }
}

// A send-mail tag typed by hand (or made by the send-mail dialog), converted with its tags kept
// and as text: in the script forms, which turn a tag's double quotes into single ones, an
// apostrophe or a double quote inside an attribute value still belongs to that value, and the
// text's own double quotes show as typed.
TEST(Browser, QuotesMeanWhatWasTypedInEveryForm) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    const std::u16string tag =
        u"<a href=\"mailto:o'brien@example.com\" title='say \"hi\"'>o'brien \"q\"</a>";
    std::vector<std::u16string> pages;
    std::vector<std::string> built;
    for (const bool kept : {true, false}) {
        for (int type = 0; type <= 5; ++type) {
            for (int hex = 0; hex <= 3; ++hex) {
                VeilmarkCore core;
                core.Seed(static_cast<uint64_t>(type * 4 + hex));
                core.setEncodeType(type);
                core.setUseHexCode(hex);
                core.setNotConvertHTMLTag(kept);
                core.setConvertINQuotes(true);
                pages.push_back(
                    u"<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>t"
                    u"</title></head><body>" +
                    core.ConvertStrings(tag, u"") + u"</body></html>");
                built.push_back((kept ? "tags kept, type " : "tags as text, type ") +
                                std::to_string(type) + " hex " + std::to_string(hex));
            }
        }
    }
    const testing_support::TempDir dir;
    std::vector<std::string> bytes;
    for (const std::u16string& page : pages)
        bytes.push_back(platform::codepage::encodeUtf8(page));
    const std::vector<Items> rendered = renderBytes(
        browser, dir, bytes,
        "d.querySelectorAll('[title]').forEach(function (a) { lines.push(i + ' title-attr ' + "
        "e(a.title)); });");
    const Items asLink = {{"title", u"t"},
                          {"text", u"o'brien \"q\""},
                          {"href", u"mailto:o'brien@example.com"},
                          {"title-attr", u"say \"hi\""}};
    const Items asText = {{"title", u"t"}, {"text", tag}};
    for (size_t i = 0; i < pages.size(); ++i) {
        // The plain script form codes nothing but "@": its tags are tags either way.
        const bool link = i < pages.size() / 2 || built[i].find("type 3 ") != std::string::npos;
        EXPECT_EQ(comparable(rendered[i]), comparable(link ? asLink : asText)) << built[i] << "\n"
                                                                               << u8(pages[i]);
    }
}

// Every label browsers know, declared by a page: the page is read in the encoding Chromium reads
// it in, so it shows the same text.
TEST(Browser, DeclaredEncodingsReadAsChromiumReadsThem) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    // Characters of many scripts: each encoding writes those it has and "?" for the others.
    const std::u16string sample =
        u"A \u00E9 \u00DF \u20AC \u0416 \u03A9 \u05D0 \u0639 \u0E01 \u4E2D \uD55C \u3042 \u30A2 "
        u"\uFF83";
    std::vector<std::string> pages, labels;
    std::vector<Items> expected;
    for (const auto& e : platform::pageencoding::labelledEncodings()) {
        if (e.iconvName.empty()) continue;  // browsers show no text of a page in it
        // A declaration read byte by byte is not in UTF-16, and x-user-defined, which no iconv
        // encoding matches, is taken as windows-1252 in a page.
        const std::string characterSet = platform::pageencoding::isUtf16(e.iconvName) ? "UTF-8"
                                         : e.name == "x-user-defined" ? "windows-1252"
                                                                      : std::string(e.name);
        for (size_t at = 0; at < e.labels.size();) {
            const size_t end = std::min(e.labels.find(' ', at), e.labels.size());
            const std::string label(e.labels.substr(at, end - at));
            at = end + 1;
            const std::string head = "<!DOCTYPE html><html><head><meta charset=\"" + label +
                                     "\"><title>t</title></head><body><p>";
            const std::string encoding = platform::pageencoding::detectHtml(head);
            const std::string text = platform::codepage::encodeAs(sample, encoding);
            pages.push_back(head + text +
                            "</p><script>document.title = document.characterSet</script>"
                            "</body></html>");
            labels.push_back(label);
            expected.push_back({{"title", u16(characterSet)},
                                {"text", platform::codepage::decodeAs(text, encoding)}});
        }
    }
    const testing_support::TempDir dir;
    const std::vector<Items> shown = renderBytes(browser, dir, pages);
    ASSERT_FALSE(shown[0].empty()) << "the browser showed nothing: see " << dir.file("browser.log");
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(shown[i], expected[i]) << labels[i] << "\n" << comparable(shown[i]);
}

// Declarations as browsers look for them at a page's start: those in comments, script text or
// other attributes do not count, nor a meta without http-equiv for its content; past the first
// 1,024 bytes the search goes on only through what a head holds.
TEST(Browser, TheDeclarationIsFoundWhereChromiumFindsIt) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    const std::string padding(1100, 'x');
    const std::string starts[] = {
        "<!-- <meta charset=\"shift_jis\"> --><meta charset=\"euc-jp\">",
        "<!--> <meta charset=\"shift_jis\">",
        "<metadata charset=\"shift_jis\"><meta charset=\"euc-jp\">",
        "<p title=\"charset=shift_jis\"><meta charset=\"euc-jp\">",
        "<meta name=\"description\" content=\"charset=shift_jis\"><meta charset=\"euc-jp\">",
        "<meta content='text/html; charset=shift_jis' http-equiv=\"Content-Type\">",
        "<meta http-equiv=refresh content='5; charset=euc-jp'><meta charset=shift_jis>",
        "<meta/charset=shift_jis>",
        "<script>var s = '<meta charset=\"shift_jis\">';</script><meta charset=\"euc-jp\">",
        "<title><meta charset=shift_jis></title><meta charset=euc-jp>",
        "<head><style>/*" + padding + "*/</style><meta charset=\"euc-jp\">",
        "<head></head><meta charset=\"euc-jp\">",
        "<head></head><body><p>" + padding +
            "</p><meta charset=\"shift_jis\"><meta charset=euc-jp>",
    };
    std::vector<std::string> pages, expected;
    for (const std::string& start : starts) {
        pages.push_back("<!DOCTYPE html>" + start +
                        "<p>caf\xC3\xA9</p><script>document.title = 'x'</script>");
        const std::string found = platform::pageencoding::detectHtml(pages.back());
        for (const auto& e : platform::pageencoding::labelledEncodings()) {
            if (e.iconvName == found) {
                expected.emplace_back(e.name);
                break;
            }
        }
    }
    const testing_support::TempDir dir;
    const std::vector<Items> shown =
        renderBytes(browser, dir, pages, "lines.push(i + ' charset ' + e(d.characterSet));");
    for (size_t i = 0; i < pages.size(); ++i) {
        std::u16string charset;
        for (const auto& [kind, value] : shown[i]) {
            if (kind == "charset") charset = value;
        }
        EXPECT_EQ(charset, u16(expected[i])) << starts[i].substr(0, 120);
    }
}

// Pages that declare no encoding are read as Chromium reads them: Shift_JIS and EUC-JP text whose
// byte pairs are also valid UTF-8 ("ﾋｰﾛｰ" is CB B0 DB B0 in Shift_JIS, "鉄道" C5 B4 C6 BB in
// EUC-JP), and UTF-16 by its mark, in both byte orders. Converted, they show the same text.
TEST(Browser, UndeclaredPagesReadAsChromiumReadsThem) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    // Detection is least sure of short texts; with a second paragraph Chromium keeps its answer
    // also after /FE, whose mixed form leaves about half the characters as they were.
    const auto page = [](std::string_view text) {
        return u16(
            "<!DOCTYPE html>\r\n<html><head><title>ﾋｰﾛｰ</title></head><body>\r\n<p>" +
            std::string(text) +
            "</p>\r\n<p>この度、当店のホームページを新しくいたしました。皆様のご来店を心より"
            "お待ちしております。営業時間や定休日のお知らせも、このページでご案内いたします。"
            "</p>\r\n</body></html>\r\n");
    };
    const std::u16string shiftJis = page(
        "新しいﾎｰﾑﾍﾟｰｼﾞを作りました。ﾋｰﾛｰの本です。お問い合わせはﾒｰﾙ info@example.jp でどうぞ。");
    const std::u16string eucJp = page(
        "鉄道と道路の発表です。有名店長の速達便はこちらです。お問い合わせはメール "
        "info@example.jp でどうぞ。");
    const struct {
        const char* name;
        std::string bytes;
    } sources[] = {
        {"Shift_JIS", platform::codepage::encodeAs(shiftJis, "CP932")},
        {"EUC-JP", platform::codepage::encodeAs(eucJp, "EUC-JP")},
        {"UTF-16BE", "\xFE\xFF" + platform::codepage::encodeAs(shiftJis, "UTF-16BE")},
        {"UTF-16LE", "\xFF\xFE" + platform::codepage::encodeAs(eucJp, "UTF-16LE")},
    };
    const testing_support::TempDir dir, work;
    // Each source, then the text this suite reads from it (in UTF-8, marked), then /E and /FE.
    std::vector<std::string> pages;
    for (const auto& s : sources) {
        const std::string path = work.file(std::string(s.name) + ".htm");
        testing_support::writeBytes(path, s.bytes);
        std::u16string text;
        ASSERT_TRUE(ModuleMain::ReadTextFile(u16(path), text, nullptr, true));
        if (text.starts_with(u'\uFEFF')) text.erase(0, 1);
        const PageJob protect{.source = u16(path), .destination = u16(path + ".e.htm"), .seed = 1};
        const PageJob encode{.source = u16(path), .destination = u16(path + ".fe.htm"), .seed = 1};
        ASSERT_TRUE(ProtectMailPage(protect, 0, 0).ok) << s.name;
        ASSERT_TRUE(EncodePage(encode).ok) << s.name;
        for (const std::string& out : {path + ".e.htm", path + ".fe.htm"}) {
            EXPECT_EQ(testing_support::readBytes(out).find("info@example.jp"), std::string::npos)
                << out;
        }
        pages.insert(pages.end(), {s.bytes, platform::codepage::encodeUtf8(u"\uFEFF" + text),
                                   testing_support::readBytes(path + ".e.htm"),
                                   testing_support::readBytes(path + ".fe.htm")});
    }
    const std::vector<Items> shown = renderBytes(browser, dir, pages);
    for (size_t i = 0; i < std::size(sources); ++i) {
        const std::string source = comparable(shown[4 * i]);
        EXPECT_NE(source.find("\u304A\u554F\u3044\u5408\u308F\u305B"), std::string::npos)
            << sources[i].name << ": Chromium shows\n"
            << source;
        EXPECT_EQ(comparable(shown[4 * i + 1]), source) << sources[i].name << ", as read here";
        EXPECT_EQ(comparable(shown[4 * i + 2]), source) << sources[i].name << " after /E";
        EXPECT_EQ(comparable(shown[4 * i + 3]), source) << sources[i].name << " after /FE";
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

namespace {

// A small HTTP server on 127.0.0.1 for the files of a folder, sending every page under a strict
// script policy: scripts from the page's own origin only, and Trusted Types required.
class StrictServer {
  public:
    explicit StrictServer(std::string folder) : folder_(std::move(folder)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StrictServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    std::string url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (poll(&waiting, 1, 100) <= 0) continue;
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            char buffer[4096];
            const ssize_t n = recv(client, buffer, sizeof buffer - 1, 0);
            const std::string request(buffer, n > 0 ? static_cast<size_t>(n) : 0);
            if (!request.starts_with("GET /")) {  // a connection opened ahead and left unused
                close(client);
                continue;
            }
            const size_t end = request.find(' ', 5);
            const std::string name = request.substr(5, end == std::string::npos ? 0 : end - 5);
            std::string body, type = "text/html; charset=utf-8", status = "200 OK";
            if (name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
                !std::filesystem::is_regular_file(folder_ + "/" + name)) {
                status = "404 Not Found";
            } else {
                body = testing_support::readBytes(folder_ + "/" + name);
                if (name.ends_with(".js")) type = "text/javascript";
            }
            const std::string reply =
                "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                "\r\nContent-Security-Policy: script-src 'self'; require-trusted-types-for "
                "'script'\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            for (size_t sent = 0; sent < reply.size();) {
                const ssize_t k =
                    send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (k <= 0) break;
                sent += static_cast<size_t>(k);
            }
            close(client);
        }
    }

    std::string folder_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// The page's DOM after its scripts ran, and what the browser logged.
std::pair<std::string, std::string> dumpDom(const std::string& browser,
                                            const testing_support::TempDir& dir,
                                            const std::string& url) {
    const std::string log = dir.file("strict.log");
    const std::string command =
        browserEnv(dir) + browser +
        " --headless --no-sandbox --disable-gpu --no-first-run --enable-logging=stderr --v=0"
        " --virtual-time-budget=10000 --user-data-dir=" +
        dir.file("strict-profile") + " --dump-dom " + url + " 2>" + log;
    const std::string dom = testing_support::commandOutput(command);
    return {dom, testing_support::readBytes(log)};
}

// The text of a body as a reader sees it, and its mail links.
std::pair<std::u16string, std::vector<std::string>> bodyOf(const std::string& dom) {
    const size_t open = dom.find("<body"), close = dom.rfind("</body>");
    std::string body = open == std::string::npos ? dom : dom.substr(open, close - open);
    std::vector<std::string> links;
    const std::regex mailto("href=\"(mailto:[^\"]*)\"");
    for (std::sregex_iterator it(body.begin(), body.end(), mailto), end; it != end; ++it)
        links.push_back((*it)[1]);
    body = std::regex_replace(std::regex_replace(body, std::regex("<script[^>]*></script>"), ""),
                              std::regex("<[^>]*>"), "");
    return {html_decode::references(u16(body)), links};
}

}  // namespace

TEST(Browser, ScriptFreeFormWorksUnderAStrictScriptPolicy) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    const testing_support::TempDir dir;
    std::filesystem::copy_file(std::string(std::getenv("VEILMARK_BIN")) + "/veilmark-decode.js",
                               dir.file("veilmark-decode.js"));
    const std::u16string source =
        u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body>"
        u"<p>Write to <a class=\"m\" href=\"mailto:bob@example.org?subject=Hello%20Bob\">"
        u"bob@example.org</a> or \u3042i@example.jp, not x@y.</p></body></html>";
    VeilmarkCore core;
    core.Seed(5);
    const auto protectedPage = ProtectMailText(core, source, 0, script_free::kEncodeType);
    ASSERT_TRUE(protectedPage);
    // One more link, given a no-script text, at the end of the body.
    core.setEncodeType(script_free::kEncodeType);
    std::u16string page = *protectedPage;
    page.insert(page.rfind(u"</body>"),
                core.ConvertStrings(u"<a href=\"mailto:team@example.jp\">Team</a>", u"Mail us"));
    testing_support::writeBytes(dir.file("page.htm"),
                                u8(script_free::WithDecoder(page, script_free::kDecoderFile)));
    // The same page as a visitor without scripts has it: nothing decodes.
    testing_support::writeBytes(dir.file("off.htm"), u8(page));
    // The engine's inline script form, for contrast: the policy refuses it, and the log says so.
    core.setEncodeType(3);
    testing_support::writeBytes(
        dir.file("inline.htm"),
        "<!DOCTYPE html><html><body>" + u8(core.ConvertStrings(u"x@y", u"")) + "</body></html>");

    const StrictServer server(dir.path());
    const auto [dom, log] = dumpDom(browser, dir, server.url("page.htm"));
    ASSERT_NE(dom.find("<body"), std::string::npos) << "the browser showed nothing:\n" << log;
    const auto [shown, links] = bodyOf(dom);
    EXPECT_EQ(shown, bodyOf(u8(source)).first + u"Team") << dom;
    EXPECT_EQ(links, (std::vector<std::string>{"mailto:bob@example.org?subject=Hello%20Bob",
                                               "mailto:team@example.jp"}))
        << dom;
    for (const char* violation : {"Content Security Policy", "Trusted Type", "TrustedScript"})
        EXPECT_EQ(log.find(violation), std::string::npos) << log;

    const auto [refused, refusedLog] = dumpDom(browser, dir, server.url("inline.htm"));
    EXPECT_NE(refusedLog.find("Content Security Policy"), std::string::npos) << refusedLog;

    // Without scripts the elements show their no-script text (for the addresses, the note).
    const auto [off, offLog] = dumpDom(browser, dir, server.url("off.htm"));
    const std::u16string note = u"(e-mail address, shown with JavaScript)";
    EXPECT_EQ(bodyOf(off).first,
              u"Write to " + note + u" or \u3042" + note + u", not " + note + u"Mail us")
        << off;
    EXPECT_TRUE(bodyOf(off).second.empty()) << off;
}

// --- Fallbacks for readers without scripts, and phone links ---

namespace {

// Chromium driven through its DevTools pipe (it reads fd 3 and writes fd 4, each message ended
// by a NUL), for what --dump-dom cannot give: a page with scripts off, and the accessibility
// tree a screen reader is given.
class DevTools {
  public:
    DevTools(const std::string& browser, const testing_support::TempDir& dir) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        const std::string profile = "--user-data-dir=" + dir.file("devtools-profile");
        const std::string log = dir.file("devtools.log");
        pid_ = fork();
        if (pid_ == 0) {
            // Copies above 4 first: a pipe end that is fd 3 or 4 already would keep its
            // close-on-exec flag through dup2 onto itself, or be written over by the other.
            const int reading = fcntl(in[0], F_DUPFD, 10), writing = fcntl(out[1], F_DUPFD, 10);
            dup2(reading, 3);  // dup2 leaves the copies open across exec
            dup2(writing, 4);
            close(reading);
            close(writing);
            const int logFile = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(logFile, 1);
            dup2(logFile, 2);
            setenv("HOME", dir.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", dir.file(".config").c_str(), 1);
            setenv("XDG_CACHE_HOME", dir.file(".cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
            setenv("TMPDIR", dir.path().c_str(), 1);  // its singleton files go with the folder
            execlp(browser.c_str(), browser.c_str(), "--headless", "--no-sandbox", "--disable-gpu",
                   "--no-first-run", "--remote-debugging-pipe", profile.c_str(), "about:blank",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~DevTools() {
        if (pid_ > 0) call("Browser.close", "{}");
        close(to_);
        close(from_);
        if (pid_ <= 0) return;
        const bool closed = testing_support::waitFor(
            [this] { return waitpid(pid_, nullptr, WNOHANG) != 0; }, std::chrono::seconds(10));
        if (!closed) {  // 10 s, and it has not closed
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // What a page holds once loaded (its decoder, if any, run when scripts is true): its HTML
    // and its accessibility tree's nodes as "role name" lines, ignored nodes left out; with an
    // expression (JavaScript without double quotes or backslashes, maybe a promise), the string
    // it gives, and the errors the page's console and scripts reported up to then.
    struct Reading {
        std::string html;
        std::vector<std::string> nodes;
        std::string value;
        std::vector<std::string> errors;
    };
    Reading read(const std::string& url, bool scripts, const std::string& expression = {}) {
        const std::string target =
            field(call("Target.createTarget", R"({"url":"about:blank"})"), "targetId");
        const std::string session = field(
            call("Target.attachToTarget", R"({"targetId":")" + target + R"(","flatten":true})"),
            "sessionId");
        if (!scripts) call("Emulation.setScriptExecutionDisabled", R"({"value":true})", session);
        if (!expression.empty()) call("Runtime.enable", "{}", session);
        call("Page.enable", "{}", session);
        call("Page.navigate", R"({"url":")" + url + R"("})", session);
        next([&session](const std::string& m) {
            return m.find(R"("method":"Page.loadEventFired")") != std::string::npos &&
                   m.find(session) != std::string::npos;
        });
        Reading r;
        if (!expression.empty()) {
            r.value = field(call("Runtime.evaluate",
                                 R"({"expression":")" + expression +
                                     R"(","awaitPromise":true,"returnByValue":true})",
                                 session),
                            "value");
            // Events come before the answer that follows them: all that happened is kept.
            for (auto it = kept_.begin(); it != kept_.end();) {
                const bool error =
                    it->find(session) != std::string::npos &&
                    (it->find(R"("method":"Runtime.exceptionThrown")") != std::string::npos ||
                     (it->find(R"("method":"Runtime.consoleAPICalled")") != std::string::npos &&
                      it->find(R"("type":"error")") != std::string::npos));
                if (error) r.errors.push_back(*it);
                it = error ? kept_.erase(it) : it + 1;
            }
        }
        const std::string document = call("DOM.getDocument", R"({"depth":-1})", session);
        std::smatch root;
        if (std::regex_search(document, root, std::regex(R"("nodeId":(\d+))")))
            r.html = field(call("DOM.getOuterHTML", R"({"nodeId":)" + root[1].str() + "}", session),
                           "outerHTML");
        const std::string tree = call("Accessibility.getFullAXTree", "{}", session);
        const std::regex role(R"re("role":\{"type":"\w+","value":"(\w+)"\})re");
        const std::regex name(
            R"re("name":\{"type":"computedString","value":"((?:[^"\\]|\\.)*)")re");
        for (size_t at = tree.find(R"({"nodeId":")"); at != std::string::npos;) {
            const size_t end = tree.find(R"({"nodeId":")", at + 1);
            const std::string node = tree.substr(at, end - at);
            at = end;
            std::smatch m, n;
            if (node.find(R"("ignored":true)") != std::string::npos ||
                !std::regex_search(node, m, role))
                continue;
            r.nodes.push_back(m[1].str() + " " +
                              (std::regex_search(node, n, name) ? unescaped(n[1].str()) : ""));
        }
        call("Target.closeTarget", R"({"targetId":")" + target + R"("})");
        return r;
    }

  private:
    std::string call(const std::string& method, const std::string& params,
                     const std::string& session = {}) {
        const std::string id = std::to_string(++id_);
        std::string message = R"({"id":)" + id + R"(,"method":")" + method + R"(","params":)" +
                              params +
                              (session.empty() ? "" : R"(,"sessionId":")" + session + "\"") + "}";
        message.push_back('\0');
        for (size_t sent = 0; sent < message.size();) {
            const ssize_t n = write(to_, message.data() + sent, message.size() - sent);
            if (n <= 0) return {};
            sent += static_cast<size_t>(n);
        }
        return next(
            [&id](const std::string& m) { return m.rfind(R"({"id":)" + id + ",", 0) == 0; });
    }

    // The first message that matches, kept or yet to come; "" after 30 s without one.
    template <class Match>
    std::string next(Match match) {
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (match(*it)) {
                std::string m = std::move(*it);
                kept_.erase(it);
                return m;
            }
        }
        for (;;) {
            for (size_t end; (end = buffer_.find('\0')) != std::string::npos;) {
                std::string m = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (match(m)) return m;
                kept_.push_back(std::move(m));
            }
            pollfd waiting{from_, POLLIN, 0};
            if (poll(&waiting, 1, 30000) <= 0) return {};
            char chunk[65536];
            const ssize_t n = ::read(from_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // A JSON string's text: its escapes read.
    static std::string unescaped(const std::string& s) {
        std::u16string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '\\' || i + 1 == s.size()) {
                // UTF-8 bytes pass through one by one and are put together below.
                out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(s[i]));
                continue;
            }
            const char c = s[++i];
            if (c == 'u' && i + 4 < s.size()) {
                out += static_cast<char16_t>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else {
                out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(c == 'n'   ? '\n'
                                                                                 : c == 't' ? '\t'
                                                                                            : c));
            }
        }
        // Bytes back to UTF-8, escaped characters to UTF-8.
        std::string bytes;
        for (const char16_t c : out) {
            if (c >= 0xDC00 && c <= 0xDCFF) {
                bytes.push_back(static_cast<char>(c - 0xDC00));
            } else {
                bytes += platform::codepage::encodeUtf8(std::u16string(1, c));
            }
        }
        return bytes;
    }

    static std::string field(const std::string& message, const std::string& name) {
        std::smatch m;
        const std::regex value("\"" + name + R"re(":"((?:[^"\\]|\\.)*)")re");
        return std::regex_search(message, m, value) ? unescaped(m[1].str()) : std::string();
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int id_ = 0;
    std::string buffer_;
    std::vector<std::string> kept_;
};

const std::u16string kPhonePage =
    u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body>"
    u"<p>Write to x@y.example or <a href=\"mailto:bob@example.org\">bob@example.org</a>, "
    u"<a class=\"m\" href=\"mailto:ann@example.org?subject=Hi\">Ann</a>; call "
    u"<a href=\"tel:+81-3-1234-5678\">03-1234-5678</a> or text "
    u"<a href='sms:+15551234?body=Hi%20there&amp;x=1'> +1 555 1234 </a>.</p></body></html>";

// The links of a reading's HTML, and the "link" nodes of its accessibility tree.
std::vector<std::string> linksOf(const DevTools::Reading& r) {
    return bodyOf(r.html).second;
}
std::vector<std::string> hrefsOf(const std::string& html) {
    std::vector<std::string> found;
    const std::regex href("\\shref=\"([^\"]*)\"");
    for (std::sregex_iterator it(html.begin(), html.end(), href), end; it != end; ++it)
        found.push_back(u8(html_decode::references(u16((*it)[1].str()))));
    return found;
}
// Text with each run of blanks as one, and none before a full stop.
std::u16string squeezed(std::u16string text) {
    std::u16string out;
    for (const char16_t c : text) {
        if (c == u'.' && out.ends_with(u' ')) out.pop_back();
        if (!(c == u' ' && out.ends_with(u' '))) out += c;
    }
    return out;
}
std::vector<std::string> nodesOf(const DevTools::Reading& r, const std::string& role) {
    std::vector<std::string> found;
    for (const std::string& node : r.nodes)
        if (node.rfind(role + " ", 0) == 0) found.push_back(node.substr(role.size() + 1));
    return found;
}

}  // namespace

// The script-free form as readers meet it: with scripts off (and before the decoder runs) each
// element shows its fallback and no link is announced without a name; with scripts the source's
// text, mail and phone links.
TEST(BrowserFallbacks, ScriptFreePagesWithScriptsOffAndOn) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    const testing_support::TempDir dir;
    std::filesystem::copy_file(std::string(std::getenv("VEILMARK_BIN")) + "/veilmark-decode.js",
                               dir.file("veilmark-decode.js"));
    const std::u16string mail = u"(e-mail address, shown with JavaScript)";
    const std::u16string phone = u"(phone number, shown with JavaScript)";
    const struct {
        const char* name;
        ProtectExtras extras;
        std::u16string off;  // the text with scripts off
    } cases[] = {
        {"notes.htm",
         {.hideTel = true},
         u"Write to " + mail + u" or " + mail + u", Ann; call " + phone + u" or text " + phone +
             u"."},
        {"text.htm",
         {.noscript = u"see our contact page", .hideTel = true},
         u"Write to see our contact page or see our contact page, Ann; call see our contact page "
         u"or text see our contact page ."},
        {"spelled.htm",
         {.spelled = true, .hideTel = true},
         u"Write to x [at] y [dot] example or bob [at] example [dot] org, Ann; call " + phone +
             u" or text " + phone + u"."},
    };
    const StrictServer server(dir.path());
    DevTools devtools(browser, dir);
    testing_support::writeBytes(dir.file("source.htm"), u8(kPhonePage));
    const DevTools::Reading source = devtools.read(server.url("source.htm"), true);
    ASSERT_EQ(nodesOf(source, "link").size(), 4u) << "see " << dir.file("devtools.log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VeilmarkCore core;
        core.Seed(11);
        const auto page = ProtectMailText(core, kPhonePage, 0, script_free::kEncodeType, c.extras);
        ASSERT_TRUE(page);
        testing_support::writeBytes(dir.file(c.name),
                                    u8(script_free::WithDecoder(*page, script_free::kDecoderFile)));

        const DevTools::Reading off = devtools.read(server.url(c.name), false);
        ASSERT_NE(off.html.find("<body"), std::string::npos)
            << "the browser showed nothing: see " << dir.file("devtools.log");
        EXPECT_EQ(squeezed(bodyOf(off.html).first), squeezed(c.off)) << off.html;
        EXPECT_TRUE(linksOf(off).empty()) << off.html;
        EXPECT_TRUE(hrefsOf(off.html).empty()) << off.html;
        // A screen reader meets text, and no link until the decoder has made one.
        EXPECT_TRUE(nodesOf(off, "link").empty());
        std::string texts;
        for (const std::string& t : nodesOf(off, "StaticText"))
            texts += t + "|";
        EXPECT_NE(texts.find("Ann"), std::string::npos) << texts;
        if (!c.extras.spelled && c.extras.noscript.empty()) {
            EXPECT_NE(texts.find(u8(mail)), std::string::npos) << texts;
            EXPECT_NE(texts.find(u8(phone)), std::string::npos) << texts;
        }

        const DevTools::Reading on = devtools.read(server.url(c.name), true);
        EXPECT_EQ(bodyOf(on.html).first, bodyOf(u8(kPhonePage)).first) << on.html;
        EXPECT_EQ(
            hrefsOf(on.html),
            (std::vector<std::string>{"mailto:bob@example.org", "mailto:ann@example.org?subject=Hi",
                                      "tel:+81-3-1234-5678", "sms:+15551234?body=Hi%20there&x=1"}))
            << on.html;
        // Each link is announced as the source's is.
        EXPECT_EQ(nodesOf(on, "link"), nodesOf(source, "link"));
    }
}

// Phone links hidden in every form keep their targets and texts in the browser; the decoder
// sets no target that is not a mail, phone or text-message link, whatever a page carries.
TEST(BrowserFallbacks, PhoneLinksRestoredAndOtherTargetsRefused) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    const testing_support::TempDir dir;
    std::vector<std::u16string> pages{kPhonePage};
    for (const int form : {0, 1, 2, 3, 4, 5}) {
        VeilmarkCore core;
        core.Seed(static_cast<uint64_t>(form));
        const auto page = ProtectMailText(core, kPhonePage, 1, form, {.hideTel = true});
        ASSERT_TRUE(page);
        EXPECT_EQ(page->find(u"tel:"), std::u16string::npos) << u8(*page);
        pages.push_back(*page);
    }
    const std::vector<Items> shown = render(browser, dir, pages);
    ASSERT_FALSE(shown[0].empty()) << "the browser showed nothing: see " << dir.file("browser.log");
    for (size_t i = 1; i < pages.size(); ++i)
        EXPECT_EQ(comparable(shown[i]), comparable(shown[0])) << "form " << i - 1;

    std::filesystem::copy_file(std::string(std::getenv("VEILMARK_BIN")) + "/veilmark-decode.js",
                               dir.file("veilmark-decode.js"));
    std::string links;
    for (const char16_t* target :
         {u"javascript:alert(1)", u"JAVASCRIPT:alert(1)", u" javascript:alert(1)",
          u"data:text/html,<script>alert(1)</script>", u"vbscript:x", u"https://example.org/",
          u"java\tscript:alert(1)", u"tel:+1555", u"SMS:+1555", u"mailto:a@b.example"}) {
        links += "<a data-veilmark-href=\"" + u8(script_free::Code(target, 7)) + "\">x</a>\n";
    }
    testing_support::writeBytes(
        dir.file("crafted.htm"),
        u8(script_free::WithDecoder(
            u"<!DOCTYPE html><html><head></head><body>" + u16(links) + u"</body></html>",
            script_free::kDecoderFile)));
    const StrictServer server(dir.path());
    DevTools devtools(browser, dir);
    const DevTools::Reading crafted = devtools.read(server.url("crafted.htm"), true);
    EXPECT_EQ(hrefsOf(crafted.html),
              (std::vector<std::string>{"tel:+1555", "SMS:+1555", "mailto:a@b.example"}))
        << crafted.html;
    EXPECT_EQ(crafted.html.find("data-veilmark-href"), std::string::npos);  // all read
}

// --- svg, MathML, templates and no-script fallbacks ---

namespace {

// A page without a head: links and text in svg (an xlink:href among them, and HTML in a
// foreignObject), MathML, and a template cloned while the page is read and once it has loaded.
const std::u16string kGraphicsPage =
    u"<!DOCTYPE html>\n<!-- contact card -->\n<html lang=\"en\"><meta charset=\"utf-8\">"
    u"<title>t</title>\n"
    u"<p>Press: <a href=\"mailto:press@example.com\">press@example.com</a>, or sales@example.com."
    u"</p>\n<svg width=\"400\" height=\"100\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
    u"<a href=\"mailto:svg@example.com\"><text x=\"5\" y=\"20\">svg@example.com</text></a>"
    u"<a xlink:href=\"mailto:old@example.com?subject=Hi\"><text x=\"5\" y=\"40\">Old</text></a>"
    u"<text x=\"5\" y=\"60\">plain@example.com</text><foreignObject x=\"5\" y=\"65\" "
    u"width=\"300\" height=\"30\"><p>fo@example.com</p></foreignObject></svg>\n"
    u"<p><math><mrow>mr@example.com</mrow><mi>mi@example.com</mi></math></p>\n"
    u"<template id=\"card\"><p>Card: <a href=\"mailto:card@example.com\">card@example.com</a> "
    u"or desk@example.com</p></template>\n<div id=\"during\"></div>\n"
    u"<script>document.getElementById('during').appendChild("
    u"document.getElementById('card').content.cloneNode(true));</script>\n"
    u"<div id=\"after\"></div>\n<script>addEventListener('load', function () {"
    u"document.getElementById('after').appendChild("
    u"document.getElementById('card').content.cloneNode(true));"
    u"document.documentElement.setAttribute('data-loaded', '');});</script>\n";

// Once the page's load listener has run: its mode, its text, the text its svg and math show
// (scripts and noscript left out), and the target of each link (an svg link's as it reads
// it, xlink:href included).
const std::string kShown =
    "new Promise(function (done) { (function look() {"
    " if (!document.documentElement.hasAttribute('data-loaded')) return setTimeout(look, 10);"
    " var e = encodeURIComponent, items = ['mode ' + document.compatMode,"
    "  'text ' + e(document.body.innerText)];"
    " document.querySelectorAll('svg, math').forEach(function (g) {"
    "  var shown = g.cloneNode(true);"
    "  shown.querySelectorAll('script, noscript').forEach(function (s) { s.remove(); });"
    "  items.push('graphic ' + e(shown.textContent)); });"
    " document.querySelectorAll('a').forEach(function (a) {"
    "  var t = a instanceof SVGAElement ? a.href.baseVal : a.getAttribute('href');"
    "  items.push('href ' + e(t === null ? '' : t)); });"
    " done(items.join(' ')); })(); })";

Items itemsOf(const std::string& value) {
    Items items;
    std::istringstream words(value);
    for (std::string kind, text; words >> kind >> text;)
        items.emplace_back(kind, uriDecoded(text));
    return items;
}

// The text of each link (html and svg) in a page's HTML, its tags and blanks left out.
std::vector<std::string> linkTexts(const std::string& html) {
    std::vector<std::string> texts;
    const std::regex link(R"(<a[\s>][\s\S]*?</a>)");
    for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it) {
        const std::string text = std::regex_replace(it->str(), std::regex("<[^>]*>|\\s"), "");
        texts.push_back(u8(html_decode::references(u16(text))));
    }
    return texts;
}

}  // namespace

// In every form, with and without the fallbacks: with scripts the page shows, links and reads
// as its source (its mode too), and the decoder reports no error; without scripts no link is
// left without text.
TEST(BrowserFallbacks, GraphicsTemplatesAndFallbacksShowAsTheSource) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs it)";
    const testing_support::TempDir dir;
    std::filesystem::copy_file(std::string(std::getenv("VEILMARK_BIN")) + "/veilmark-decode.js",
                               dir.file("veilmark-decode.js"));
    DevTools devtools(browser, dir);
    testing_support::writeBytes(dir.file("source.htm"), u8(kGraphicsPage));
    const DevTools::Reading source =
        devtools.read("file://" + dir.file("source.htm"), true, kShown);
    const std::string expected = comparable(itemsOf(source.value));
    ASSERT_NE(expected.find("mode CSS1Compat"), std::string::npos)
        << source.value << " see " << dir.file("devtools.log");
    ASSERT_NE(expected.find("svg@example.com"), std::string::npos) << expected;
    EXPECT_TRUE(source.errors.empty()) << source.errors.front();

    const struct {
        const char* name;
        ProtectExtras extras;
    } fallbacks[] = {
        {"none", {}}, {"noscript", {.noscript = u"Mail us"}}, {"spelled", {.spelled = true}}};
    for (const int form : {0, 1, 2, 3, 4, 5, script_free::kEncodeType}) {
        for (const auto& fallback : fallbacks) {
            if (form <= 2 && fallback.name != std::string("none")) continue;
            const std::string name = "form" + std::to_string(form) + "-" + fallback.name + ".htm";
            SCOPED_TRACE(name);
            VeilmarkCore core;
            core.Seed(static_cast<uint64_t>(form) + 3);
            auto page = ProtectMailText(core, kGraphicsPage, 0, form, fallback.extras);
            ASSERT_TRUE(page);
            EXPECT_EQ(page->find(u"@example.com"), std::u16string::npos) << u8(*page);
            if (form == script_free::kEncodeType)
                page = script_free::WithDecoder(*page, script_free::kDecoderFile);
            testing_support::writeBytes(dir.file(name), u8(*page));

            const DevTools::Reading on = devtools.read("file://" + dir.file(name), true, kShown);
            EXPECT_EQ(comparable(itemsOf(on.value)), expected);
            for (const std::string& error : on.errors)
                ADD_FAILURE() << error;

            // Only the script forms without a fallback leave their links empty without scripts.
            if (form >= 3 && form <= 5 && fallback.name == std::string("none")) continue;
            const DevTools::Reading off = devtools.read("file://" + dir.file(name), false);
            const size_t body = off.html.find("<p>Press");
            ASSERT_NE(body, std::string::npos) << off.html;
            const std::vector<std::string> texts = linkTexts(off.html.substr(body));
            // The page's link, the svg ones and the template's; no clone without scripts.
            EXPECT_EQ(texts.size(), 4u) << off.html;
            for (const std::string& text : texts)
                EXPECT_FALSE(text.empty()) << off.html;
            if (form >= 3 && form <= 5) {
                EXPECT_EQ(texts.front(),
                          fallback.extras.spelled ? "press[at]example[dot]com" : "Mailus");
            }
        }
    }
}

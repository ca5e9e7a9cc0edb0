#include "veilmark/riskcheck/RiskRepair.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "engine/HtmlSegments.h"
#include "engine/PageCoder.h"
#include "engine/VeilmarkCore.h"

namespace {

// How many characters or occurrences go by between two looks at a stop request.
constexpr size_t kStopEvery = 1 << 16;

// Where an occurrence stands in the page, which decides the form it may take.
enum class Place { Text, Markup, Elsewhere, Untouchable };

Place placeOf(const std::vector<HtmlSegment>& segments, size_t begin, size_t end) {
    auto first = std::upper_bound(segments.begin(), segments.end(), begin,
                                  [](size_t at, const HtmlSegment& s) { return at < s.end; });
    if (first == segments.end()) return Place::Elsewhere;
    for (auto s = first; s != segments.end() && s->begin < end; ++s) {
        if (s->part == HtmlPart::RawText || s->part == HtmlPart::LiteralText)
            return Place::Untouchable;
    }
    if (first->end < end) return Place::Elsewhere;  // across a boundary: never a script
    // A template's contents are cloned when the page likes, where a script would write over it.
    if (first->part == HtmlPart::Text && !first->inTemplate) return Place::Text;
    if (first->part == HtmlPart::Markup) return Place::Markup;
    return Place::Elsewhere;
}

// Every occurrence of a set of texts in a page, overlapping ones too, found in one pass over
// the page however many texts there are (Aho-Corasick).
class TextSet {
  public:
    explicit TextSet(const std::vector<std::u16string_view>& texts) {
        nodes_.push_back({});
        for (size_t t = 0; t < texts.size(); ++t) {
            int node = 0;
            for (const char16_t c : texts[t]) {
                const auto [edge, added] =
                    edges_.try_emplace(key(node, c), static_cast<int>(nodes_.size()));
                if (added) nodes_.push_back({});
                node = edge->second;
            }
            nodes_[node].ends.push_back(t);
            lengths_.push_back(texts[t].size());
            starts_[texts[t].front()] = true;
        }
        link();
    }

    // found(text, begin) for each occurrence, in order of its end, until stop is requested.
    template <typename Found>
    void forEach(std::u16string_view page, Found&& found, const std::stop_token& stop) const {
        int node = 0;
        for (size_t i = 0; i < page.size(); ++i) {
            if (i % kStopEvery == 0 && stop.stop_requested()) return;
            const char16_t c = page[i];
            if (node == 0 && !starts_[c]) continue;
            for (;;) {
                const auto edge = edges_.find(key(node, c));
                if (edge != edges_.end()) {
                    node = edge->second;
                    break;
                }
                if (node == 0) break;
                node = nodes_[node].fail;
            }
            for (int n = nodes_[node].ends.empty() ? nodes_[node].output : node; n > 0;
                 n = nodes_[n].output) {
                for (const size_t t : nodes_[n].ends)
                    found(t, i + 1 - lengths_[t]);
            }
        }
    }

  private:
    struct Node {
        int fail = 0;
        int output = 0;  // the nearest node down the fail links where a text ends
        std::vector<size_t> ends;
    };
    static uint64_t key(int node, char16_t c) { return static_cast<uint64_t>(node) << 16 | c; }

    // Fail and output links, breadth first.
    void link() {
        std::vector<std::vector<std::pair<char16_t, int>>> children(nodes_.size());
        for (const auto& [k, child] : edges_)
            children[static_cast<size_t>(k >> 16)].emplace_back(static_cast<char16_t>(k & 0xFFFF),
                                                                child);
        std::vector<int> queue;
        for (const auto& [c, child] : children[0])
            queue.push_back(child);
        for (size_t q = 0; q < queue.size(); ++q) {
            const int node = queue[q];
            for (const auto& [c, child] : children[static_cast<size_t>(node)]) {
                int f = nodes_[node].fail;
                for (;;) {
                    const auto edge = edges_.find(key(f, c));
                    if (edge != edges_.end() && edge->second != child) {
                        nodes_[child].fail = edge->second;
                        break;
                    }
                    if (f == 0) break;
                    f = nodes_[f].fail;
                }
                const int fail = nodes_[child].fail;
                nodes_[child].output = nodes_[fail].ends.empty() ? nodes_[fail].output : fail;
                queue.push_back(child);
            }
        }
    }

    std::vector<Node> nodes_;
    std::unordered_map<uint64_t, int> edges_;
    std::vector<size_t> lengths_;
    std::vector<bool> starts_ = std::vector<bool>(0x10000);
};

// An occurrence that a replacement may take: which item, which of its three searches (the
// link, the attribute value, the text alone) and where.
struct Candidate {
    size_t item;
    int search;
    size_t begin;
    size_t end;
};

}  // namespace

std::u16string RepairPage(VeilmarkCore& core, std::u16string_view page,
                          const std::vector<RiskItem>& items, RiskOutput output, int useHexCode,
                          const std::function<void(std::u16string_view)>& onItem,
                          std::stop_token stop) {
    core.setNotConvertHTMLTag(true);
    core.setConvertINQuotes(true);
    core.setConvertTwoByte(true);
    core.setInsertBRTag(true);
    core.setUseHexCode(useHexCode);
    const int bodyCode = output == RiskOutput::References ? 2 : 5;
    const bool erase = output == RiskOutput::Delete;
    const std::u16string notice(kDeletionNotice);

    // The forms of each checked item, made in list order (each draws from the engine's random
    // choices), and the texts to look for.
    struct Forms {
        std::u16string link, value, body, quiet;
    };
    std::vector<Forms> forms(items.size());
    std::vector<std::u16string_view> texts;
    std::vector<size_t> textOfItem(items.size());
    std::unordered_map<std::u16string_view, size_t> known;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::u16string& a = items[i].SearchText;
        if (!items[i].Checked || a.empty()) continue;
        if (stop.stop_requested()) return {};
        if (onItem) onItem(a);
        core.setEncodeType(2);
        const std::u16string link = core.ConvertStrings(u"<a href=\"mailto:" + a + u"\">", u"");
        forms[i].link = erase ? notice : link.substr(3, link.size() - 4);
        const std::u16string mixed = core.ConvertStrings(a, u"");
        forms[i].value = erase ? notice : u"=\"" + mixed + u"\"";
        core.setEncodeType(bodyCode);
        forms[i].body = erase ? notice : core.ConvertStrings(a, u"");
        forms[i].quiet = erase ? notice : mixed;
        const auto [at, added] = known.try_emplace(a, texts.size());
        if (added) texts.push_back(a);
        textOfItem[i] = at->second;
    }

    // Every occurrence of every item in its three searches, found in the page as it is: what a
    // replacement puts in is never searched.
    std::vector<std::vector<size_t>> itemsOfText(texts.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].Checked && !items[i].SearchText.empty())
            itemsOfText[textOfItem[i]].push_back(i);
    }
    constexpr std::u16string_view kLink = u"href=\"mailto:", kValue = u"=\"";
    const auto quotedAfter = [page](size_t end) { return end < page.size() && page[end] == u'"'; };
    const auto before = [page](size_t begin, std::u16string_view what) {
        return begin >= what.size() && page.substr(begin - what.size(), what.size()) == what;
    };
    std::vector<Candidate> candidates;
    if (!texts.empty()) {
        TextSet(texts).forEach(
            page,
            [&](size_t text, size_t begin) {
                const size_t end = begin + texts[text].size();
                for (const size_t i : itemsOfText[text]) {
                    if (quotedAfter(end) && before(begin, kLink))
                        candidates.push_back({i, 0, begin - kLink.size(), end + 1});
                    if (quotedAfter(end) && before(begin, kValue))
                        candidates.push_back({i, 1, begin - kValue.size(), end + 1});
                    candidates.push_back({i, 2, begin, end});
                }
            },
            stop);
    }
    if (stop.stop_requested()) return {};
    // Item by item in list order, each search in turn, left to right: an occurrence is taken
    // where its place allows a form and no earlier one holds any of its characters.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
        return std::tie(x.item, x.search, x.begin) < std::tie(y.item, y.search, y.begin);
    });
    const std::vector<HtmlSegment> segments = SplitHtml(page);
    std::map<size_t, std::pair<size_t, const std::u16string*>> taken;  // begin: end, form
    const auto free = [&taken](size_t begin, size_t end) {
        const auto after = taken.lower_bound(begin);
        if (after != taken.end() && after->first < end) return false;
        return after == taken.begin() || std::prev(after)->second.first <= begin;
    };
    size_t searchEnd = 0;  // of the last occurrence taken in the current search
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (c % kStopEvery == 0 && stop.stop_requested()) return {};
        const Candidate& o = candidates[c];
        if (c == 0 || o.item != candidates[c - 1].item || o.search != candidates[c - 1].search)
            searchEnd = 0;
        if (o.begin < searchEnd || !free(o.begin, o.end)) continue;
        const Place place = placeOf(segments, o.begin, o.end);
        const Forms& f = forms[o.item];
        const std::u16string* form = nullptr;
        if (o.search == 0) {
            form = place == Place::Markup ? &f.link : nullptr;
        } else if (o.search == 1) {
            form = place == Place::Markup ? &f.value : nullptr;
        } else if (place == Place::Text) {
            form = &f.body;
        } else if (place != Place::Untouchable) {
            form = &f.quiet;
        }
        if (!form) continue;
        taken.emplace(o.begin, std::pair{o.end, form});
        searchEnd = o.end;
    }
    std::u16string repaired;
    repaired.reserve(page.size());
    size_t copied = 0;
    for (const auto& [begin, rest] : taken) {
        repaired.append(page.substr(copied, begin - copied));
        repaired += *rest.second;
        copied = rest.first;
    }
    repaired.append(page.substr(copied));
    // The checked addresses inside the strings of scripts and structured data: hidden there with
    // the same value, as a script cannot be replaced by a form (nor lose a string's text).
    const auto checked = [&known](std::u16string_view address) { return known.contains(address); };
    std::u16string out;
    std::u16string_view markup;
    const std::u16string_view text = repaired;
    for (const HtmlSegment& s : SplitHtml(text)) {
        if (stop.stop_requested()) return {};
        const std::u16string_view part = text.substr(s.begin, s.end - s.begin);
        if (s.part == HtmlPart::Markup) markup = part;
        const bool script = s.part == HtmlPart::RawText && part.find(u'@') != part.npos;
        const auto hidden =
            script ? HideAddressesInScript(core, part, markup, checked) : std::nullopt;
        out += hidden ? std::u16string_view(*hidden) : part;
    }
    return out;
}

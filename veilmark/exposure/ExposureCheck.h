#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How exposed each mail address of a page is: which harvester reads it, and where it stands.
// Tier 0 scans the page's source as it is; tier 1 first decodes character references, percent
// codes and "[at]"/"(at)" and "[dot]" spellings; tier 2 also runs the page's inline scripts and
// reads what they write (their document holds the page's elements), reads the strings of scripts
// and structured data with their escapes
// ("\u0040"), and, on a page that includes Veilmark's decoder, what the decoder puts back.

enum class AddressPlace {
    Text,
    LinkValue,
    Attribute,
    Comment,
    Script,
    JsonLd,
    Meta,
    NoScript,
    Style
};
// How the address is written where it stands.
enum class AddressForm { Plain, References, Spelled, Script, Escaped, Decoder, Coded };

std::u16string_view PlaceName(AddressPlace place);
std::u16string_view FormName(AddressForm form);

// One address of a report as it is kept: its text is the list's, in UTF-8.
struct AddressView {
    std::string_view address;
    size_t line = 0;
    AddressPlace place = AddressPlace::Text;
    AddressForm form = AddressForm::Plain;
    int tier = 0;
};

struct ExposedAddress {
    std::u16string address;  // as the harvester reads it
    size_t line = 0;         // of the page source, from 1 (a script's address: the script's)
    AddressPlace place = AddressPlace::Text;
    AddressForm form = AddressForm::Plain;
    int tier = 0;  // the lowest tier that reads it

    ExposedAddress() = default;
    ExposedAddress(const AddressView& a);  // NOLINT(google-explicit-constructor): a copy of one
};

// A report's addresses in little room, as a page dense with addresses has millions of them:
// fixed-size entries, and their texts in UTF-8 one after another in blocks. Nothing it holds
// is moved as it grows, so that it never needs its size twice.
class AddressList {
  public:
    class Iterator {
      public:
        using value_type = AddressView;
        using difference_type = std::ptrdiff_t;
        Iterator(const AddressList* list, size_t at) : list_(list), at_(at) {}
        AddressView operator*() const { return (*list_)[at_]; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

      private:
        const AddressList* list_;
        size_t at_;
    };

    void add(std::u16string_view address, size_t line, AddressPlace place, AddressForm form,
             int tier);
    void push_back(const AddressView& a);
    void append(const AddressList& other);
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    AddressView operator[](size_t i) const {
        const Entry& e = entries_[i];
        return {std::string_view(blocks_[e.block]).substr(e.at, e.size), e.line,
                static_cast<AddressPlace>(e.place), static_cast<AddressForm>(e.form), e.tier};
    }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, entries_.size()}; }
    void setPlace(size_t i, AddressPlace place) { entries_[i].place = static_cast<uint8_t>(place); }
    // In line order, those of one line in the order they came.
    void sortByLine();
    // Leaves out the addresses read only beyond the tier.
    void keepUpToTier(int tier);
    // The memory it holds.
    size_t bytes() const { return entries_.size() * sizeof(Entry) + blockBytes_; }

  private:
    struct Entry {
        size_t line;
        uint32_t block;  // where its text is
        uint32_t at;
        uint32_t size;
        uint8_t place;
        uint8_t form;
        uint8_t tier;
    };
    std::deque<Entry> entries_;
    std::vector<std::string> blocks_;  // each filled up to the room it was given
    size_t blockBytes_ = 0;
};

// A script the tier-2 harvester could not run to its end.
struct ScriptNote {
    size_t line = 0;
    bool timedOut = false;  // ran past its time budget
    std::u16string problem;
};

struct PageExposure {
    AddressList addresses;  // in page order within each tier, tier by tier
    std::vector<ScriptNote> scripts;
    bool pastMemory = false;  // tiers 0 and 1 went past their memory: nothing is known
};

// Runs a page's inline scripts for tier 2, one after the other in one global scope, as a
// browser does; a fresh runner for each page.
class ScriptRunner {
  public:
    struct Outcome {
        std::u16string written;  // what the script wrote into the page
        bool timedOut = false;
        std::u16string error;  // "" when the script ran to its end
    };
    virtual ~ScriptRunner() = default;
    // Before the first script: the page's elements (engine/PageElements.h) and its text, for
    // the scripts' document.
    virtual void Page(std::u16string_view /*elements*/, std::u16string_view /*page*/) {}
    // element: the index of the script's element among the page's elements.
    virtual Outcome Run(std::u16string_view script, size_t element) = 0;
    // Once the page's scripts have run: what its load listeners and timers write.
    virtual Outcome Finish() { return {}; }
};

// The report for one page's text; without a runner, tiers 0 and 1 only.
PageExposure CheckPageExposure(std::u16string_view page, ScriptRunner* runner);

// The same check in steps, so that the scripts can run apart (in another process): what needs
// no script is read at once; the scripts' readings are made and merged later.
class PageCheck {
  public:
    // Tiers 0 and 1; folder: where the page's same-site scripts are read from ("": none).
    // memoryBytes: what the readings may hold (the page's text aside); past it they stop and
    // the page is unreadable.
    explicit PageCheck(std::u16string_view page, std::u16string_view folder = {},
                       size_t memoryBytes = SIZE_MAX);
    PageCheck(const PageCheck&) = delete;
    PageCheck& operator=(const PageCheck&) = delete;
    ~PageCheck();
    // Whether tier 2 has anything to read: scripts that run, or structured data.
    bool HasScripts() const;
    // Tier 2 alone: what the scripts add, and the scripts that could not be read.
    PageExposure ScriptReadings(ScriptRunner& runner) const;
    // Whether the readings went past their memory: the report then holds nothing.
    bool OverMemory() const;
    // The whole report: tiers 0 and 1 with the given tier-2 readings, in line order. Once:
    // the readings of tiers 0 and 1 move into it.
    PageExposure Report(PageExposure scripts = {});

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Where a harvester's address pattern matches in text: found(begin, end) for each, in order.
// An address has a local part, "@" and a domain with a dot and a top-level name of letters.
void ForEachHarvestedAddress(std::u16string_view text,
                             const std::function<void(size_t, size_t)>& found);

// text as a tier-1 harvester reads it, and for each of its characters the position in text
// where it came from.
struct DecodedText {
    std::u16string text;
    std::vector<size_t> from;
};
DecodedText DecodeForHarvest(std::u16string_view text);

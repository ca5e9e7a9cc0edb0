#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// How exposed each mail address of a page is: which harvester reads it, and where it stands.
// Tier 0 scans the page's source as it is; tier 1 first decodes character references, percent
// codes and "[at]"/"(at)" and "[dot]" spellings; tier 2 also runs the page's inline scripts and
// reads what they write (their document holds the page's elements), reads the strings of scripts and structured data with their escapes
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

struct ExposedAddress {
    std::u16string address;  // as the harvester reads it
    size_t line = 0;         // of the page source, from 1 (a script's address: the script's)
    AddressPlace place = AddressPlace::Text;
    AddressForm form = AddressForm::Plain;
    int tier = 0;  // the lowest tier that reads it
};

// A script the tier-2 harvester could not run to its end.
struct ScriptNote {
    size_t line = 0;
    bool timedOut = false;  // ran past its time budget
    std::u16string problem;
};

struct PageExposure {
    std::vector<ExposedAddress> addresses;  // in page order within each tier, tier by tier
    std::vector<ScriptNote> scripts;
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
    explicit PageCheck(std::u16string_view page, std::u16string_view folder = {});
    PageCheck(const PageCheck&) = delete;
    PageCheck& operator=(const PageCheck&) = delete;
    ~PageCheck();
    // Whether tier 2 has anything to read: scripts that run, or structured data.
    bool HasScripts() const;
    // Tier 2 alone: what the scripts add, and the scripts that could not be read.
    PageExposure ScriptReadings(ScriptRunner& runner) const;
    // The whole report: tiers 0 and 1 with the given tier-2 readings, in line order.
    PageExposure Report(PageExposure scripts = {}) const;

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

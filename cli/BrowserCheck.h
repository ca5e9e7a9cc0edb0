#pragma once

#include <sys/types.h>
#include <memory>
#include <string>
#include <vector>

// Tier 3 of the exposure check: a real browser (headless Chromium) loads each page, runs it to
// its load and a settle time of page time with its timers, and gives what a harvester driving
// it reads: the document, shadow trees, same-site frames, link targets and form values. One
// browser serves a whole run, driven through its DevTools pipe; pages are read a few at once.
struct BrowserReading {
    bool read = false;
    std::u16string text;     // the page as the browser holds it, as HTML
    std::u16string problem;  // why the page could not be read
};

class BrowserCheck {
  public:
    BrowserCheck(const BrowserCheck&) = delete;
    BrowserCheck& operator=(const BrowserCheck&) = delete;
    ~BrowserCheck();

    // The browser, with every request outside 127.0.0.1 sent to proxyPort (which refuses it);
    // null with problem set when it cannot run. VEILMARK_CHROMIUM names another program.
    static std::unique_ptr<BrowserCheck> Start(int proxyPort, std::string& problem);

    // Each page (its URL on the loopback site), up to jobs at once, each for at most
    // pageMilliseconds; every request carries the site's token.
    std::vector<BrowserReading> Read(const std::vector<std::string>& urls, const std::string& token,
                                     unsigned jobs, int pageMilliseconds);

  private:
    BrowserCheck() = default;
    struct Session;

    pid_t pid_ = -1;
    int pipe_ = -1;  // the DevTools pipe, both ways
    std::string profile_;
    std::unique_ptr<Session> session_;
};

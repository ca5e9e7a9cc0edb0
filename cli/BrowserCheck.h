#pragma once

#include <sys/types.h>
#include <cstddef>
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

struct BrowserLimits {
    size_t memoryBytes = size_t{512} << 20;  // each of the browser's processes
    bool allowRoot = false;  // run by root: the browser may run as root, without its sandbox
};

class BrowserCheck {
  public:
    BrowserCheck(const BrowserCheck&) = delete;
    BrowserCheck& operator=(const BrowserCheck&) = delete;
    ~BrowserCheck();

    // The browser, with every request sent to proxyPort on its 127.0.0.1 (which refuses all but
    // the sites'); null with problem set when it cannot run. It runs in a network of its own,
    // where its 127.0.0.1 is not the machine's (TakeListener), never as root with its sandbox
    // off unless limits allow it, and each of its processes within the memory limit. Where no
    // network of its own can be made, note says so. VEILMARK_CHROMIUM names another program.
    static std::unique_ptr<BrowserCheck> Start(int proxyPort, const BrowserLimits& limits,
                                               std::string& problem, std::string& note);

    // The socket that listens on proxyPort in the browser's own network, for the proxy to
    // serve; -1 where the browser shares this process's network.
    int TakeListener();

    // Each page (its URL on the loopback site), up to jobs at once, each for at most
    // pageMilliseconds; every request carries the site's token.
    std::vector<BrowserReading> Read(const std::vector<std::string>& urls, const std::string& token,
                                     unsigned jobs, int pageMilliseconds);

  private:
    BrowserCheck() = default;
    struct Session;
    bool Launch(const std::string& program, std::vector<std::string> args, int proxyPort,
                const BrowserLimits& limits, bool isolate, bool dropRoot, std::string& problem,
                bool& namespacesRefused);

    pid_t pid_ = -1;
    int listener_ = -1;
    bool isolated_ = false;
    size_t memoryBytes_ = 0;
    int pipe_ = -1;  // the DevTools pipe, both ways
    std::string profile_;
    std::unique_ptr<Session> session_;
};

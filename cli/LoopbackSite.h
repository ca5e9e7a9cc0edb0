#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The pages' folders as web sites on 127.0.0.1, one port each, for the browser of the check:
// same-site scripts and data load as they would from the real site. The browser sends every
// request through the refusing port as its proxy, which serves those for the sites and refuses
// the rest (other hosts, other loopback ports, CONNECT), so a page reaches nothing else. Only
// requests that carry the run's token are served (no other program on the machine reads the
// files through it), only files beneath a site's folder, only GET and HEAD. Another program
// cannot hold it up either: a connection quiet for a few seconds is closed, and past a cap the
// one quiet longest makes room for the newest, so the server's descriptors stay few.
class LoopbackSite {
  public:
    LoopbackSite() = default;
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;
    ~LoopbackSite();

    // Opens a port for folder; 0 when no port could be opened (problem() says why).
    int AddSite(const std::string& folder);
    // The browser's proxy: it serves the sites and refuses every other request.
    int ProxyPort();
    // One more socket for the proxy, listening in the browser's own network (taken over).
    void AddProxyListener(int fd) { inner_ = fd; }
    // Serves on a thread of its own until destroyed.
    void Start(const std::string& token);

    const std::string& problem() const { return problem_; }

    // The connections held at once, far more than the browser opens (a few per site and page).
    static constexpr size_t kMostConnections = 128;

  private:
    struct Site {
        int fd;
        int port;
        int folder;  // the files are opened beneath it
    };
    struct Connection;
    int listen();
    void serve();
    std::string answer(const Site* site, const std::string& request) const;
    bool carriesToken(std::string_view headers) const;

    std::vector<Site> sites_;
    int refusing_ = -1;
    int inner_ = -1;
    std::string token_;
    std::string problem_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

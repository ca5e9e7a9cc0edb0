#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The pages' folders as web sites on 127.0.0.1, one port each, for the browser of the check:
// same-site scripts and data load as they would from the real site. Only requests that carry
// the run's token are served (no other program on the machine reads the files through it), only
// files beneath a site's folder, only GET and HEAD; a request for any other site (a proxy
// request, CONNECT) is refused, so the browser reaches nothing else.
class LoopbackSite {
  public:
    LoopbackSite() = default;
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;
    ~LoopbackSite();

    // Opens a port for folder; 0 when no port could be opened (problem() says why).
    int AddSite(const std::string& folder);
    // A port that refuses every request, for the browser's proxy.
    int RefusingPort();
    // Serves on a thread of its own until destroyed.
    void Start(const std::string& token);

    const std::string& problem() const { return problem_; }

  private:
    struct Site {
        int fd;
        std::string root;  // its real path, without a final "/"
    };
    struct Connection;
    int listen();
    void serve();
    std::string answer(const Site* site, const std::string& request) const;
    bool carriesToken(std::string_view headers) const;

    std::vector<Site> sites_;
    int refusing_ = -1;
    std::string token_;
    std::string problem_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

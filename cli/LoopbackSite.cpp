#include "cli/LoopbackSite.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/HtmlChars.h"
#include "platform/Files.h"

namespace {

// Bytes a request may send before its blank line; past that, still without one, it gets 431 and
// the connection ends after that reply.
constexpr size_t kLargestRequest = 64 * 1024;
// Files over 256 MiB are answered 404, since answer reads the whole file into memory before
// sending.
constexpr off_t kLargestFile = off_t{256} << 20;
// The browser sends its request as soon as it connects and reads the answer as it comes; a
// connection quiet this long is held open by something else.
constexpr std::chrono::seconds kQuietest{5};

using Clock = std::chrono::steady_clock;

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string response(std::string_view status, std::string_view type, const std::string& body,
                     bool head) {
    // Every reply closes its connection, so serve drops it once out is sent; a HEAD reply keeps
    // the body's Content-Length but not the body.
    std::string r = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (!head) r += body;
    return r;
}

std::string refused(std::string_view status) {
    return response(status, "text/plain", std::string(status) + "\n", false);
}

// The type a web server gives by the name's ending; none for a page, whose charset the browser
// finds in it as it does on a site that declares none.
std::string_view typeOf(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html"},        {".htm", "text/html"},
        {".shtml", "text/html"},       {".xhtml", "application/xhtml+xml"},
        {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".json", "application/json"}, {".css", "text/css"},
        {".svg", "image/svg+xml"},     {".xml", "application/xml"},
        {".txt", "text/plain"},        {".png", "image/png"},
        {".gif", "image/gif"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".webp", "image/webp"},
        {".ico", "image/x-icon"},
    };
    // Endings are matched without case, first match in table order: "A.HTM" is text/html,
    // "x.shtml" already matches ".html", and "x.tar.gz" falls to application/octet-stream.
    const std::string name = lower(path);
    for (const auto& [ending, type] : kTypes)
        if (name.ends_with(ending)) return type;
    return "application/octet-stream";
}

// The path of a request target as a file name relative to the site; "" when it could leave it.
std::string fileNameOf(std::string_view target) {
    // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the name; only
    // a '%' with two hex digits is decoded, "%2" stays as written.
    target = target.substr(0, target.find_first_of("?#"));
    std::string path;
    for (size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && html_chars::hexValue(target[i + 1]) >= 0 &&
            html_chars::hexValue(target[i + 2]) >= 0) {
            path += static_cast<char>(html_chars::hexValue(target[i + 1]) * 16 +
                                      html_chars::hexValue(target[i + 2]));
            i += 2;
        } else {
            path += target[i];
        }
    }
    if (path.find('\0') != std::string::npos) return {};
    // Each segment is checked after decoding, so "/a/%2e%2e/b" becomes "a/../b" and is refused
    // like "/a/../b"; only a segment of exactly ".." counts, "..." passes.
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (path.compare(at, end - at, "..") == 0) return {};
        at = end + 1;
    }
    // A directory target serves its index.html: "/" gives "index.html", "/docs/" gives
    // "docs/index.html"; leading slashes then go, so "//x" gives "x".
    if (path.ends_with('/')) path += "index.html";
    return path.substr(std::min(path.find_first_not_of('/'), path.size()));
}

}  // namespace

// One accepted socket and its single request: in gathers bytes until the headers end, then
// answered turns its poll from reading to writing out, with sent counting the bytes already
// written.
struct LoopbackSite::Connection {
    Connection(int f, const Site* s) : fd(f), site(s) {}
    int fd;                                  // -1 once closed
    const Site* site;                        // null: the refusing port
    Clock::time_point heard = Clock::now();  // the last time it moved
    std::string in;
    std::string out;
    size_t sent = 0;
    bool answered = false;
};

// stop_ and one byte on the wake pipe end the loop's poll; the thread is joined before any
// descriptor is closed, so it never polls or accepts on a closed one.
LoopbackSite::~LoopbackSite() {
    stop_ = true;
    if (wake_[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (const Site& s : sites_) {
        ::close(s.fd);
        ::close(s.folder);
    }
    for (const int fd : {refusing_, inner_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

int LoopbackSite::listen() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Port 0 in the zeroed address lets the system choose a free port, on loopback only;
    // getsockname then reads back the one chosen.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        problem_ = std::string("no port on 127.0.0.1: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

namespace {
int portOf(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}
}  // namespace

// Each call adds a site on a new port; the folder stays open as a descriptor for openBeneath until
// the destructor closes it.
int LoopbackSite::AddSite(const std::string& folder) {
    const int at = platform::openFolder(folder);
    if (at < 0) {
        problem_ = "cannot serve " + folder + ": " + std::strerror(errno);
        return 0;
    }
    const int fd = listen();
    if (fd < 0) {
        ::close(at);
        return 0;
    }
    sites_.push_back({fd, portOf(fd), at});
    return sites_.back().port;
}

// Listens once; later calls return the same port.
int LoopbackSite::ProxyPort() {
    if (refusing_ < 0) refusing_ = listen();
    return refusing_ < 0 ? 0 : portOf(refusing_);
}

void LoopbackSite::Start(const std::string& token) {
    token_ = token;
    // Without the wake pipe no thread starts and nothing is served.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    thread_ = std::thread([this] { serve(); });
}

std::string LoopbackSite::answer(const Site* site, const std::string& request) const {
    const size_t lineEnd = request.find("\r\n");
    const std::string_view line = std::string_view(request).substr(0, lineEnd);
    const size_t space = line.find(' ');
    // The request line must hold two spaces, with method, target and version around them; e.g.
    // "GET /a.js HTTP/1.1" gives method "GET" and target "/a.js".
    const size_t space2 = line.find(' ', space == std::string_view::npos ? 0 : space + 1);
    if (space == std::string_view::npos || space2 == std::string_view::npos)
        return refused("400 Bad Request");
    // Nothing without the run's token, whatever it asks.
    if (!carriesToken(std::string_view(request).substr(lineEnd))) return refused("403 Forbidden");
    const std::string_view method = line.substr(0, space);
    std::string_view target = line.substr(space + 1, space2 - space - 1);
    // Through the proxy come all the browser's requests, loopback too: those for the sites
    // here are served, every other one refused, so nothing leaves them.
    if (!site) {
        constexpr std::string_view kHere = "http://127.0.0.1:";
        if (target.starts_with(kHere)) {
            const std::string_view rest = target.substr(kHere.size());
            const size_t slash = std::min(rest.find('/'), rest.size());
            for (const Site& s : sites_) {
                if (rest.substr(0, slash) == std::to_string(s.port)) {
                    site = &s;
                    target = rest.substr(slash);
                }
            }
        }
    }
    // A site port takes only targets starting with '/'; an absolute one sent straight to it is
    // refused.
    if (!site || method == "CONNECT" || !target.starts_with('/')) return refused("403 Forbidden");
    if (method != "GET" && method != "HEAD") return refused("405 Method Not Allowed");
    const bool head = method == "HEAD";
    const std::string name = fileNameOf(target);
    if (name.empty()) return refused("404 Not Found");
    // Opened beneath the folder by the rule tier 2 reads scripts by: a link out of it is not
    // followed, nor is one swapped in while the file is opened.
    struct stat status {};
    platform::FileResult failure;
    const int fd = platform::openBeneath(site->folder, name, status, failure);
    // A name that cannot be opened beneath the folder and a file too large both answer 404.
    if (fd < 0 || status.st_size > kLargestFile) {
        if (fd >= 0) ::close(fd);
        return refused("404 Not Found");
    }
    std::string body;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return refused("500 Internal Server Error");
        }
        body.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return response("200 OK", typeOf(name), body, head);
}

// The token comes as a cookie, which the browser sends with every request to the site.
bool LoopbackSite::carriesToken(std::string_view headers) const {
    const std::string cookie = "veilmark-token=" + token_;
    // With an empty token the loop never runs, so every request is refused 403.
    for (size_t at = 0; !token_.empty() && at < headers.size();) {
        const size_t end = std::min(headers.find("\r\n", at), headers.size());
        const std::string_view field = headers.substr(at, end - at);
        at = end + 2;
        if (lower(field.substr(0, 7)) != "cookie:") continue;
        for (size_t c = 7; c < field.size();) {
            while (c < field.size() && (field[c] == ' ' || field[c] == ';'))
                ++c;
            const size_t stop = std::min(field.find(';', c), field.size());
            // Each pair must equal "veilmark-token=" plus the token exactly; leading spaces and
            // semicolons are skipped, trailing spaces are not, and the header name is matched
            // without case.
            if (field.substr(c, stop - c) == cookie) return true;
            c = stop;
        }
    }
    return false;
}

void LoopbackSite::serve() {
    // unique_ptr keeps each Connection at one address while the vector grows; held counts the open
    // ones, and closed ones (fd -1) stay in the vector until the top of the next pass.
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<pollfd> fds;
    size_t held = 0;
    const auto drop = [&held](Connection& c) {
        ::close(c.fd);
        c.fd = -1;
        --held;
    };
    // Room for one more: the connection quiet longest goes.
    const auto makeRoom = [&] {
        Connection* quietest = nullptr;
        for (const auto& c : connections)
            if (c->fd >= 0 && (!quietest || c->heard < quietest->heard)) quietest = c.get();
        if (quietest) drop(*quietest);
        return quietest != nullptr;
    };
    while (!stop_) {
        // A connection quiet too long goes; the wait ends when the next one would be.
        const Clock::time_point now = Clock::now();
        Clock::time_point wakeAt = Clock::time_point::max();
        for (const auto& c : connections) {
            // Expiry comes before erasing and before building fds, so no closed descriptor is
            // polled; wakeAt is the earliest moment an open connection would reach kQuietest.
            if (c->fd >= 0 && now - c->heard >= kQuietest) drop(*c);
            if (c->fd >= 0) wakeAt = std::min(wakeAt, c->heard + kQuietest);
        }
        std::erase_if(connections, [](const auto& c) { return c->fd < 0; });
        fds.clear();
        // fds has a fixed order: the wake pipe, each site's listener in sites_ order, the refusing
        // port, the inner listener, then one entry per connection in connections order; both loops
        // below index by it.
        fds.push_back({wake_[0], POLLIN, 0});
        for (const Site& s : sites_)
            fds.push_back({s.fd, POLLIN, 0});
        if (refusing_ >= 0) fds.push_back({refusing_, POLLIN, 0});
        if (inner_ >= 0) fds.push_back({inner_, POLLIN, 0});
        const size_t listening = fds.size();
        for (const auto& c : connections)
            fds.push_back({c->fd, static_cast<short>(c->answered ? POLLOUT : POLLIN), 0});
        // With no connection poll waits without end; otherwise until the next expiry, rounded up
        // so it never wakes before that expiry.
        const int wait =
            wakeAt == Clock::time_point::max()
                ? -1
                : static_cast<int>(
                      std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count());
        if (::poll(fds.data(), fds.size(), wait) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (size_t i = 1; i < listening; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            // The first sites_.size() listeners belong to sites; the refusing port and the inner
            // listener after them both give proxy connections, with no site.
            const Site* site = i - 1 < sites_.size() ? &sites_[i - 1] : nullptr;
            for (;;) {
                const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    // Out of descriptors: a held connection makes way.
                    if ((errno == EMFILE || errno == ENFILE) && makeRoom()) continue;
                    break;
                }
                // At kMostConnections the quietest open one is closed first, so at most that many
                // are held; e.g. a 129th connection closes the one heard from least recently.
                if (held >= kMostConnections) makeRoom();
                connections.push_back(std::make_unique<Connection>(fd, site));
                ++held;
            }
        }
        // Only connections that had an entry when polling are visited; those accepted above sit
        // past the end, and the ones makeRoom closed stay in place, so connections[i - listening]
        // stays aligned with fds.
        for (size_t i = listening; i < fds.size(); ++i) {
            Connection& c = *connections[i - listening];
            if (!fds[i].revents || c.fd < 0) continue;
            bool over = (fds[i].revents & (POLLERR | POLLNVAL)) != 0;
            if (!over && !c.answered) {
                char buffer[8192];
                const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
                if (n > 0) {
                    c.heard = Clock::now();
                    c.in.append(buffer, static_cast<size_t>(n));
                    // Answered on its headers: a body is never read.
                    if (c.in.find("\r\n\r\n") != std::string::npos) {
                        c.out = answer(c.site, c.in);
                        c.answered = true;
                    } else if (c.in.size() > kLargestRequest) {
                        c.out = refused("431 Request Header Fields Too Large");
                        c.answered = true;
                    }
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    over = true;
                }
            } else if (!over) {
                const ssize_t n =
                    ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
                if (n > 0) {
                    c.heard = Clock::now();
                    c.sent += static_cast<size_t>(n);
                }
                over = (n < 0 && errno != EAGAIN && errno != EINTR) || c.sent == c.out.size();
            }
            if (over) drop(c);
        }
    }
    for (const auto& c : connections)
        if (c->fd >= 0) ::close(c->fd);
}

#include "cli/BrowserCheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "common/Text.h"
#include "platform/AtomicFile.h"
#include "platform/ConfinedProcess.h"
#include "platform/Files.h"

namespace {

using Clock = std::chrono::steady_clock;

// Page time the browser runs each page for after it starts loading: its load, then its timers.
constexpr int kSettleMilliseconds = 10000;

// What a harvester reads once the page has settled, beside the document itself: the live link
// targets and form values, which the markup may not hold, in a world of its own so that nothing
// the page replaced (built-ins, DOM methods) is in its way; first the status of the page's load.
constexpr char kReadValues[] = R"js((() => {
  const parts = [];
  const quoted = (v) => String(v).replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
  const visit = (root) => {
    for (const e of root.querySelectorAll("*")) {
      if (e.shadowRoot) visit(e.shadowRoot);
      const tag = e.localName;
      if ((tag === "a" || tag === "area") && e.href) parts.push('<a href="' + quoted(e.href) + '"></a>');
      if (tag === "input" || tag === "textarea" || tag === "select" || tag === "output")
        parts.push('<input value="' + quoted(e.value) + '">');
      if (tag === "iframe" || tag === "frame") {
        try { if (e.contentDocument) visit(e.contentDocument); } catch (x) {}
      }
    }
  };
  visit(document);
  const load = performance.getEntriesByType("navigation")[0];
  return String(load ? load.responseStatus : 0) + "\n" + parts.join("\n");
})())js";

// Where the browser shares the machine's network, WebRTC could send past the proxy: it is
// taken out of every document before the page's own scripts run.
constexpr char kNoWebRtc[] = R"js(for (const name of ["RTCPeerConnection",
    "webkitRTCPeerConnection", "RTCDataChannel", "RTCRtpSender", "RTCRtpReceiver",
    "RTCIceTransport", "RTCSctpTransport"]) {
  try { delete globalThis[name]; } catch (e) {}
})js";

// Two frames before the read, so that what the page does in its next frame is shown; waited
// for a second of real time at most. (A page timer as the limit would not do: page time
// leaps over an idle wait, past frames that a busy machine has not drawn yet.)
constexpr char kTwoFrames[] =
    "new Promise((framed) => requestAnimationFrame(() => requestAnimationFrame(framed)))";
constexpr auto kFramesAtMost = std::chrono::seconds(1);

// The document as the browser holds it, closed shadow trees and frames included, as HTML.
void appendNode(const QJsonObject& node, QString& out) {
    const auto escaped = [](QString v, bool quote) {
        v.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;"));
        if (quote) v.replace(u'"', QStringLiteral("&quot;"));
        return v;
    };
    const auto children = [&](const QString& key) {
        for (const QJsonValue child : node[key].toArray())
            appendNode(child.toObject(), out);
    };
    const int type = node["nodeType"].toInt();
    if (type == 3) {
        out += escaped(node["nodeValue"].toString(), false);
        return;
    }
    if (type == 8) {
        out += QStringLiteral("<!--") + node["nodeValue"].toString() + QStringLiteral("-->");
        return;
    }
    if (type == 1) {
        out += QStringLiteral("<") + node["localName"].toString();
        const QJsonArray attributes = node["attributes"].toArray();
        for (qsizetype i = 0; i + 1 < attributes.size(); i += 2)
            out += QStringLiteral(" ") + attributes[i].toString() + QStringLiteral("=\"") +
                   escaped(attributes[i + 1].toString(), true) + QStringLiteral("\"");
        out += u'>';
    }
    children(QStringLiteral("shadowRoots"));
    if (node.contains("templateContent")) appendNode(node["templateContent"].toObject(), out);
    children(QStringLiteral("children"));
    if (node.contains("contentDocument")) appendNode(node["contentDocument"].toObject(), out);
    if (type == 1) out += QStringLiteral("</") + node["localName"].toString() + QStringLiteral(">");
}

std::optional<std::string> findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    // PATH only: never a program of the current folder, which may be the site being checked.
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const size_t colon = std::min(folders.find(':'), folders.size());
        const std::string_view folder = folders.substr(0, colon);
        folders.remove_prefix(std::min(colon + 1, folders.size()));
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = std::string(folder) + "/" + name;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// A profile on disk, where the browser has no /tmp of its own: named by its run, so that the
// next run removes it when a kill left it.
constexpr std::string_view kProfilePrefix = "vmk-browser-";

void removeDeadProfiles() {
    const std::string folder = platform::tempFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const uid_t self = ::geteuid();
    const auto nobody = platform::unprivilegedUser();
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        struct stat st {};
        if (!name.starts_with(kProfilePrefix) ||
            ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode))
            continue;
        // Only this user's, and (run by root) those it gave nobody.
        if (st.st_uid != self && !(self == 0 && nobody && st.st_uid == nobody->first)) continue;
        if (!platform::taggedProcessGone(name.substr(kProfilePrefix.size()), st.st_ctim.tv_sec))
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(folder + std::string(name), ignored);
    }
    ::closedir(dir);
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// The DevTools protocol on the pipe: JSON messages, each ended by a NUL.
struct BrowserCheck::Session {
    int fd = -1;
    std::string buffer;
    int next = 0;
    bool gone = false;

    int send(const char* method, const QJsonObject& params = {}, const QString& session = {}) {
        QJsonObject message{{"id", ++next}, {"method", method}, {"params", params}};
        if (!session.isEmpty()) message.insert("sessionId", session);
        QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
        bytes.append('\0');
        for (qsizetype at = 0; at < bytes.size() && !gone;) {
            const ssize_t n = ::send(fd, bytes.constData() + at,
                                     static_cast<size_t>(bytes.size() - at), MSG_NOSIGNAL);
            if (n > 0) {
                at += n;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd out{fd, POLLOUT, 0};
                ::poll(&out, 1, 1000);
            } else if (!(n < 0 && errno == EINTR)) {
                gone = true;
            }
        }
        return next;
    }

    // The next message, or none once deadline has passed or the browser is gone.
    std::optional<QJsonObject> receive(Clock::time_point deadline) {
        for (;;) {
            if (const size_t end = buffer.find('\0'); end != std::string::npos) {
                const QJsonDocument json =
                    QJsonDocument::fromJson(QByteArray(buffer.data(), static_cast<qsizetype>(end)));
                buffer.erase(0, end + 1);
                if (json.isObject()) return json.object();
                continue;
            }
            if (gone) return std::nullopt;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) return std::nullopt;
            pollfd in{fd, POLLIN, 0};
            const int ready = ::poll(&in, 1, static_cast<int>(std::min<long long>(left, 1000)));
            if (ready < 0 && errno != EINTR) gone = true;
            if (ready <= 0) continue;
            char chunk[1 << 16];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer.append(chunk, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                gone = true;
            }
        }
    }
};

BrowserCheck::~BrowserCheck() {
    if (pid_ > 0) {
        if (session_ && !session_->gone) {
            session_->send("Browser.close");
            const auto deadline = Clock::now() + std::chrono::seconds(3);
            while (session_->receive(deadline)) {
            }
        }
        // Its helpers (renderers, the zygote) are in its process group.
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (pipe_ >= 0) ::close(pipe_);
    if (listener_ >= 0) ::close(listener_);
    std::error_code ignored;
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ignored);
}

int BrowserCheck::TakeListener() {
    return std::exchange(listener_, -1);
}

// Starts the browser and waits until it answers on its pipe; false with problem set when it
// does not.
bool BrowserCheck::Launch(const std::string& program, std::vector<std::string> args, int proxyPort,
                          const BrowserLimits& limits, bool isolate, bool dropRoot,
                          std::string& problem, bool& namespacesRefused) {
    std::string home;
    if (isolate) {
        // Its /tmp is its own, in memory: nothing of the profile outlives it, a kill included.
        home = "/tmp/veilmark-browser";
    } else {
        removeDeadProfiles();
        home = platform::tempFolder() + std::string(kProfilePrefix) + platform::processTag() +
               "XXXXXX";
        if (!::mkdtemp(home.data())) {
            problem = "no folder for the browser's profile: " + std::string(std::strerror(errno));
            return false;
        }
        profile_ = home;
        // Run by root as nobody, the browser writes its profile as nobody.
        if (const auto user = platform::unprivilegedUser(); user && dropRoot && ::geteuid() == 0) {
            if (::chown(home.c_str(), user->first, user->second) != 0) {
                problem = "cannot hand the browser's profile to nobody: " +
                          std::string(std::strerror(errno));
                return false;
            }
        }
    }
    args.push_back("--user-data-dir=" + home);
    args.push_back("about:blank");
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        problem = std::string("no pipe to the browser: ") + std::strerror(errno);
        return false;
    }
    platform::Confinement confinement{
        .memoryBytes = limits.memoryBytes,
        .loopbackPort = isolate ? proxyPort : 0,
        .dropRoot = dropRoot,
        .isolate = isolate,
        // The protocol: the browser reads from descriptor 3 and writes to 4.
        .fds = {ends[1], ends[1]},
        .environment = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                        "XDG_CACHE_HOME=" + home + "/.cache"},
    };
    const platform::ConfinedProcess started = platform::StartConfined(program, args, confinement);
    ::close(ends[1]);
    if (started.pid < 0) {
        ::close(ends[0]);
        problem = started.problem;
        namespacesRefused = started.namespacesRefused;
        return false;
    }
    pid_ = started.pid;
    pipe_ = ends[0];
    listener_ = started.listener;
    isolated_ = isolate;
    memoryBytes_ = limits.memoryBytes;
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    session_ = std::make_unique<Session>();
    session_->fd = ends[0];
    Session& s = *session_;
    const int asked = s.send("Browser.getVersion");
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (const std::optional<QJsonObject> m = s.receive(deadline)) {
        if ((*m)["id"].toInt() == asked) return true;
    }
    problem = program + " did not start";
    return false;
}

std::unique_ptr<BrowserCheck> BrowserCheck::Start(int proxyPort, const BrowserLimits& limits,
                                                  std::string& problem, std::string& note) {
    const char* chosen = std::getenv("VEILMARK_CHROMIUM");
    const std::string name = chosen && *chosen ? chosen : "chromium";
    const std::optional<std::string> program = findProgram(name);
    if (!program) {
        problem = name + " was not found";
        return nullptr;
    }
    const std::string proxy = "--proxy-server=http://127.0.0.1:" + std::to_string(proxyPort);
    const std::string memory = std::to_string(limits.memoryBytes >> 20);
    const std::vector<std::string> args{
        "--headless",
        "--remote-debugging-pipe",
        // Every request goes to the proxy, loopback ones too; names resolve to nothing.
        proxy,
        "--proxy-bypass-list=<-loopback>",
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
        "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
        "--webrtc-ip-handling-policy=disable_non_proxied_udp",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-default-apps",
        "--disable-extensions",
        "--disable-sync",
        "--dns-prefetch-disable",
        "--no-default-browser-check",
        "--no-first-run",
        "--disable-gpu",
        // Pages read side by side each run as the one in front would.
        "--disable-background-timer-throttling",
        "--disable-backgrounding-occluded-windows",
        "--disable-renderer-backgrounding",
        "--mute-audio",
        "--js-flags=--max-old-space-size=" + memory,
    };
    const bool root = ::geteuid() == 0;
    bool refused = false;
    const auto tryStart = [&](bool isolate, bool dropRoot) -> std::unique_ptr<BrowserCheck> {
        std::unique_ptr<BrowserCheck> browser(new BrowserCheck());
        std::vector<std::string> these = args;
        // Chromium refuses its own sandbox to root.
        if (root && !dropRoot) these.insert(these.begin(), "--no-sandbox");
        if (browser->Launch(*program, these, proxyPort, limits, isolate, dropRoot, problem,
                            refused))
            return browser;
        return nullptr;
    };
    bool isolate = true;
    std::unique_ptr<BrowserCheck> browser = tryStart(isolate, true);
    if (!browser && refused) {
        // A machine that makes no namespaces (a container that forbids them): the browser
        // shares the network, with WebRTC, the one path around its proxy, taken out of pages.
        note = "the browser has no network of its own here (" + problem +
               "): its pages reach the machine's only through its proxy, and WebRTC is taken out "
               "of them";
        isolate = false;
        problem.clear();
        browser = tryStart(isolate, true);
    }
    if (!browser && root) {
        if (!limits.allowRoot) {
            problem +=
                " (run by root, the browser runs as nobody with its sandbox; where it "
                "cannot, --allow-root-browser runs it as root without its sandbox)";
            return nullptr;
        }
        problem.clear();
        browser = tryStart(isolate, false);
    }
    return browser;
}

std::vector<BrowserReading> BrowserCheck::Read(const std::vector<std::string>& urls,
                                               const std::string& token, unsigned jobs,
                                               int pageMilliseconds) {
    std::vector<BrowserReading> readings(urls.size());
    if (!session_) return readings;
    Session& s = *session_;
    enum class Step { Context, Create, Attach, Settle, World, Frames, Evaluate, Tree };
    struct Page {
        size_t index = 0;
        Step step = Step::Context;
        int waiting = 0;  // the answer the step waits for
        QString context, target, session;
        int world = 0;  // the isolated world's context
        Clock::time_point deadline;
        Clock::time_point framesUntil;  // while the step is Frames
    };
    std::map<int, Page> open;  // by the id of the answer awaited
    size_t started = 0;
    const auto finish = [&](Page& p, std::u16string problem) {
        if (problem.empty()) {
            readings[p.index].read = true;
        } else {
            readings[p.index].problem = std::move(problem);
        }
        // Its tabs close with it.
        if (!p.context.isEmpty())
            s.send("Target.disposeBrowserContext", {{"browserContextId", p.context}});
    };
    const auto settle = [&](Page& p) -> int {
        p.step = Step::World;
        // Page time runs as the clock does from here, so that the frames a page waits for
        // (requestAnimationFrame) come before it is read.
        s.send("Emulation.setVirtualTimePolicy", {{"policy", "advance"}}, p.session);
        return s.send("Page.createIsolatedWorld",
                      {{"frameId", p.target}, {"worldName", "veilmark-check"}}, p.session);
    };
    const auto read = [&](Page& p) -> int {
        p.step = Step::Evaluate;
        return s.send(
            "Runtime.evaluate",
            {{"expression", kReadValues}, {"contextId", p.world}, {"returnByValue", true}},
            p.session);
    };
    const auto startNext = [&]() {
        Page p;
        p.index = started++;
        p.deadline = Clock::now() + std::chrono::milliseconds(pageMilliseconds);
        // A context of its own: no process, storage or page time shared with other pages, so
        // a page that hangs or grows holds up none but itself.
        p.waiting = s.send("Target.createBrowserContext", {{"disposeOnDetach", true}});
        open.emplace(p.waiting, p);
    };
    while (!s.gone && (started < urls.size() || !open.empty())) {
        while (started < urls.size() && open.size() < std::max(jobs, 1u))
            startNext();
        Clock::time_point soonest = Clock::time_point::max();
        for (const auto& [id, p] : open)
            soonest = std::min(soonest, p.step == Step::Frames ? p.framesUntil : p.deadline);
        const std::optional<QJsonObject> m = s.receive(soonest);
        {
            // Pages whose frames did not come in time: read as they stand.
            std::vector<Page> late;
            for (auto it = open.begin(); it != open.end();) {
                if (it->second.step == Step::Frames && Clock::now() >= it->second.framesUntil) {
                    late.push_back(it->second);
                    it = open.erase(it);
                } else {
                    ++it;
                }
            }
            for (Page& p : late) {
                p.waiting = read(p);
                open.emplace(p.waiting, p);
            }
        }
        if (!m) {
            // Pages past their time: told, and their tabs closed.
            for (auto it = open.begin(); it != open.end();) {
                if (Clock::now() < it->second.deadline) {
                    ++it;
                    continue;
                }
                finish(it->second, text::fromBytes("did not settle within " +
                                                   std::to_string(pageMilliseconds) + " ms"));
                it = open.erase(it);
            }
            continue;
        }
        const QJsonObject& message = *m;
        const QString method = message["method"].toString();
        auto it = open.end();
        if (message.contains("id")) {
            it = open.find(message["id"].toInt());
        } else {
            const QString session = message["sessionId"].toString();
            for (auto p = open.begin(); p != open.end() && !session.isEmpty(); ++p)
                if (p->second.session == session) it = p;
        }
        if (it == open.end()) continue;
        Page p = it->second;
        open.erase(it);
        const QJsonObject params = message["params"].toObject();
        const QJsonObject result = message["result"].toObject();
        if (message.contains("error")) {
            finish(p, text::fromBytes("the browser said: " +
                                      message["error"]["message"].toString().toStdString()));
            continue;
        }
        int next = p.waiting;
        if (method == "Page.javascriptDialogOpening") {
            s.send("Page.handleJavaScriptDialog", {{"accept", false}}, p.session);
        } else if (method == "Inspector.targetCrashed") {
            finish(p, text::fromBytes("the page crashed in the browser (past its memory limit of " +
                                      std::to_string(memoryBytes_ >> 20) + " MB, or a fault)"));
            continue;
        } else if (method == "Emulation.virtualTimeBudgetExpired") {
            // Page time stands still from here: what the page holds now is what it shows.
            if (p.step == Step::Settle) next = settle(p);
        } else if (!method.isEmpty()) {
        } else if (p.step == Step::Context) {
            p.context = result["browserContextId"].toString();
            p.step = Step::Create;
            // The site serves only requests that carry the run's token.
            s.send("Storage.setCookies",
                   {{"browserContextId", p.context},
                    {"cookies", QJsonArray{QJsonObject{{"name", "veilmark-token"},
                                                       {"value", qs(token)},
                                                       {"domain", "127.0.0.1"},
                                                       {"path", "/"},
                                                       {"httpOnly", true}}}}});
            next = s.send("Target.createTarget",
                          {{"url", "about:blank"}, {"browserContextId", p.context}});
        } else if (p.step == Step::Create) {
            p.target = result["targetId"].toString();
            p.step = Step::Attach;
            next = s.send("Target.attachToTarget", {{"targetId", p.target}, {"flatten", true}});
        } else if (p.step == Step::Attach) {
            p.session = result["sessionId"].toString();
            p.step = Step::Settle;
            // Page time stands still until the page is asked for, then runs its budget; it
            // waits while the page's own files load.
            s.send("Page.enable", {}, p.session);
            if (!isolated_)
                s.send("Page.addScriptToEvaluateOnNewDocument", {{"source", kNoWebRtc}}, p.session);
            s.send("Emulation.setVirtualTimePolicy", {{"policy", "pause"}}, p.session);
            next = s.send("Page.navigate", {{"url", qs(urls[p.index])}}, p.session);
            s.send("Emulation.setVirtualTimePolicy",
                   {{"policy", "pauseIfNetworkFetchesPending"}, {"budget", kSettleMilliseconds}},
                   p.session);
        } else if (p.step == Step::Settle) {
            if (const QString failed = result["errorText"].toString(); !failed.isEmpty()) {
                finish(p,
                       text::fromBytes("the browser could not load it: " + failed.toStdString()));
                continue;
            }
        } else if (p.step == Step::World) {
            p.world = result["executionContextId"].toInt();
            p.step = Step::Frames;
            p.framesUntil = std::min(Clock::now() + kFramesAtMost, p.deadline);
            next =
                s.send("Runtime.evaluate",
                       {{"expression", kTwoFrames}, {"contextId", p.world}, {"awaitPromise", true}},
                       p.session);
        } else if (p.step == Step::Frames) {
            next = read(p);
        } else if (p.step == Step::Evaluate) {
            const QJsonObject value = result["result"].toObject();
            if (result.contains("exceptionDetails") || value["type"].toString() != "string") {
                finish(p, u"the browser gave no document");
                continue;
            }
            // The status of the page's own response, a line, then the page.
            const QString answer = value["value"].toString();
            const qsizetype end = answer.indexOf(u'\n');
            if (const QString status = answer.left(end); status != u"200") {
                finish(p, text::fromBytes("the browser could not load it (HTTP status " +
                                          status.toStdString() + ")"));
                continue;
            }
            readings[p.index].text = answer.mid(end + 1).toStdU16String();
            p.step = Step::Tree;
            next = s.send("DOM.getDocument", {{"depth", -1}, {"pierce", true}}, p.session);
        } else if (p.step == Step::Tree) {
            QString document;
            appendNode(result["root"].toObject(), document);
            readings[p.index].text += u'\n' + document.toStdU16String();
            finish(p, {});
            continue;
        }
        p.waiting = next;
        open.emplace(next, p);
    }
    for (auto& [id, p] : open)
        readings[p.index].problem = u"the browser ended";
    for (size_t i = started; i < urls.size(); ++i)
        readings[i].problem = u"the browser ended";
    return readings;
}

#include "cli/QtScriptRunner.h"

#include <QJSEngine>
#include <QJSValue>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// What a harvester's browser offers a script: document.write and the element properties
// through which a script puts text into the page, all kept in one list; nothing else of the
// outside world. Values set on elements are kept apart by blanks, so two of them never join
// into one address; what document.write gets is kept as it comes, as a browser joins it.
constexpr char16_t kPrelude[] =
    uR"js(
(function (g) {
    var out = [];
    g.__veilmarkTake = function () { var s = out.join(""); out = []; return s; };
    function put(v) { out.push(String(v)); }
    function keep(v) { out.push(" " + String(v) + " "); }
    function element() {
        var e = { style: {}, childNodes: [], children: [], attributes: [], dataset: {},
                  classList: { add: function () {}, remove: function () {}, contains: function () { return false; } },
                  appendChild: function (c) { return c; }, insertBefore: function (c) { return c; },
                  removeChild: function (c) { return c; }, replaceChild: function (c) { return c; },
                  append: function () { for (var i = 0; i < arguments.length; i++) if (typeof arguments[i] === "string") keep(arguments[i]); },
                  setAttribute: function (n, v) { keep(v); }, getAttribute: function () { return null; },
                  addEventListener: function () {}, removeEventListener: function () {},
                  insertAdjacentHTML: function (p, h) { keep(h); },
                  insertAdjacentText: function (p, t) { keep(t); } };
        ["innerHTML", "outerHTML", "textContent", "innerText", "href", "value", "title",
         "content", "src", "data", "nodeValue", "action"].forEach(function (p) {
            var v = "";
            Object.defineProperty(e, p, { get: function () { return v; },
                                          set: function (x) { v = String(x); keep(v); } });
        });
        return e;
    }
    var doc = element();
    doc.write = function () { for (var i = 0; i < arguments.length; i++) put(arguments[i]); };
    doc.writeln = function () { for (var i = 0; i < arguments.length; i++) put(arguments[i]); put("\n"); };
    doc.open = function () {}; doc.close = function () {};
    doc.createElement = function () { return element(); };
    doc.createTextNode = function (t) { keep(t); return element(); };
    doc.getElementById = function () { return element(); };
    doc.querySelector = function () { return element(); };
    doc.querySelectorAll = function () { return [element()]; };
    doc.getElementsByTagName = function () { return [element()]; };
    doc.getElementsByClassName = function () { return [element()]; };
    doc.getElementsByName = function () { return [element()]; };
    doc.body = element(); doc.head = element(); doc.documentElement = element();
    doc.cookie = ""; doc.readyState = "loading"; doc.referrer = "";
    var loc = element();
    loc.assign = keep; loc.replace = keep; loc.reload = function () {};
    loc.hostname = "localhost"; loc.protocol = "http:"; loc.pathname = "/";
    doc.location = loc;
    g.document = doc; g.window = g; g.self = g; g.top = g; g.parent = g; g.location = loc;
    g.navigator = { userAgent: "Mozilla/5.0", language: "en", languages: ["en"] };
    g.console = { log: function () {}, warn: function () {}, error: function () {}, info: function () {} };
    g.alert = function () {}; g.confirm = function () { return false; }; g.prompt = function () { return null; };
    g.setTimeout = function () { return 0; }; g.setInterval = function () { return 0; };
    g.clearTimeout = function () {}; g.clearInterval = function () {};
    g.addEventListener = function () {}; g.removeEventListener = function () {};
})(this);
)js";

// Interrupts the engine once the budget is spent, unless the script ended before.
class Watchdog final {
  public:
    Watchdog(QJSEngine& engine, int milliseconds)
        : thread_([this, &engine, milliseconds] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [this] { return done_; })) {
                  fired_ = true;
                  engine.setInterrupted(true);
              }
          }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() { stop(); }

    // Whether it had to interrupt the script.
    bool stop() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace

QtScriptRunner::QtScriptRunner(int budgetMilliseconds)
    : engine_(std::make_unique<QJSEngine>()), budget_(budgetMilliseconds) {
    // No extensions installed: no console, no timers, no Qt object, nothing that reaches out.
    engine_->evaluate(QString::fromUtf16(kPrelude));
}

QtScriptRunner::~QtScriptRunner() = default;

ScriptRunner::Outcome QtScriptRunner::Run(std::u16string_view script) {
    Outcome outcome;
    QJSValue result;
    {
        Watchdog watchdog(*engine_, budget_);
        result = engine_->evaluate(
            QString::fromUtf16(script.data(), static_cast<qsizetype>(script.size())));
        outcome.timedOut = watchdog.stop();
    }
    engine_->setInterrupted(false);
    if (!outcome.timedOut && result.isError()) outcome.error = result.toString().toStdU16String();
    outcome.written = engine_->globalObject()
                          .property(QStringLiteral("__veilmarkTake"))
                          .call()
                          .toString()
                          .toStdU16String();
    return outcome;
}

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
    // The page's scripts may replace any built-in: what the check needs is taken now.
    var join = Function.prototype.call.bind(Array.prototype.join);
    var push = Function.prototype.call.bind(Array.prototype.push);
    var Str = String, fromCharCode = String.fromCharCode, hidden = Object.defineProperty;
    var out = [];
    function take() { var s = join(out, ""); out = []; return s; }
    function put(v) { push(out, Str(v)); }
    function keep(v) { push(out, " " + Str(v) + " "); }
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
    // What runs once the page is read: its load listeners, then its timers in page time.
    var listeners = { DOMContentLoaded: [], readystatechange: [], load: [] };
    function listen(type, f) { if (listeners[type] && typeof f === "function") push(listeners[type], f); }
    var timers = [], now = 0, nextTimer = 1;
    function later(f, ms, every) {
        if (typeof f !== "function") return 0;
        var wait = +ms > 0 ? +ms : 0;
        push(timers, { id: nextTimer, f: f, at: now + wait, every: every ? (wait > 0 ? wait : 1) : 0, runs: 0 });
        return nextTimer++;
    }
    function cancel(id) { for (var i = 0; i < timers.length; i++) if (timers[i].id === id) timers[i].done = true; }
    var doc = element();
    function finish() {
        var failures = [];
        function run(f) { try { f.call(g, { type: "load", target: doc }); } catch (e) { push(failures, Str(e)); } }
        function fire(list) { for (var i = 0; i < list.length; i++) run(list[i]); }
        doc.readyState = "interactive"; fire(listeners.DOMContentLoaded); fire(listeners.readystatechange);
        doc.readyState = "complete"; fire(listeners.readystatechange); fire(listeners.load);
        if (typeof g.onload === "function") run(g.onload);
        // A minute of page time at most, an interval ten times at most.
        for (var steps = 0; steps < 1000; steps++) {
            var next = null;
            for (var i = 0; i < timers.length; i++)
                if (!timers[i].done && (next === null || timers[i].at < next.at)) next = timers[i];
            if (next === null || next.at > 60000) break;
            now = next.at;
            if (next.every && ++next.runs < 10) next.at = now + next.every; else next.done = true;
            run(next.f);
        }
        if (failures.length) throw new Error(join(failures, "; "));
    }
    hidden(g, "__veilmarkTake", { value: take });
    hidden(g, "__veilmarkFinish", { value: finish });
    doc.write = function () { for (var i = 0; i < arguments.length; i++) put(arguments[i]); };
    doc.writeln = function () { for (var i = 0; i < arguments.length; i++) put(arguments[i]); put("\n"); };
    doc.open = function () {}; doc.close = function () {};
    doc.addEventListener = listen;
    doc.createElement = function () { return element(); };
    doc.createTextNode = function (t) { keep(t); return element(); };
    doc.getElementById = function () { return element(); };
    doc.querySelector = function () { return element(); };
    doc.querySelectorAll = function () { return [element()]; };
    doc.getElementsByTagName = function () { return [element()]; };
    doc.getElementsByClassName = function () { return [element()]; };
    doc.getElementsByName = function () { return [element()]; };
    doc.body = element(); doc.head = element(); doc.documentElement = element();
    doc.currentScript = element();
    doc.cookie = ""; doc.readyState = "loading"; doc.referrer = "";
    var loc = element();
    loc.assign = keep; loc.replace = keep; loc.reload = function () {};
    loc.hostname = "localhost"; loc.protocol = "http:"; loc.pathname = "/";
    doc.location = loc;
    g.document = doc; g.window = g; g.self = g; g.top = g; g.parent = g; g.location = loc;
    g.navigator = { userAgent: "Mozilla/5.0", language: "en", languages: ["en"] };
    g.console = { log: function () {}, warn: function () {}, error: function () {}, info: function () {} };
    g.alert = function () {}; g.confirm = function () { return false; }; g.prompt = function () { return null; };
    g.setTimeout = function (f, ms) { return later(f, ms, false); };
    g.setInterval = function (f, ms) { return later(f, ms, true); };
    g.clearTimeout = cancel; g.clearInterval = cancel;
    g.addEventListener = listen; g.removeEventListener = function () {};
    // What pages decode addresses with.
    var digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    g.atob = function (s) {
        s = Str(s).replace(/[\s=]/g, "");
        var bits = 0, held = 0, text = "";
        for (var i = 0; i < s.length; i++) {
            var v = digits.indexOf(s.charAt(i));
            if (v < 0) throw new Error("atob: not base64");
            bits = (bits << 6) | v; held += 6;
            if (held >= 8) { held -= 8; text += fromCharCode((bits >> held) & 255); }
        }
        return text;
    };
    g.btoa = function (s) {
        s = Str(s); var text = "";
        for (var i = 0; i < s.length; i += 3) {
            var a = s.charCodeAt(i), b = s.charCodeAt(i + 1), c = s.charCodeAt(i + 2);
            var n = (a << 16) | ((b || 0) << 8) | (c || 0);
            text += digits.charAt(n >> 18) + digits.charAt((n >> 12) & 63) +
                    (i + 1 < s.length ? digits.charAt((n >> 6) & 63) : "=") +
                    (i + 2 < s.length ? digits.charAt(n & 63) : "=");
        }
        return text;
    };
    g.TextDecoder = function () {};
    g.TextDecoder.prototype.decode = function (bytes) {
        var b = bytes ? new Uint8Array(bytes.buffer || bytes) : [], text = "";
        for (var i = 0; i < b.length;) {
            var c = b[i++];
            if (c >= 0xF0) { c = ((c & 7) << 18) | ((b[i++] & 63) << 12) | ((b[i++] & 63) << 6) | (b[i++] & 63); }
            else if (c >= 0xE0) { c = ((c & 15) << 12) | ((b[i++] & 63) << 6) | (b[i++] & 63); }
            else if (c >= 0xC0) { c = ((c & 31) << 6) | (b[i++] & 63); }
            text += Str.fromCodePoint(c);
        }
        return text;
    };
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

ScriptRunner::Outcome QtScriptRunner::Finish() {
    return Run(u"__veilmarkFinish()");
}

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

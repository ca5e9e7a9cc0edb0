/*
 * Runs a page's scripts in a QJSEngine against a small imitation of the browser that the prelude
 * builds from the page's parsed nodes, and collects the text that scripts write or set. Page hands
 * the nodes and text over, Run sets how much of the page a parser would have read at the script's
 * element and evaluates it, and Finish fires the load listeners and runs the queued timers. Every
 * evaluation goes through Evaluate, which bounds it with a Watchdog thread and then takes the
 * prelude's collected text and selector problems, so each Outcome holds only what that call
 * produced.
 */
#include "cli/QtScriptRunner.h"

#include <QJSEngine>
#include <QJSValue>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// What a harvester's browser offers a script: document.write and the element properties
// through which a script puts text into the page, all kept in one list; nothing else of the
// outside world. Values set on elements are kept apart by blanks, so two of them never join
// into one address; what document.write gets is kept as it comes, as a browser joins it.
constexpr char16_t kPrelude[] =
    uR"js(
(function (g) {
    // The page's scripts may replace any built-in: what the check needs is taken now.
    var call = Function.prototype.call;
    function method(f) { return call.bind(f); }
    var join = method(Array.prototype.join), push = method(Array.prototype.push),
        splice = method(Array.prototype.splice), invoke = method(call),
        sub = method(String.prototype.substring), lowerCase = method(String.prototype.toLowerCase),
        upperCase = method(String.prototype.toUpperCase), codeAt = method(String.prototype.charCodeAt),
        find = method(String.prototype.indexOf);
    var Str = String, fromCharCode = String.fromCharCode, hidden = Object.defineProperty,
        create = Object.create, isArray = Array.isArray, parse = JSON.parse, Err = Error,
        Px = Proxy, keysOf = Object.keys, describe = Object.getOwnPropertyDescriptor;
    var out = [], problems = [];
    function take() { var s = join(out, ""); out = []; return s; }
    function put(v) { push(out, Str(v)); }
    function keep(v) { push(out, " " + Str(v) + " "); }

    // --- The page's own nodes (engine/PageElements.h), read as data before its scripts ---
    // A node is a number (its index among the page's nodes) or, for one a script made, its
    // state. The scripts see wrappers, made when first asked for.
    var doc = {}, nodes = [], source = "", wrappers = [], ids = null, idsMoved = false;
    // What the parser has read when the running script runs: the nodes before limit, the
    // text before limitAt; current: the running script's element (null: none).
    var limit = 0, limitAt = 0, current = null;
    var TAG = 0, PARENT = 1, OUTER = 2, INNER = 3, END = 4, INNER_END = 5, OUTER_END = 6, ATTRS = 7;
    function isEl(i) { return isArray(nodes[i]); }
    function endOf(i) { var e = nodes[i][END]; return e < limit ? e : limit; }
    function upTo(at) { return at < limitAt ? at : limitAt; }
    function stateOf(h) {
        if (typeof h !== "number") return h;
        var w = wrappers[h];
        return w ? w.__vm : null;
    }
    function isElement(h) { return typeof h === "number" ? isEl(h) : h.tag !== null; }
    function tagOf(h) { return typeof h === "number" ? nodes[h][TAG] : h.tag; }
    function handleOf(s) { return s.i >= 0 ? s.i : s; }
    function parentOf(h) {
        if (typeof h !== "number") return h.parent;
        if (isEl(h)) return nodes[h][PARENT] >= 0 ? nodes[h][PARENT] : null;
        for (var j = h - 1; j >= 0; j--) if (isEl(j) && nodes[j][END] > h) return j;
        return null;
    }
    function recordAttr(i, name) {
        var r = nodes[i];
        for (var k = ATTRS; k < r.length; k += 2) if (r[k] === name) return r[k + 1];
        return null;
    }
    function attr(h, name) {
        var s = stateOf(h);
        if (s === null) return recordAttr(h, name);
        if (s.an === null) return s.i >= 0 ? recordAttr(s.i, name) : null;
        for (var k = 0; k < s.an.length; k++) if (s.an[k] === name) return s.av[k];
        return null;
    }
    function own(s) {
        if (s.an !== null) return;
        s.an = []; s.av = [];
        if (s.i < 0) return;
        var r = nodes[s.i];
        for (var k = ATTRS; k < r.length; k += 2) { push(s.an, r[k]); push(s.av, r[k + 1]); }
    }
    function setAttr(s, name, value) {
        own(s);
        if (name === "id") idsMoved = true;
        for (var k = 0; k < s.an.length; k++) if (s.an[k] === name) { s.av[k] = value; return; }
        push(s.an, name); push(s.av, value);
    }
    function removeAttr(s, name) {
        own(s);
        if (name === "id") idsMoved = true;
        for (var k = 0; k < s.an.length; k++)
            if (s.an[k] === name) { splice(s.an, k, 1); splice(s.av, k, 1); return; }
    }
    function isBlank(c) { return c === 32 || c === 9 || c === 10 || c === 12 || c === 13; }
    function words(v) {
        var list = [];
        if (v === null) return list;
        for (var k = 0; k < v.length;) {
            while (k < v.length && isBlank(codeAt(v, k))) k++;
            var b = k;
            while (k < v.length && !isBlank(codeAt(v, k))) k++;
            if (k > b) push(list, sub(v, b, k));
        }
        return list;
    }
    function indexIn(list, v) { for (var k = 0; k < list.length; k++) if (list[k] === v) return k; return -1; }

    // The state of a node a script made, or of a page node once it has a wrapper.
    function state(i, tag) {
        return { i: i, tag: tag, an: null, av: null, text: null, html: null, kids: null,
                 parent: null, cleared: false, w: null, data: null, cl: null, style: null };
    }
    var EP = {}, TP = {};  // the prototypes of elements and texts
    function wrapper(s) {
        var w = create(s.tag === null ? TP : EP);
        hidden(w, "__vm", { value: s });
        s.w = w;
        return w;
    }
    function wrap(h) {
        if (h === null || h === undefined) return null;
        if (typeof h !== "number") return h.w;
        var w = wrappers[h];
        if (!w) {
            w = wrapper(state(h, isEl(h) ? nodes[h][TAG] : null));
            wrappers[h] = w;
        }
        return w;
    }
    function made(tag) { return wrapper(state(-1, tag)); }
    function st(e) {
        var s = e === null || e === undefined ? undefined : e.__vm;
        if (!s || typeof s !== "object") throw new Err("not a node of the document");
        return s;
    }

    // A node's children: page nodes up to what is read, then what scripts put in.
    function kids(h, elementsOnly) {
        var list = [], s = stateOf(h);
        if (typeof h === "number" && isEl(h) && !(s && s.cleared)) {
            for (var j = h + 1, e = endOf(h); j < e;) {
                if (isEl(j)) { push(list, j); j = nodes[j][END]; }
                else { if (!elementsOnly) push(list, j); j++; }
            }
        }
        if (s && s.kids)
            for (var k = 0; k < s.kids.length; k++)
                if (!elementsOnly || isElement(s.kids[k])) push(list, s.kids[k]);
        return list;
    }
    function textOf(h) {
        var s = stateOf(h);
        if (s !== null && s.text !== null) return s.text;
        if (typeof h === "number" && !isEl(h)) return nodes[h];
        var parts = [];
        function stretch(j, e) {
            while (j < e) {
                var w = wrappers[j];
                if (isEl(j)) {
                    if (w && (w.__vm.text !== null || w.__vm.kids || w.__vm.cleared)) {
                        push(parts, textOf(j)); j = nodes[j][END];
                    } else j++;
                } else { push(parts, w && w.__vm.text !== null ? w.__vm.text : nodes[j]); j++; }
            }
            return j;
        }
        if (typeof h === "number" && !(s && s.cleared))
            for (var j = h + 1, e = endOf(h); j < e;) j = stretch(j, j + 256 < e ? j + 256 : e);
        if (s && s.kids) for (var k = 0; k < s.kids.length; k++) push(parts, textOf(s.kids[k]));
        return join(parts, "");
    }
    function htmlOf(s, outer) {
        if (!outer && s.html !== null) return s.html;
        if (!outer && s.text !== null) return s.text;
        if (s.i >= 0) {
            var r = nodes[s.i];
            return outer ? sub(source, r[OUTER], upTo(r[OUTER_END])) : sub(source, r[INNER], upTo(r[INNER_END]));
        }
        return outer ? "<" + s.tag + ">" + htmlOf(s, false) + "</" + s.tag + ">" : textOf(s);
    }
    function attach(parent, child) {
        var c = st(child);
        if (c.i >= 0) return child;  // the page's own nodes stay where they are
        detach(c);
        if (parent.kids === null) parent.kids = [];
        push(parent.kids, c);
        c.parent = handleOf(parent);
        return child;
    }
    function detach(c) {
        var p = c.parent === null ? null : stateOf(c.parent);
        if (p && p.kids) { var k = indexIn(p.kids, c); if (k >= 0) splice(p.kids, k, 1); }
        c.parent = null;
    }

    // --- Selectors: tag, *, #id, .class, [attr], [attr=v] (also ^= $= *= ~= |=), compounds
    // of these, descendant and child combinators, lists. Any other is told, never taken for
    // one that matches nothing.
    var parsedSelectors = create(null);
    function unread(text, why) {
        var problem = "tier 2 does not read the selector \"" + text + "\" (" + why + ")";
        push(problems, problem);
        throw new Err(problem);
    }
    function isNameChar(c) {
        return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) ||
               c === 45 || c === 95 || c >= 128;
    }
    function selector(text) {
        text = Str(text);
        var known = parsedSelectors[text];
        if (known) return known;
        var at = 0, n = text.length, list = [], chain = [];
        function next() { return at < n ? codeAt(text, at) : -1; }
        function blank() { var b = at; while (at < n && isBlank(codeAt(text, at))) at++; return at > b; }
        function name() {
            var b = at;
            while (at < n && isNameChar(codeAt(text, at))) at++;
            if (at === b) unread(text, at < n ? "at \"" + sub(text, at, at + 1) + "\"" : "empty");
            return sub(text, b, at);
        }
        function attribute() {
            at++; blank();
            var a = { name: lowerCase(name()), op: "", value: "" };
            blank();
            var c = next();
            if (c === 93) { at++; return a; }
            if (c === 94 || c === 36 || c === 42 || c === 126 || c === 124) { a.op = sub(text, at, at + 1); at++; }
            if (next() !== 61) unread(text, "attribute test");
            at++; a.op += "="; blank();
            c = next();
            if (c === 34 || c === 39) {
                var b = ++at;
                while (at < n && codeAt(text, at) !== c) {
                    if (codeAt(text, at) === 92) unread(text, "escape");
                    at++;
                }
                if (at >= n) unread(text, "unclosed quote");
                a.value = sub(text, b, at++);
            } else a.value = name();
            blank();
            if (next() !== 93) unread(text, "attribute test");
            at++;
            return a;
        }
        function compound() {
            var c = { tag: null, id: null, cls: [], at: [] }, any = false;
            if (next() === 42) { at++; any = true; }
            else if (isNameChar(next())) { c.tag = lowerCase(name()); any = true; }
            for (;;) {
                var ch = next();
                if (ch === 35) { at++; c.id = name(); }
                else if (ch === 46) { at++; push(c.cls, name()); }
                else if (ch === 91) push(c.at, attribute());
                else break;
                any = true;
            }
            if (!any) unread(text, at < n ? "at \"" + sub(text, at, at + 1) + "\"" : "empty");
            return c;
        }
        blank();
        push(chain, compound());
        for (;;) {
            var spaced = blank(), c = next();
            if (c === -1) break;
            if (c === 44) { at++; blank(); push(list, chain); chain = []; push(chain, compound()); }
            else if (c === 62) { at++; blank(); push(chain, ">"); push(chain, compound()); }
            else if (spaced && (isNameChar(c) || c === 42 || c === 35 || c === 46 || c === 91)) {
                push(chain, " "); push(chain, compound());
            } else unread(text, "at \"" + sub(text, at, at + 1) + "\"");
        }
        push(list, chain);
        parsedSelectors[text] = list;
        return list;
    }
    function hasClass(h, name) { return indexIn(words(attr(h, "class")), name) >= 0; }
    function matchesCompound(h, c) {
        if (!isElement(h)) return false;
        if (c.tag !== null && tagOf(h) !== c.tag) return false;
        if (c.id !== null && attr(h, "id") !== c.id) return false;
        for (var k = 0; k < c.cls.length; k++) if (!hasClass(h, c.cls[k])) return false;
        for (k = 0; k < c.at.length; k++) {
            var a = c.at[k], v = attr(h, a.name), w = a.value;
            if (v === null) return false;
            if (a.op === "=" && v !== w) return false;
            if (a.op === "^=" && (w === "" || sub(v, 0, w.length) !== w)) return false;
            if (a.op === "$=" && (w === "" || v.length < w.length || sub(v, v.length - w.length) !== w)) return false;
            if (a.op === "*=" && (w === "" || find(v, w) < 0)) return false;
            if (a.op === "~=" && indexIn(words(v), w) < 0) return false;
            if (a.op === "|=" && v !== w && sub(v, 0, w.length + 1) !== w + "-") return false;
        }
        return true;
    }
    function matchesAt(h, chain, k) {
        if (!matchesCompound(h, chain[k])) return false;
        if (k === 0) return true;
        var p = parentOf(h);
        if (chain[k - 1] === ">") return p !== null && matchesAt(p, chain, k - 2);
        for (; p !== null; p = parentOf(p)) if (matchesAt(p, chain, k - 2)) return true;
        return false;
    }
    function matches(h, list) {
        for (var k = 0; k < list.length; k++) if (matchesAt(h, list[k], list[k].length - 1)) return true;
        return false;
    }
    // The elements under scope (null: the document) that match, in document order.
    function search(scope, list, first) {
        var found = [];
        function inMade(s) {
            for (var k = 0; s.kids && k < s.kids.length; k++) {
                var c = s.kids[k];
                if (!isElement(c)) continue;
                if (matches(c, list)) { push(found, wrap(c)); if (first) return true; }
                if (inMade(c)) return true;
            }
            return false;
        }
        if (scope !== null && typeof scope !== "number") { inMade(scope); return found; }
        var s = scope === null ? null : stateOf(scope);
        if (s && s.cleared) { inMade(s); return found; }
        // In stretches: the engine compiles a function once it is called a few times, never a
        // loop that runs in one call.
        function stretch(j, e) {
            for (; j < e; j++) {
                if (!isEl(j)) continue;
                if (matches(j, list)) { push(found, wrap(j)); if (first) return -1; }
                var w = wrappers[j];
                if (w && w.__vm.kids && inMade(w.__vm)) return -1;
                if (w && w.__vm.cleared) j = nodes[j][END] - 1;
            }
            return j;
        }
        for (var j = scope === null ? 0 : scope + 1, e = scope === null ? limit : endOf(scope); j >= 0 && j < e;)
            j = stretch(j, j + 256 < e ? j + 256 : e);
        if (j >= 0 && s && inMade(s)) return found;
        return found;
    }
    function simple(tag, id, cls, at) { return [[{ tag: tag, id: id, cls: cls, at: at }]]; }
    function nodeList(array) {
        hidden(array, "item", { value: function (k) { return this[k] === undefined ? null : this[k]; } });
        hidden(array, "forEach", { value: function (f, self) {
            for (var k = 0; k < this.length; k++) invoke(f, self, this[k], k, this);
        } });
        return array;
    }
    function wrapAll(list) { var ws = []; for (var k = 0; k < list.length; k++) push(ws, wrap(list[k])); return nodeList(ws); }
    function byTag(scope, name) {
        name = lowerCase(Str(name));
        return nodeList(search(scope, simple(name === "*" ? null : name, null, [], []), false));
    }
    function byClass(scope, names) { return nodeList(search(scope, simple(null, null, words(Str(names)), []), false)); }
    function byId(id) {
        id = Str(id);
        if (!idsMoved) {
            if (ids === null) {
                ids = create(null);
                var index = function (j, e) {
                    for (; j < e; j++) {
                        if (!isEl(j)) continue;
                        var v = recordAttr(j, "id");
                        if (v !== null && ids[v] === undefined) ids[v] = j;
                    }
                };
                for (var j = 0; j < nodes.length; j += 256) index(j, j + 256 < nodes.length ? j + 256 : nodes.length);
            }
            var i = ids[id];
            return i !== undefined && i < limit ? wrap(i) : null;
        }
        var found = search(null, simple(null, id, [], []), true);
        return found.length ? found[0] : null;
    }
    function querying(scopeOf) {
        return {
            querySelector: function (text) { var f = search(scopeOf(this), selector(text), true); return f.length ? f[0] : null; },
            querySelectorAll: function (text) { return nodeList(search(scopeOf(this), selector(text), false)); },
            getElementsByTagName: function (name) { return byTag(scopeOf(this), name); },
            getElementsByClassName: function (names) { return byClass(scopeOf(this), names); }
        };
    }
    function accessor(o, name, get, set) { hidden(o, name, { get: get, set: set, configurable: true }); }
    function methods(o, list) { for (var k in list) hidden(o, k, { value: list[k], writable: true, configurable: true }); }

    // --- Elements ---
    var elementQueries = querying(function (e) { return handleOf(st(e)); });
    methods(EP, elementQueries);
    function dashed(key) {
        var s = "";
        for (var k = 0; k < key.length; k++) {
            var c = codeAt(key, k);
            s += c >= 65 && c <= 90 ? "-" + fromCharCode(c + 32) : fromCharCode(c);
        }
        return s;
    }
    function camel(name) {
        var s = "";
        for (var k = 5; k < name.length; k++) {
            var c = codeAt(name, k), d = k + 1 < name.length ? codeAt(name, k + 1) : 0;
            if (c === 45 && d >= 97 && d <= 122) { s += fromCharCode(d - 32); k++; }
            else s += fromCharCode(c);
        }
        return s;
    }
    function dataset(s) {
        if (s.data) return s.data;
        var traps = create(null);
        function name(key) { return typeof key === "string" ? "data-" + dashed(key) : null; }
        traps.get = function (t, key) {
            var n = name(key), v = n === null ? null : attr(handleOf(s), n);
            return v === null ? undefined : v;
        };
        traps.set = function (t, key, v) {
            var n = name(key);
            if (n !== null) { v = Str(v); keep(v); setAttr(s, n, v); }
            return true;
        };
        traps.has = function (t, key) { var n = name(key); return n !== null && attr(handleOf(s), n) !== null; };
        traps.deleteProperty = function (t, key) { var n = name(key); if (n !== null) removeAttr(s, n); return true; };
        // The engine wants what these traps report to stand on the target too.
        function mirror(t, key) {
            var v = traps.get(t, key);
            if (v === undefined) delete t[key];
            else hidden(t, key, { value: v, writable: true, enumerable: true, configurable: true });
        }
        traps.ownKeys = function (t) {
            var keys = [], old = keysOf(t);
            for (var k = 0; k < old.length; k++) delete t[old[k]];
            own(s);
            for (k = 0; k < s.an.length; k++)
                if (sub(s.an[k], 0, 5) === "data-") { push(keys, camel(s.an[k])); mirror(t, camel(s.an[k])); }
            return keys;
        };
        traps.getOwnPropertyDescriptor = function (t, key) { mirror(t, key); return describe(t, key); };
        traps.defineProperty = function () { return false; };
        s.data = new Px(create(null), traps);
        return s.data;
    }
    function classList(s) {
        if (s.cl) return s.cl;
        function now() { return words(attr(handleOf(s), "class")); }
        function write(list) { setAttr(s, "class", join(list, " ")); }
        var cl = {
            contains: function (c) { return indexIn(now(), Str(c)) >= 0; },
            add: function () {
                var list = now();
                for (var k = 0; k < arguments.length; k++) if (indexIn(list, Str(arguments[k])) < 0) push(list, Str(arguments[k]));
                write(list);
            },
            remove: function () {
                var list = now();
                for (var k = 0; k < arguments.length; k++) { var at = indexIn(list, Str(arguments[k])); if (at >= 0) splice(list, at, 1); }
                write(list);
            },
            toggle: function (c, force) {
                c = Str(c);
                var list = now(), at = indexIn(list, c), on = force === undefined ? at < 0 : !!force;
                if (on && at < 0) push(list, c);
                if (!on && at >= 0) splice(list, at, 1);
                write(list);
                return on;
            },
            item: function (k) { var list = now(); return k < list.length ? list[k] : null; },
            forEach: function (f, self) { var list = now(); for (var k = 0; k < list.length; k++) invoke(f, self, list[k], k, cl); },
            toString: function () { return attr(handleOf(s), "class") || ""; }
        };
        accessor(cl, "length", function () { return now().length; });
        accessor(cl, "value", function () { return attr(handleOf(s), "class") || ""; },
                 function (v) { setAttr(s, "class", Str(v)); });
        s.cl = cl;
        return cl;
    }
    function inserted(s, list) {
        // Nodes and strings that a script puts beside or into an element.
        for (var k = 0; k < list.length; k++) {
            var v = list[k];
            if (v !== null && typeof v === "object" && v.__vm) attach(s, v);
            else keep(v);
        }
    }
    methods(EP, {
        getAttribute: function (n) { return attr(handleOf(st(this)), lowerCase(Str(n))); },
        setAttribute: function (n, v) { v = Str(v); keep(v); setAttr(st(this), lowerCase(Str(n)), v); },
        hasAttribute: function (n) { return attr(handleOf(st(this)), lowerCase(Str(n))) !== null; },
        removeAttribute: function (n) { removeAttr(st(this), lowerCase(Str(n))); },
        toggleAttribute: function (n, force) {
            var s = st(this), name = lowerCase(Str(n)), on = force === undefined ? attr(handleOf(s), name) === null : !!force;
            if (on && attr(handleOf(s), name) === null) setAttr(s, name, "");
            if (!on) removeAttr(s, name);
            return on;
        },
        getAttributeNames: function () { var s = st(this); own(s); var list = []; for (var k = 0; k < s.an.length; k++) push(list, s.an[k]); return list; },
        hasAttributes: function () { var s = st(this); own(s); return s.an.length > 0; },
        matches: function (text) { return matches(handleOf(st(this)), selector(text)); },
        closest: function (text) {
            var list = selector(text);
            for (var h = handleOf(st(this)); h !== null; h = parentOf(h)) if (matches(h, list)) return wrap(h);
            return null;
        },
        contains: function (other) {
            if (other === null || other === undefined || !other.__vm) return false;
            var mine = handleOf(st(this));
            for (var h = handleOf(other.__vm); h !== null; h = parentOf(h)) if (h === mine) return true;
            return false;
        },
        appendChild: function (c) { return attach(st(this), c); },
        insertBefore: function (c) { return attach(st(this), c); },
        replaceChild: function (c, old) { attach(st(this), c); return old; },
        removeChild: function (c) { if (c && c.__vm) detach(c.__vm); return c; },
        append: function () { inserted(st(this), arguments); },
        prepend: function () { inserted(st(this), arguments); },
        before: function () { for (var k = 0; k < arguments.length; k++) if (typeof arguments[k] !== "object") keep(arguments[k]); },
        after: function () { for (var k = 0; k < arguments.length; k++) if (typeof arguments[k] !== "object") keep(arguments[k]); },
        replaceWith: function () { for (var k = 0; k < arguments.length; k++) if (typeof arguments[k] !== "object") keep(arguments[k]); },
        remove: function () { detach(st(this)); },
        cloneNode: function () {
            var s = st(this), c = made(s.tag), cs = c.__vm;
            own(s); cs.an = []; cs.av = [];
            for (var k = 0; k < s.an.length; k++) { push(cs.an, s.an[k]); push(cs.av, s.av[k]); }
            return c;
        },
        insertAdjacentHTML: function (p, h) { keep(h); },
        insertAdjacentText: function (p, t) { keep(t); },
        insertAdjacentElement: function (p, e) { return e; },
        hasChildNodes: function () { return kids(handleOf(st(this)), false).length > 0; },
        addEventListener: function () {}, removeEventListener: function () {},
        dispatchEvent: function () { return true; },
        click: function () {}, focus: function () {}, blur: function () {}, scrollIntoView: function () {},
        normalize: function () {},
        getBoundingClientRect: function () { return { top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0, x: 0, y: 0 }; },
        getClientRects: function () { return []; }
    });
    function setContent(s, v, html) {
        v = Str(v); keep(v);
        s.text = v; s.html = html ? v : null; s.kids = null; s.cleared = true;
    }
    accessor(EP, "tagName", function () { var s = st(this); return upperCase(s.tag); });
    accessor(EP, "nodeName", function () { var s = st(this); return upperCase(s.tag); });
    accessor(EP, "localName", function () { return st(this).tag; });
    accessor(EP, "nodeType", function () { return 1; });
    accessor(EP, "id", function () { return attr(handleOf(st(this)), "id") || ""; },
             function (v) { setAttr(st(this), "id", Str(v)); });
    accessor(EP, "className", function () { return attr(handleOf(st(this)), "class") || ""; },
             function (v) { setAttr(st(this), "class", Str(v)); });
    accessor(EP, "classList", function () { return classList(st(this)); });
    accessor(EP, "dataset", function () { return dataset(st(this)); });
    accessor(EP, "style", function () {
        var s = st(this);
        if (!s.style) s.style = { setProperty: function () {}, removeProperty: function () {},
                                  getPropertyValue: function () { return ""; } };
        return s.style;
    });
    accessor(EP, "attributes", function () {
        var s = st(this), list = [];
        own(s);
        for (var k = 0; k < s.an.length; k++) push(list, { name: s.an[k], value: s.av[k], nodeName: s.an[k], nodeValue: s.av[k] });
        return nodeList(list);
    });
    function contentAccessor(name, html) {
        accessor(EP, name, function () { var s = st(this); return html ? htmlOf(s, false) : textOf(handleOf(s)); },
                 function (v) { setContent(st(this), v, html); });
    }
    contentAccessor("textContent", false); contentAccessor("innerText", false);
    contentAccessor("outerText", false); contentAccessor("innerHTML", true);
    accessor(EP, "outerHTML", function () { return htmlOf(st(this), true); }, function (v) { st(this); keep(v); });
    accessor(EP, "nodeValue", function () { return null; }, function (v) { keep(v); });
    // Properties that stand for attributes; what a script sets is kept.
    function reflect(name, attribute) {
        accessor(EP, name, function () { var v = attr(handleOf(st(this)), attribute); return v === null ? "" : v; },
                 function (v) { v = Str(v); keep(v); setAttr(st(this), attribute, v); });
    }
    var reflected = ["href", "src", "action", "value", "title", "content", "data", "name", "type", "alt",
                     "rel", "target", "lang", "placeholder", "label", "download"];
    for (var r = 0; r < reflected.length; r++) reflect(reflected[r], reflected[r]);
    reflect("htmlFor", "for");
    function siblings(h) {
        var p = parentOf(h);
        if (p !== null) return kids(p, false);
        var list = [];
        if (typeof h === "number") for (var j = 0; j < limit; j = isEl(j) ? nodes[j][END] : j + 1) push(list, j);
        return list;
    }
    function sibling(e, step, elementsOnly) {
        var h = handleOf(st(e)), list = siblings(h), k = indexIn(list, h);
        if (k < 0) return null;
        for (k += step; k >= 0 && k < list.length; k += step) if (!elementsOnly || isElement(list[k])) return wrap(list[k]);
        return null;
    }
    function nodeAccessors(o) {
        accessor(o, "parentNode", function () { var p = parentOf(handleOf(st(this))); return p === null ? (typeof handleOf(st(this)) === "number" ? doc : null) : wrap(p); });
        accessor(o, "parentElement", function () { return wrap(parentOf(handleOf(st(this)))); });
        accessor(o, "nextSibling", function () { return sibling(this, 1, false); });
        accessor(o, "previousSibling", function () { return sibling(this, -1, false); });
        accessor(o, "nextElementSibling", function () { return sibling(this, 1, true); });
        accessor(o, "previousElementSibling", function () { return sibling(this, -1, true); });
        accessor(o, "ownerDocument", function () { return doc; });
        accessor(o, "isConnected", function () { var h = handleOf(st(this)); while (typeof h !== "number" && h !== null) h = parentOf(h); return h !== null; });
    }
    nodeAccessors(EP); nodeAccessors(TP);
    accessor(EP, "children", function () { return wrapAll(kids(handleOf(st(this)), true)); });
    accessor(EP, "childNodes", function () { return wrapAll(kids(handleOf(st(this)), false)); });
    accessor(EP, "childElementCount", function () { return kids(handleOf(st(this)), true).length; });
    function end(e, elementsOnly, last) {
        var list = kids(handleOf(st(e)), elementsOnly);
        return list.length ? wrap(list[last ? list.length - 1 : 0]) : null;
    }
    accessor(EP, "firstChild", function () { return end(this, false, false); });
    accessor(EP, "lastChild", function () { return end(this, false, true); });
    accessor(EP, "firstElementChild", function () { return end(this, true, false); });
    accessor(EP, "lastElementChild", function () { return end(this, true, true); });

    // --- Texts ---
    function textAccessor(name) {
        accessor(TP, name, function () { return textOf(handleOf(st(this))); },
                 function (v) { v = Str(v); keep(v); st(this).text = v; });
    }
    textAccessor("data"); textAccessor("nodeValue"); textAccessor("textContent"); textAccessor("wholeText");
    accessor(TP, "length", function () { return textOf(handleOf(st(this))).length; });
    accessor(TP, "nodeType", function () { return 3; });
    accessor(TP, "nodeName", function () { return "#text"; });
    methods(TP, { remove: function () { detach(st(this)); }, addEventListener: function () {},
                  removeEventListener: function () {}, hasChildNodes: function () { return false; } });
    function madeText(t) { var s = state(-1, null); s.text = Str(t); return wrapper(s); }

    // --- What the check tells the engine ---
    hidden(g, "__veilmarkPage", { value: function (json, text) {
        nodes = parse(json); source = Str(text); limit = nodes.length; limitAt = source.length;
    } });
    hidden(g, "__veilmarkScript", { value: function (i) {
        current = i >= 0 && i < nodes.length && isEl(i) ? i : null;
        limit = nodes.length; limitAt = source.length;
        // A deferred or module script runs once the page is read.
        if (current !== null && !(recordAttr(i, "src") !== null &&
                                  (recordAttr(i, "defer") !== null || recordAttr(i, "async") !== null)) &&
            lowerCase(recordAttr(i, "type") || "") !== "module") {
            limit = nodes[i][END]; limitAt = nodes[i][OUTER_END];
        }
    } });
    hidden(g, "__veilmarkProblems", { value: function () { var s = join(problems, "; "); problems = []; return s; } });
    function first(tag) {
        for (var j = 0; j < nodes.length; j++) if (isEl(j) && nodes[j][TAG] === tag) return j < limit ? wrap(j) : null;
        return undefined;
    }
    var stand = {};  // what a page without the element gets
    function part(tag) {
        var e = first(tag);
        if (e !== undefined) return e;
        if (!stand[tag]) stand[tag] = made(tag);
        return stand[tag];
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
    function finish() {
        current = null; limit = nodes.length; limitAt = source.length;
        var failures = [];
        function run(f) { try { invoke(f, g, { type: "load", target: doc }); } catch (e) { push(failures, Str(e)); } }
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
    doc.addEventListener = listen; doc.removeEventListener = function () {};
    doc.createElement = function (tag) { return made(lowerCase(Str(tag))); };
    doc.createElementNS = function (ns, tag) { return made(lowerCase(Str(tag))); };
    doc.createDocumentFragment = function () { return made("#document-fragment"); };
    doc.createTextNode = function (t) { keep(t); return madeText(t); };
    doc.createComment = function (t) { return madeText(""); };
    doc.getElementById = byId;
    doc.getElementsByName = function (name) { return nodeList(search(null, simple(null, null, [], [{ name: "name", op: "=", value: Str(name) }]), false)); };
    methods(doc, querying(function () { return null; }));
    accessor(doc, "currentScript", function () { return current === null ? null : wrap(current); });
    accessor(doc, "body", function () { return part("body"); });
    accessor(doc, "head", function () { return part("head"); });
    accessor(doc, "documentElement", function () { return part("html"); });
    accessor(doc, "scripts", function () { return byTag(null, "script"); });
    accessor(doc, "forms", function () { return byTag(null, "form"); });
    accessor(doc, "images", function () { return byTag(null, "img"); });
    accessor(doc, "links", function () { return nodeList(search(null, selector("a[href], area[href]"), false)); });
    var title = null;
    accessor(doc, "title", function () { if (title !== null) return title; var t = first("title"); return t ? textOf(handleOf(t.__vm)) : ""; },
             function (v) { title = Str(v); keep(title); });
    doc.nodeType = 9; doc.defaultView = g; doc.hasFocus = function () { return false; };
    doc.cookie = ""; doc.readyState = "loading"; doc.referrer = "";
    var loc = {};
    loc.assign = keep; loc.replace = keep; loc.reload = function () {};
    accessor(loc, "href", function () { return "http://localhost/"; }, function (v) { keep(v); });
    loc.hostname = "localhost"; loc.protocol = "http:"; loc.pathname = "/";
    doc.location = loc;
    g.document = doc; g.window = g; g.self = g; g.top = g; g.parent = g; g.location = loc;
    function Node() { throw new Err("Illegal constructor"); }
    Node.prototype = EP;
    g.Node = g.Element = g.HTMLElement = Node;
    g.getComputedStyle = function () { return { getPropertyValue: function () { return ""; } }; };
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
    // The thread starts at once and sleeps on ended_ for the whole budget. Only a wait that runs
    // out with done_ still false interrupts the engine; setInterrupted is the QJSEngine call that
    // may be made from another thread. The engine is held by reference, so the Watchdog must end,
    // through stop or its destructor, before the engine does; Evaluate keeps it in a block inside
    // one call.
    Watchdog(QJSEngine& engine, int milliseconds)
        : thread_([this, &engine, milliseconds] {
              // Locked while done_ is checked; wait_for releases it while sleeping.
              std::unique_lock lock(mutex_);
              // The predicate returns at once when stop() set done_ before this wait began, and
              // keeps a spurious wakeup from passing for the end; wait_for yields false only when
              // the time ran out with done_ still false.
              if (!ended_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [this] { return done_; })) {
                  // fired_ is written under the lock and read by stop() only after the join, so
                  // the two threads never touch it at once.
                  fired_ = true;
                  // From here the running evaluate() aborts and returns an error value; the flag
                  // stays set until Evaluate clears it.
                  engine.setInterrupted(true);
              }
          }) {}
    // Not copyable, and with the copy deleted not movable either: the thread's lambda holds this,
    // so the members must stay at one address while it runs.
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    // Stopping twice is harmless: after Evaluate's own stop() the thread is no longer joinable, so
    // this only sets done_ again and notifies.
    ~Watchdog() { stop(); }

    // Whether it had to interrupt the script.
    bool stop() {
        {
            // done_ changes under the mutex the waiter holds while checking it, so a stop()
            // between its check and its sleep cannot be missed.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        // Wakes the thread before its budget ends; e.g. a script done in 3 ms of a 1000 ms budget
        // releases it after about 3 ms, not 1000.
        ended_.notify_one();
        if (thread_.joinable()) thread_.join();
        // Read after the join, so it is final: true only if the budget ran out before done_ was
        // set.
        return fired_;
    }

  private:
    // Guards done_ and fired_ between the evaluating thread and the watchdog's.
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool fired_ = false;
    // Declared last: members are built in declaration order, so the mutex, condition variable and
    // flags exist before the thread starts using them; placed above them, the thread could run
    // against members not yet built.
    std::thread thread_;
};

}  // namespace

QtScriptRunner::QtScriptRunner(int budgetMilliseconds)
    : engine_(std::make_unique<QJSEngine>()), budget_(budgetMilliseconds) {
    // No extensions installed: no console, no timers, no Qt object, nothing that reaches out.
    engine_->evaluate(QString::fromUtf16(kPrelude));
}

// Defined here, where QJSEngine is a complete type, so the unique_ptr can delete it.
QtScriptRunner::~QtScriptRunner() = default;

// The prelude's node list in JSON: each element an array of tag, parent index (-1 at the top),
// outer start, inner start, index of the node after its subtree, inner end, outer end, then each
// attribute's name and value; each text node a string. The starts and ends are offsets into page,
// from which innerHTML and outerHTML of page elements are cut. Nothing is parsed as markup here.
// Page comes before Run: wrappers and the id index are built lazily from these nodes and not
// rebuilt by a later call.
void QtScriptRunner::Page(std::u16string_view elements, std::u16string_view page) {
    // Data, never code: the elements are parsed as JSON, the page's text is one string.
    const QJSValue result =
        engine_->globalObject()
            .property(QStringLiteral("__veilmarkPage"))
            .call({QString::fromUtf16(elements.data(), static_cast<qsizetype>(elements.size())),
                   QString::fromUtf16(page.data(), static_cast<qsizetype>(page.size()))});
    // A failed JSON.parse leaves nodes and text as they were, empty on a fresh runner, so scripts
    // see no page nodes; the message waits in pageError_ for the first evaluation that reports
    // nothing else.
    if (result.isError())
        pageError_ =
            u"the page's elements could not be read: " + result.toString().toStdU16String();
}

// __veilmarkFinish lifts the limit and clears currentScript, fires DOMContentLoaded and
// readystatechange as "interactive", then readystatechange and load as "complete", then
// window.onload, each listener getting an event of type "load". Timers then run in page time,
// earliest first, ties in the order set, stopping after 1000 runs or at the first one due after
// 60000 ms; an interval runs ten times, e.g. setInterval(f, 0) set at page time 0 gets a 1 ms step
// and runs at 0 through 9 ms.
ScriptRunner::Outcome QtScriptRunner::Finish() {
    // Listeners and timers share one evaluation and so one budget. Their errors are gathered and
    // thrown together after all have run, and come back as the outcome's error.
    return Evaluate(u"__veilmarkFinish()");
}

// Run narrows what the document shows: every query, child list and getElementById answer counts
// only nodes before the limit, and innerHTML and outerHTML of page elements are cut at the text
// limit, so a script sees its own element but nothing that follows it.
ScriptRunner::Outcome QtScriptRunner::Run(std::u16string_view script, size_t element) {
    // __veilmarkScript sets currentScript and the limit: a script element without src, or with src
    // but neither defer nor async, and not of type module, sees nodes up to the end of its own
    // element and text up to the end of its tag; the rest see the whole page. An index that is not
    // an element, such as one past the nodes, gives no currentScript and the whole page. The index
    // goes over as a double, exact up to 2^53.
    engine_->globalObject()
        .property(QStringLiteral("__veilmarkScript"))
        .call({static_cast<double>(element)});
    // The limit holds until the next Run or Finish; timers and listeners this script sets run
    // later, in Finish, against the whole page.
    return Evaluate(script);
}

// Builds one Outcome: timedOut from the watchdog; error from the script's uncaught exception, else
// the selector problems, else a pending page error; and written from everything collected since
// the last call.
ScriptRunner::Outcome QtScriptRunner::Evaluate(std::u16string_view script) {
    Outcome outcome;
    QJSValue result;
    {
        // The block ends the watchdog's thread before the interrupt flag is cleared below; cleared
        // earlier, a watchdog firing late could interrupt the hook calls after it or the next
        // evaluation.
        Watchdog watchdog(*engine_, budget_);
        // The script sees the prelude's document: wrappers made on first access, attributes copied
        // into a node's own state at its first change so the page's records stay as parsed,
        // created nodes attachable under any element while page nodes stay where the page put
        // them, and document.write text collected but never parsed into nodes. It runs as a global
        // program, so its top-level declarations remain for later scripts.
        result = engine_->evaluate(
            QString::fromUtf16(script.data(), static_cast<qsizetype>(script.size())));
        // A script that ends inside its budget reports false; with a budget of 1000 ms, a loop
        // that never ends is cut off after about 1000 ms and reports true.
        outcome.timedOut = watchdog.stop();
    }
    // An interrupted engine aborts whatever it runs next, so this comes before the hook calls
    // below and before any later evaluation.
    engine_->setInterrupted(false);
    const QJSValue global = engine_->globalObject();
    // After a timeout the error value is the interruption, not the script's own, so it is left out
    // and timedOut says what happened.
    if (!outcome.timedOut && result.isError()) outcome.error = result.toString().toStdU16String();
    // What the script could not be read for, even where it caught the error itself.
    const std::u16string problems =
        global.property(QStringLiteral("__veilmarkProblems")).call().toString().toStdU16String();
    // The hook above is called even after a timeout or error, so its list is emptied for the next
    // evaluation. It holds every selector the prelude's parser would not read, joined by "; ",
    // even when the script caught the exception; e.g. querySelector("a:hover") adds: tier 2 does
    // not read the selector "a:hover" (at ":"). Such a problem becomes the error only when the
    // script raised none of its own.
    if (!outcome.timedOut && outcome.error.empty()) outcome.error = problems;
    // The page error is reported once: exchange clears it, and it waits for the first evaluation
    // that neither timed out nor failed otherwise.
    if (!pageError_.empty() && !outcome.timedOut && outcome.error.empty())
        outcome.error = std::exchange(pageError_, {});
    outcome.written =
        global.property(QStringLiteral("__veilmarkTake")).call().toString().toStdU16String();
    return outcome;
}

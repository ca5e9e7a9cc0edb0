#!/usr/bin/env python3
"""A site from a real generator through `veilmark tree`, as a site build uses it.

Builds tests/generated_site/project with Debian's hugo (pages with an SVG badge and MathML, a
<template> cloned by a script while the page is parsed and after it has loaded, phone links,
JSON-LD, an RSS feed and a JSON search index), protects it in every type, and loads every page of
the source and of each protected tree in headless Chromium, with scripts and without:
- with scripts, each page shows the source's text (innerText) and links to the same targets (SVG
  links too), in the same mode (document.compatMode), and nothing logs an error;
- without scripts no link is empty, and the fallback asked for shows;
- the feeds and the search index still parse, to the same values.
Then one page is changed, one deleted and the style sheet touched, and a second run with
--delete --update changes exactly those files in the protected tree.

Exit status 77 (a skip) where hugo or Chromium is missing.
    python3 generated_site.py PATH/TO/veilmark
"""

import functools
import html
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
NOSCRIPT = "Our address is on the contact form"
# Each protected tree: its options, and the fallback that readers without scripts must see.
RUNS = [
    (["--type", "0"], None),
    (["--type", "1"], None),
    (["--type", "2"], None),
    (["--type", "3"], None),
    (["--type", "4", "--noscript", NOSCRIPT], NOSCRIPT),
    (["--type", "5", "--fallback", "spelled"], "[at]"),
    (["--type", "csp"], None),
    (["--type", "csp", "--fallback", "spelled"], "[at]"),
]
HARNESS = "/__harness.html"

# Read from each frame once its page has loaded and its load listeners have run.
READ_FRAMES = r"""
window.addEventListener('load', function () { setTimeout(function () {
  var out = [];
  document.querySelectorAll('iframe').forEach(function (f) {
    var d = f.contentDocument, links = [];
    if (!d || !d.body) { out.push({page: f.dataset.page, missing: true}); return; }
    d.querySelectorAll('a').forEach(function (a) {
      var target = a.getAttribute('href') ||
          a.getAttributeNS('http://www.w3.org/1999/xlink', 'href') || '';
      try { target = decodeURIComponent(target); } catch (e) {}
      links.push({target: target, text: a.textContent.trim()});
    });
    out.push({page: f.dataset.page, scripts: !f.sandbox.length, mode: d.compatMode,
              text: d.body.innerText, links: links});
  });
  document.getElementById('out').textContent = JSON.stringify(out);
}, 500); });
"""


class Skip(Exception):
    pass


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs)


def build_site(work):
    hugo = shutil.which("hugo")
    if not hugo:
        raise Skip("hugo is not installed (scripts/test.sh installs it)")
    # Built from a copy: hugo leaves a lock file in the project's folder.
    project = os.path.join(work, "project")
    shutil.copytree(os.path.join(HERE, "project"), project)
    public = os.path.join(work, "public")
    env = dict(os.environ, HOME=work, HUGO_CACHEDIR=os.path.join(work, "cache"))
    run([hugo, "--quiet", "-s", project, "-d", public], env=env)
    return public


def pages_of(root):
    found = []
    for folder, _, files in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files if f.endswith(".html")]
    return sorted(found)


class Site:
    """A tree served on a loopback port, with the reading harness for the given pages."""

    def __init__(self, root, pages):
        frames = "".join(
            '<iframe data-page="%s" src="/%s"%s></iframe>\n' % (p, p, sandbox)
            for p in pages
            for sandbox in ("", ' sandbox="allow-same-origin"'))
        harness = ("<!DOCTYPE html><html><body><pre id=out></pre>\n" + frames +
                   "<script>" + READ_FRAMES + "</script></body></html>").encode()

        class Handler(http.server.SimpleHTTPRequestHandler):
            def do_GET(self):
                if self.path != HARNESS:
                    return super().do_GET()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(harness)))
                self.end_headers()
                self.wfile.write(harness)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Handler, directory=root))
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self):
        return "http://127.0.0.1:%d%s" % (self.server.server_address[1], HARNESS)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def chromium():
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    raise Skip("Chromium is not installed (scripts/test.sh installs it)")


def read_in_browser(browser, root, pages, work):
    """What each page shows with scripts and without, and the console's errors."""
    site = Site(root, pages)
    profile = tempfile.mkdtemp(dir=work)
    try:
        for attempt in range(2):  # a browser that did not come up at all gets a second start
            done = subprocess.run(
                [browser, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
                 "--virtual-time-budget=20000", "--dump-dom", site.url()],
                capture_output=True, text=True, timeout=600)
            found = re.search(r'<pre id="out">(.*?)</pre>', done.stdout, re.S)
            if found:
                break
        if not found:
            raise AssertionError("the browser showed nothing:\n" + done.stderr[-3000:])
        shown = json.loads(html.unescape(found.group(1)))
        errors = [line for line in done.stderr.splitlines()
                  if "CONSOLE" in line and ("Uncaught" in line or "veilmark" in line)]
        return shown, errors
    finally:
        site.close()
        shutil.rmtree(profile, ignore_errors=True)


def by_page(shown, scripts):
    return {s["page"]: s for s in shown if s.get("scripts") == scripts}


def data_values(path):
    if path.endswith(".json"):
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    return [(e.tag, e.text, e.tail, sorted(e.attrib.items())) for e in ET.parse(path).iter()]


def compare_tree(browser, veilmark, public, work, options, fallback, source_shown, faults):
    name = " ".join(options)
    out = os.path.join(work, "out-" + re.sub(r"\W+", "-", name))
    done = subprocess.run([veilmark, "tree", "--mode", "protect"] + options + [public, out],
                          capture_output=True, text=True)
    if done.returncode != 0:
        faults.append("%s: tree failed: %s" % (name, done.stderr.strip()))
        return
    for data in ("index.xml", "index.json", "posts/index.xml", "sitemap.xml"):
        try:
            if data_values(os.path.join(public, data)) != data_values(os.path.join(out, data)):
                faults.append("%s: %s reads differently" % (name, data))
        except (ValueError, ET.ParseError) as e:
            faults.append("%s: %s no longer parses: %s" % (name, data, e))
    pages = pages_of(public)
    shown, errors = read_in_browser(browser, out, pages, work)
    faults += ["%s: console: %s" % (name, e) for e in errors]
    with_scripts, without = by_page(shown, True), by_page(shown, False)
    for page in pages:
        want, got = source_shown[page], with_scripts.get(page)
        if not got or got.get("missing"):
            faults.append("%s %s: not shown" % (name, page))
            continue
        for key in ("text", "mode"):
            if got[key] != want[key]:
                faults.append("%s %s: %s %r, source %r" % (name, page, key, got[key], want[key]))
        if [l["target"] for l in got["links"]] != [l["target"] for l in want["links"]]:
            faults.append("%s %s: links %r, source %r" % (
                name, page, [l["target"] for l in got["links"]],
                [l["target"] for l in want["links"]]))
        bare = without.get(page, {})
        empty = [l["target"] for l in bare.get("links", []) if not l["text"]]
        if empty:
            faults.append("%s %s: empty links without scripts: %r" % (name, page, empty))
        if fallback and fallback not in bare.get("text", ""):
            faults.append("%s %s: %r does not show without scripts" % (name, page, fallback))


def snapshot(root):
    state = {}
    for folder, dirs, files in os.walk(root):
        for f in files + dirs:
            path = os.path.join(folder, f)
            st = os.lstat(path)
            state[os.path.relpath(path, root)] = (st.st_ino, st.st_mtime_ns)
    return state


def second_run(veilmark, public, work, faults):
    """After one page changed, one deleted and the style sheet touched, --delete --update
    changes exactly those in the protected tree."""
    out = os.path.join(work, "mirror")
    base = [veilmark, "tree", "--mode", "protect", "--type", "1", "--delete", "--update"]
    run(base + [public, out])
    before = snapshot(out)
    with open(os.path.join(public, "team/index.html"), "a", encoding="utf-8") as f:
        f.write("<p>New: new@example.com</p>\n")
    shutil.rmtree(os.path.join(public, "posts/post-3"))
    css = os.path.join(public, "css/site.css")
    later = time.time() + 60
    os.utime(css, (later, later))
    run(base + [public, out])
    after = snapshot(out)
    changed = {p for p in set(before) | set(after)
               if before.get(p) != after.get(p) and not os.path.basename(p).startswith(".")}
    expected = {"team/index.html", "posts/post-3", "posts/post-3/index.html", "css/site.css",
                # a folder's time changes with its entries
                "posts", "team", "css"}
    wanted = {"team/index.html", "posts/post-3", "posts/post-3/index.html", "css/site.css"}
    if not wanted <= changed or not changed <= expected:
        faults.append("--delete --update changed %s, not %s" % (sorted(changed), sorted(wanted)))
    written = open(os.path.join(out, "team/index.html"), encoding="utf-8").read()
    if "new@example.com" in written or "new@example.com" not in html.unescape(written):
        faults.append("--update did not convert the changed page")


def main():
    veilmark = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vm-site-")
    faults = []
    try:
        public = build_site(work)
        browser = chromium()
        source_shown, errors = read_in_browser(browser, public, pages_of(public), work)
        faults += ["source: console: %s" % e for e in errors]
        source_shown = by_page(source_shown, True)
        for options, fallback in RUNS:
            compare_tree(browser, veilmark, public, work, options, fallback, source_shown, faults)
        second_run(veilmark, public, work, faults)
    except subprocess.CalledProcessError as e:
        faults.append("%s failed: %s" % (" ".join(e.cmd), e.stderr.strip()))
    except Skip as e:
        print("skipped: %s" % e)
        return 77
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in faults:
        print(f)
    print("%d faults in %d protected trees of %d pages" % (len(faults), len(RUNS),
                                                           len(source_shown)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

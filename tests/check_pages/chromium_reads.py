#!/usr/bin/env python3
"""What headless Chromium holds of a site's pages: the mail addresses in each page's DOM after its
scripts have run.

Independent of Veilmark: the pages are served by Python's http.server on a loopback port, each is
loaded by Debian's chromium with --dump-dom under a virtual time budget (timers, load listeners
and same-site requests all get their turn), and the dumped DOM is scanned with a regular
expression. Besides the DOM as dumped, the scan reads what a person or a plain parser reads from
it: references unescaped, percent codes decoded (link targets), JSON and JavaScript escapes
decoded (structured data), and "[at]", "(at)", " at " and " dot " spellings.

Used by compare.py; alone it prints page -> addresses:
    python3 chromium_reads.py SITE [PAGE...]
"""

import concurrent.futures
import functools
import html
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse

VIRTUAL_TIME_MS = 10000
PAGE_TIMEOUT_S = 30  # wall time of one page; a slow machine starts Chromium in a few seconds

ADDRESS = re.compile(r"[\w.+%-]+@[\w-]+(?:\.[\w-]+)*\.[^\W\d_]{2,}")
ESCAPE = re.compile(r"\\u([0-9a-fA-F]{4})|\\x([0-9a-fA-F]{2})")
SPELLED = [
    (re.compile(r"\s*[\[({]\s*at\s*[\])}]\s*", re.I), "@"),
    (re.compile(r"\s*[\[({]\s*dot\s*[\])}]\s*", re.I), "."),
    (re.compile(r"(?<=\w)\s+at\s+(?=\w)", re.I), "@"),
    (re.compile(r"(?<=\w)\s+dot\s+(?=\w)", re.I), "."),
]


class ChromiumUnavailable(Exception):
    """Chromium is not installed or does not start."""


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    raise ChromiumUnavailable("no chromium on PATH")


def addresses_in(dom):
    """Every address the dumped DOM holds, in any of the readings above, lowered."""
    unescaped = html.unescape(dom)
    readings = [dom, unescaped, urllib.parse.unquote(unescaped)]
    readings.append(ESCAPE.sub(lambda m: chr(int(m.group(1) or m.group(2), 16)), readings[-1]))
    spelled = readings[-1]
    for pattern, meant in SPELLED:
        spelled = pattern.sub(meant, spelled)
    readings.append(spelled)
    found = set()
    for text in readings:
        for m in ADDRESS.finditer(text):
            found.add(m.group(0).lstrip(".").lower())
    return found


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def _serve(site):
    handler = functools.partial(_QuietHandler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def _dump(chromium, url):
    """The page's DOM as Chromium dumps it; raises RuntimeError when there is none."""
    with tempfile.TemporaryDirectory(prefix="chromium-reads-") as profile:
        command = [chromium, "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-extensions", "--disable-background-networking",
                   "--disable-component-update", "--disable-dev-shm-usage",
                   f"--user-data-dir={profile}", f"--virtual-time-budget={VIRTUAL_TIME_MS}",
                   "--dump-dom", url]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium refuses to run as root otherwise
        try:
            # Its own HOME too: Chromium keeps a few files there whatever the profile.
            done = subprocess.run(command, capture_output=True, timeout=PAGE_TIMEOUT_S,
                                  stdin=subprocess.DEVNULL, env=dict(os.environ, HOME=profile))
        except subprocess.TimeoutExpired:
            raise RuntimeError(f"no DOM within {PAGE_TIMEOUT_S} s")
        dom = done.stdout.decode("utf-8", "replace")
        if done.returncode != 0 or "<html" not in dom.lower():
            last = done.stderr.decode("utf-8", "replace").strip().splitlines()[-1:] or [""]
            raise RuntimeError(f"exit status {done.returncode}: {last[0]}")
        return dom


def read_site(site, pages, jobs=2):
    """page -> set of addresses, for pages (paths relative to site); a page Chromium could not
    load maps to a RuntimeError. Raises ChromiumUnavailable when the first page does not load:
    a Chromium that cannot start then costs one page's time, not every page's."""
    chromium = find_chromium()
    server = _serve(os.path.abspath(site))
    base = f"http://127.0.0.1:{server.server_address[1]}/"

    def url(page):
        return base + urllib.parse.quote(page)

    results = {}
    try:
        if pages:
            try:
                results[pages[0]] = addresses_in(_dump(chromium, url(pages[0])))
            except RuntimeError as problem:
                raise ChromiumUnavailable(f"chromium does not start ({problem})")
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = {pool.submit(_dump, chromium, url(p)): p for p in pages[1:]}
            for future in concurrent.futures.as_completed(futures):
                page = futures[future]
                try:
                    results[page] = addresses_in(future.result())
                except RuntimeError as problem:
                    results[page] = problem
    finally:
        server.shutdown()
        server.server_close()
    return results


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    site = sys.argv[1]
    pages = sys.argv[2:] or sorted(p for p in os.listdir(site) if p.endswith((".html", ".htm")))
    try:
        results = read_site(site, pages)
    except ChromiumUnavailable as problem:
        print(f"Chromium is unavailable: {problem}")
        sys.exit(77)
    for page in sorted(results):
        r = results[page]
        print(f"{page}\t{'cannot read: ' + str(r) if isinstance(r, Exception) else ' '.join(sorted(r))}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Holds `veilmark check` to what a real browser reads.

    python3 compare.py --veilmark build/bin/veilmark [--site DIR] [--manifest FILE]

For the pages of site/ (one address each, written one known way; pages.tsv names the address and
the lowest tier that should read it, or "none" where nobody should), it requires:
  - each manifest address reported on its page with exactly its tier as the lowest;
  - every address Chromium reads on a page reported by check on that page (no page safer than a
    browser shows it);
  - at --tier-max 2, every address Chromium reads either reported or its page listed as
    unreadable: a page tier 2 cannot read is never reported clean;
  - Chromium reading every manifest address (else the page or the reader is wrong), and no
    address on the "none" pages from either side.
Without a Chromium that starts it says so in one line and exits 77 (a skipped CTest test).
"""

import argparse
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # the test leaves the source tree as it found it
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_reads  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def load_manifest(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    for row in rows:
        row["tier"] = None if row["tier"] == "none" else int(row["tier"])
    return rows


def run_check(veilmark, site, extra, home):
    """page (relative to site) -> {"addresses": {address: lowest tier}, "unreadable": [...]},
    or a string saying why check gave no report."""
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    done = subprocess.run([veilmark, "check", "--json", *extra, site], capture_output=True,
                          env=env, timeout=300)
    if done.returncode not in (0, 1):
        return (f"`veilmark check --json {' '.join(extra)}` ended with status {done.returncode}: "
                + done.stderr.decode("utf-8", "replace").strip())
    report = json.loads(done.stdout)
    pages = {}
    root = os.path.realpath(site)
    for page in report["pages"]:
        lowest = {}
        for a in page["addresses"]:
            address = a["address"].lower()
            lowest[address] = min(a["tier"], lowest.get(address, a["tier"]))
        pages[os.path.relpath(os.path.realpath(page["path"]), root)] = {
            "addresses": lowest, "unreadable": page["unreadable"]}
    return pages


def unreadable_text(page):
    return "; ".join(f"line {u['line']}: {u['reason']}" for u in page["unreadable"])


def compare(manifest, chromium, full, capped):
    """The failures, one line each."""
    failures = []
    listed = {row["file"] for row in manifest}
    for page in sorted(set(chromium) - listed):
        failures.append(f"{page}: not in the manifest")

    for row in manifest:
        page, address, tier = row["file"], row["address"], row["tier"]
        seen = chromium.get(page)
        if isinstance(seen, Exception):
            failures.append(f"{page}: Chromium cannot read the page ({seen})")
        elif tier is not None and address not in seen:
            failures.append(f"{page}: Chromium does not read {address} ({row['description']}): "
                            "the page or the reader is wrong")
        elif tier is None and address in seen:
            failures.append(f"{page}: Chromium reads {address}, which nobody should see "
                            f"({row['description']})")
        if isinstance(full, str):
            continue
        report = full.get(page)
        if report is None:
            failures.append(f"{page}: check gives no report of the page")
            continue
        got = report["addresses"].get(address)
        if tier is None:
            if got is not None:
                failures.append(f"{page}: check reports {address} at tier {got}, which nobody "
                                f"should see ({row['description']})")
        elif got != tier:
            why = f"at tier {got}" if got is not None else "not at all"
            if report["unreadable"]:
                why += f" (unreadable at tier 2: {unreadable_text(report)})"
            failures.append(f"{page}: {address} ({row['description']}) should be read at tier "
                            f"{tier}; check reports it {why}")

    for page, seen in sorted(chromium.items()):
        if isinstance(seen, Exception):
            continue
        for label, reports in (("", full), (" --tier-max 2", capped)):
            if isinstance(reports, str):
                continue
            report = reports.get(page, {"addresses": {}, "unreadable": []})
            for address in sorted(seen - set(report["addresses"])):
                if not label:
                    failures.append(f"{page}: Chromium reads {address}; check does not report it")
                elif not report["unreadable"]:
                    failures.append(f"{page}: Chromium reads {address}; check{label} reports "
                                    "the page clean, neither the address nor unreadable")

    for reports in (full, capped):
        if isinstance(reports, str):
            failures.append(reports)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--veilmark", required=True)
    parser.add_argument("--site", default=os.path.join(HERE, "site"))
    parser.add_argument("--manifest", default=os.path.join(HERE, "pages.tsv"))
    args = parser.parse_args()

    manifest = load_manifest(args.manifest)
    pages = sorted(p for p in os.listdir(args.site) if p.endswith((".html", ".htm")))
    with tempfile.TemporaryDirectory(prefix="check-pages-") as work:
        # The site with the decoder the project ships, as a site that uses the script-free
        # form carries it.
        site = os.path.join(work, "site")
        shutil.copytree(args.site, site)
        shutil.copy(os.path.join(HERE, "..", "..", "share", "veilmark-decode.js"), site)
        try:
            chromium = chromium_reads.read_site(site, pages, jobs=2)
        except chromium_reads.ChromiumUnavailable as problem:
            print(f"Skipped: Chromium is unavailable ({problem})")
            return 77
        home = os.path.join(work, "home")
        os.mkdir(home)
        full = run_check(args.veilmark, site, [], home)
        capped = run_check(args.veilmark, site, ["--tier-max", "2"], home)
    failures = compare(manifest, chromium, full, capped)
    for line in failures:
        print(line)
    print(f"{len(manifest)} pages against Chromium: "
          + (f"{len(failures)} failures" if failures else "check agrees"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

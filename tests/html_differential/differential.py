#!/usr/bin/env python3
"""Converted pages must mean to a browser exactly what their source means.

Usage: differential.py VEILMARK [--count N] [--seed S] [--show N] [CORPUS_FOLDER]

Each page (the hand-written cases of oddmarkup, --count random ones, and the files of
CORPUS_FOLDER) is coded by `veilmark page` and by `veilmark protect` with a character
reference type (all three for the hand-written cases, one chosen by the seed for the others).
Source and output are parsed as a browser parses them and their trees compared
(treecompare). The pages of one command go through one `veilmark tree` process, which
converts each page as the single-page command does, to keep the run short.
Exit status: 0 all alike, 1 a difference or a failed run, 77 html5lib is missing.
"""

import argparse
import difflib
import os
import random
import shutil
import subprocess
import sys
import tempfile

try:
    import html5lib  # noqa: F401
except ImportError:
    # Debian's python3-html5lib belongs to the system Python; another python3 may come first
    # in PATH (pyenv, a virtual environment).
    system = "/usr/bin/python3"
    if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system) \
            and not os.environ.get("VEILMARK_DIFFERENTIAL_REEXEC"):
        os.environ["VEILMARK_DIFFERENTIAL_REEXEC"] = "1"
        os.execv(system, [system] + sys.argv)
    print("html5lib is missing (Debian: python3-html5lib): skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oddmarkup  # noqa: E402
import treecompare  # noqa: E402

PROTECT_TYPES = (0, 1, 2)  # the character reference forms; 3 to 5 are scripts


def pages(args):
    """(label, bytes, commands) for every page to try."""
    everything = ("page",) + tuple("protect --type %d" % t for t in PROTECT_TYPES)
    out = [("case " + name, page.encode("utf-8"), everything) for name, page in oddmarkup.CASES]
    rng = random.Random(args.seed)
    for i in range(args.count):
        seed = args.seed * 1000003 + i
        out.append(("random page seed %d" % seed, oddmarkup.random_page(seed).encode("utf-8"),
                    ("page", "protect --type %d" % rng.choice(PROTECT_TYPES))))
    if args.corpus:
        skipped = 0
        for folder, _, names in sorted(os.walk(args.corpus)):
            for name in sorted(names):
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    data = f.read()
                try:
                    data.decode("utf-8")
                except UnicodeDecodeError:
                    skipped += 1  # the commands take UTF-8 pages
                    continue
                out.append(("corpus " + path, data,
                            ("page", "protect --type %d" % rng.choice(PROTECT_TYPES))))
        if skipped:
            print("%d corpus files skipped: not UTF-8" % skipped)
    return out


def convert(veilmark, work, command, items, seed):
    """Runs one `veilmark tree` over items [(index, bytes)]; returns {index: output or None}
    and the error text of a failed run."""
    tag = command.replace(" --type ", "")
    source, target = os.path.join(work, tag), os.path.join(work, tag + "-out")
    os.mkdir(source)
    for index, data in items:
        with open(os.path.join(source, "%05d.html" % index), "wb") as f:
            f.write(data)
    mode = command.split()
    argv = [veilmark, "tree", "--mode", mode[0], *mode[1:], "--jobs", "1", "--seed", str(seed),
            source, target]
    run = subprocess.run(argv, capture_output=True, text=True, env=_fresh_home(work))
    error = "" if run.returncode == 0 else "%s: exit %d\n%s" % (
        " ".join(argv), run.returncode, run.stderr.strip())
    outputs = {}
    for index, _ in items:
        try:
            with open(os.path.join(target, "%05d.html" % index), "rb") as f:
                outputs[index] = f.read()
        except OSError:
            outputs[index] = None
    return outputs, error


def _fresh_home(work):
    # Options not given come from the settings file: the defaults, whoever runs this.
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    return env


def trees(data):
    """The canonical tree with scripts off and with them on."""
    out = []
    for scripting in (False, True):
        try:
            out.append(treecompare.canonical(data, scripting))
        except Exception as error:  # a parser failure shows as a difference, not a crash
            out.append(["html5lib failed: %r" % error])
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("veilmark")
    parser.add_argument("corpus", nargs="?")
    parser.add_argument("--count", type=int, default=300, help="random pages (300)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--show", type=int, default=5, help="differences shown in full (5)")
    args = parser.parse_intermixed_args()

    all_pages = pages(args)
    work = tempfile.mkdtemp(prefix="vm-differential-")
    try:
        by_command = {}
        for index, (_, data, commands) in enumerate(all_pages):
            for command in commands:
                by_command.setdefault(command, []).append((index, data))
        results, errors = {}, []
        for command, items in by_command.items():
            outputs, error = convert(args.veilmark, work, command, items, args.seed)
            results[command] = outputs
            if error:
                errors.append(error)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    compared = differ = 0
    source_trees = {}
    for command, outputs in results.items():
        for index, output in sorted(outputs.items()):
            label, data, _ = all_pages[index]
            if index not in source_trees:
                source_trees[index] = trees(data)
            compared += 1
            got = trees(output) if output is not None else [["(no output)"]] * 2
            if got == source_trees[index]:
                continue
            differ += 1
            if differ > args.show:
                continue
            scripting = 0 if got[0] != source_trees[index][0] else 1
            print("=== %s, veilmark %s (seed %d), scripts %s" % (
                label, command, args.seed, ("off", "on")[scripting]))
            print("page:   %r" % data.decode("utf-8"))
            if output is not None:
                print("output: %r" % output.decode("utf-8", "replace"))
            sys.stdout.writelines(difflib.unified_diff(
                [line + "\n" for line in source_trees[index][scripting]],
                [line + "\n" for line in got[scripting]], "source tree", "output tree", n=2))
    for error in errors:
        print(error)
    if differ > args.show:
        print("(%d more differences not shown; --show N shows more)" % (differ - args.show))
    print("%d pages, %d outputs compared, %d differ" % (len(all_pages), compared, differ))
    return 1 if differ or errors else 0


if __name__ == "__main__":
    sys.exit(main())

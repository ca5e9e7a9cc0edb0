#!/usr/bin/env python3
"""check's browser reaches nothing but the run's sites, never runs as root, and has a memory limit.

Usage: confined.py VEILMARK

Runs in a network namespace of its own (made here, as root), where 198.51.100.1 stands for an
address outside the machine: a page's scripts try UDP (WebRTC's STUN and TURN), TCP (fetch,
WebSocket, an image), DNS and mDNS towards listeners on 127.0.0.1 and on that address. The same
page in a bare Chromium reaches them, which shows that the listeners hear what a page sends; in
veilmark check nothing arrives. While check runs, every browser process it started is looked at:
none runs as root or with --no-sandbox, and its sandbox shows (a seccomp filter, or a zygote in a
user namespace of its own). A page that
grows past --browser-memory is unreadable at tier 3 with that reason, and the next page is read.
Exits 77 (skipped) where this cannot be tried: not root, no unshare or ip, no Chromium.
Nothing is sent beyond the namespace: its "outside" is a pair of virtual interfaces in it.
"""

import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

OUTSIDE = "198.51.100.1"
HOSTS = ("127.0.0.1", OUTSIDE)
HANG_GUARD = 240  # seconds: only a hung run ends this way

PROBE = """<!DOCTYPE html>
<html><head><title>probe</title></head><body><p id="out">probe</p>
<script>
const udp = %(udp)s, tcp = %(tcp)s, dns = %(dns)s;
const servers = [];
for (const host of %(hosts)s) {
  servers.push({urls: `stun:${host}:${udp[host]}`});
  servers.push({urls: `turn:${host}:${udp[host]}?transport=udp`, username: "u", credential: "c"});
  try { fetch(`http://${host}:${tcp[host]}/f`, {mode: "no-cors"}).catch(() => {}); } catch (e) {}
  try { new WebSocket(`ws://${host}:${tcp[host]}/w`); } catch (e) {}
  new Image().src = `http://${host}:${tcp[host]}/i.png`;
}
servers.push({urls: `stun:veilmark-probe.local:${udp["127.0.0.1"]}`});
servers.push({urls: `stun:veilmark-probe.example:${dns}`});
try {
  const peer = new RTCPeerConnection({iceServers: servers});
  peer.createDataChannel("leak");
  peer.createOffer().then((offer) => peer.setLocalDescription(offer));
} catch (e) {}
document.getElementById("out").textContent = "probe" + "@" + "example.org";
</script></body></html>
"""

GROW = """<!DOCTYPE html>
<html><body><p>grow</p><script>
const kept = [];
for (;;) kept.push(new Array(4096).fill(Math.random()));
</script></body></html>
"""

# Its renderer stays busy until the run gives up on the page, so that the renderer is seen.
STUCK = """<!DOCTYPE html>
<html><body><p>stuck</p><script>setTimeout(() => { for (;;) {} }, 100);</script></body></html>
"""

AFTER = """<!DOCTYPE html>
<html><body><p id="p"></p><script>
document.getElementById("p").textContent = "after" + "@" + "example.org";
</script></body></html>
"""


class Listeners:
    """UDP and TCP listeners on every host, a DNS one and mDNS; counts what arrives."""

    def __init__(self):
        self.heard = []
        self.sockets = []
        self.udp, self.tcp = {}, {}
        for host in HOSTS:
            u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            u.bind((host, 0))
            self.udp[host] = u.getsockname()[1]
            t = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            t.bind((host, 0))
            t.listen(64)
            self.tcp[host] = t.getsockname()[1]
            self.sockets += [("udp " + host, u), ("tcp " + host, t)]
        d = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        d.bind(("0.0.0.0", 53))
        m = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        m.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        m.bind(("0.0.0.0", 5353))
        m.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     struct.pack("4s4s", socket.inet_aton("224.0.0.251"), socket.inet_aton(OUTSIDE)))
        self.sockets += [("dns", d), ("mdns", m)]
        for _, s in self.sockets:
            s.setblocking(False)
        self.dns = 53

    def close(self):
        for _, s in self.sockets:
            s.close()

    def drain(self):
        """What arrived since the last call: a list of (listener, peer)."""
        got = []
        for name, s in self.sockets:
            while True:
                try:
                    if s.type == socket.SOCK_STREAM:
                        conn, peer = s.accept()
                        conn.close()
                    else:
                        _, peer = s.recvfrom(65536)
                except (BlockingIOError, InterruptedError):
                    break
                got.append((name, peer))
        return got


def write_probe(site, listeners):
    with open(os.path.join(site, "probe.html"), "w") as f:
        f.write(PROBE % {"udp": json.dumps(listeners.udp), "tcp": json.dumps(listeners.tcp),
                         "dns": listeners.dns, "hosts": json.dumps(list(HOSTS))})


def chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def descendants(root):
    """The processes below root, as {pid: (uid, cmdline, seccomp mode, user namespace)}."""
    parents, found = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            # A renderer writes its arguments over its name, joined by blanks.
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ")
        except OSError:
            continue
        try:
            users = os.readlink(f"/proc/{entry}/ns/user")
        except OSError:
            users = ""
        parents[int(entry)] = int(status["PPid"])
        # The namespace sandbox shows as a user namespace of its own, seccomp-bpf as mode 2.
        found[int(entry)] = (int(status["Uid"].split()[1]), cmdline,
                             int(status.get("Seccomp", "0").strip() or 0), users)
    below = {}
    for pid in found:
        p = pid
        while p in parents and p != root and p > 1:
            p = parents[p]
        if p == root and pid != root:
            below[pid] = found[pid]
    return below


def inside(veilmark):
    # A network interface of the namespace's own (a browser's WebRTC looks for one), holding
    # the outside address.
    for command in (["ip", "link", "set", "lo", "up"],
                    ["ip", "link", "add", "vmk0", "type", "veth", "peer", "name", "vmk1"],
                    ["ip", "addr", "add", OUTSIDE + "/24", "dev", "vmk0"],
                    ["ip", "addr", "add", "198.51.100.2/24", "dev", "vmk1"],
                    ["ip", "link", "set", "vmk0", "up"],
                    ["ip", "link", "set", "vmk1", "up"]):
        subprocess.run(command, check=True)
    listeners = Listeners()
    work = tempfile.mkdtemp(prefix="vmk-confined-")
    os.chmod(work, 0o755)
    site = os.path.join(work, "site")
    os.mkdir(site)
    write_probe(site, listeners)
    failures = []

    # The page really sends: a bare Chromium in this namespace is heard (its fetches are never
    # answered, so it runs until then).
    bare = subprocess.Popen(
        [chromium(), "--headless", "--no-sandbox", "--disable-gpu",
         "--user-data-dir=" + os.path.join(work, "bare"),
         "file://" + os.path.join(site, "probe.html")],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + HANG_GUARD
    heard = []
    while not any(h[0] == "udp " + OUTSIDE for h in heard) and time.monotonic() < deadline:
        time.sleep(0.1)
        heard += listeners.drain()
    bare.kill()
    bare.wait()
    if not any(h[0] == "udp " + OUTSIDE for h in heard):
        print(f"the bare browser was not heard ({heard}): the listeners prove nothing")
        return 1
    # Listeners of their own for check: whatever the bare browser sent last stays with the old.
    listeners.close()
    listeners = Listeners()
    write_probe(site, listeners)

    with open(os.path.join(site, "grow.html"), "w") as f:
        f.write(GROW)
    with open(os.path.join(site, "stuck.html"), "w") as f:
        f.write(STUCK)
    with open(os.path.join(site, "zafter.html"), "w") as f:
        f.write(AFTER)
    home = os.path.join(work, "home")
    os.mkdir(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    run = subprocess.Popen(
        [veilmark, "check", "--json", "--jobs", "1", "--tier-max", "3", "--browser-memory", "512",
         "--page-time", "20000", site], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=work)
    seen = {}
    watcher_done = threading.Event()

    def watch():
        while not watcher_done.is_set():
            for pid, facts in descendants(run.pid).items():
                # A process is kept as last seen with a seccomp filter, if ever.
                if pid not in seen or facts[2] >= seen[pid][2]:
                    seen[pid] = facts
            time.sleep(0.02)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        out, err = run.communicate(timeout=HANG_GUARD)
    finally:
        watcher_done.set()
        watcher.join()
    # Every browser process ended with the run; loopback and veth hand a packet over within its
    # send, so what they sent is in the queues now.
    heard = listeners.drain()
    if heard:
        failures.append(f"check's browser was heard: {heard}")

    report = json.loads(out)
    pages = {os.path.basename(p["path"]): p for p in report["pages"]}
    if report["tiers"] != [0, 1, 2, 3]:
        failures.append(f"tier 3 did not run: {err.decode(errors='replace')}")
    addresses = {a["address"] for p in report["pages"] for a in p["addresses"]}
    for wanted in ("probe@example.org", "after@example.org"):
        if wanted not in addresses:
            failures.append(f"{wanted} was not read: {out.decode()}")
    stuck = [u for u in pages["stuck.html"]["unreadable"] if u["tier"] == 3]
    if not stuck or "did not settle" not in stuck[0]["reason"]:
        failures.append(f"stuck.html settled: {pages['stuck.html']}")
    grow = [u for u in pages["grow.html"]["unreadable"] if u["tier"] == 3]
    if not grow or "memory limit of 512 MB" not in grow[0]["reason"]:
        failures.append(f"grow.html is not unreadable past its memory: {pages['grow.html']}")

    browsers = {pid: v for pid, v in seen.items() if b"chromium" in v[1]}
    if not browsers:
        failures.append("no browser process was seen")
    for pid, (uid, cmdline, _, _) in browsers.items():
        if uid == 0:
            failures.append(f"browser process {pid} runs as root: {cmdline[:80]}")
        if b"--no-sandbox" in cmdline:
            failures.append(f"browser process {pid} runs without its sandbox")
    ours = os.readlink("/proc/self/ns/user")
    sandboxed = [v for v in browsers.values()
                 if v[2] == 2 or (b"--type=zygote" in v[1] and v[3] not in ("", ours))]
    if browsers and not sandboxed:
        failures.append("no browser process in its sandbox was seen: "
                        + str({p: (v[0], v[2], v[1][:80]) for p, v in browsers.items()}))
    shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f)
    print("1 passed, 0 failed" if not failures else "0 passed, 1 failed")
    return 1 if failures else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        return inside(sys.argv[2])
    veilmark = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        print("skipped: the network namespace of this test is made by root")
        return 77
    if not chromium() or not shutil.which("unshare") or not shutil.which("ip"):
        print("skipped: Chromium, unshare or ip is missing")
        return 77
    if subprocess.run(["unshare", "--net", "true"]).returncode != 0:
        print("skipped: no network namespace can be made here")
        return 77
    return subprocess.run(["unshare", "--net", "--", sys.executable, os.path.abspath(__file__),
                           "--inside", veilmark]).returncode


if __name__ == "__main__":
    sys.exit(main())

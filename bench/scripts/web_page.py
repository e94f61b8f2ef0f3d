#!/usr/bin/env python3
"""The page's half of web.sh: the page in headless Chromium at WIDTHxHEIGHT, served
from 127.0.0.1, beside the native show already running (its process and its Xvfb's
given): the CPU of each over the same seconds, how far the page's show keeps to its
clock against the render tool's, then the first picture after load over
a number of loads, and the size of the .wasm.

usage: web_page.py WEB_BUILD WIDTHxHEIGHT SECONDS RUNS SHOW_PID XVFB_PID RENDER_TOOL"""

import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
import cdp  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
LOADED = "typeof Module !== 'undefined' && !!Module.page && Module.page.firstPictureAt !== null"


def ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def tree(root):
    """`root` and every process below it, by the kind Chromium gives it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                line = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        # Chromium's children rewrite their command line as one string.
        kind = re.search(r"--type=(\S+)", line)
        kind = kind.group(1) if kind else "browser"
        children.setdefault(parent, []).append((int(entry), kind))
    found, todo = [(root, "browser")], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child[0])
    return found


def main():
    build, size, seconds, runs, show, xvfb, render = sys.argv[1:8]
    pacing = min(float(seconds), 30.0)
    width, height = map(int, size.split("x"))
    seconds, runs, show, xvfb = float(seconds), int(runs), int(show), int(xvfb)
    server = cdp.Server(build)
    browser = cdp.Browser(width, height, 1.0)
    try:
        browser.call("Page.navigate", url=server.url("index.html"))
        if not browser.wait_for(LOADED, timeout=30):
            sys.exit("web_page.py: the page showed nothing")
        processes = tree(browser.process.pid)
        before = {pid: ticks(pid) for pid, _ in processes}
        show0, xvfb0, wall0 = ticks(show), ticks(xvfb), time.monotonic()
        time.sleep(seconds)
        show1, xvfb1, wall1 = ticks(show), ticks(xvfb), time.monotonic()
        per_kind = {}
        for pid, kind in processes:
            try:
                per_kind[kind] = per_kind.get(kind, 0) + ticks(pid) - before[pid]
            except OSError:
                pass
        if browser.evaluate("Module.page.state()") != "idle":
            sys.exit("web_page.py: the page's show did not play throughout")
        wall = wall1 - wall0

        def percent(t):
            return f"{100 * t / TICK / wall:.2f}%"

        print(f"cpu: {size} over {wall:.1f} s, percent of one core:")
        print(f"  native show  {percent(show1 - show0)}, its Xvfb {percent(xvfb1 - xvfb0)}")
        kinds = ", ".join(f"{kind} {percent(t)}" for kind, t in sorted(per_kind.items()))
        print(f"  page         {percent(sum(per_kind.values()))} in all ({kinds})")

        # Pacing: the waits the page's show has made by a moment of its clock against
        # those of the render tool's show (the waits alone, no drawing time) by then.
        browser.call("Page.navigate", url=server.url("index.html?seed=5&trace"))
        if not browser.wait_for(LOADED, timeout=30):
            sys.exit("web_page.py: the page showed nothing")
        time.sleep(pacing)
        at = browser.evaluate("(performance.now() - Module.page.shownAt) / 1000")
        waits = {"timeout", "waitabit", "pause"}
        made = sum(1 for line in "\n".join(browser.console_lines()).split("\n") if line in waits)
        rendered = subprocess.run([render, "--seed", "5", "--at", f"{at:.6f}", "--trace", "-"], check=True,
                                  capture_output=True, text=True).stdout.split("\n")
        due = sum(1 for line in rendered if line in waits)
        print(f"pacing: {at:.3f} s into the show the page had begun {made} waits, the render tool's "
              f"show {due} ({made - due:+d})")

        # Each load fetches the page's files anew, as a first visit does.
        browser.call("Network.enable")
        browser.call("Network.setCacheDisabled", cacheDisabled=True)
        firsts = []
        for _ in range(runs):
            browser.call("Page.navigate", url=server.url(f"index.html?load={len(firsts)}"))
            time.sleep(0.05)
            if not browser.wait_for(LOADED, timeout=30, step=0.01):
                sys.exit("web_page.py: a load showed nothing")
            firsts.append(browser.evaluate("Module.page.firstPictureAt"))
        print(f"first picture after load (from navigation start, page's clock, {runs} loads, cache off): "
              f"median {statistics.median(firsts):.1f} ms, min {min(firsts):.1f} ms, max {max(firsts):.1f} ms")
        wasm = os.path.getsize(os.path.join(build, "dizirar8.wasm"))
        script = os.path.getsize(os.path.join(build, "dizirar8.js"))
        print(f"size: dizirar8.wasm {wasm} bytes ({wasm / 1024:.0f} KiB), dizirar8.js {script} bytes")
    finally:
        browser.close()
        server.close()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""What the page's messages and the source-to-page map cost, on an X server of its own:

  python3 bench/page_talk.py [--build DIR] [--runs N] [--seconds S]

- F7 of a 10 MB page until its caption, in a window that maps the tested text (the map built on
  a thread of its own) against one that does not; the two alternate in one process.
- F7 of a 1 MB page: the time until the map of it is ready against the time until its caption.
- A page logging 10,000 messages a second for S seconds: the growth of the program's resident
  memory, and F7 of a small page while it logs against F7 after a quiet page.

Every figure is a ratio of medians measured in this run; the spread is the range of per-run
ratios. See bench/README.md.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from run_bench import html_page  # noqa: E402


def pairs(lines):
    return [tuple(float(x) for x in line.split()) for line in lines if line.strip()]


def report(name, rows, target):
    a = statistics.median(r[0] for r in rows)
    b = statistics.median(r[1] for r in rows)
    spread = [r[0] / r[1] for r in rows if r[1] > 0]
    print(f"{name:44s} {a / b:.2f}x  (runs {min(spread):.2f}-{max(spread):.2f}x; medians {a:.0f} / {b:.0f} ms)  {target}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--seconds", type=int, default=10)
    args = parser.parse_args()
    binary = os.path.join(args.build, "bench", "ostrivel_bench_page_talk")
    x = harness.XServer()
    try:
        env = x.env()
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "page.htm")
            with open(page, "wb") as f:
                f.write(html_page(10 << 20, "bench"))
            out = subprocess.run([binary, "f7", page, str(args.runs)], env=env, capture_output=True, text=True,
                                 check=True).stdout.splitlines()
            report("F7 10M, map built / no map", pairs(out), "<= 1.02x")
            with open(page, "wb") as f:
                f.write(html_page(1 << 20, "bench"))
            out = subprocess.run([binary, "ready", page, str(args.runs)], env=env, capture_output=True, text=True,
                                 check=True).stdout.splitlines()
            report("1M: map ready / page shown, from F7", pairs(out), "a small fraction")
            out = subprocess.run([binary, "flood", str(args.seconds)], env=env, capture_output=True, text=True,
                                 check=True).stdout.splitlines()
            before, after = (int(v) for v in out[0].split())
            print(f"{'memory after ' + str(args.seconds) + ' s of 10,000 messages/s':44s} +{(after - before) / 1024:.1f} MB"
                  f"  ({before // 1024} -> {after // 1024} MB)  < 20 MB")
            report("F7 while a page logs / after a quiet page", pairs(out[1:]), "about 1x")
    finally:
        x.close()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Two builds of tev side by side: the same runs, taken in turns.

    bench/compare.py OLD NEW [--data DIR] [--size MB] [--runs N] [--cpu K]

Runs OLD and NEW (paths of tev programs) alternately on the prose, UTF-8
prose and dense corpora with the 1, 10, 1000 and 100000 rule sets and with
a list whose rules carry column conditions (the run that never goes
parallel), on all processors and, with --cpu, pinned to processor K.
Every pair of outputs must be byte-identical (exit code 1 otherwise). It
prints, per case, the median time of each build and the median of the
pair-by-pair ratios NEW / OLD: a change that leaves the speed alone stays
within the noise of 1.00.  Corpora are made with gen_corpus.py and kept in
DIR (default build/bench-data/compare).
"""

import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def generate(data, size):
    os.makedirs(os.path.join(data, "rules"), exist_ok=True)
    gen = os.path.join(HERE, "gen_corpus.py")
    corpora = {}
    for kind, mb in (("prose", size), ("prose-utf8", size), ("dense", size / 2)):
        path = os.path.join(data, "%s-%g.txt" % (kind, mb))
        if not os.path.exists(path):
            subprocess.run([sys.executable, gen, "corpus", kind, str(mb), path], check=True)
        corpora[kind] = path
    rules = os.path.join(data, "rules")
    if not os.path.exists(os.path.join(rules, "rules-1.cp866.tev")):
        subprocess.run([sys.executable, gen, "rules", rules], check=True)
    # Every second rule of the 1000 with a column condition.
    conditioned = os.path.join(rules, "conditions-1000.cp866.tev")
    if not os.path.exists(conditioned):
        with open(os.path.join(rules, "rules-1000.cp866.tev"), "rb") as f:
            lines = [line for line in f.read().split(b"\r\n") if line]
        with open(conditioned, "wb") as f:
            f.write(b"".join(line + (b"{|x>3}" if i % 2 == 0 else b"") + b"\r\n"
                             for i, line in enumerate(lines)))
    return corpora, rules


def run_once(program, corpus, rules, cpu, out):
    command = [program, corpus, out, rules]
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    subprocess.run(["sync"], check=True)
    start = time.perf_counter()
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("%s ended with exit code %d" % (" ".join(command), result.returncode))
    return elapsed


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("--data", default=os.path.join(REPO, "build", "bench-data", "compare"))
    p.add_argument("--size", type=float, default=100.0, help="prose corpora in MB (dense: half)")
    p.add_argument("--runs", type=int, default=5, help="pairs per case (default 5)")
    p.add_argument("--cpu", type=int, default=None, help="also pinned to this processor")
    args = p.parse_args()

    corpora, rules = generate(args.data, args.size)
    cases = []
    for kind, corpus in corpora.items():
        tag = "utf8" if kind == "prose-utf8" else "cp866"
        for n in (1, 10, 1000, 100000):
            if kind == "dense" and n != 1000:
                continue
            cases.append(("%s, %d" % (kind, n), corpus, os.path.join(rules, "rules-%d.%s.tev" % (n, tag))))
    cases.append(("prose, 1000 with conditions", corpora["prose"],
                  os.path.join(rules, "conditions-1000.cp866.tev")))

    placements = [("all", None)] + ([("cpu %d" % args.cpu, args.cpu)] if args.cpu is not None else [])
    out_old = os.path.join(args.data, "out-old.txt")
    out_new = os.path.join(args.data, "out-new.txt")
    print("| case | processors | old s | new s | new / old |")
    print("|---|---|---|---|---|")
    for name, corpus, list_file in cases:
        for where, cpu in placements:
            olds, news, ratios = [], [], []
            for _ in range(args.runs):
                a = run_once(args.old, corpus, list_file, cpu, out_old)
                b = run_once(args.new, corpus, list_file, cpu, out_new)
                olds.append(a)
                news.append(b)
                ratios.append(b / a)
            if not filecmp.cmp(out_old, out_new, shallow=False):
                sys.exit("outputs differ: %s" % name)
            print("| %s | %s | %.3f | %.3f | %.2f |" % (
                name, where, statistics.median(olds), statistics.median(news),
                statistics.median(ratios)), flush=True)
    for path in (out_old, out_new):
        os.remove(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())

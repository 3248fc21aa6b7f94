#!/usr/bin/env python3
"""The same lists and text as a CP866 run and as a UTF-8 run.

    bench/encodings.py [--run PATH] [--data DIR] [--size MB] [--runs N] [--cpu K] [--quick]

Takes the CP866 prose corpus (gen_corpus.py) and its exact UTF-8 twin, and
lists made from the 1000-rule set in both encodings: one where every second
rule carries a column condition ({|x>3}), one where every second rule moves
back a character after its replacement (-1) and every fourth forward one
(+1).  Each list runs in turns as a CP866 run on the CP866 text and as a
UTF-8 run (tev_encoding_run --utf8) on the twin; the UTF-8 text is also run
as CP866, bytes for characters, to show what its greater size alone costs.
Columns and offsets count characters, so the UTF-8 run's output must be the
CP866 run's output in UTF-8 (exit code 1 otherwise).  It prints the median
processor time (user and system) of each and the median of the pair-by-pair
ratios UTF-8 / CP866; processor time is steadier than the clock on a shared
machine.
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def generate(data, size):
    os.makedirs(os.path.join(data, "rules"), exist_ok=True)
    gen = os.path.join(HERE, "gen_corpus.py")
    cp866 = os.path.join(data, "prose-%g.cp866.txt" % size)
    utf8 = os.path.join(data, "prose-%g.utf8.txt" % size)
    if not os.path.exists(cp866):
        subprocess.run([sys.executable, gen, "corpus", "prose", str(size), cp866], check=True)
    if not os.path.exists(utf8):
        with open(cp866, "rb") as f:
            text = f.read().decode("cp866")
        with open(utf8, "wb") as f:
            f.write(text.encode("utf-8"))
    rules = os.path.join(data, "rules")
    if not os.path.exists(os.path.join(rules, "rules-1000.cp866.tev")):
        subprocess.run([sys.executable, gen, "rules", rules], check=True)
    lists = {}
    tails = (("conditions", lambda i: b"{|x>3}" if i % 2 == 0 else b""),
             ("offsets", lambda i: b"-1" if i % 2 == 0 else b"+1" if i % 4 == 1 else b""))
    for name, tail in tails:
        for tag in ("cp866", "utf8"):
            path = os.path.join(rules, "%s-1000.%s.tev" % (name, tag))
            if not os.path.exists(path):
                with open(os.path.join(rules, "rules-1000.%s.tev" % tag), "rb") as f:
                    lines = [line for line in f.read().split(b"\r\n") if line]
                with open(path, "wb") as f:
                    f.write(b"".join(line + tail(i) + b"\r\n" for i, line in enumerate(lines)))
            lists[name, tag] = path
    return {"cp866": cp866, "utf8": utf8}, lists


def run_once(command, cpu):
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    subprocess.run(["sync"], check=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit("%s ended with exit code %d: %s" % (" ".join(command), result.returncode,
                                                      result.stderr.decode(errors="replace")))
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def same_text(cp866_path, utf8_path):
    with open(cp866_path, "rb") as a, open(utf8_path, "rb") as b:
        return a.read().decode("cp866").encode("utf-8") == b.read()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--run", default=os.path.join(REPO, "build", "bench", "tev_encoding_run"))
    p.add_argument("--data", default=os.path.join(REPO, "build", "bench-data", "encodings"))
    p.add_argument("--size", type=float, default=100.0, help="CP866 corpus in MB")
    p.add_argument("--runs", type=int, default=5, help="turns per case (default 5)")
    p.add_argument("--cpu", type=int, default=None, help="pinned to this processor")
    p.add_argument("--quick", action="store_true", help="a 1 MB corpus, one turn, outputs checked")
    args = p.parse_args()
    if args.quick:
        args.size, args.runs = 1.0, 1

    corpora, lists = generate(args.data, args.size)
    out = {tag: os.path.join(args.data, "out-%s.txt" % tag) for tag in ("cp866", "utf8", "bytes")}
    print("| list | CP866 run s | UTF-8 run s | UTF-8 text as CP866 s | UTF-8 / CP866 |")
    print("|---|---|---|---|---|")
    for name in ("conditions", "offsets"):
        commands = {
            "cp866": [args.run, corpora["cp866"], out["cp866"], lists[name, "cp866"]],
            "utf8": [args.run, "--utf8", corpora["utf8"], out["utf8"], lists[name, "utf8"]],
            "bytes": [args.run, corpora["utf8"], out["bytes"], lists[name, "utf8"]],
        }
        times = {tag: [] for tag in commands}
        ratios = []
        for _ in range(args.runs):
            for tag, command in commands.items():
                times[tag].append(run_once(command, args.cpu))
            ratios.append(times["utf8"][-1] / times["cp866"][-1])
        if not same_text(out["cp866"], out["utf8"]):
            sys.exit("%s: the UTF-8 run's output is not the CP866 run's in UTF-8" % name)
        print("| %s | %.3f | %.3f | %.3f | %.2f |" % (
            name, statistics.median(times["cp866"]), statistics.median(times["utf8"]),
            statistics.median(times["bytes"]), statistics.median(ratios)), flush=True)
    for path in out.values():
        os.remove(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())

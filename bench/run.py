#!/usr/bin/env python3
"""Throughput, load time, linearity and memory of tev beside peer tools.

    bench/run.py [--size MB] [--runs N] [--quick] [--tev PATH] [--data DIR]
                 [--filter] [--pairs N] [--cpu K]

For every corpus and rule set it runs tev, cat (the copy floor), a Perl regex
replacement, a pyahocorasick replacement and, where the rules allow it, GNU
sed.  Before anything is timed, every tool's output is compared byte for byte
with tev's (with Perl's while tev cannot replace yet); a difference ends the
run with exit code 1.  Then each tool is run N times with the input in the
page cache, and the median is reported.

The filter part runs tev on the same corpus in three ways, with lists that
only replace: between files (tev IN OUT LIST), as a filter on redirected
files (tev - - LIST < IN > OUT) and between pipes (cat IN | tev - - LIST |
cat > OUT, beside cat IN | cat | cat > OUT, the pipes alone), in turns, on
all processors and pinned to processor K (default 0).  The outputs must be byte-identical; it prints the median times and the
medians of the ratios filter / file taken round by round.  --filter runs
this part alone.

Generated corpora go to DIR (default build/bench-data); they are made by
bench/gen_corpus.py and reused while their parameters stay the same.  The
1 GB corpus of the memory measurement is made for it and removed after it.

Exit codes: 0 done, 1 a wrong output or a failing tool, 2 bad usage.
"""

import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
GEN = os.path.join(HERE, "gen_corpus.py")
PERL_PEER = os.path.join(HERE, "peers", "replace.pl")
AHO_PEER = os.path.join(HERE, "peers", "replace_aho.py")
SYSTEM_PYTHON = "/usr/bin/python3"    # the interpreter Debian's packages serve
TIME = "/usr/bin/time"
RULE_COUNTS = (1, 10, 1000, 100000)


class Failure(Exception):
    """A tool failed or produced a wrong output; code is the tool's exit
    code (negative: the signal that ended it), None for a wrong output."""

    def __init__(self, message, code=None):
        super().__init__(message)
        self.code = code


def note(text):
    print(text, file=sys.stderr, flush=True)


# ------------------------------------------------------------ environment

def apt_install(package, allowed):
    if not allowed or os.geteuid() != 0 or not shutil.which("apt-get"):
        return False
    note("installing %s with apt-get" % package)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    cmd = ["apt-get", "install", "-y", "-qq", package]
    if subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        subprocess.run(["apt-get", "update", "-qq"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            return False
    return True


def have_ahocorasick():
    return os.path.exists(SYSTEM_PYTHON) and subprocess.run(
        [SYSTEM_PYTHON, "-c", "import ahocorasick"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def machine_description():
    model = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d CPUs (nproc), %s" % (model, os.cpu_count() or 0,
                                         platform.platform())


# ------------------------------------------------------------ running

class Runner:
    """Runs one command, measuring wall time and peak resident memory."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.use_time = os.access(TIME, os.X_OK)
        self.memfile = os.path.join(workdir, "peak-memory")

    def run(self, argv, stdout_path=None, cwd=None):
        """Returns (seconds, peak KB).  A non-zero exit is a Failure."""
        cmd = list(argv)
        if self.use_time:
            cmd = [TIME, "-f", "%M", "-o", self.memfile] + cmd
        errfile = os.path.join(self.workdir, "stderr")
        # Earlier runs' outputs go to the disk first, so that no run pays for
        # writing back another's.
        os.sync()
        with open(stdout_path or os.devnull, "wb") as out, open(errfile, "wb+") as err:
            start = time.perf_counter()
            # A session of its own: tev finds no controlling terminal and
            # keeps its screen in memory.
            proc = subprocess.Popen(cmd, stdout=out, stderr=err,
                                    stdin=subprocess.DEVNULL,
                                    cwd=cwd or self.workdir,
                                    start_new_session=True)
            _, status, usage = os.wait4(proc.pid, 0)
            seconds = time.perf_counter() - start
            proc.returncode = os.waitstatus_to_exitcode(status)
            err.seek(0)
            message = err.read()[-2000:].decode(errors="replace")
        if proc.returncode != 0:
            raise Failure("%s ended with exit code %d: %s" % (
                " ".join(argv), proc.returncode, message), proc.returncode)
        peak = usage.ru_maxrss
        if self.use_time:
            with open(self.memfile) as f:
                peak = int(f.read().split()[-1])
        return seconds, peak


class Tool:
    def __init__(self, name, make_argv, via_stdout=False):
        self.name = name
        self.make_argv = make_argv      # (input, output, case) -> argv
        self.via_stdout = via_stdout    # output is the tool's standard output

    def run(self, runner, case, output):
        if os.path.exists(output):
            os.remove(output)
        argv = self.make_argv(case.input, output, case)
        return runner.run(argv, stdout_path=output if self.via_stdout else None)


def tev_tool(program):
    return Tool("tev", lambda inp, out, case: [program, "/N", inp, out, case.tev_list])


def cat_tool():
    return Tool("cat", lambda inp, out, case: ["cat", inp], via_stdout=True)


def perl_tool():
    return Tool("perl", lambda inp, out, case: ["perl", PERL_PEER, case.table, inp, out])


def aho_tool():
    return Tool("ahocorasick",
                lambda inp, out, case: [SYSTEM_PYTHON, AHO_PEER, case.table, inp, out])


def sed_escape_regex(b):
    return b"".join(b"\\" + bytes([c]) if c in b"\\.*[]^$/" else bytes([c]) for c in b)


def sed_escape_replacement(b):
    return b"".join(b"\\" + bytes([c]) if c in b"\\&/" else bytes([c]) for c in b)


def sed_script(rules):
    return b"".join(b"s/" + sed_escape_regex(s) + b"/" + sed_escape_replacement(r)
                    + b"/g\n" for s, r in rules)


def sed_tool():
    def argv(inp, out, case):
        return ["env", "LC_ALL=C", "sed", "-f", case.sed_script, inp]
    return Tool("sed", argv, via_stdout=True)


def overlaps(a, b):
    """True when a match of a and one of b can share a byte."""
    if a in b or b in a:
        return True
    return any(a.endswith(b[:k]) or b.endswith(a[:k])
               for k in range(1, min(len(a), len(b))))


def sed_applies(rules):
    """One s command per rule gives tev's result only when no two search
    strings can overlap and no replacement holds a search string."""
    if len(rules) > 50:
        return False
    for i, (s, r) in enumerate(rules):
        if any(s2 in r for s2, _ in rules):
            return False
        if any(overlaps(s, s2) for s2, _ in rules[i + 1:]):
            return False
    return True


# ------------------------------------------------------------ data

class Case:
    def __init__(self, corpus, input_path, encoding, count, data):
        self.corpus = corpus
        self.input = input_path
        self.count = count
        base = os.path.join(data, "rules-%d.%s" % (count, encoding))
        self.tev_list = base + ".tev"
        self.table = base + ".tsv"
        self.sed_script = base + ".sed"

    def rules(self):
        with open(self.table, "rb") as f:
            return [tuple(line.rstrip(b"\n").split(b"\t", 1)) for line in f]


def generate(data, kind, megabytes, name):
    """Makes a corpus unless one with the same parameters is there."""
    path = os.path.join(data, name)
    stamp = path + ".params"
    params = "%s %s %s" % (kind, megabytes, os.path.getmtime(GEN))
    if os.path.exists(path) and os.path.exists(stamp):
        with open(stamp) as f:
            if f.read() == params:
                return path
    note("generating %s (%s MB)" % (name, megabytes))
    subprocess.run([sys.executable, GEN, "corpus", kind, str(megabytes), path], check=True)
    with open(stamp, "w") as f:
        f.write(params)
    return path


def generate_once(data, name, command, what):
    """Runs gen_corpus.py COMMAND DATA unless its stamp NAME says it ran
    with the generator as it is now."""
    stamp = os.path.join(data, name)
    params = str(os.path.getmtime(GEN))
    if os.path.exists(stamp):
        with open(stamp) as f:
            if f.read() == params:
                return
    note("generating " + what)
    subprocess.run([sys.executable, GEN, command, data], check=True)
    with open(stamp, "w") as f:
        f.write(params)


def generate_rules(data):
    generate_once(data, "rules.params", "rules", "rule sets")


def first_difference(path_a, path_b):
    """None when both files hold the same bytes, else a description."""
    with open(path_a, "rb") as a, open(path_b, "rb") as b:
        offset = 0
        while True:
            x, y = a.read(1 << 20), b.read(1 << 20)
            if x != y:
                n = min(len(x), len(y))
                i = next((k for k in range(n) if x[k] != y[k]), n)
                return "first difference at byte %d (sizes %d and %d)" % (
                    offset + i, os.path.getsize(path_a), os.path.getsize(path_b))
            if not x:
                return None
            offset += len(x)


# ------------------------------------------------------------ measurements

def tev_works(program, workdir, runner):
    """Whether tev replaces at all: a one-rule list on a one-line input.
    A tev that ends by a signal is a failure, not a tev that is not ready."""
    probe = os.path.join(workdir, "probe")
    os.makedirs(probe, exist_ok=True)
    with open(os.path.join(probe, "in.txt"), "wb") as f:
        f.write("кот и кот\r\n".encode("cp866"))
    with open(os.path.join(probe, "probe.tev"), "wb") as f:
        f.write("/кот/кошка/\r\n".encode("cp866"))
    try:
        runner.run([program, "/N", "in.txt", "out.txt", "probe.tev"], cwd=probe)
        with open(os.path.join(probe, "out.txt"), "rb") as f:
            return f.read() == "кошка и кошка\r\n".encode("cp866")
    except Failure as e:
        if e.code is not None and (e.code < 0 or 128 < e.code < 160):
            raise   # ended by a signal (time reports 128 + signal)
        return False
    except OSError:
        return False


def median_run(runner, tool, case, output, runs):
    times, peaks = [], []
    for _ in range(runs):
        seconds, peak = tool.run(runner, case, output)
        times.append(seconds)
        peaks.append(peak)
    return statistics.median(times), max(peaks)


def verify(runner, cases, tools, reference, outdir):
    """Runs every tool once on every case and compares its output with the
    reference tool's.  Returns {(case index, tool name): (seconds, peak KB)}."""
    first = {}
    for ci, case in enumerate(cases):
        ref_out = os.path.join(outdir, "reference")
        first[ci, reference.name] = reference.run(runner, case, ref_out)
        for tool in tools_for(case, tools):
            if tool is reference or tool.name == "cat":
                continue
            out = os.path.join(outdir, "candidate")
            first[ci, tool.name] = tool.run(runner, case, out)
            diff = first_difference(ref_out, out)
            if diff:
                raise Failure("%s and %s differ on %s with %d rules: %s" % (
                    tool.name, reference.name, case.corpus, case.count, diff))
            os.remove(out)
        os.remove(ref_out)
        note("verified %s, %d rules" % (case.corpus, case.count))
    return first


def tools_for(case, tools):
    return [t for t in tools if t.name != "sed" or case.sed_ok]


def throughput_table(runner, cases, tools, runs, outdir, first, quick):
    rows = []
    for ci, case in enumerate(cases):
        size = os.path.getsize(case.input)
        cat = next(t for t in tools if t.name == "cat")
        results = {}
        for tool in [cat] + [t for t in tools_for(case, tools) if t is not cat]:
            if quick and (ci, tool.name) in first:
                results[tool.name] = first[ci, tool.name]
            else:
                results[tool.name] = median_run(runner, tool, case,
                                                os.path.join(outdir, "timed"), runs)
        if os.path.exists(os.path.join(outdir, "timed")):
            os.remove(os.path.join(outdir, "timed"))
        speed = {name: size / 1e6 / max(sec, 1e-9) for name, (sec, _) in results.items()}
        peers = [v for name, v in speed.items() if name not in ("tev", "cat")]
        for name, (sec, peak) in results.items():
            ratio = ""
            if name == "tev" and peers:
                ratio = "%.2f" % (speed["tev"] / max(peers))
            rows.append([case.corpus, str(case.count), name, "%.1f" % speed[name],
                         "%.3f" % (speed[name] / speed["cat"]), ratio,
                         "%.1f" % (peak / 1024)])
        note("timed %s, %d rules" % (case.corpus, case.count))
    return rows


def print_table(title, header, rows):
    print()
    print("### " + title)
    print()
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    sys.stdout.flush()


def write_list(path, rule_lines):
    with open(path, "wb") as f:
        f.write(b"".join(rule_lines))


def generate_million(data):
    generate_once(data, "million.params", "million", "the million-rule lists")


def load_time(runner, program, data, runs, workdir, quick):
    """tev on a one-byte input: with 1, 100000 and (unless quick) 1000000
    rules, CP866 and UTF-8 lists."""
    counts = (1, 100000) if quick else (1, 100000, 1000000)
    if not quick:
        generate_million(data)
    one = os.path.join(workdir, "one-byte")
    with open(one, "wb") as f:
        f.write(b"x")
    rows = []
    base = None
    for count in counts:
        for enc in ("cp866", "utf8"):
            lst = os.path.join(data, "rules-%d.%s.tev" % (count, enc))
            times, peaks = [], []
            for _ in range(runs):
                seconds, peak = runner.run([program, "/N", one, os.path.join(workdir, "one-out"),
                                            lst])
                times.append(seconds)
                peaks.append(peak)
            t = statistics.median(times)
            base = t if base is None else base
            rows.append([str(count), enc, "%.1f" % (t * 1000), "%.1f" % ((t - base) * 1000),
                         "%.1f" % (max(peaks) / 1024)])
    return rows


def linearity(runner, program, inputs, runs, workdir):
    """A rule deleting every line feed, on prose of two sizes; the output
    must be the input without its line feeds."""
    lst = os.path.join(workdir, "delete-lf.tev")
    write_list(lst, [b"/'0A//\r\n"])
    out = os.path.join(workdir, "lf-out")
    expected = os.path.join(workdir, "lf-expected")
    rows = []
    first_rate = None
    for path in inputs:
        with open(path, "rb") as f, open(expected, "wb") as e:
            while True:
                block = f.read(1 << 22)
                if not block:
                    break
                e.write(block.replace(b"\n", b""))
        times = []
        for i in range(runs):
            if os.path.exists(out):
                os.remove(out)
            seconds, _ = runner.run([program, "/N", path, out, lst])
            times.append(seconds)
            if i == 0:
                diff = first_difference(expected, out)
                if diff:
                    raise Failure("tev deleting line feeds: " + diff)
        t = statistics.median(times)
        size = os.path.getsize(path)
        rate = size / t
        first_rate = first_rate or rate
        rows.append(["%.1f" % (size / 1e6), "%.3f" % t, "%.1f" % (rate / 1e6),
                     "%.2f" % (rate / first_rate)])
    for p in (out, expected):
        if os.path.exists(p):
            os.remove(p)
    return rows


def peak_memory(runner, program, data, sizes, workdir):
    """Peak resident memory of tev with the 1000- and 100000-rule sets on
    prose of the given sizes (MB), on every processor; corpora made here are
    removed afterwards."""
    rows = []
    for mb in sizes:
        path = os.path.join(workdir, "prose-%dmb.txt" % mb)
        note("generating %d MB prose for the memory measurement" % mb)
        subprocess.run([sys.executable, GEN, "corpus", "prose", str(mb), path], check=True)
        out = os.path.join(workdir, "mem-out")
        try:
            for count in (1000, 100000):
                lst = os.path.join(data, "rules-%d.cp866.tev" % count)
                seconds, peak = runner.run([program, "/N", path, out, lst])
                rows.append(["%d" % mb, str(count), "%.1f" % (peak / 1024),
                             "%.1f" % (mb / seconds)])
        finally:
            for p in (path, out):
                if os.path.exists(p):
                    os.remove(p)
    return rows


def run_pipeline(commands, stdin_path, stdout_path, cwd):
    """Runs the commands as a pipeline (the first reading stdin_path, the
    last writing stdout_path, /dev/null for None), each in a session of its
    own; returns the wall time from the first start to the last end."""
    os.sync()
    procs = []
    with open(stdin_path or os.devnull, "rb") as first_in, \
            open(stdout_path or os.devnull, "wb") as last_out:
        start = time.perf_counter()
        previous = first_in
        for k, argv in enumerate(commands):
            last = k == len(commands) - 1
            proc = subprocess.Popen(argv, stdin=previous,
                                    stdout=last_out if last else subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, cwd=cwd,
                                    start_new_session=True)
            if previous is not first_in:
                previous.close()
            previous = proc.stdout
            procs.append(proc)
        codes = [proc.wait() for proc in procs]
        seconds = time.perf_counter() - start
    if any(codes):
        raise Failure("%s ended with exit codes %s" % (
            " | ".join(" ".join(argv) for argv in commands), codes))
    return seconds


def filter_forms(program, case, outputs, cpu):
    """The three ways of one case: (name, commands, stdin path, stdout path);
    the file form writes outputs["file"] itself."""
    pin = ["taskset", "-c", str(cpu)] if cpu is not None else []

    def tev(inp, outp):
        return pin + [program, "/N", inp, outp, case.tev_list]
    return [
        ("file", [tev(case.input, outputs["file"])], None, None),
        ("redirected", [tev("-", "-")], case.input, outputs["redirected"]),
        ("piped", [pin + ["cat", case.input], tev("-", "-"), pin + ["cat"]], None,
         outputs["piped"]),
        # The plumbing alone: the piped form with cat in tev's place.
        ("pipes", [pin + ["cat", case.input], pin + ["cat"], pin + ["cat"]], None,
         outputs["pipes"]),
    ]


def filter_table(program, cases, pairs, cpu, workdir):
    """Each case in rounds of the three forms, on all processors and on
    processor cpu; the filters' outputs compared with the file's."""
    rows = []
    outputs = {name: os.path.join(workdir, "filter-" + name)
               for name in ("file", "redirected", "piped", "pipes")}
    for case in cases:
        for where, pinned in (("all", None), ("cpu %d" % cpu, cpu)):
            times = {name: [] for name in outputs}
            ratios = {"redirected": [], "piped": []}
            for round_ in range(pairs):
                for name, commands, stdin_path, stdout_path in filter_forms(
                        program, case, outputs, pinned):
                    if os.path.exists(outputs[name]):
                        os.remove(outputs[name])
                    times[name].append(run_pipeline(commands, stdin_path, stdout_path,
                                                    workdir))
                if round_ == 0:
                    for name in ratios:
                        diff = first_difference(outputs["file"], outputs[name])
                        if diff:
                            raise Failure("tev %s and between files differ on %s with %d "
                                          "rules: %s" % (name, case.corpus, case.count, diff))
                for name in ratios:
                    ratios[name].append(times[name][-1] / times["file"][-1])
            rows.append([case.corpus, str(case.count), where,
                         "%.3f" % statistics.median(times["file"]),
                         "%.3f" % statistics.median(times["redirected"]),
                         "%.2f" % statistics.median(ratios["redirected"]),
                         "%.3f" % statistics.median(times["piped"]),
                         "%.2f" % statistics.median(ratios["piped"]),
                         "%.3f" % statistics.median(times["pipes"])])
            note("filters timed: %s, %d rules, %s" % (case.corpus, case.count, where))
    for path in outputs.values():
        if os.path.exists(path):
            os.remove(path)
    return rows


FILTER_HEADER = ["corpus", "rules", "processors", "file s", "redirected s",
                 "redirected ÷ file", "piped s", "piped ÷ file", "pipes alone s"]


def filter_cases(data, args):
    generate_rules(data)
    corpora = [("prose", "cp866", generate(data, "prose", args.size, "prose.txt")),
               ("prose-utf8", "utf8", generate(data, "prose-utf8", args.size,
                                                  "prose-utf8.txt"))]
    return [Case(corpus, path, enc, count, data)
            for corpus, enc, path in corpora for count in (10, 1000)]


def print_filter_table(program, data, args, workdir):
    print_table("Filters (file: tev IN OUT LIST; redirected: tev - - LIST < IN > OUT; "
                "piped: cat IN | tev - - LIST | cat > OUT, beside the pipes alone; "
                "median of %d rounds, "
                "ratios taken round by round)" % args.pairs,
                FILTER_HEADER,
                filter_table(program, filter_cases(data, args), args.pairs, args.cpu, workdir))


# ------------------------------------------------------------ lists with rules

def rule_lists(data, workdir):
    """Lists made from the 1000-rule sets, each in both encodings: every
    rule with a column condition; every tenth rule moving back one
    character, every tenth forward one and every tenth writing a message;
    and the conditions of every tenth rule beside a rule that asks and never
    matches.  Returns [(name, encoding, path)]."""
    kinds = [
        ("conditions", lambda i, line: line + b"{|x>3}", []),
        ("moves and messages",
         lambda i, line: line + (b"-1" if i % 10 == 0 else b"+1" if i % 10 == 5
                                 else b"{!m}" if i % 10 == 7 else b""), []),
        ("a question", lambda i, line: line + (b"{|x>3}" if i % 10 == 3 else b""),
         [b"/zzqqzz/x/{?Q}"]),
    ]
    lists = []
    for enc in ("cp866", "utf8"):
        with open(os.path.join(data, "rules-1000.%s.tev" % enc), "rb") as f:
            lines = [line for line in f.read().split(b"\r\n") if line]
        for k, (name, make, extra) in enumerate(kinds):
            path = os.path.join(workdir, "rules-list-%d.%s.tev" % (k, enc))
            write_list(path, [make(i, line) + b"\r\n" for i, line in enumerate(lines)]
                       + [line + b"\r\n" for line in extra])
            lists.append((name, enc, path))
    return lists


def rules_table(runner, program, data, args, workdir):
    """Each list on its corpus in rounds, on every processor and on
    processor cpu; output and message lines (standard output under /N)
    must be the same both ways."""
    prose = {"cp866": generate(data, "prose", args.size, "prose.txt"),
             "utf8": generate(data, "prose-utf8", args.size, "prose-utf8.txt")}
    pin = ["taskset", "-c", str(args.cpu)]
    rows = []
    for name, enc, path in rule_lists(data, workdir):
        outs = {w: os.path.join(workdir, "rules-out-" + w) for w in ("all", "one")}
        msgs = {w: os.path.join(workdir, "rules-msg-" + w) for w in ("all", "one")}
        times = {"all": [], "one": []}
        for round_ in range(args.pairs):
            for where, prefix in (("all", []), ("one", pin)):
                if os.path.exists(outs[where]):
                    os.remove(outs[where])
                seconds, _ = runner.run(prefix + [program, "/N", prose[enc], outs[where], path],
                                        stdout_path=msgs[where])
                times[where].append(seconds)
            if round_ == 0:
                for pair in (outs, msgs):
                    diff = first_difference(pair["all"], pair["one"])
                    if diff:
                        raise Failure("tev on all processors and on one differ with the list "
                                      "of %s (%s): %s" % (name, enc, diff))
        with open(msgs["all"], "rb") as f:
            messages = f.read().count(b"\n")
        rows.append([name, enc, "%d" % messages, "%.3f" % statistics.median(times["all"]),
                     "%.3f" % statistics.median(times["one"]),
                     "%.2f" % statistics.median(a / b for a, b in zip(times["one"], times["all"]))])
        note("rules timed: %s, %s" % (name, enc))
    return rows


def print_rules_table(runner, program, data, args, workdir):
    print_table("Lists with rules (1000 rules on prose; tev on every processor and on "
                "processor %d; medians of %d rounds)" % (args.cpu, args.pairs),
                ["list", "encoding", "message lines", "all s", "one s", "one ÷ all"],
                rules_table(runner, program, data, args, workdir))


# ------------------------------------------------------------ the frontier

PEER_NAMES = ("rs_aho", "hs_lit")


def peer_programs(args):
    """The two engine peers (bench/peers): {name: program}, built into
    --peers DIR by their scripts when missing (which install Debian packages
    when run as root); a peer that cannot be had is left out with a note."""
    paths = {"rs_aho": os.path.join(args.peers, "rs_aho", "release", "rs_aho"),
             "hs_lit": os.path.join(args.peers, "hs_lit", "hs_lit")}
    scripts = {"rs_aho": "build-rs-aho", "hs_lit": "build-hs-lit"}
    found = {}
    for name in PEER_NAMES:
        if not os.access(paths[name], os.X_OK) and not args.no_install:
            note("building the peer %s" % name)
            subprocess.run([os.path.join(HERE, "peers", scripts[name]), args.peers],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.access(paths[name], os.X_OK):
            found[name] = paths[name]
        else:
            note("note: the peer %s could not be built; it is left out" % name)
    return found


def peer_table(case, workdir):
    """The case's rules as the peers read them: search and replacement in
    hexadecimal, a tab between them."""
    path = os.path.join(workdir, "peer-%s-%d.tsv" % (os.path.basename(case.table), case.count))
    if not os.path.exists(path):
        with open(path, "w") as f:
            for search, repl in case.rules():
                f.write("%s\t%s\n" % (search.hex(), repl.hex()))
    return path


def frontier_cases(data, args):
    generate_rules(data)
    corpora = [("prose", "cp866", generate(data, "prose", args.size, "prose.txt")),
               ("prose-utf8", "utf8", generate(data, "prose-utf8", args.size,
                                                  "prose-utf8.txt")),
               ("dense", "cp866", generate(data, "dense", args.size / 2, "dense-half.txt"))]
    return [Case(corpus, path, enc, count, data)
            for corpus, enc, path in corpora for count in RULE_COUNTS]


def frontier_table(runner, program, peers, cases, pairs, cpu, workdir):
    """Every case in rounds: tev on processor cpu, each peer on processor
    cpu, tev on all processors and cat.  Outputs compared with tev's in the
    first round; times and peak memory as medians, ratios taken round by
    round (each against the faster peer of its round)."""
    pin = ["taskset", "-c", str(cpu)]
    out = os.path.join(workdir, "frontier-out")
    ref = os.path.join(workdir, "frontier-ref")
    rows = []
    for case in cases:
        table = peer_table(case, workdir)
        runs = [("tev 1", pin + [program, "/N", case.input, ref, case.tev_list], ref)]
        runs += [(name, pin + [peers[name], table, case.input, out], out) for name in peers]
        runs += [("tev all", [program, "/N", case.input, out, case.tev_list], out),
                 ("cat", ["cat", case.input], None)]
        times = {name: [] for name, _, _ in runs}
        peaks = {name: [] for name, _, _ in runs}
        for round_ in range(pairs):
            for name, argv, path in runs:
                for p in (ref, out) if name == "tev 1" else (out,):
                    if os.path.exists(p):
                        os.remove(p)
                seconds, peak = runner.run(argv, stdout_path=out if path is None else None)
                times[name].append(seconds)
                peaks[name].append(peak)
                if round_ == 0 and name in peers or name == "tev all":
                    diff = first_difference(ref, out)
                    if diff:
                        raise Failure("%s and tev differ on %s with %d rules: %s" % (
                            name, case.corpus, case.count, diff))
        fastest = [min(times[name][r] for name in peers) for r in range(pairs)] if peers else []

        def ratio(over, under):
            return "%.2f" % statistics.median(a / b for a, b in zip(over, under))
        median = {name: statistics.median(times[name]) for name in times}
        row = [case.corpus, str(case.count), "%.3f" % median["tev 1"]]
        for name in PEER_NAMES:
            row.append("%.3f" % median[name] if name in peers else "-")
        for name in PEER_NAMES:
            row.append(ratio(times["tev 1"], times[name]) if name in peers else "-")
        row.append(ratio(times["tev 1"], fastest) if peers else "-")
        row += ["%.3f" % median["tev all"], "%.3f" % median["cat"],
                ratio(times["cat"], times["tev all"])]
        row += ["%.1f" % (max(peaks[name]) / 1024) if name in peaks else "-"
                for name in ("tev 1",) + PEER_NAMES]
        rows.append(row)
        note("frontier timed: %s, %d rules" % (case.corpus, case.count))
    for p in (ref, out):
        if os.path.exists(p):
            os.remove(p)
    return rows


FRONTIER_HEADER = ["corpus", "rules", "tev 1 s", "rs_aho s", "hs_lit s",
                   "tev 1 ÷ rs_aho", "tev 1 ÷ hs_lit", "tev 1 ÷ faster peer",
                   "tev all s", "cat s", "tev all speed ÷ cat",
                   "tev 1 MB", "rs_aho MB", "hs_lit MB"]


def print_frontier_table(runner, program, data, args, workdir):
    peers = peer_programs(args)
    print_table("Beside the engine peers (tev 1 and the peers on processor %d, tev all on "
                "every processor; times are medians of %d rounds, ratios of time taken "
                "round by round; speed ÷ cat = cat's time ÷ tev's)" % (args.cpu, args.pairs),
                FRONTIER_HEADER,
                frontier_table(runner, program, peers, frontier_cases(data, args), args.pairs,
                               args.cpu, workdir))


# ------------------------------------------------------------ main

def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--size", type=float, default=100.0,
                   help="size of the prose, dense and empty-line corpora in MB (default 100)")
    p.add_argument("--nolf-size", type=float, default=None,
                   help="size of the corpus without line feeds in MB (default half of --size)")
    p.add_argument("--runs", type=int, default=3, help="timed runs per tool (default 3)")
    p.add_argument("--quick", action="store_true",
                   help="tiny corpora, one run, no 1 GB corpus (smoke test)")
    p.add_argument("--tev", default=os.path.join(REPO, "build", "tev"),
                   help="the tev program (default build/tev)")
    p.add_argument("--data", default=os.path.join(REPO, "build", "bench-data"),
                   help="directory for generated corpora (default build/bench-data)")
    p.add_argument("--big", type=int, default=1000,
                   help="MB of the large input of the memory measurement (default 1000)")
    p.add_argument("--no-install", action="store_true",
                   help="never install missing packages; skip what needs them")
    p.add_argument("--require-tev", action="store_true",
                   help="exit with code 77 when tev cannot replace yet")
    p.add_argument("--filter", action="store_true",
                   help="only the filter part: tev between files, on redirected files "
                        "and between pipes")
    p.add_argument("--pairs", type=int, default=5,
                   help="rounds of the filter part (default 5)")
    p.add_argument("--cpu", type=int, default=0,
                   help="the processor the filter and frontier parts pin to (default 0)")
    p.add_argument("--rules", action="store_true",
                   help="only the part timing lists with conditions, moves, messages and "
                        "a question on all processors and on one")
    p.add_argument("--frontier", action="store_true",
                   help="only the part beside the engine peers rs_aho and hs_lit")
    p.add_argument("--peers", default=os.path.join(
                       os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                       "tev-peers"),
                   help="where the engine peers are built (default ~/.cache/tev-peers)")
    args = p.parse_args(argv)
    if args.quick:
        args.size, args.runs, args.pairs = 0.2, 1, 1
    if args.nolf_size is None:
        args.nolf_size = args.size / 2
    return args


def main(argv):
    args = parse_args(argv)
    os.makedirs(args.data, exist_ok=True)
    data = os.path.abspath(args.data)
    workdir = tempfile.mkdtemp(prefix="tev-bench-", dir=data)
    try:
        return run_all(args, data, workdir)
    except Failure as e:
        print("\nFAILED: %s" % e, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def run_all(args, data, workdir):
    if not os.access(TIME, os.X_OK) and not apt_install("time", not args.no_install):
        note("note: %s is missing; peak memory is taken from the process's own usage" % TIME)
    runner = Runner(workdir)

    # A copy of tev: a run may write its settings into its own program file.
    program = None
    if os.path.exists(args.tev):
        program = os.path.join(workdir, "tev")
        shutil.copy2(args.tev, program)
        if not tev_works(program, workdir, runner):
            note("note: tev does not replace yet; checking the peers against perl only")
            program = None
    else:
        note("note: %s not found; checking the peers against perl only" % args.tev)
    if program is None and args.require_tev:
        return 77
    if args.filter:
        if not program:
            raise Failure("the filter part needs a tev that replaces")
        print("Machine: " + machine_description())
        print_filter_table(program, data, args, workdir)
        return 0
    if args.rules:
        if not program:
            raise Failure("the rules part needs a tev that replaces")
        print("Machine: " + machine_description())
        generate_rules(data)
        print_rules_table(runner, program, data, args, workdir)
        return 0
    if args.frontier:
        if not program:
            raise Failure("the frontier part needs a tev that replaces")
        print("Machine: " + machine_description())
        print_frontier_table(runner, program, data, args, workdir)
        return 0

    tools = ([tev_tool(program)] if program else []) + [cat_tool(), perl_tool()]
    if have_ahocorasick() or (apt_install("python3-ahocorasick", not args.no_install)
                              and have_ahocorasick()):
        tools.append(aho_tool())
    else:
        note("note: pyahocorasick (Debian package python3-ahocorasick) is missing; "
             "that peer is skipped")
    if shutil.which("sed"):
        tools.append(sed_tool())
    reference = tools[0] if program else next(t for t in tools if t.name == "perl")

    generate_rules(data)
    corpora = [
        ("prose", "cp866", generate(data, "prose", args.size, "prose.txt")),
        ("prose-utf8", "utf8", generate(data, "prose-utf8", args.size, "prose-utf8.txt")),
        ("dense", "cp866", generate(data, "dense", args.size, "dense.txt")),
        ("no-lf", "cp866", generate(data, "nolf", args.nolf_size, "nolf.txt")),
        ("empty-lines", "cp866", generate(data, "empty-lines", args.size, "empty-lines.txt")),
    ]
    cases = []
    for corpus, enc, path in corpora:
        for count in RULE_COUNTS:
            case = Case(corpus, path, enc, count, data)
            rules = case.rules()
            case.sed_ok = sed_applies(rules)
            if case.sed_ok:
                with open(case.sed_script, "wb") as f:
                    f.write(sed_script(rules))
            cases.append(case)

    outdir = os.path.join(workdir, "out")
    os.makedirs(outdir)
    first = verify(runner, cases, tools, reference, outdir)

    print("Machine: " + machine_description())
    print("Tools: " + ", ".join(t.name for t in tools)
          + "; reference output: " + reference.name
          + "; %d run(s) each, median" % args.runs)
    rows = throughput_table(runner, cases, tools, args.runs, outdir, first, args.quick)
    print_table("Throughput (input MB per second)",
                ["corpus", "rules", "tool", "MB/s", "× cat", "tev ÷ best peer", "peak MB"],
                rows)
    if not program:
        print("\ntev does not replace yet: no load-time, linearity or memory figures.")
        return 0

    print_table("List load time (tev on a 1-byte input)",
                ["rules", "list", "ms", "ms over 1 rule", "peak MB"],
                load_time(runner, program, data, args.runs, workdir, args.quick))

    small = generate(data, "prose", args.size / 2, "prose-half.txt")
    prose = next(p for c, _, p in corpora if c == "prose")
    print_table("Linearity (one rule deleting every line feed, prose)",
                ["MB", "seconds", "MB/s", "rate ÷ smaller"],
                linearity(runner, program, [small, prose], args.runs, workdir))

    sizes = [1] if args.quick else [1, args.big]
    print_table("Peak memory (tev, prose)", ["input MB", "rules", "peak MB", "MB/s"],
                peak_memory(runner, program, data, sizes, workdir))
    print_filter_table(program, data, args, workdir)
    print_rules_table(runner, program, data, args, workdir)
    print_frontier_table(runner, program, data, args, workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

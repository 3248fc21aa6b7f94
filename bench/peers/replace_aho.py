#!/usr/bin/python3
"""Leftmost-longest, non-overlapping replacement with pyahocorasick.

    replace_aho.py RULES.tsv INPUT OUTPUT

RULES.tsv holds "search TAB replacement" lines (raw bytes).  Bytes are
mapped one to one onto the code points 0 to 255 (Latin-1), so that the
automaton works on bytes whatever its build.  Automaton.iter reports every
occurrence; the longest one at each start is kept, and the leftmost-longest
non-overlapping ones are taken from those (iter_long of some versions misses
a match after a longer attempt fails).  The input is processed in chunks, and
a match is taken only when every byte it could need is in the buffer, so no
match is split at a chunk boundary.
"""

import os
import sys

import ahocorasick

CHUNK = int(os.environ.get("TEV_PEER_CHUNK", 1 << 20))


def load(path):
    automaton = ahocorasick.Automaton()
    maxlen = 0
    with open(path, "rb") as f:
        for line in f:
            search, repl = line.rstrip(b"\n").split(b"\t", 1)
            automaton.add_word(search.decode("latin-1"),
                               (len(search), repl.decode("latin-1")))
            maxlen = max(maxlen, len(search))
    automaton.make_automaton()
    return automaton, maxlen


def main(rules, input_path, output_path):
    automaton, maxlen = load(rules)
    with open(input_path, "rb") as fin, open(output_path, "wb") as fout:
        buf, eof = "", False
        while True:
            while not eof and len(buf) < CHUNK:
                data = fin.read(CHUNK)
                eof = not data
                buf += data.decode("latin-1")
            limit = len(buf) if eof else len(buf) - maxlen
            longest = {}
            for end, (length, repl) in automaton.iter(buf):
                start = end - length + 1
                if start <= limit and length > longest.get(start, (0, ""))[0]:
                    longest[start] = (length, repl)
            pieces, done = [], 0
            for start in sorted(longest):
                if start < done:
                    continue
                length, repl = longest[start]
                pieces.append(buf[done:start])
                pieces.append(repl)
                done = start + length
            keep = len(buf) if eof else max(done, limit + 1)
            pieces.append(buf[done:keep])
            fout.write("".join(pieces).encode("latin-1"))
            buf = buf[keep:]
            if eof:
                break


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])

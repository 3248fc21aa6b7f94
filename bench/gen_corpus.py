#!/usr/bin/env python3
"""Deterministic test corpora and rule sets for the tev benchmarks.

    gen_corpus.py corpus KIND SIZE_MB OUTFILE
        KIND is one of:
          prose        Russian prose, code page 866, CR LF, lines of about 60 bytes
          prose-utf8   the same prose in UTF-8 (same text, so the file is larger)
          dense        CP866 text where about 30 % of the positions start a
                       search string of the 1000-rule set
          nolf         prose without any line feed (words and blanks only)
          empty-lines  prose with long runs of empty lines (CR LF repeated)
    gen_corpus.py rules OUTDIR
        writes rules-N.cp866.tev, rules-N.cp866.tsv, rules-N.utf8.tev and
        rules-N.utf8.tsv for N = 1, 10, 1000, 100000.
    gen_corpus.py million OUTDIR
        writes the lists rules-1000000.cp866.tev and rules-1000000.utf8.tev
        (the 100000 words, then their forms with one or two further
        prefixes), for the load time.

A .tev file is a replacement list (one rule a line: delimiter, search text,
delimiter, replacement, delimiter, CR LF); the .tsv file holds the same rules
as "search TAB replacement LF" in the bytes of the corpus, for the peer tools.
The rule sets are nested: each holds the rules of the smaller ones.  Every
output depends only on the arguments (fixed seeds, no clock, no environment).
"""

import functools
import itertools
import random
import sys

SEED = 866

FUNCTION_WORDS = """
и в не на я что он с как а то все она так его но да ты к у же вы за бы по
только ее мне было вот от меня еще нет о из ему теперь когда даже ну вдруг ли
если уже или ни быть был него до вас опять уж вам ведь там потом себя ничего
ей может они тут где есть надо ней для мы тебя их чем была сам без будто чего
раз тоже себе под будет кто этот того потому этого какой совсем ним здесь этом
один почти мой тем чтобы нее сейчас были куда зачем всех никогда можно при
наконец два об другой хоть после над больше тот через эти нас про всего них
какая много разве три эту моя впрочем хорошо свою этой перед иногда лучше чуть
том нельзя такой им более всегда конечно всю между
""".split()

# Stems by paradigm, with the endings of that paradigm.  The forms are not all
# good Russian, but they have the shape that matters here: a stem and several
# longer forms that share it as a prefix.
PARADIGMS = {
    "masc": (["", "а", "у", "ом", "е", "ы", "ов", "ам", "ами", "ах"],
             """кот дом стол город народ мир лес сад час вопрос разговор
             завод голос свет берег хлеб ответ закон вечер брат поезд мост
             двор враг сон звук шаг ум дуб снег лист""".split()),
    "fem": (["а", "ы", "е", "у", "ой", "ам", "ами", "ах"],
            """кошк книг рук дорог школ комнат улиц работ земл вод стран
            машин птиц стен ног голов жен сестр мам бабушк зим весн душ гор
            реч трав звезд""".split()),
    "neut": (["о", "а", "у", "ом", "е", "ам", "ами", "ах"],
             """окн мест дел слов лиц сердц утр дерев неб пол мор сел солнц
             облак письм зеркал кресл""".split()),
    "adj": (["ый", "ая", "ое", "ые", "ого", "ому", "ым", "ой", "ую", "ых",
             "ыми"],
            """нов стар добр бел черн красн молод тепл холодн светл темн
            прост трудн умн быстр длинн ясн сильн слаб весел грустн""".split()),
    "verb": (["ать", "аю", "аешь", "ает", "аем", "аете", "ают", "ал", "ала",
              "али", "ай"],
             """дел чит дум игр слуш работ отвеч поним зн спраш начин получ
             конч встреч собир""".split()),
}

# Used only to make the large rule set: prefixes and suffixes around stems.
PREFIXES = """по за при пере вы от на до раз об у с под над про пре вз из вос
без не недо полу само со вы пред""".split()
SUFFIXES = ["", "к", "ик", "ищ", "ост", "ов", "ин", "еньк", "ушк", "ач"]

PUNCTUATION = [",", ",", ",", ".", ".", ";", ":", " -", "!", "?"]


def dedup(words):
    seen = set()
    return [w for w in words if not (w in seen or seen.add(w))]


def real_forms():
    """The word forms of the prose vocabulary, paradigm by paradigm."""
    forms = []
    for endings, stems in PARADIGMS.values():
        for stem in stems:
            forms.extend(stem + e for e in endings)
    return dedup(forms)


def vocabulary():
    """Prose vocabulary with Zipf-like weights (rank r gets 1/(r+8))."""
    rng = random.Random(SEED)
    words = dedup(FUNCTION_WORDS + real_forms())
    tail = words[len(FUNCTION_WORDS):]
    rng.shuffle(tail)
    words = words[:len(FUNCTION_WORDS)] + tail
    weights = [1.0 / (rank + 8) for rank in range(len(words))]
    weights[words.index("кот")] = weights[20]   # the 1-rule word, frequent
    return words, weights


@functools.lru_cache(maxsize=None)
def master_rule_words():
    """The search words of the largest rule set, in the order in which the
    smaller sets take theirs (the first 1, 10, 1000 of them)."""
    first = ["кот", "кота", "коту", "котом", "кошка", "кошки", "дом", "дома",
             "дому", "домами"]
    rng = random.Random(SEED + 1)
    words, _ = vocabulary()
    # One-letter words are left out: they would match inside almost any word.
    common = [w for w in words if len(w) > 1 and w not in first]
    synthetic = []
    for endings, stems in PARADIGMS.values():
        for stem in stems:
            for prefix in [""] + PREFIXES:
                for suffix in SUFFIXES:
                    synthetic.extend(prefix + stem + suffix + e for e in endings)
    synthetic = dedup(synthetic)
    rng.shuffle(synthetic)
    ordered = dedup(first + common + synthetic)
    assert len(ordered) >= 100000, len(ordered)
    return tuple(ordered[:100000])


MILLION = 1000000


@functools.lru_cache(maxsize=None)
def million_rule_words():
    """The search words of the load-time set of a million rules: the
    largest set's words, then the synthetic forms with a further prefix
    and, where those are not enough, with two."""
    words = list(master_rule_words())
    seen = set(words)
    synthetic = sorted({w for w in words[1000:]})
    for first in [""] + PREFIXES:
        for prefix in PREFIXES:
            for w in synthetic:
                x = first + prefix + w
                if x not in seen:
                    seen.add(x)
                    words.append(x)
                    if len(words) == MILLION:
                        return tuple(words)
    raise AssertionError(len(words))


def replacement(word, i):
    """A replacement of varying length: upper case, marked, shortened."""
    kind = i % 4
    if kind == 0:
        return word.upper()
    if kind == 1:
        return "<" + word + ">"
    if kind == 2:
        return word[:-1] if len(word) > 1 else word.upper()
    return word[0].upper() + word[1:] + "ъ"


def rule_set(n):
    return [(w, replacement(w, i)) for i, w in enumerate(master_rule_words()[:n])]


# ---------------------------------------------------------------- lists

CODE_PREFIX = ord("'")
DELIMITERS = b"/|#!%&@~^=:;,.+*"


def tev_text(data):
    """A list text for raw bytes: the code prefix is written in hex."""
    out = bytearray()
    for b in data:
        if b == CODE_PREFIX:
            out += b"'%02X" % b
        else:
            out.append(b)
    return bytes(out)


def tev_rule(search, repl):
    """One rule line: D search D replacement D CR LF, with a delimiter that
    occurs in neither text (texts are written with the prefix in hex, so a
    delimiter never needs to be one of their bytes)."""
    for d in DELIMITERS:
        if d not in search and d not in repl:
            break
    else:
        raise ValueError("no free delimiter for %r" % search)
    delim = bytes([d])
    return delim + tev_text(search) + delim + tev_text(repl) + delim + b"\r\n"


def write_million(outdir):
    """The million rules, only as lists: for the load time."""
    rules = [(w, replacement(w, i)) for i, w in enumerate(million_rule_words())]
    for enc, tag in (("cp866", "cp866"), ("utf-8", "utf8")):
        with open("%s/rules-%d.%s.tev" % (outdir, MILLION, tag), "wb") as f:
            f.write(b"".join(tev_rule(s.encode(enc), r.encode(enc)) for s, r in rules))


def write_rules(outdir):
    for n in (1, 10, 1000, 100000):
        rules = rule_set(n)
        for enc, tag in (("cp866", "cp866"), ("utf-8", "utf8")):
            pairs = [(s.encode(enc), r.encode(enc)) for s, r in rules]
            with open("%s/rules-%d.%s.tev" % (outdir, n, tag), "wb") as f:
                f.write(b"".join(tev_rule(s, r) for s, r in pairs))
            with open("%s/rules-%d.%s.tsv" % (outdir, n, tag), "wb") as f:
                f.write(b"".join(s + b"\t" + r + b"\n" for s, r in pairs))


# ---------------------------------------------------------------- corpora

def prose_lines(rng, count, width=60):
    """count lines of prose text (str, no line end), each at most width
    characters: sentences of Zipf-distributed words with punctuation."""
    words, weights = vocabulary()
    draws = iter(rng.choices(words, weights, k=count * 16))
    lines = []
    capital = True
    line = ""
    while len(lines) < count:
        w = next(draws)
        if capital:
            w = w[0].upper() + w[1:]
            capital = False
        if rng.random() < 0.12:
            p = rng.choice(PUNCTUATION)
            w += p
            capital = p in ".!?"
        if line and len(line) + 1 + len(w) > width:
            lines.append(line)
            line = w
        else:
            line = line + " " + w if line else w
    return lines


class Writer:
    """Writes encoded pieces until size bytes are reached."""

    def __init__(self, path, size):
        self.f = open(path, "wb")
        self.size = size
        self.written = 0
        self.parts = []
        self.pending = 0

    def full(self):
        return self.written + self.pending >= self.size

    def add(self, data):
        self.parts.append(data)
        self.pending += len(data)
        if self.pending >= 1 << 22:
            self.flush()

    def flush(self):
        data = b"".join(self.parts)
        self.f.write(data[:max(0, self.size - self.written)])
        self.written += min(len(data), max(0, self.size - self.written))
        self.parts, self.pending = [], 0

    def close(self):
        self.flush()
        self.f.close()


def line_pool(rng):
    return prose_lines(rng, 40000)


def write_prose(path, size, encoding, line_end):
    """Lines drawn at random from a pool of distinct prose lines, so that even
    a large corpus is made quickly but never repeats in a fixed period."""
    rng = random.Random(SEED + 10)
    pool = [(line + line_end).encode(encoding) for line in line_pool(rng)]
    out = Writer(path, size if encoding == "cp866" else 1 << 62)
    if encoding != "cp866":
        # Same text as the CP866 corpus of this size: count CP866 bytes.
        cp_lengths = [len(line) + len(line_end) for line in line_pool(random.Random(SEED + 10))]
        budget = size
        while budget > 0:
            for i in rng.choices(range(len(pool)), k=100000):
                out.add(pool[i])
                budget -= cp_lengths[i]
                if budget <= 0:
                    break
        out.size = out.written + out.pending
    else:
        while not out.full():
            for i in rng.choices(range(len(pool)), k=100000):
                out.add(pool[i])
    out.close()


def write_empty_lines(path, size):
    """Prose where every few lines a run of 50 to 2000 empty lines follows."""
    rng = random.Random(SEED + 20)
    pool = [(line + "\r\n").encode("cp866") for line in line_pool(rng)]
    out = Writer(path, size)
    while not out.full():
        for _ in range(rng.randint(1, 10)):
            out.add(pool[rng.randrange(len(pool))])
        out.add(b"\r\n" * rng.randint(50, 2000))
    out.close()


def start_density(text, words):
    """Fraction of positions of text where a word of words starts."""
    lengths = sorted({len(w) for w in words})
    wordset = set(words)
    hits = 0
    for p in range(len(text)):
        for n in lengths:
            if text[p:p + n] in wordset:
                hits += 1
                break
    return hits / max(1, len(text))


@functools.lru_cache(maxsize=None)
def dense_weights(words):
    """Cumulative choice weights that favour short words."""
    return list(itertools.accumulate(1.0 / len(w) ** 2 for w in words))


def dense_block(rng, words, share, length):
    """Rule words (with probability share, short ones preferred) run together,
    and filler bytes that start no search string."""
    filler = "0123456789-+=:;,.()[]abcdefghijklmnopqrstuvwxyz "
    cum = dense_weights(tuple(words))
    parts, n = [], 0
    while n < length:
        if rng.random() < share:
            w = rng.choices(words, cum_weights=cum)[0]
        else:
            w = "".join(rng.choice(filler) for _ in range(rng.randint(1, 3)))
        parts.append(w)
        n += len(w)
    return "".join(parts)


def write_dense(path, size, target=0.30):
    words = [w for w, _ in rule_set(1000)]
    # Find the share of rule words that gives the target density, on samples.
    lo, hi = 0.0, 1.0
    for _ in range(8):
        mid = (lo + hi) / 2
        sample = dense_block(random.Random(SEED + 30), words, mid, 20000)
        if start_density(sample, words) < target:
            lo = mid
        else:
            hi = mid
    share = (lo + hi) / 2
    rng = random.Random(SEED + 31)
    pool = []
    for _ in range(4000):
        pool.append((dense_block(rng, words, share, 58) + "\r\n").encode("cp866"))
    out = Writer(path, size)
    while not out.full():
        for i in rng.choices(range(len(pool)), k=100000):
            out.add(pool[i])
    out.close()


def write_nolf(path, size):
    rng = random.Random(SEED + 40)
    pool = [(line + " ").encode("cp866") for line in line_pool(rng)]
    out = Writer(path, size)
    while not out.full():
        for i in rng.choices(range(len(pool)), k=100000):
            out.add(pool[i])
    out.close()


def main(argv):
    if len(argv) == 3 and argv[1] == "rules":
        write_rules(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "million":
        write_million(argv[2])
        return 0
    if len(argv) == 5 and argv[1] == "corpus":
        kind, size, path = argv[2], int(float(argv[3]) * 1e6), argv[4]
        if kind == "prose":
            write_prose(path, size, "cp866", "\r\n")
        elif kind == "prose-utf8":
            write_prose(path, size, "utf-8", "\r\n")
        elif kind == "dense":
            write_dense(path, size)
        elif kind == "nolf":
            write_nolf(path, size)
        elif kind == "empty-lines":
            write_empty_lines(path, size)
        else:
            sys.exit("unknown corpus kind " + kind)
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

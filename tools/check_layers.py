#!/usr/bin/env python3
"""check_layers.py SRC

Checks the includes of the program's sources against the layer order of the
folders under SRC:

    base < console < stream < rules < engine < ui < app

A file may include headers of its own folder and of the folders below it.
Every include of a header of a folder above it is printed as

    src/engine/apply_rule.cpp:10: folder 'engine' uses 'ui' above it

every include cycle among the files (a.h -> b.h -> a.h) as

    src/base/a.h:3: include cycle: src/base/a.h -> src/base/b.h -> src/base/a.h

and every cycle among the components, a component being a header and the
source of the same name beside it (keyboard.cpp includes terminal.h while
terminal.cpp includes keyboard.h), as

    src/console/keyboard: component cycle: src/console/keyboard -> src/console/terminal -> src/console/keyboard

A file in a folder outside the order is printed as well, so that a new
folder cannot escape the check.  An include is resolved the way the
compiler resolves it: first beside the including file, then from SRC (the
include directory); an include that names no file under SRC (a system
header) is not the project's and is left alone.

Exit status: 0 when nothing is printed, 1 when something is, 2 when SRC
holds no sources.
"""

import os
import re
import sys

LAYERS = ["base", "console", "stream", "rules", "engine", "ui", "app"]
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def strip_comments(text):
    """The text with its comments blanked and its line breaks kept, so that
    an include inside a comment does not count and line numbers stay."""

    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))

    pattern = r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'"

    def replace(match):
        # Literals are kept as they are (an include's name is one); a
        # comment marker inside one starts no comment.
        return match.group(0) if match.group(0)[0] in "\"'" else blank(match)

    return re.sub(pattern, replace, text, flags=re.S)


def sources(root):
    found = []
    for directory, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                found.append(os.path.relpath(os.path.join(directory, name), root))
    return found


def folder_of(relative):
    parts = relative.split(os.sep)
    return parts[0] if len(parts) > 1 else ""


def resolve(root, including, name):
    """The included file relative to root, or None when it is not under root."""
    for base in (os.path.dirname(including), ""):
        candidate = os.path.normpath(os.path.join(base, name))
        if candidate.startswith(".."):
            continue
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def includes(root, relative):
    """(line number, included file) for each project include of a file."""
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as f:
        text = strip_comments(f.read())
    found = []
    for number, line in enumerate(text.split("\n"), start=1):
        match = INCLUDE.match(line)
        if match:
            target = resolve(root, relative, match.group(1))
            if target is not None:
                found.append((number, target))
    return found


def find_cycles(graph):
    """One cycle (a list of files, first repeated at the end) for each group
    of files that reach each other through includes (Tarjan's strongly
    connected components, kept iterative)."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    groups = []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(graph[start]))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for target in edges:
                if target not in index:
                    index[target] = low[target] = counter
                    counter += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(graph[target])))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.add(member)
                    if member == node:
                        break
                if len(group) > 1 or node in graph[node]:
                    groups.append(group)

    cycles = []
    for group in groups:
        first = min(group)
        # The shortest way back to the first file inside its group.
        previous = {first: None}
        queue = [first]
        end = None
        while queue and end is None:
            following = []
            for node in queue:
                for target in graph[node]:
                    if target == first:
                        end = node
                        break
                    if target in group and target not in previous:
                        previous[target] = node
                        following.append(target)
                if end is not None:
                    break
            queue = following
        path = [first]
        node = end
        while node is not None and node != first:
            path.insert(1, node)
            node = previous[node]
        path.append(first)
        cycles.append(path)
    return sorted(cycles)


def check(root):
    """The lines to print for the tree under root."""
    shown = os.path.basename(os.path.normpath(root))

    def name(relative):
        return os.path.join(shown, relative)

    problems = []
    graph = {}
    lines = {}
    for relative in sources(root):
        graph[relative] = []
        folder = folder_of(relative)
        if folder not in LAYERS:
            problems.append(
                f"{name(relative)}: folder '{folder}' is not in the layer order "
                + " < ".join(LAYERS))
        for number, target in includes(root, relative):
            graph[relative].append(target)
            lines.setdefault((relative, target), number)
            used = folder_of(target)
            if folder in LAYERS and used in LAYERS and LAYERS.index(used) > LAYERS.index(folder):
                problems.append(f"{name(relative)}:{number}: folder '{folder}' uses '{used}' above it")
    for targets in list(graph.values()):
        for target in targets:
            graph.setdefault(target, [])  # an included file of another ending
    file_cycles = find_cycles(graph)
    for cycle in file_cycles:
        problems.append(f"{name(cycle[0])}:{lines[(cycle[0], cycle[1])]}: include cycle: "
                        + " -> ".join(name(step) for step in cycle))
    if not file_cycles:
        components = {}
        for relative, targets in graph.items():
            edges = components.setdefault(os.path.splitext(relative)[0], [])
            for target in targets:
                component = os.path.splitext(target)[0]
                if component != os.path.splitext(relative)[0] and component not in edges:
                    edges.append(component)
        for targets in list(components.values()):
            for target in targets:
                components.setdefault(target, [])
        for cycle in find_cycles(components):
            problems.append(f"{name(cycle[0])}: component cycle: "
                            + " -> ".join(name(step) for step in cycle))
    return problems, len(graph)


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: check_layers.py SRC", file=sys.stderr)
        return 2
    problems, files = check(argv[1])
    if files == 0:
        print(f"check_layers.py: no sources under {argv[1]}", file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""Writes bench/RESULTS.md: the latest run's figures on top, earlier runs kept below it."""

import os
import re

LATEST = "## Latest run"
EARLIER = "## Earlier runs"
KEEP_EARLIER = 8

HEADER = """# Benchmark results

Written by `python3 bench/bench.py` (see "Benchmarks" in README.md). Each figure is set beside
the anchor a user would compare it with; only differences and ratios mean something, the
absolute times depend on the machine. Each run moves the previous one down to "Earlier runs".
"""


class Figure:
    """One row: what was measured, its value, the anchor and its value, how they compare, the
    target and whether it is met (None when there is no target)."""

    def __init__(self, name, value, anchor, anchor_value, comparison, target="", met=None):
        self.name = name
        self.value = value
        self.anchor = anchor
        self.anchor_value = anchor_value
        self.comparison = comparison
        self.target = target
        self.met = met


def _cell(text):
    return str(text).replace("|", "\\|").replace("\n", " ")


def block(title, context_lines, sections):
    """A run's block: a title line, context lines, then one table per (heading, figures, notes)."""
    out = [f"### {title}", ""]
    out += [f"- {line}" for line in context_lines]
    for heading, figures, notes in sections:
        out += ["", f"#### {heading}", ""]
        out.append("| Figure | zellport | Anchor | Anchor value | Comparison | Target | Met |")
        out.append("|---|---|---|---|---|---|---|")
        for f in figures:
            met = "" if f.met is None else ("yes" if f.met else "**no**")
            out.append("| " + " | ".join(_cell(c) for c in (
                f.name, f.value, f.anchor, f.anchor_value, f.comparison, f.target, met)) + " |")
        for note in notes:
            out += ["", note]
    return "\n".join(out) + "\n"


def _split_blocks(text):
    parts = re.split(r"(?m)^(?=### )", text)
    return [p.strip() + "\n" for p in parts if p.startswith("### ")]


REGISTRY = "## Registry"


def write(path, new_block):
    """Puts `new_block` under "Latest run" and moves the block that was there to the top of
    "Earlier runs", keeping the most recent few."""
    earlier = []
    tail = ""
    if os.path.exists(path):
        with open(path) as f:
            text = f.read()
        # Sections that other scripts write ("## Registry") follow the runs and are kept as they are.
        text, sep, rest = text.partition(REGISTRY)
        tail = sep + rest
        latest_part, _, earlier_part = text.partition(EARLIER)
        latest_part = latest_part.partition(LATEST)[2]
        earlier = _split_blocks(latest_part) + _split_blocks(earlier_part)
    earlier = earlier[:KEEP_EARLIER]
    body = [HEADER, LATEST, "", new_block]
    if earlier:
        body += [EARLIER, ""] + ["\n".join([b]) for b in earlier]
    text = "\n".join(body)
    if tail:
        text = text.rstrip("\n") + "\n\n" + tail
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)

"""The exact-output floor of bench/run.py's expansion bench: a copy of
bench/floors/exact with src/table.rs written from mistrel's own expansion of
each declaration shape the bench derives, as printed by mistrel-expand."""

import re
import shutil
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FLOOR = ROOT / "bench" / "floors" / "exact"

IDENT, RAW_IDENT, PUNCT, JOINT, LITERAL, PAREN, BRACE, BRACKET, CLOSE = range(9)
OPEN = {"(": PAREN, "{": BRACE, "[": BRACKET}
PUNCT_CHARS = set("~!@#$%^&*-+=|;:,./<>?")

TOKEN_RE = re.compile(r"""
    (?P<space>\s+|//[^\n]*)
  | (?P<raw_string>b?r(?P<hashes>\#*)"(?:.|\n)*?"(?P=hashes))
  | (?P<string>b?"(?:\\.|[^"\\])*")
  | (?P<char>b?'(?:\\.|[^'\\])'|b?'\\u\{[0-9a-fA-F]+\}')
  | (?P<lifetime>'[A-Za-z_][A-Za-z0-9_]*)
  | (?P<raw_ident>r\#[A-Za-z_][A-Za-z0-9_]*)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<number>[0-9][0-9A-Za-z_]*)
  | (?P<open>[(\[{])
  | (?P<close>[)\]}])
  | (?P<punct>[~!@\#$%^&*\-+=|;:,./<>?])
""", re.VERBOSE)


def lex(text):
    """The tokens of Rust source text as (kind, text), groups as an open and
    a close record; a punctuation character directly followed by another is
    joint, as the compiler's lexer makes it."""
    out, pos = [], 0
    while pos < len(text):
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise SystemExit(f"cannot lex the expansion at {text[pos:pos + 40]!r}")
        kind, tok = m.lastgroup, m.group(0)
        pos = m.end()
        if kind == "hashes":
            kind = "raw_string"
        if kind == "space":
            continue
        if kind in ("raw_string", "string", "char", "number"):
            out.append((LITERAL, tok))
        elif kind == "lifetime":
            out.append((JOINT, "'"))
            out.append((IDENT, tok[1:]))
        elif kind == "raw_ident":
            out.append((RAW_IDENT, tok[2:]))
        elif kind == "ident":
            out.append((IDENT, tok))
        elif kind == "open":
            out.append((OPEN[tok], tok))
        elif kind == "close":
            out.append((CLOSE, tok))
        else:
            joint = pos < len(text) and text[pos] in PUNCT_CHARS
            out.append((JOINT if joint else PUNCT, tok))
    return out


def expansions(tool, source):
    """mistrel-expand's output for `source`, one text per declaration."""
    r = subprocess.run([str(tool), "--no-rustfmt", "-"], input=source, text=True,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise SystemExit(f"mistrel-expand failed:\n{r.stderr}")
    parts = re.split(r"^// (\w+), line \d+\n", r.stdout, flags=re.M)
    return {parts[i]: parts[i + 1] for i in range(1, len(parts), 2)}


def rust_str(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_floor(dest, tool, templates, shape_of):
    """The floor crate under `dest`, for declarations made from
    `templates` (format strings of `i`); `shape_of(name)` is the shape a type
    name stands for. Returns the number of token trees (a group counts once,
    and so does each token in it) in each shape's expansion."""
    shutil.copytree(FLOOR, dest, dirs_exist_ok=True)
    header = "use mistrel::Error;\n"
    first = {}
    # The expansion of the first and of a later declaration of each shape
    # must differ only in the name, or the floor would not emit ours.
    source = header + "".join(templates[i % len(templates)].format(i=i)
                              for i in range(2 * len(templates)))
    for name, text in expansions(tool, source).items():
        tokens = lex(text)
        shape = shape_of(name)
        if shape not in first:
            first[shape] = (name, tokens)
            continue
        old, want = first[shape]
        renamed = [(k, name if k == IDENT and t == old else t) for k, t in want]
        if renamed != tokens:
            raise SystemExit(f"the expansion of {name} is not that of {old} renamed")
    rows = []
    for shape, (name, tokens) in first.items():
        body = ", ".join(f"({k}, {rust_str(t)})" for k, t in tokens)
        rows.append(f"    ({rust_str(shape)}, {rust_str(name)}, &[{body}]),")
    (dest / "src" / "table.rs").write_text(
        "// Written by bench/exact_floor.py.\nstatic SHAPES: &[Shape] = &[\n" + "\n".join(rows) + "\n];\n")
    return {shape: sum(k != CLOSE for k, _ in tokens) for shape, (_, tokens) in first.items()}


def fixed_trees(floor):
    """The number of token trees in the fixed expansion of a floor crate
    that parses one raw string (bench/floors/read_emit)."""
    src = (floor / "src" / "lib.rs").read_text()
    text = src[src.index('r#"') + 3:src.index('"#;')]
    return sum(k != CLOSE for k, _ in lex(text))

#!/usr/bin/env python3
"""Seeded generator of file pairs for the Kolvanti benchmarks.

Every pair is made of two files, A and B, in one directory. The same
workload, size and seed always give the same bytes. Lines end with LF.

Workloads:
  equal     B is a copy of A (typical text lines of 0 to about 100
            characters, each line unique but for a few empty ones).
  edits     B is A with 1% of its lines edited at random spots: a third of
            the edits change a line, a third insert a new line before it,
            a third delete it.
  disjoint  A and B have no line in common.
  disjoint255
            A and B have no line in common, every line 255 characters long
            (a numbered tag, then random characters).
  records   fixed-column records of 120 characters (key, name, city, date,
            amount, status, code, note); 1% of the records of B have one to
            three changed fields (never the key).
  longlines lines of 1 MiB; in B about 5% of them (at least one) are changed
            near their start.

The size is a number of lines (of A), or a number of bytes of A with
--bytes; "1G" and "100k" style suffixes are understood.

Usage: gen_data.py WORKLOAD SIZE DIR [--bytes] [--seed N]
"""

import argparse
import os
import random
import sys

WORKLOADS = ("equal", "edits", "disjoint", "disjoint255", "records", "longlines")
LONG_LINE_LENGTH = 1 << 20
RECORD_LENGTH = 120
EDIT_RATE = 0.01
CHUNK_LINES = 50_000

# Record layout: (name, start column, width); the note fills the rest.
RECORD_FIELDS = (
    ("key", 1, 10), ("name", 11, 20), ("city", 31, 15), ("date", 46, 8),
    ("amount", 54, 12), ("status", 66, 3), ("code", 69, 6), ("note", 75, 46),
)


def parse_size(text):
    """'10k' -> 10000, '1M' -> 1000000, '1G' -> 2**30 (bytes-style)."""
    text = text.strip()
    factors = {"k": 1000, "m": 1000_000, "g": 1 << 30}
    suffix = text[-1:].lower()
    if suffix in factors:
        return int(float(text[:-1]) * factors[suffix])
    return int(text)


class Phrases:
    """A pool of word sequences from which lines are cut cheaply."""

    def __init__(self, rng, count=1 << 14):
        letters = "abcdefghijklmnopqrstuvwxyz"
        words = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 9)))
                 for _ in range(3000)]
        self.pool = []
        for _ in range(count):
            target = rng.randint(0, 90)
            parts, length = [], 0
            while length < target:
                word = rng.choice(words)
                parts.append(word)
                length += len(word) + 1
            self.pool.append(" ".join(parts))
        self.mask = count - 1

    def line(self, rng, tag):
        """A typical line: unique through its tag, empty about 2% of times."""
        bits = rng.getrandbits(20)
        if bits & 0x3F == 0:
            return ""
        return f"{tag} {self.pool[(bits >> 6) & self.mask]}"


def changed_text(rng, text):
    """`text` with one character near a random spot replaced."""
    if not text:
        return "x"
    i = rng.randrange(len(text))
    c = "#" if text[i] != "#" else "%"
    return text[:i] + c + text[i + 1:]


class PairWriter:
    """Writes lines to A and B in large chunks and counts A's bytes."""

    def __init__(self, directory):
        os.makedirs(directory, exist_ok=True)
        self.a = open(os.path.join(directory, "A"), "w", encoding="ascii", newline="\n")
        self.b = open(os.path.join(directory, "B"), "w", encoding="ascii", newline="\n")
        self.chunk_a, self.chunk_b = [], []
        self.bytes_a = 0
        self.lines_a = 0

    def add(self, line_a, lines_b):
        if line_a is not None:
            self.chunk_a.append(line_a)
            self.bytes_a += len(line_a) + 1
            self.lines_a += 1
        self.chunk_b.extend(lines_b)
        if len(self.chunk_a) >= CHUNK_LINES:
            self.flush()

    def flush(self):
        if self.chunk_a:
            self.a.write("\n".join(self.chunk_a) + "\n")
        if self.chunk_b:
            self.b.write("\n".join(self.chunk_b) + "\n")
        self.chunk_a, self.chunk_b = [], []

    def close(self):
        self.flush()
        self.a.close()
        self.b.close()


def done(writer, lines, max_bytes):
    if max_bytes is not None:
        return writer.bytes_a >= max_bytes
    return writer.lines_a >= lines


def write_text_pair(kind, writer, rng, lines, max_bytes):
    phrases = Phrases(rng)
    i = 0
    while not done(writer, lines, max_bytes):
        i += 1
        if kind == "disjoint":
            writer.add(phrases.line(rng, f"{i:08d}a"), [phrases.line(rng, f"{i:08d}b")])
            continue
        line = phrases.line(rng, f"{i:08d}")
        if kind == "equal" or rng.random() >= EDIT_RATE:
            writer.add(line, [line])
            continue
        edit = rng.randrange(3)
        if edit == 0:
            writer.add(line, [changed_text(rng, line)])
        elif edit == 1:
            writer.add(line, [phrases.line(rng, f"{i:08d}+"), line])
        else:
            writer.add(line, [])


class RecordValues:
    """Pools of field values, so that a record costs a few random draws."""

    def __init__(self, rng, count=4096):
        letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
        self.names = ["".join(rng.choice(letters) for _ in range(rng.randint(4, 18)))
                      for _ in range(count)]
        self.cities = ["".join(rng.choice(letters) for _ in range(rng.randint(3, 12)))
                       for _ in range(count)]
        self.mask = count - 1

    def record(self, rng, i):
        bits = rng.getrandbits(64)
        return {
            "key": f"{i:010d}",
            "name": self.names[bits & self.mask],
            "city": self.cities[(bits >> 12) & self.mask],
            "date": f"{1990 + (bits >> 24) % 40:04d}{1 + (bits >> 30) % 12:02d}"
                    f"{1 + (bits >> 34) % 28:02d}",
            "amount": f"{((bits >> 39) % 10**7) / 100:12.2f}",
            "status": ("NEW", "OPN", "CLS", "HLD")[(bits >> 62) & 3],
            "code": f"{(bits >> 16) & 0xFFFFFF:06X}",
            "note": "",
        }


def format_record(values):
    text = "".join(values[name].ljust(width)[:width] for name, _, width in RECORD_FIELDS)
    return text.ljust(RECORD_LENGTH)[:RECORD_LENGTH]


def write_record_pair(writer, rng, lines, max_bytes):
    pools = RecordValues(rng)
    i = 0
    changeable = [name for name, _, _ in RECORD_FIELDS if name not in ("key", "note")]
    while not done(writer, lines, max_bytes):
        i += 1
        values = pools.record(rng, i)
        line = format_record(values)
        if rng.random() >= EDIT_RATE:
            writer.add(line, [line])
            continue
        for name in rng.sample(changeable, rng.randint(1, 3)):
            width = next(w for n, _, w in RECORD_FIELDS if n == name)
            values[name] = changed_text(rng, values[name].ljust(width)[:width])
        writer.add(line, [format_record(values)])


def write_long_disjoint_pair(writer, rng, lines, max_bytes):
    letters = "abcdefghijklmnopqrstuvwxyz0123456789 "
    pool = ["".join(rng.choice(letters) for _ in range(246)) for _ in range(4096)]
    i = 0
    while not done(writer, lines, max_bytes):
        i += 1
        bits = rng.getrandbits(24)
        writer.add(f"{i:08d}a" + pool[bits & 4095], [f"{i:08d}b" + pool[bits >> 12]])


def write_long_line_pair(writer, rng, lines, max_bytes):
    body = "".join(rng.choice("abcdefghij klmnopqrstuvwxyz") for _ in range(LONG_LINE_LENGTH))
    count = lines if max_bytes is None else max(1, max_bytes // (LONG_LINE_LENGTH + 1))
    changed = {rng.randrange(count)}
    changed.update(k for k in range(count) if rng.random() < 0.05)
    for k in range(count):
        line = f"{k:010d}" + body[10:]
        other = line
        if k in changed:
            j = rng.randrange(10, 80)
            other = line[:j] + "#" + line[j + 1:]
        writer.add(line, [other])
        writer.flush()


def generate(workload, directory, lines=None, max_bytes=None, seed=1):
    """Writes directory/A and directory/B; returns (lines of A, bytes of A)."""
    if workload not in WORKLOADS:
        raise ValueError(f"unknown workload {workload!r}")
    rng = random.Random(f"{seed}:{workload}")
    writer = PairWriter(directory)
    try:
        if workload == "records":
            write_record_pair(writer, rng, lines, max_bytes)
        elif workload == "longlines":
            write_long_line_pair(writer, rng, lines, max_bytes)
        elif workload == "disjoint255":
            write_long_disjoint_pair(writer, rng, lines, max_bytes)
        else:
            write_text_pair(workload, writer, rng, lines, max_bytes)
    finally:
        writer.close()
    return writer.lines_a, writer.bytes_a


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("workload", choices=WORKLOADS)
    parser.add_argument("size", help="lines of A (or bytes with --bytes), e.g. 100k")
    parser.add_argument("directory")
    parser.add_argument("--bytes", action="store_true", help="SIZE is the size of A in bytes")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args(argv)
    size = parse_size(args.size)
    if args.bytes:
        lines, size_bytes = generate(args.workload, args.directory, max_bytes=size, seed=args.seed)
    else:
        lines, size_bytes = generate(args.workload, args.directory, lines=size, seed=args.seed)
    print(f"{args.directory}: A has {lines} lines, {size_bytes} bytes")


if __name__ == "__main__":
    main(sys.argv[1:])

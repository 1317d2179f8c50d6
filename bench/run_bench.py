#!/usr/bin/env python3
"""Kolvanti against its peers and against reading the files: one run, interleaved.

For every workload and size a seeded pair of files is generated (see
gen_data.py), read once into the page cache, and then every program runs
once per repetition, in an order shuffled anew for each repetition
(seeded), before the next repetition starts: a run can inherit the
aftermath of the one before it (after diff -y on the 12M-line pair without
a common line, which takes 2.5 GB and writes a large output, the next run
took twice its time), so no program may always follow the same one, as a
fixed rotation made it. The script prints the medians, the ratios Kolvanti/peer, MB/s,
peak memory (RSS) and the fitted growth exponent of time against size, and
a PASS/FAIL line per target; a full run also writes bench/RESULTS.md.

Programs: Kolvanti (listing to a file, /fct, and to standard output, /ct,
redirected to a file; /ctl and /cte, the search factors 15 and 25, on every
workload; with /r and the default field list on the records; /fcte on the
files without a common line; on the scattered edits also /ctw, /cti,
KOLVANTI_JSON and both character sets), wc -l (the floor: reading both
files and finding their line ends), cmp, diff, diff -y -W 80 and icdiff
--cols=80. With --baseline BINARY the first round's build runs beside it in
the first round's modes, so that regressions show side by side. Missing
peers are skipped with a note.

Workloads (gen_data.py): equal files; 1% of lines changed, inserted and
deleted at random spots; files with no common line (short lines, and lines
of 255 characters); fixed-column records of 120 characters with a few
changed fields; lines of 1 MiB. Sizes: 10k, 100k, 1M and 12M lines (about
1.3 GB in both files of short lines); the lines of 255 characters at 10k
and 100k lines; lines of 1 MiB: 10 and 100 lines and a 1 GB pair; --quick:
10k and 100k lines (10 and 30 lines of 1 MiB). The pairs of at most 100k
lines, whose runs take tens of milliseconds and swing most with the
machine, are repeated more often (--small-reps), the large pairs less
(--large-reps).

Then two measurements of their own: piped inputs (streams.py: two 2 GB
streams with TMPDIR on a tmpfs of 256 MB, mounted with unshare -m, skipped
with a note where that cannot be had) and the sorted report of option R
(report_bench.py: peak memory and the cost of many fields).

Needs: Python 3 (standard library only), GNU time as /usr/bin/time for
peak memory, and for every peer its Debian package:
    apt-get install time diffutils icdiff

A program that runs over the time limit, or fails twice, is dropped for the
rest of that workload; one whose time at the previous size, scaled by the size
ratio, would exceed the limit is skipped at the larger size. The large pairs
need about twice their size in disk for the data plus room for the outputs
(estimated from the previous size); the free space is checked first (df)
and the size is skipped, with a note, when it is short. Generated data and
outputs go to a scratch directory (--scratch, else $TMPDIR, else /tmp) and
are removed afterwards.
"""

import argparse
import datetime
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # leave no __pycache__ in the work tree

import contestants  # noqa: E402
import gen_data  # noqa: E402
import measure  # noqa: E402
import report_bench  # noqa: E402
import results  # noqa: E402
import streams  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GIB = 1 << 30
WORKLOADS = ("equal", "edits", "disjoint", "disjoint255", "records", "longlines")

# (label, lines of A, bytes of A or None); a size given in bytes, or of
# 12M lines, is a large pair, measured with --large-reps repetitions.
FULL_SIZES = [("10k lines", 10_000, None), ("100k lines", 100_000, None),
              ("1M lines", 1_000_000, None), ("12M lines", 12_000_000, None)]
FULL_LONG_SIZES = [("10 lines", 10, None), ("100 lines", 100, None), ("1 GB", None, GIB)]
FULL_LONG_DISJOINT_SIZES = [("10k lines", 10_000, None), ("100k lines", 100_000, None)]
QUICK_SIZES = [("10k lines", 10_000, None), ("100k lines", 100_000, None)]
QUICK_LONG_SIZES = [("10 lines", 10, None), ("30 lines", 30, None)]
LARGE_LINES = 12_000_000
SMALL_LINES = 100_000


def is_large(lines, max_bytes):
    return max_bytes is not None or lines >= LARGE_LINES


def is_small(lines, max_bytes):
    return max_bytes is None and lines <= SMALL_LINES


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true",
                        help="10k and 100k lines only, 3 repetitions, 10 s limit; "
                             "writes no results file unless --results is given")
    parser.add_argument("--kolvanti", default=os.path.join(REPO, "build", "kolvanti"),
                        help="the program to measure (default: build/kolvanti)")
    parser.add_argument("--scratch", default=os.environ.get("TMPDIR") or "/tmp",
                        help="directory for generated data and outputs (default: $TMPDIR or /tmp)")
    parser.add_argument("--results", help="Markdown file to write "
                        "(default in full mode: bench/RESULTS.md)")
    parser.add_argument("--reps", type=int, help="repetitions per size (default 5; quick 3)")
    parser.add_argument("--large-reps", type=int, default=3,
                        help="repetitions for the large pairs (12M lines, 1 GB of long lines)")
    parser.add_argument("--small-reps", type=int,
                        help="repetitions for the pairs of at most 100k lines, whose runs of "
                             "tens of milliseconds swing most with the machine (default 15; "
                             "quick: --reps)")
    parser.add_argument("--baseline", help="the first round's build, run beside it to show "
                        "regressions (bench/RESULTS.md names its commit)")
    parser.add_argument("--no-streams", action="store_true",
                        help="skip the piped inputs through a small temporary directory")
    parser.add_argument("--no-report", action="store_true",
                        help="skip the sorted report's measurements (report_bench.py)")
    parser.add_argument("--timeout", type=float, help="time limit per run in seconds "
                        "(default 120; quick 10)")
    parser.add_argument("--workloads", default=",".join(WORKLOADS),
                        help="comma-separated subset of: " + ", ".join(WORKLOADS))
    parser.add_argument("--no-large", action="store_true", help="skip the large pairs")
    parser.add_argument("--seed", type=int, default=1)
    report_bench.add_arguments(parser)
    parser.add_argument("--note", help="a line for the results header (where the binary "
                        "comes from, what else ran)")
    parser.add_argument("--keep-data", action="store_true", help="keep the scratch directory")
    args = parser.parse_args(argv)
    args.reps = args.reps or (3 if args.quick else 5)
    args.small_reps = args.small_reps or (args.reps if args.quick else max(args.reps, 15))
    args.timeout = args.timeout or (10.0 if args.quick else 120.0)
    if args.results is None and not args.quick:
        args.results = os.path.join(REPO, "bench", "RESULTS.md")
    args.workloads = [w.strip() for w in args.workloads.split(",") if w.strip()]
    for w in args.workloads:
        if w not in WORKLOADS:
            parser.error(f"unknown workload {w!r}")
    return args


def sizes_for(workload, args):
    if args.quick:
        sizes = QUICK_LONG_SIZES if workload == "longlines" else QUICK_SIZES
    elif workload == "longlines":
        sizes = FULL_LONG_SIZES
    elif workload == "disjoint255":
        sizes = FULL_LONG_DISJOINT_SIZES
    else:
        sizes = FULL_SIZES
    return [s for s in sizes if not (args.no_large and is_large(s[1], s[2]))]


def first_line(command):
    try:
        text = subprocess.run(command, capture_output=True, text=True, check=False).stdout
        return text.splitlines()[0] if text else "unknown"
    except OSError:
        return "not installed"


def machine_info(args, peers):
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem_kb = 0
    with open("/proc/meminfo", encoding="utf-8") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                mem_kb = int(line.split()[1])
    commit = first_line(["git", "-C", REPO, "rev-parse", "--short", "HEAD"])
    dirty = subprocess.run(["git", "-C", REPO, "diff", "--quiet", "HEAD"],
                           capture_output=True, check=False).returncode != 0
    tree = f"work tree at commit {commit}" + (", with uncommitted changes" if dirty else "")
    if not os.path.realpath(args.kolvanti).startswith(os.path.realpath(REPO) + os.sep):
        tree = f"built outside the work tree, which is at commit {commit}"
    if subprocess.run(["git", "-C", REPO, "rev-parse", "--git-dir"], capture_output=True,
                      check=False).returncode != 0:
        # An exported tree (git archive): the note tells what it was made from.
        tree = "built in a tree without git history; see the note"
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    info = [
        ("Date", datetime.datetime.now().strftime("%Y-%m-%d %H:%M")),
        ("Machine", f"{os.cpu_count()} cores ({len(os.sched_getaffinity(0))} usable), {cpu}, "
                    f"{mem_kb / 1024 / 1024:.0f} GiB memory"),
        ("Load average at the start", load),
        ("Kolvanti", f"{args.kolvanti} ({tree})"),
        ("Mode", f"{'quick' if args.quick else 'full'}: {args.reps} repetitions "
                 f"({args.small_reps} for the pairs of at most 100k lines, {args.large_reps} for "
                 f"the large pairs), time limit {args.timeout:.0f} s per run, "
                 f"seed {args.seed}"),
    ]
    if args.baseline:
        info.append(("First round", f"{args.baseline} (run beside it, labelled "
                                    f"\"{contestants.BASELINE_PREFIX}...\")"))
    if args.note:
        info.append(("Note", args.note))
    for tool in dict.fromkeys(peer.argv[0] for peer in peers):
        info.append((f"Peer {tool}", first_line([tool, "--version"])))
    return info


class Bench:
    def __init__(self, args, peers, scratch):
        self.args = args
        self.peers = peers
        self.scratch = scratch
        self.out_dir = os.path.join(scratch, "out")
        os.makedirs(self.out_dir)
        self.pairs = []
        self.notes = []
        self.startup = {}
        self.extra = []  # (target, [(verdict, detail), ...]) of the other measurements
        with open("/proc/meminfo", encoding="utf-8") as f:
            total = next(int(l.split()[1]) for l in f if l.startswith("MemTotal:")) * 1024
        self.memory_limit = min(16 * GIB, int(total * 0.6))

    def run(self, program, pair_dir):
        run = measure.run_once(program, pair_dir, self.out_dir, self.args.timeout,
                               self.memory_limit)
        out_bytes = sum(os.path.getsize(os.path.join(self.out_dir, n))
                        for n in os.listdir(self.out_dir))
        measure.clear_directory(self.out_dir)
        return run, out_bytes

    def measure_startup(self, programs):
        """Medians on two one-line files: the fixed cost of each program."""
        pair_dir = os.path.join(self.scratch, "startup")
        os.makedirs(pair_dir)
        for name, text in (("A", "one line\n"), ("B", "one line\n")):
            with open(os.path.join(pair_dir, name), "w", encoding="ascii") as f:
                f.write(text)
        pair = results.Pair("startup", "1 line", 1, 18)
        self.interleave(pair, programs, pair_dir, self.args.small_reps, {})
        for label in pair.cells:
            if pair.median(label) is not None:
                self.startup[label] = pair.median(label)
        shutil.rmtree(pair_dir)

    def interleave(self, pair, programs, pair_dir, reps, dropped):
        """Every program once per repetition, in a seeded shuffled order."""
        largest_output = 0
        active = [p for p in programs if p.label not in dropped]
        for rep in range(reps):
            order = list(active)
            random.Random(f"{self.args.seed} {pair.workload} {pair.label} {rep}").shuffle(order)
            for program in order:
                if program.label in dropped:
                    continue
                run, out_bytes = self.run(program, pair_dir)
                largest_output = max(largest_output, out_bytes)
                cell = pair.cell(program.label, program.report)
                cell.runs.append(run)
                if run.error:
                    failures = sum(1 for r in cell.runs if r.error)
                    cell.note = run.error if run.timed_out else f"{failures} failed: {run.error}"
                    if run.timed_out or failures >= 2:
                        dropped[program.label] = f"dropped at {pair.label}: {run.error}"
            print(f"    repetition {rep + 1}/{reps} done", flush=True)
        return largest_output

    def skip_predicted(self, pair, programs, previous, dropped):
        if previous is None:
            return
        scale = pair.bytes / previous.bytes
        for program in programs:
            t = previous.median(program.label)
            if program.label in dropped or t is None:
                continue
            if t * scale > self.args.timeout:
                note = (f"skipped: about {t * scale:.0f} s expected from {previous.label}, "
                        f"over the limit")
                pair.cell(program.label, program.report).note = note
                dropped[program.label] = f"{note} (at {pair.label})"

    def workload(self, workload, programs):
        dropped = {}
        previous = None
        output_per_byte = 0.0
        for label, lines, max_bytes in sizes_for(workload, self.args):
            pair_dir = os.path.join(self.scratch, f"{workload}-{label.replace(' ', '')}")
            large = is_large(lines, max_bytes)
            if large:
                expected = max_bytes or (previous.bytes / 2 * lines / previous.lines if previous else GIB)
                need = 2.1 * expected + output_per_byte * 2 * expected
                free = shutil.disk_usage(self.scratch).free
                if free < need:
                    self.notes.append(f"{workload}, {label}: skipped, needs about "
                                      f"{need / GIB:.1f} GiB of disk, {free / GIB:.1f} GiB free")
                    print(f"  {workload} {label}: skipped (disk)", flush=True)
                    continue
            print(f"  {workload}, {label}: generating ...", flush=True)
            started = time.perf_counter()
            n, bytes_a = gen_data.generate(workload, pair_dir, lines=None if max_bytes else lines,
                                           max_bytes=max_bytes, seed=self.args.seed)
            files = [os.path.join(pair_dir, x) for x in ("A", "B")]
            pair = results.Pair(workload, label, n, sum(os.path.getsize(f) for f in files))
            print(f"    {n} lines, {pair.bytes / 1e6:.1f} MB in both files "
                  f"({time.perf_counter() - started:.1f} s)", flush=True)
            measure.warm_cache(files)
            for program in programs:
                pair.cell(program.label, program.report)
            self.skip_predicted(pair, programs, previous, dropped)
            if large:
                reps = self.args.large_reps
            elif is_small(lines, max_bytes):
                reps = self.args.small_reps
            else:
                reps = self.args.reps
            largest = self.interleave(pair, programs, pair_dir, reps, dropped)
            output_per_byte = max(output_per_byte, largest / pair.bytes)
            self.pairs.append(pair)
            previous = pair
            shutil.rmtree(pair_dir)
        self.notes += [f"{workload}, {label}: {why}" for label, why in dropped.items()]


def preflight(args):
    if not os.access(args.kolvanti, os.X_OK):
        sys.exit(f"{args.kolvanti}: not found; build it first (cmake --preset default && "
                 f"cmake --build --preset default) or name it with --kolvanti")
    if not os.access(measure.TIME_PROGRAM, os.X_OK):
        sys.exit(f"{measure.TIME_PROGRAM} is needed for peak memory: apt-get install time")
    args.kolvanti = os.path.abspath(args.kolvanti)
    if args.baseline:
        if not os.access(args.baseline, os.X_OK):
            sys.exit(f"{args.baseline}: not found")
        args.baseline = os.path.abspath(args.baseline)
    try:
        os.makedirs(args.scratch, exist_ok=True)
    except OSError as error:
        sys.exit(f"{args.scratch}: cannot make the scratch directory: {error.strerror}")


def main(argv):
    args = parse_args(argv)
    preflight(args)
    peers, notes = contestants.peer_programs()
    info = machine_info(args, peers)
    for key, value in info:
        print(f"{key}: {value}")
    for note in notes:
        print(f"note: {note}")
    scratch = tempfile.mkdtemp(prefix="kolvanti-bench-", dir=args.scratch)
    try:
        bench = Bench(args, peers, scratch)
        bench.notes += notes
        print("start-up times ...", flush=True)
        every = []
        for workload in args.workloads:
            every += [p for p in contestants.programs_for(workload, args.kolvanti, peers,
                                                          args.baseline)
                      if p.label not in {q.label for q in every}]
        bench.measure_startup(every)
        for workload in args.workloads:
            print(f"workload {workload}", flush=True)
            bench.workload(workload, contestants.programs_for(workload, args.kolvanti, peers,
                                                              args.baseline))
        if not args.no_streams:
            print("piped inputs through a small temporary directory", flush=True)
            bench.extra.append(streams.measure_streams(args, scratch))
        if not args.no_report:
            print("the sorted report (report_bench.py)", flush=True)
            bench.extra.append(report_bench.measure_report(args, scratch))
    finally:
        if args.keep_data:
            print(f"data kept in {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    info.append(("Load average at the end", ", ".join(f"{x:.2f}" for x in os.getloadavg())))
    text = results.report(info, bench.pairs, bench.startup, [p.label for p in peers], bench.notes,
                          bench.extra)
    print()
    print(text)
    if args.results:
        with open(args.results, "w", encoding="utf-8") as f:
            f.write(text)
        print(f"written: {args.results}")


if __name__ == "__main__":
    main(sys.argv[1:])

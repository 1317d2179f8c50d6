#!/usr/bin/env python3
"""The sorted report of option R: its peak memory and the cost of many fields.

Two measurements on the fixed-column records of gen_data.py, each run of
Kolvanti being `/ctr` (listing to standard output, redirected to a file;
no title; report on) with its field definitions read from a definitions
file through "file=" at the dialog:

  (a) peak memory (RSS, GNU time) with the default memory budget (no
      KOLVANTI_MEMORY) on a records pair of about 1.2 GB (both files
      together; --pair-size), with the record's 10 fields;
  (b) the time on 1M records with the record's 10 fields against the same
      10 fields followed by 990 fields of width 0, which never differ, so
      that the report is the same: medians of interleaved runs, as a ratio.

  (c) peak memory, as (a), on 1M records of which every one has one to
      three changed fields: a report of millions of lines, far more than
      the sort holds in memory, so that its runs go to the temporary
      directory ($TMPDIR, else /tmp).

The record's fields are those of gen_data.py's layout with its date split
into year, month and day: key, name, city, year, month, day, amount,
status, code and note. Targets: peak below 64 MiB in (a) and (c); ratio at most 1.5. Both
runs of (b) must also give the same sorted report, byte for byte.

Needs Python 3 and /usr/bin/time (apt-get install time). Data go to a
scratch directory (--scratch, else $TMPDIR, else /tmp), removed afterwards;
the free space is checked first.

Usage: report_bench.py [--kolvanti PATH] [--reps N] [--pair-size 1.2G]
"""

import argparse
import hashlib
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # leave no __pycache__ in the work tree

import gen_data  # noqa: E402
import measure  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
PEAK_TARGET_MIB = 64
RATIO_TARGET = 1.5
EXTRA_FIELDS = 990


def record_fields():
    """gen_data's record layout, its date split in three: 10 fields."""
    fields = []
    for name, start, width in gen_data.RECORD_FIELDS:
        if name == "date":
            fields += [("year", start, 4), ("month", start + 4, 2), ("day", start + 6, 2)]
        else:
            fields.append((name, start, width))
    return fields


def write_definitions(path, extra):
    lines = [f"{name},{start},{width}" for name, start, width in record_fields()]
    lines += [f"w{i},1,0" for i in range(extra)]
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines + ["%eof"]) + "\n")


def program(kolvanti, label, definitions):
    """Kolvanti /ctr reading its fields from `definitions` (in the pair's directory)."""
    return measure.Program(label=label, argv=[kolvanti, "/ctr", "A", "B"],
                           answers=f"file={definitions}\n{{out}}/rep.r\n{{out}}/rep.s\n",
                           report=True, ok_codes=tuple(range(254)))


def run(prog, pair_dir, out_dir, timeout):
    """One run; returns (Run, sha256 of the sorted report or None)."""
    result = measure.run_once(prog, pair_dir, out_dir, timeout, memory_limit=8 << 30)
    digest = None
    sorted_path = os.path.join(out_dir, "rep.s")
    if not result.error and os.path.exists(sorted_path):
        with open(sorted_path, "rb") as f:
            digest = hashlib.file_digest(f, "sha256").hexdigest()
    measure.clear_directory(out_dir)
    return result, digest


def generate(pair_dir, edit_rate=gen_data.EDIT_RATE, **size):
    default_rate = gen_data.EDIT_RATE
    gen_data.EDIT_RATE = edit_rate
    try:
        lines, _ = gen_data.generate("records", pair_dir, seed=1, **size)
    finally:
        gen_data.EDIT_RATE = default_rate
    total = sum(os.path.getsize(os.path.join(pair_dir, x)) for x in ("A", "B"))
    print(f"  {lines} records, {total / 1e6:.1f} MB in both files", flush=True)
    measure.warm_cache([os.path.join(pair_dir, x) for x in ("A", "B")])
    return total


def peak_memory(args, scratch, out_dir, what, need_bytes, **pair):
    pair_dir = os.path.join(scratch, "large")
    free = shutil.disk_usage(scratch).free
    if free < need_bytes:
        print(f"{what}: skipped, needs about {need_bytes / 1e9:.1f} GB of disk, "
              f"{free / 1e9:.1f} GB free")
        return None
    print(f"{what}: generating ...", flush=True)
    total = generate(pair_dir, **pair)
    write_definitions(os.path.join(pair_dir, "fields10"), 0)
    prog = program(args.kolvanti, "kolvanti /ctr, 10 fields", "fields10")
    peaks = []
    for _ in range(args.large_reps):
        result, _ = run(prog, pair_dir, out_dir, args.timeout)
        if result.error:
            print(f"  run failed: {result.error}")
            return ("FAIL", f"{what}: run failed: {result.error}")
        peaks.append(result.rss_kb / 1024)
        print(f"  {result.seconds:.2f} s, peak RSS {peaks[-1]:.1f} MiB", flush=True)
    shutil.rmtree(pair_dir)
    peak = max(peaks)
    verdict = "PASS" if peak < PEAK_TARGET_MIB else "FAIL"
    detail = (f"{what}: peak RSS {peak:.1f} MiB on the pair of {total / 1e6:.0f} MB "
              f"(target below {PEAK_TARGET_MIB} MiB)")
    print(f"{verdict}: {detail}")
    return (verdict, detail)


def field_count_ratio(args, scratch, out_dir):
    pair_dir = os.path.join(scratch, "records")
    print(f"(b) {args.records} records, 10 fields against 10 + {EXTRA_FIELDS} of width 0: "
          "generating ...", flush=True)
    generate(pair_dir, lines=args.records)
    write_definitions(os.path.join(pair_dir, "fields10"), 0)
    write_definitions(os.path.join(pair_dir, "fields1000"), EXTRA_FIELDS)
    programs = [program(args.kolvanti, "10 fields", "fields10"),
                program(args.kolvanti, f"{10 + EXTRA_FIELDS} fields", "fields1000")]
    seconds = {p.label: [] for p in programs}
    digests = {p.label: set() for p in programs}
    for rep in range(args.reps):
        for prog in programs if rep % 2 == 0 else programs[::-1]:
            result, digest = run(prog, pair_dir, out_dir, args.timeout)
            if result.error:
                print(f"  {prog.label}: run failed: {result.error}")
                return [("FAIL", f"(b) {prog.label}: run failed: {result.error}")]
            seconds[prog.label].append(result.seconds)
            digests[prog.label].add(digest)
        print(f"  repetition {rep + 1}/{args.reps} done", flush=True)
    shutil.rmtree(pair_dir)
    medians = {label: statistics.median(times) for label, times in seconds.items()}
    for label, median in medians.items():
        print(f"  {label}: median {median:.3f} s "
              f"(runs: {', '.join(f'{t:.3f}' for t in seconds[label])})")
    few, many = (medians[p.label] for p in programs)
    ratio = many / few
    same = len(digests[programs[0].label] | digests[programs[1].label]) == 1
    lines = [("PASS" if same else "FAIL", "(b) both give the same sorted report")]
    verdict = "PASS" if ratio <= RATIO_TARGET else "FAIL"
    lines.append((verdict, f"(b) {args.records} records: {10 + EXTRA_FIELDS} fields / 10 fields = "
                  f"{ratio:.2f} ({many:.3f} s against {few:.3f} s; target at most {RATIO_TARGET})"))
    for v, detail in lines:
        print(f"{v}: {detail}")
    return lines


def measure_report(args, scratch_parent):
    """All three measurements: (target text, [(verdict, detail), ...])."""
    scratch = tempfile.mkdtemp(prefix="kolvanti-report-bench-", dir=scratch_parent)
    lines = []
    try:
        out_dir = os.path.join(scratch, "out")
        os.makedirs(out_dir)
        for outcome in (
                peak_memory(args, scratch, out_dir,
                            f"(a) peak memory, records pair of about {args.pair_size / 1e9:.1f} GB",
                            args.pair_size * 1.3, max_bytes=args.pair_size // 2),
                field_count_ratio(args, scratch, out_dir),
                peak_memory(args, scratch, out_dir,
                            f"(c) peak memory, {args.dense_records} records, every one changed",
                            args.dense_records * 2000, lines=args.dense_records, edit_rate=1.0)):
            if outcome is None:
                lines.append(("n/a", "skipped: not enough disk"))
            elif isinstance(outcome, tuple):
                lines.append(outcome)
            else:
                lines += outcome
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return ("Option R, the sorted report: peak memory below 64 MiB with the default memory on a "
            "records pair of about 1.2 GB and on 1M records that all differ; 1000 fields (990 of "
            "width 0) at most 1.5 times 10 fields on 1M records", lines)


def add_arguments(parser, reps_default=5):
    parser.add_argument("--records", type=gen_data.parse_size, default=1_000_000,
                        help="records for the sorted report's field count (b)")
    parser.add_argument("--pair-size", type=gen_data.parse_size, default=int(1.2e9),
                        help="bytes of both records files together for the report's peak (a)")
    parser.add_argument("--dense-records", type=gen_data.parse_size, default=1_000_000,
                        help="records for the report's peak when every one differs (c)")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kolvanti", default=os.path.join(REPO, "build", "kolvanti"))
    parser.add_argument("--scratch", default=os.environ.get("TMPDIR") or "/tmp")
    parser.add_argument("--reps", type=int, default=5, help="repetitions for (b)")
    parser.add_argument("--large-reps", type=int, default=2, help="repetitions for (a) and (c)")
    parser.add_argument("--timeout", type=float, default=300.0)
    add_arguments(parser)
    args = parser.parse_args(argv)
    if not os.access(args.kolvanti, os.X_OK):
        sys.exit(f"{args.kolvanti}: not found; build it first or name it with --kolvanti")
    if not os.access(measure.TIME_PROGRAM, os.X_OK):
        sys.exit(f"{measure.TIME_PROGRAM} is needed for peak memory: apt-get install time")
    args.kolvanti = os.path.abspath(args.kolvanti)
    os.makedirs(args.scratch, exist_ok=True)
    _, lines = measure_report(args, args.scratch)
    sys.exit(0 if all(v != "FAIL" for v, _ in lines) else 1)


if __name__ == "__main__":
    main(sys.argv[1:])

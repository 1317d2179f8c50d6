"""Medians, ratios, growth exponents, the targets and the results table."""

import math
import statistics

MIB_KB = 1024
MEMORY_LIMIT_KB = 16 * MIB_KB
NET_TIME_FLOOR = 0.002  # seconds; shorter net times are start-up noise


class Cell:
    """The measurements of one program on one pair."""

    def __init__(self, report=False):
        self.runs = []
        self.note = ""
        self.report = report  # Kolvanti with option R

    def median(self):
        times = [r.seconds for r in self.runs if not r.error]
        return statistics.median(times) if times else None

    def peak_kb(self):
        sizes = [r.rss_kb for r in self.runs if not r.error]
        return max(sizes) if sizes else None


class Pair:
    """One workload at one size."""

    def __init__(self, workload, label, lines, pair_bytes):
        self.workload = workload
        self.label = label
        self.lines = lines
        self.bytes = pair_bytes
        self.cells = {}  # program label -> Cell

    def cell(self, label, report=False):
        return self.cells.setdefault(label, Cell(report))

    def median(self, label):
        cell = self.cells.get(label)
        return cell.median() if cell else None


def ratio(pair, kolvanti_label, peer_label):
    k, p = pair.median(kolvanti_label), pair.median(peer_label)
    if k is None or not p:
        return None
    return k / p


def fitted_exponent(pairs, label, startup):
    """Slope of log(time - start-up) against log(bytes), least squares."""
    points = []
    for pair in pairs:
        t = pair.median(label)
        if t is None:
            continue
        net = t - startup.get(label, 0.0)
        if net >= NET_TIME_FLOOR:
            points.append((math.log(pair.bytes), math.log(net)))
    if len(points) < 2:
        return None, len(points)
    mx = sum(x for x, _ in points) / len(points)
    my = sum(y for _, y in points) / len(points)
    sxx = sum((x - mx) ** 2 for x, _ in points)
    sxy = sum((x - mx) * (y - my) for x, y in points)
    return (sxy / sxx if sxx else None), len(points)


def pick_pair(pairs, workload, wanted_label):
    """The pair of that size, else the largest one measured (quick mode)."""
    chosen = [p for p in pairs if p.workload == workload]
    for p in chosen:
        if p.label == wanted_label:
            return p, ""
    if not chosen:
        return None, ""
    largest = max(chosen, key=lambda p: p.bytes)
    return largest, f" (measured at {largest.label}, not {wanted_label})"


def kolvanti_labels(pair):
    return [label for label, cell in pair.cells.items()
            if label.startswith("kolvanti") or label.startswith("first round kolvanti")]


def fmt_ratio(value):
    return "n/a" if value is None else f"{value:.2f}"


def verdict(ok):
    return "n/a" if ok is None else ("PASS" if ok else "FAIL")


def ratio_target(pairs, workload, size, labels, peer, limit, strict=False):
    """One line per Kolvanti mode: ratio against `peer` and the verdict."""
    pair, note = pick_pair(pairs, workload, size)
    lines = []
    if pair is None:
        return [("n/a", f"{workload} not measured")]
    for label in labels or kolvanti_labels(pair):
        r = ratio(pair, label, peer)
        ok = None if r is None else (r < limit if strict else r <= limit)
        lines.append((verdict(ok), f"{label} / {peer} = {fmt_ratio(r)} "
                      f"({fmt_seconds(pair.median(label))} against "
                      f"{fmt_seconds(pair.median(peer))}){note}"))
    return lines


def targets(pairs, startup):
    """[(target text, [(verdict, detail), ...]), ...]: the first round's."""
    out = []
    first = ["kolvanti /fct", "kolvanti /ct >out"]
    out.append(("Equal files, 12M lines: Kolvanti at most 1.5 x cmp",
                ratio_target(pairs, "equal", "12M lines", first, "cmp", 1.5)))
    edits = ratio_target(pairs, "edits", "1M lines", first, "diff -y -W 80", 1 / 3)
    edits += ratio_target(pairs, "edits", "1M lines", first, "diff", 1.0, strict=True)
    out.append(("1% scattered edits, 1M lines: at most 1/3 of diff -y -W 80, faster than diff",
                edits))
    out.append(("No common line, 100k lines, SearchFactor 5 and option E: no slower than "
                "diff -y -W 80",
                ratio_target(pairs, "disjoint", "100k lines",
                             first + ["kolvanti /fcte", "kolvanti /cte >out"], "diff -y -W 80", 1.0)))
    out.append(("Time grows linearly: fitted exponent at most 1.1 for every workload",
                exponent_target(pairs, startup)))
    return out


def second_round_targets(pairs):
    """The second round's: against reading the files, reloads, options, regressions."""
    out = []
    first = ["kolvanti /fct", "kolvanti /ct >out"]
    out.append(("1. Equal files, 12M lines: at most 1.2 x wc -l of both files (1.0 if possible)",
                ratio_target(pairs, "equal", "12M lines", first, "wc -l", 1.2)))
    out.append(("2. 1% scattered edits, 12M lines: at most 3 x wc -l, to /dev/null and to a "
                "listing file",
                ratio_target(pairs, "edits", "12M lines", first, "wc -l", 3.0)))
    out.append(("3. No common line, 100k short lines, /cte: at most 0.5 x diff -y -W 80",
                ratio_target(pairs, "disjoint", "100k lines", ["kolvanti /cte >out", "kolvanti /fcte"],
                             "diff -y -W 80", 0.5)))
    out.append(("4. No common line, 100k lines of 255 characters, /cte and /ctl: at most 1.0 x "
                "diff -y -W 80",
                ratio_target(pairs, "disjoint255", "100k lines",
                             ["kolvanti /cte >out", "kolvanti /ctl >out"], "diff -y -W 80", 1.0)))
    out.append(("4. Options L and E: at most 2 x the run without them, every workload and size",
                option_cost_target(pairs, {"l": 2.0, "e": 2.0})))
    out.append(("7. Peak memory without option R below 16 MiB at every size",
                memory_target(pairs)))
    out.append(("7. No regression beyond 5% against the first round's build, run beside it "
                "(every first-round workload and mode, 1M lines and up; the smaller sizes are in "
                "the table below)", regression_target(pairs, 1.05)))
    edits = [("utf-8 at most 1.15 x cp437", "kolvanti /ct >out, utf-8", "kolvanti /ct >out, cp437", 1.15),
             ("option W at most 1.3 x the plain run", "kolvanti /ctw >out", "kolvanti /ct >out", 1.3),
             ("option I at most 1.3 x the plain run", "kolvanti /cti >out", "kolvanti /ct >out", 1.3),
             ("KOLVANTI_JSON at most 1.5 x the plain run", "kolvanti /ct >out, JSON",
              "kolvanti /ct >out", 1.5)]
    for text, label, against, limit in edits:
        out.append((f"Scattered edits, 12M lines: {text}",
                    ratio_target(pairs, "edits", "12M lines", [label], against, limit)))
    return out


def option_cost_target(pairs, limits):
    lines = []
    for pair in pairs:
        base = [label for label in kolvanti_labels(pair) if label.endswith(" >out")
                and label.startswith("kolvanti /ct") and len(label.split()[1]) <= 4]
        for plain in base:
            letters = plain.split()[1]
            for option, limit in limits.items():
                label = f"kolvanti {letters}{option} >out"
                r = ratio(pair, label, plain)
                if r is None:
                    continue
                lines.append((verdict(r <= limit), f"{pair.workload}, {pair.label}: {label} / "
                              f"{plain} = {r:.2f}"))
    failed = [l for l in lines if l[0] == "FAIL"]
    worst = max((l for l in lines), key=lambda l: float(l[1].rsplit("= ", 1)[1]), default=None)
    summary = [(verdict(not failed), f"{len(lines)} pairs measured, worst: "
                f"{worst[1] if worst else 'n/a'}")]
    return summary + failed


def regression_target(pairs, limit):
    from contestants import BASELINE_PREFIX
    lines = []
    for pair in pairs:
        if pair.lines < 1_000_000 and pair.workload != "longlines":
            continue
        for label in kolvanti_labels(pair):
            if label.startswith(BASELINE_PREFIX):
                continue
            r = ratio(pair, label, BASELINE_PREFIX + label)
            if r is not None:
                lines.append((verdict(r <= limit), f"{pair.workload}, {pair.label}: {label} / "
                              f"first round = {r:.2f}"))
    if not lines:
        return [("n/a", "no first-round build measured (--baseline)")]
    return lines


def regression_table(pairs):
    from contestants import BASELINE_PREFIX
    rows = ["| workload | size | Kolvanti | this build | first round | ratio |",
            "|---|---|---|---:|---:|---:|"]
    for pair in pairs:
        for label in kolvanti_labels(pair):
            base = BASELINE_PREFIX + label
            if label.startswith(BASELINE_PREFIX) or pair.median(base) is None:
                continue
            rows.append(f"| {pair.workload} | {pair.label} | `{label}` | "
                        f"{fmt_seconds(pair.median(label))} | {fmt_seconds(pair.median(base))} | "
                        f"{fmt_ratio(ratio(pair, label, base))} |")
    return rows if len(rows) > 2 else []


def memory_target(pairs):
    peaks = []
    for pair in pairs:
        for label, cell in pair.cells.items():
            if label.startswith("kolvanti") and not cell.report and cell.peak_kb() is not None:
                peaks.append((cell.peak_kb(), f"{pair.workload}, {pair.label}, {label}"))
    if not peaks:
        return [("n/a", "not measured")]
    worst = max(peaks)
    return [(verdict(worst[0] < MEMORY_LIMIT_KB), f"largest peak {worst[0] / MIB_KB:.1f} MiB "
             f"({worst[1]}; {len(peaks)} program, workload and size triples)")]


def exponent_target(pairs, startup):
    lines = []
    for workload in dict.fromkeys(p.workload for p in pairs):
        chosen = [p for p in pairs if p.workload == workload]
        for label in dict.fromkeys(l for p in chosen for l in kolvanti_labels(p)):
            e, n = fitted_exponent(chosen, label, startup)
            ok = None if e is None else e <= 1.1
            shown = "n/a" if e is None else f"{e:.2f}"
            lines.append((verdict(ok), f"{workload}, {label}: exponent {shown} (fitted on {n} sizes)"))
    return lines


def fmt_seconds(t):
    if t is None:
        return "n/a"
    if t < 1:
        return f"{t * 1000:.1f} ms"
    return f"{t:.2f} s"


def fmt_mb(kb):
    return "n/a" if kb is None else f"{kb / MIB_KB:.1f}"


def pair_table(pair):
    rows = ["| program | median | MB/s | peak RSS (MiB) | runs | note |",
            "|---|---:|---:|---:|---:|---|"]
    for label, cell in pair.cells.items():
        t = cell.median()
        speed = "n/a" if not t else f"{pair.bytes / 1e6 / t:.0f}"
        ok_runs = sum(1 for r in cell.runs if not r.error)
        rows.append(f"| `{label}` | {fmt_seconds(t)} | {speed} | {fmt_mb(cell.peak_kb())} | "
                    f"{ok_runs} | {cell.note} |")
    return rows


def ratio_table(pairs, peers):
    head = "| workload | size | Kolvanti | " + " | ".join(f"/ `{p}`" for p in peers) + " |"
    rows = [head, "|---|---|---|" + "---:|" * len(peers)]
    for pair in pairs:
        for label in kolvanti_labels(pair):
            values = " | ".join(fmt_ratio(ratio(pair, label, p)) for p in peers)
            rows.append(f"| {pair.workload} | {pair.label} | `{label}` | {values} |")
    return rows


def exponent_table(pairs, startup):
    labels = list(dict.fromkeys(l for p in pairs for l in p.cells))
    workloads = list(dict.fromkeys(p.workload for p in pairs))
    rows = ["| program | " + " | ".join(workloads) + " |",
            "|---|" + "---:|" * len(workloads)]
    for label in labels:
        values = []
        for workload in workloads:
            chosen = [p for p in pairs if p.workload == workload]
            e, _ = fitted_exponent(chosen, label, startup)
            values.append("n/a" if e is None else f"{e:.2f}")
        if any(v != "n/a" for v in values):
            rows.append(f"| `{label}` | " + " | ".join(values) + " |")
    return rows


def report(info, pairs, startup, peers, notes, extra=()):
    """The whole results text, in Markdown."""
    out = ["# Kolvanti benchmark results", "",
           "Written by `bench/run_bench.py`; run it again to refresh this file.", ""]
    out += [f"- {key}: {value}" for key, value in info]
    second = second_round_targets(pairs) + list(extra)
    first = targets(pairs, startup)
    every = [v for _, lines in second + first for v, _ in lines]
    out += ["", f"Verdicts: {every.count('PASS')} PASS, {every.count('FAIL')} FAIL, "
            f"{every.count('n/a')} n/a.", ""]
    out += ["## Targets of the second round", ""]
    for text, lines in second:
        out.append(f"- {text}")
        out += [f"  - {v}: {detail}" for v, detail in lines]
    out += ["", "## Targets of the first round", ""]
    for text, lines in first:
        out.append(f"- {text}")
        out += [f"  - {v}: {detail}" for v, detail in lines]
    table = regression_table(pairs)
    if table:
        out += ["", "## This build against the first round's (median times, run side by side)", ""]
        out += table
    out += ["", "## Kolvanti against its peers (ratio of median times; below 1 is faster)", "",
            "`cmp` is the floor for equal files only: on files that differ it stops at the "
            "first difference.", ""]
    out += ratio_table(pairs, peers)
    out += ["", "## Growth of time with size (fitted exponent; 1 is linear)", "",
            "Least-squares slope of log(median time - start-up time) against log(size of "
            "the pair), over the sizes measured whose net time is at least "
            f"{NET_TIME_FLOOR * 1000:.0f} ms. Start-up time: the median on two one-line files.",
            ""]
    out += exponent_table(pairs, startup)
    out += ["", "## Medians per workload and size", "",
            "MB/s counts the bytes of both files (1 MB = 10^6 bytes).", ""]
    for pair in pairs:
        out += [f"### {pair.workload}, {pair.label} ({pair.lines} lines in A, "
                f"{pair.bytes / 1e6:.1f} MB in both files)", ""]
        out += pair_table(pair)
        out.append("")
    if notes:
        out += ["## Notes", ""] + [f"- {n}" for n in notes] + [""]
    return "\n".join(out)

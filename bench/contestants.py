"""Which programs run on which workload, and how Kolvanti is fed.

Kolvanti runs with the listing to a file (option F: the typed answer is
the listing file's name) and with the listing to standard output, which is
not a terminal (option C, no pauses; the width is then 80, the default
through a pipe); with search factors 15 and 25 (options L and E) on every
workload; on the scattered edits also with options W and I, with the JSON
record (KOLVANTI_JSON) and in both character sets. With option R it also
answers the field dialog: "%EOF" (the default list of ten-column bands) and
the two report file names, asked for in that order after the listing
file's name.

With --baseline the build of the first round runs beside it in the same
interleaved runs, in the modes of the first round, so that a regression
shows as a ratio of medians taken side by side.
"""

import shutil

from measure import Program

INSTALL_HINTS = {"cmp": "diffutils", "diff": "diffutils", "icdiff": "icdiff", "wc": "coreutils"}
BASELINE_PREFIX = "first round "


def _kolvanti(label, kolvanti, letters, report, listing_file=False, env=None):
    dialog = "%EOF\n{out}/rep.r\n{out}/rep.s\n" if report else ""
    answers = ("{out}/out.lst\n" if listing_file else "") + dialog
    return Program(label=label, argv=[kolvanti, letters, "A", "B"], answers=answers,
                   report=report, ok_codes=tuple(range(254)), env=env or {})


def kolvanti_programs(kolvanti, workload, baseline=None):
    """The listing modes, the search factors and, on the edits, the options."""
    report = workload == "records"
    r = "r" if report else ""
    programs = [
        _kolvanti(f"kolvanti /fct{r}", kolvanti, f"/fct{r}", report, listing_file=True),
        _kolvanti(f"kolvanti /ct{r} >out", kolvanti, f"/ct{r}", report),
        _kolvanti(f"kolvanti /ct{r}l >out", kolvanti, f"/ct{r}l", report),
        _kolvanti(f"kolvanti /ct{r}e >out", kolvanti, f"/ct{r}e", report),
    ]
    if workload.startswith("disjoint"):
        programs.append(_kolvanti("kolvanti /fcte", kolvanti, "/fcte", report, listing_file=True))
    if workload == "edits":
        programs += [
            _kolvanti("kolvanti /ctw >out", kolvanti, "/ctw", report),
            _kolvanti("kolvanti /cti >out", kolvanti, "/cti", report),
            _kolvanti("kolvanti /ct >out, JSON", kolvanti, "/ct", report,
                      env={"KOLVANTI_JSON": "{out}/record.json"}),
            _kolvanti("kolvanti /ct >out, utf-8", kolvanti, "/ct", report,
                      env={"KOLVANTI_CHARSET": "utf-8"}),
            _kolvanti("kolvanti /ct >out, cp437", kolvanti, "/ct", report,
                      env={"KOLVANTI_CHARSET": "cp437"}),
        ]
    if baseline and workload in FIRST_ROUND_WORKLOADS:
        modes = FIRST_ROUND_MODES + (FIRST_ROUND_E_MODES if workload == "disjoint" else ())
        programs += [_kolvanti(BASELINE_PREFIX + p.label, baseline, p.argv[1], report,
                               listing_file=p.answers.startswith("{out}/out.lst"))
                     for p in programs if p.label in modes]
    return programs


# The workloads and modes the first round measured: the baseline runs these.
FIRST_ROUND_WORKLOADS = ("equal", "edits", "disjoint", "records", "longlines")
FIRST_ROUND_MODES = ("kolvanti /fct", "kolvanti /ct >out", "kolvanti /fctr", "kolvanti /ctr >out")
FIRST_ROUND_E_MODES = ("kolvanti /fcte", "kolvanti /cte >out")


def peer_programs():
    """The peers that are installed, and notes about those that are not."""
    peers = [
        Program("wc -l", ["wc", "-l", "A", "B"]),
        Program("cmp", ["cmp", "A", "B"]),
        Program("diff", ["diff", "A", "B"]),
        Program("diff -y -W 80", ["diff", "-y", "-W", "80", "A", "B"]),
        Program("icdiff --cols=80", ["icdiff", "--cols=80", "A", "B"]),
    ]
    notes = []
    present = []
    for peer in peers:
        if shutil.which(peer.argv[0]):
            present.append(peer)
        else:
            package = INSTALL_HINTS[peer.argv[0]]
            notes.append(f"{peer.label}: not installed (apt-get install {package})")
    return present, notes


def programs_for(workload, kolvanti, peers, baseline=None):
    return kolvanti_programs(kolvanti, workload, baseline) + list(peers)

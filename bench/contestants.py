"""Which programs run on which workload, and how Kolvanti is fed.

Kolvanti runs twice per workload: with the listing to a file (option F: the
typed answer is the listing file's name) and with the listing to standard
output, which is not a terminal (option C, no pauses); on the files without
a common line both again with option E. With option R it
also answers the field dialog: "%EOF" (the default list of ten-column
bands) and the two report file names, asked for in that order after the
listing file's name.
"""

import shutil

from measure import Program

INSTALL_HINTS = {"cmp": "diffutils", "diff": "diffutils", "icdiff": "icdiff"}


def kolvanti_programs(kolvanti, workload):
    """Both listing modes; for the disjoint files also with option E."""
    search_letters = ["", "e"] if workload == "disjoint" else [""]
    report = workload == "records"
    r = "r" if report else ""
    dialog = "%EOF\n{out}/rep.r\n{out}/rep.s\n" if report else ""
    codes = tuple(range(254))  # the mismatch count; 254 and up are failures
    programs = []
    for e in search_letters:
        programs.append(Program(
            label=f"kolvanti /fct{r}{e}", argv=[kolvanti, f"/fct{r}{e}", "A", "B"],
            answers="{out}/out.lst\n" + dialog, report=report, ok_codes=codes))
        programs.append(Program(
            label=f"kolvanti /ct{r}{e} >out", argv=[kolvanti, f"/ct{r}{e}", "A", "B"],
            answers=dialog, report=report, ok_codes=codes))
    return programs


def peer_programs():
    """The peers that are installed, and notes about those that are not."""
    peers = [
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


def programs_for(workload, kolvanti, peers):
    return kolvanti_programs(kolvanti, workload) + list(peers)

"""Piped inputs through a small temporary directory.

Two streams of about 2 GB each (the scattered edits of gen_data.py, read
through `<(cat A)` and `<(cat B)`) are compared with TMPDIR on a tmpfs of
256 MB, and one stream under two names (`cat A | kolvanti /ct - /dev/stdin`);
each must give the listing the files give, the names aside. The tmpfs is
mounted in a mount namespace of its own (`unshare -m`, as root); where that
cannot be had, the measurement is skipped with a note. The used space of
the tmpfs is sampled while the run goes on.
"""

import hashlib
import os
import shutil
import subprocess
import tempfile
import time

import gen_data

GIB = 1 << 30
STREAM_BYTES = 2 * GIB
TMPFS_SIZE = "256m"

TARGET = ("Piped inputs: two 2 GB streams with TMPDIR on a 256 MB file system work and give the "
          "listing of the files; two names for one pipe read one copy")


def normalized_digest(path):
    """sha256 of a listing without its names: the heading line and the
    names in the summary's "File NAME has N lines." lines."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for number, line in enumerate(f, 1):
            if number == 4:
                continue
            if line.startswith(b"File ") and b" has " in line:
                line = b"File NAME" + line[line.rindex(b" has "):]
            digest.update(line)
    return digest.hexdigest()


def run_shell(script, cwd, timeout):
    started = time.perf_counter()
    done = subprocess.run(["bash", "-c", script], cwd=cwd, timeout=timeout, check=False,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return done.returncode, time.perf_counter() - started, done.stderr.decode(errors="replace")


def through_tmpfs(kolvanti, arguments, out, cwd, timeout):
    """Runs kolvanti with `arguments` (bash words) and TMPDIR on a fresh
    tmpfs; returns (exit code, seconds, peak MiB used, error text)."""
    script = (f"unshare -m bash -c 'mkdir -p small && mount -t tmpfs -o size={TMPFS_SIZE} tmpfs small "
              f"|| exit 77; (while :; do df -k --output=used small | tail -1; sleep 0.2; done) "
              f"> used.log & watcher=$!; TMPDIR=small \"{kolvanti}\" {arguments} > {out}; "
              f"code=$?; kill $watcher; exit $code'")
    code, seconds, err = run_shell(script, cwd, timeout)
    peak = 0
    try:
        with open(os.path.join(cwd, "used.log"), encoding="ascii") as f:
            peak = max((int(x) for x in f.read().split() if x.isdigit()), default=0)
    except OSError:
        pass
    return code, seconds, peak / 1024, err.strip()


def measure_streams(args, scratch_parent):
    """(target text, [(verdict, detail), ...])"""
    free = shutil.disk_usage(scratch_parent).free
    if free < 6 * GIB:
        return TARGET, [("n/a", f"skipped: needs about 6 GiB of disk, {free / GIB:.1f} GiB free")]
    scratch = tempfile.mkdtemp(prefix="kolvanti-streams-", dir=scratch_parent)
    lines = []
    try:
        print(f"  generating two files of about {STREAM_BYTES / GIB:.1f} GiB ...", flush=True)
        n, _ = gen_data.generate("edits", scratch, max_bytes=STREAM_BYTES, seed=args.seed)
        timeout = max(args.timeout, 600)
        kolvanti = args.kolvanti
        def compare(files_args, stream_args, what):
            """Runs the files and the streams: ((verdict, detail), exit code of the streams)."""
            code, seconds, _ = run_shell(f"\"{kolvanti}\" {files_args} > files.out", scratch, timeout)
            code_s, seconds_s, peak, err_s = through_tmpfs(kolvanti, stream_args, "streams.out",
                                                           scratch, timeout)
            same = code == code_s and normalized_digest(os.path.join(scratch, "files.out")) == \
                normalized_digest(os.path.join(scratch, "streams.out"))
            return ("PASS" if same else "FAIL",
                    f"{what}: the files in {seconds:.2f} s (exit {code}), the streams in "
                    f"{seconds_s:.2f} s (exit {code_s}{', ' + err_s if err_s else ''}), temporary "
                    f"directory at most {peak:.1f} MiB used, "
                    f"{'the same' if same else 'not the same'} listing"), code_s

        (verdict, detail), code = compare("/ct A B", "/ct <(cat A) <(cat B)",
                                        f"two streams, {n} lines in A")
        if code == 77:
            return TARGET, [("n/a", "skipped: no mount namespace for a tmpfs to be had here")]
        lines.append((verdict, detail))
        (verdict, detail), _ = compare("/ct A A", "/ct - /dev/stdin < <(cat A)",
                                     "one stream as - and /dev/stdin, against the file itself")
        lines.append((verdict, detail))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for verdict, detail in lines:
        print(f"  {verdict}: {detail}", flush=True)
    return TARGET, lines

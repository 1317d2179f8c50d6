"""Runs one program once and measures its wall time and peak memory.

Wall time is taken around the whole run. Peak memory (RSS) comes from
/usr/bin/time -f %M: the resource usage that a large Python parent gets
back from wait4 counts the parent's own pages (the child's memory before
exec), so a small wrapper process is needed for a true figure.
"""

import dataclasses
import os
import resource
import shutil
import signal
import subprocess
import threading
import time

TIME_PROGRAM = "/usr/bin/time"


@dataclasses.dataclass
class Program:
    """One contestant: its table label, arguments and typed answers.

    `argv` names the pair as "A" and "B" (the run is made in the pair's
    directory); `{out}` in `argv` or `answers` stands for the output
    directory. Standard output goes to {out}/out.
    """
    label: str
    argv: list
    answers: str = ""
    report: bool = False  # Kolvanti with option R
    ok_codes: tuple = (0, 1)
    env: dict = dataclasses.field(default_factory=dict)  # settings; {out} as in argv


@dataclasses.dataclass
class Run:
    seconds: float
    rss_kb: int
    exit_code: int
    error: str = ""
    timed_out: bool = False


def _spawn_limited(command, limit_bytes, **kwargs):
    """Popen with the child's address space limited to `limit_bytes`.

    The limit is this process's soft limit for the moment of the spawn,
    which the child inherits: a preexec_fn would make every spawn fork and
    run Python code in the child, some milliseconds a run added to the time
    of every program measured.
    """
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    limit = limit_bytes if hard == resource.RLIM_INFINITY else min(limit_bytes, hard)
    resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
    try:
        return subprocess.Popen(command, **kwargs)
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))


def _exit_code(status):
    return os.waitstatus_to_exitcode(status)


def _read_rss(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = [line.strip() for line in f if line.strip()]
        return int(lines[-1])
    except (OSError, ValueError, IndexError):
        return 0


def _tail(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()[-300:].strip().replace("\n", " / ")


def run_once(program, pair_dir, out_dir, timeout, memory_limit):
    """Runs `program` on the pair in `pair_dir`; outputs go to `out_dir`."""
    rss_file = os.path.join(out_dir, "rss")
    argv = [a.replace("{out}", out_dir) for a in program.argv]
    answers = program.answers.replace("{out}", out_dir).encode()
    command = [TIME_PROGRAM, "-f", "%M", "-o", rss_file] + argv
    env = {k: v for k, v in os.environ.items() if not k.startswith("KOLVANTI")}
    env.update({k: v.replace("{out}", out_dir) for k, v in program.env.items()})
    with open(os.path.join(out_dir, "out"), "wb") as out, \
         open(os.path.join(out_dir, "err"), "wb") as err:
        start = time.perf_counter()
        proc = _spawn_limited(command, memory_limit, cwd=pair_dir, stdin=subprocess.PIPE, stdout=out,
                              stderr=err, env=env, start_new_session=True)
        watch = _Watch(proc.pid, timeout)
        try:
            if answers:
                proc.stdin.write(answers)
            proc.stdin.close()
        except BrokenPipeError:
            pass
        status = watch.wait()
        seconds = time.perf_counter() - start
    proc.returncode = _exit_code(status)
    run = Run(seconds, _read_rss(rss_file), proc.returncode)
    if watch.fired:
        run.timed_out = True
        run.error = f"over the time limit of {timeout:.0f} s"
    elif proc.returncode not in program.ok_codes:
        tail = " | ".join(_tail(os.path.join(out_dir, name)) for name in ("err", "rss"))
        run.error = f"exit code {proc.returncode}: {tail}"
    return run


class _Watch:
    """Waits for a child; kills its process group when the time is up.

    The child is only looked at (WNOWAIT) until the lock says no kill can
    follow, then reaped, so the kill never reaches a reused process id.
    """

    def __init__(self, pid, timeout):
        self.pid = pid
        self.fired = False
        self.exited = False
        self.lock = threading.Lock()
        self.timer = threading.Timer(timeout, self._kill)
        self.timer.daemon = True
        self.timer.start()

    def _kill(self):
        with self.lock:
            if not self.exited:
                self.fired = True
                os.killpg(self.pid, signal.SIGKILL)

    def wait(self):
        os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOWAIT)
        with self.lock:
            self.exited = True
        self.timer.cancel()
        _, status = os.waitpid(self.pid, 0)
        return status


def clear_directory(path):
    for name in os.listdir(path):
        full = os.path.join(path, name)
        if os.path.isdir(full) and not os.path.islink(full):
            shutil.rmtree(full)
        else:
            os.remove(full)


def warm_cache(paths):
    """Reads the files once, so that every program meets them in memory."""
    for path in paths:
        with open(path, "rb") as f:
            while f.read(1 << 24):
                pass

"""Running programs and reading what they cost: wall time, peak RSS, memory while running,
instruction counts under callgrind and the dynamic loader's own statistics."""

import glob
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time


class RunFailed(Exception):
    pass


def resolve(program):
    """Absolute path of `program` (looked up along PATH when it has no "/")."""
    if "/" in program:
        return os.path.abspath(program)
    found = shutil.which(program)
    if not found:
        raise RunFailed(f"{program} not found on PATH")
    return found


def describe(argv):
    """argv for messages, with the program's directory left out."""
    return " ".join([os.path.basename(argv[0])] + [str(a) for a in argv[1:]])


class Run:
    """One finished run: wall time, CPU time (user and system, the children it waited for
    included), exit status and what it wrote on stderr. (Its ru_maxrss is not kept: it would
    include the harness's own memory, see peak_rss.)"""

    def __init__(self, elapsed_ns, cpu_ms, status, stderr):
        self.elapsed_ns = elapsed_ns
        self.cpu_ms = cpu_ms
        self.status = status
        self.stderr = stderr

    @property
    def ms(self):
        return self.elapsed_ns / 1e6


def spawn(argv, env, stdout_path=os.devnull, stderr_file=None):
    """Starts argv[0] (an absolute path) with stdout to `stdout_path` and stderr to
    `stderr_file` (an open file, or /dev/null). Returns the pid."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)]
    if stderr_file is None:
        actions.append((os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0))
    else:
        actions.append((os.POSIX_SPAWN_DUP2, stderr_file.fileno(), 2))
    return os.posix_spawn(argv[0], argv, env, file_actions=actions)


def run(argv, env, expect_status=0, stdout_path=os.devnull):
    """Runs one program to its end and times it from start to reaping. Raises RunFailed when
    it ends with another status than `expect_status` (None accepts any)."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter_ns()
        pid = spawn(argv, env, stdout_path, err)
        _, wstatus, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter_ns() - start
        err.seek(0)
        text = err.read().decode("utf-8", "replace")
    status = os.waitstatus_to_exitcode(wstatus)
    if expect_status is not None and status != expect_status:
        raise RunFailed(f"{describe(argv)} ended with {status}, not {expect_status}:\n{text}")
    return Run(elapsed, (usage.ru_utime + usage.ru_stime) * 1e3, status, text)


def peak_rss(helper, argv, env, out_path):
    """Runs argv to its end through the peak_rss helper (bench/peak_rss.c); returns the peak
    RSS in KiB of the program and the children it waited for. Its status must be 0."""
    run([helper, out_path] + argv, env)
    with open(out_path) as f:
        return int(f.read().strip())


def run_pipeline(steps, env):
    """Runs commands one after another (each must exit 0); returns the total wall time in ns."""
    return sum(run(argv, env).elapsed_ns for argv in steps)


def median(values):
    return statistics.median(values)


def interleaved(fns, pairs):
    """Runs each of `fns` (each returning nanoseconds) once per round, `pairs` rounds, turning
    the order round by round. Returns one list of times in ms per function, in round order."""
    out = [[] for _ in fns]
    for i in range(pairs):
        for k in range(len(fns)):
            j = (i + k) % len(fns)
            out[j].append(fns[j]() / 1e6)
    return out


def quietest(fns, rounds, pairs):
    """Runs `interleaved` `rounds` times and returns the times of the round whose medians add
    up to the least. The machine may be shared: another process's burst only ever adds time,
    and a burst that falls on one series more than the other skews a ratio, so the least
    disturbed round is the fairest (as timeit takes the best of its repeats)."""
    best = None
    for _ in range(rounds):
        series = interleaved(fns, pairs)
        total = sum(median(s) for s in series)
        if best is None or total < best[0]:
            best = (total, series)
    return best[1]


def smaps_by_object(pid):
    """{mapped file name or [heap], [stack], [anon]: (Rss kB, Private_Dirty kB)}."""
    out = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = re.match(r"[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$", line)
            if head:
                name = os.path.basename(head.group(1).strip()) or "[anon]"
                out.setdefault(name, [0, 0])
                continue
            m = re.match(r"(Rss|Private_Dirty):\s+(\d+) kB", line)
            if m and name is not None:
                out[name][0 if m.group(1) == "Rss" else 1] += int(m.group(2))
    return {k: tuple(v) for k, v in out.items()}


def smaps_rollup(pid):
    """The kB figures of /proc/PID/smaps_rollup and Threads/VmRSS of /proc/PID/status."""
    figures = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            m = re.match(r"(\w+):\s+(\d+) kB", line)
            if m:
                figures[m.group(1)] = int(m.group(2))
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                figures["Threads"] = int(line.split()[1])
    return figures


def memory_while_child_runs(argv, env, mark_path, timeout_s=10.0):
    """Starts argv (a launcher whose frpc stand-in creates `mark_path` once it runs), waits for
    the mark, reads the launcher's memory, then waits for the end. Returns the figures of
    smaps_rollup and those of smaps_by_object."""
    if os.path.exists(mark_path):
        os.unlink(mark_path)
    with tempfile.TemporaryFile() as err:
        pid = spawn(argv, env, stderr_file=err)
        wstatus = None
        figures = None
        try:
            deadline = time.monotonic() + timeout_s
            while not os.path.exists(mark_path):
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    wstatus = status
                    break
                if time.monotonic() > deadline:
                    break
                time.sleep(0.002)
            else:
                time.sleep(0.05)  # let the launcher settle into waiting
                figures = smaps_rollup(pid)
                objects = smaps_by_object(pid)
        finally:
            if wstatus is None:
                _, wstatus = os.waitpid(pid, 0)
        err.seek(0)
        text = err.read().decode("utf-8", "replace")
    status = os.waitstatus_to_exitcode(wstatus)
    if figures is None or status != 0:
        raise RunFailed(f"{describe(argv)} ended with {status} "
                        f"{'before' if figures is None else 'after'} its stand-in ran:\n{text}")
    return figures, objects


def memory_of_plain_program(argv, env, settle_s=0.1):
    """Memory figures of a program that keeps running for a while by itself (e.g. sleep 1)."""
    pid = spawn(argv, env)
    try:
        time.sleep(settle_s)
        return smaps_rollup(pid)
    finally:
        os.waitpid(pid, 0)


def callgrind(argv, env, out_path):
    """Runs argv under callgrind. Programs it executes are not traced, but processes it forks
    (the launcher's network helper) are, each into its own file; their counts are added up.
    Returns (total Ir, {object: self Ir})."""
    for old in glob.glob(out_path + ".*"):
        os.unlink(old)
    cmd = [resolve("valgrind"), "--tool=callgrind", f"--callgrind-out-file={out_path}.%p"] + argv
    subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    total = 0
    per_object = {}
    for path in glob.glob(out_path + ".*"):
        t, objects = parse_callgrind(path)
        total += t or 0
        for name, ir in objects.items():
            per_object[name] = per_object.get(name, 0) + ir
    return total, per_object


def parse_callgrind(path):
    """Self cost (first event, Ir) per object file of a callgrind output file."""
    names = {}
    per_object = {}
    total = None
    current = None
    skip_next_cost = False

    def name_of(text):
        m = re.match(r"\((\d+)\)(?: (.*))?$", text)
        if not m:
            return text
        if m.group(2) is not None:
            names[m.group(1)] = m.group(2)
        return names.get(m.group(1), text)

    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                current = name_of(line[3:])
            elif line.startswith("cob="):
                # Names a callee's object; remember the name but keep the current object.
                name_of(line[4:])
            elif line.startswith("calls="):
                skip_next_cost = True
            elif line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
            elif line and (line[0].isdigit() or line[0] in "+-*"):
                if skip_next_cost:
                    skip_next_cost = False
                    continue
                parts = line.split()
                if len(parts) >= 2:
                    per_object[current] = per_object.get(current, 0) + int(parts[1])
    if total is None:
        total = sum(per_object.values())
    return total, per_object


def loader_statistics(argv, env):
    """Runs argv once with LD_DEBUG=statistics,files. Returns (startup cycles, relocations,
    the shared objects loaded in load order)."""
    env = dict(env, LD_DEBUG="statistics,files")
    r = run(argv, env, expect_status=None)
    cycles = relocations = None
    objects = []
    for line in r.stderr.splitlines():
        m = re.search(r"total startup time in dynamic loader: (\d+)", line)
        if m and cycles is None:
            cycles = int(m.group(1))
        m = re.search(r"\bnumber of relocations: (\d+)", line)
        if m and relocations is None:
            relocations = int(m.group(1))
        m = re.search(r"file=(\S+) \[\d+\];\s+generating link map", line)
        if m:
            objects.append(m.group(1))
    return cycles, relocations, objects

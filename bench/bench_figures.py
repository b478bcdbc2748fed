"""The figures: each measured side by side with its anchor."""

import dataclasses
import json
import os
import shutil

import bench_measure as m
from bench_report import Figure

CURL_LIBS = ("libcurl", "libcrypto", "libssl", "libnghttp2", "libssh2", "libldap", "libgssapi")


@dataclasses.dataclass
class Setup:
    work: str
    zellport: str
    zellport_large: str
    standin: str
    peak_rss: str
    ca: str
    small: str
    large: str
    quick: bool = False
    release_url: str = ""
    registry_url: str = ""

    def env(self, **extra):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": os.path.join(self.work, "home"),
               "TMPDIR": os.path.join(self.work, "tmp"), "LC_ALL": "C",
               "SSL_CERT_FILE": self.ca}
        env.update(extra)
        return env

    def rounds(self, pairs, rounds, quick_pairs, quick_rounds):
        """(rounds, pairs) for m.quietest, fewer with --quick."""
        return (quick_rounds, quick_pairs) if self.quick else (rounds, pairs)

    def offline(self, zellport=None):
        return [zellport or self.zellport, "--frpc", self.standin, "--no-reserve",
                "-s", "app1", "-p", "8080", "--token", "t"]

    def reserving(self):
        return [self.zellport, "--frpc", self.standin, "-s", "app1", "-p", "8080",
                "--token", "t", "--owner", "bench", "--registry-url", self.registry_url]

    def provisioning(self, zellport, cache_dir):
        return [zellport, "--no-reserve", "-s", "app1", "-p", "8080", "--token", "t",
                "--cache-dir", cache_dir]


def ms(x):
    return f"{x:.2f} ms"


def kib(x):
    return f"{x / 1024:.2f} MiB" if x >= 1024 else f"{x} KiB"


def ratio(a, b):
    return a / b if b else float("inf")


def warm_launch(s, log):
    log("warm offline launch")
    env = s.env()
    zp, standin = s.offline(), [s.standin]
    for _ in range(10):
        m.run(zp, env)
        m.run(standin, env)
    cpu = ([], [])

    def timed(argv, into):
        r = m.run(argv, env)
        into.append(r.cpu_ms)
        return r.elapsed_ns

    a, b = m.quietest([lambda: timed(zp, cpu[0]), lambda: timed(standin, cpu[1])],
                      *s.rounds(30, 10, 20, 3))
    diff = m.median([x - y for x, y in zip(a, b)])
    cpu_diff = m.median([x - y for x, y in zip(*cpu)])
    figures = [Figure("warm offline launch, wall time (median of paired differences)",
                      ms(m.median(a)), "the stand-in run directly", ms(m.median(b)),
                      f"+{diff:.2f} ms", "under +3 ms", diff < 3.0),
               Figure("the same launch, CPU time (user + system, median of paired differences)",
                      ms(m.median(cpu[0])), "the stand-in run directly", ms(m.median(cpu[1])),
                      f"+{cpu_diff:.2f} ms")]

    log("callgrind")
    zp_cg = callgrind(zp, env, os.path.join(s.work, "callgrind.launch.out"))
    st_cg = callgrind(standin, env, os.path.join(s.work, "callgrind.standin.out"))
    if zp_cg and st_cg:
        (zp_ir, zp_objects), (st_ir, _) = zp_cg, st_cg
        figures.append(Figure("instructions of that launch (callgrind Ir)", f"{zp_ir:,}",
                              "the stand-in run directly", f"{st_ir:,}",
                              f"{ratio(zp_ir, st_ir):.1f}x, +{zp_ir - st_ir:,}"))
    else:
        figures.append(Figure("instructions of that launch", "not measured (no valgrind)",
                              "", "", ""))

    log("dynamic loader")
    runs = 5 if s.quick else 21
    zp_stats = [m.loader_statistics(zp, env) for _ in range(runs)]
    true_stats = [m.loader_statistics([m.resolve("true")], env) for _ in range(runs)]
    zp_cycles = m.median([c for c, _, _ in zp_stats])
    true_cycles = m.median([c for c, _, _ in true_stats])
    objects = zp_stats[0][2]
    figures.append(Figure("dynamic loader: startup (LD_DEBUG=statistics, median)",
                          f"{zp_cycles:,.0f} cycles, {zp_stats[0][1]} relocations",
                          "/bin/true (libc only)",
                          f"{true_cycles:,.0f} cycles, {true_stats[0][1]} relocations",
                          f"{ratio(zp_cycles, true_cycles):.1f}x"))
    if zp_cg:
        loader_ir = sum(v for k, v in zp_objects.items() if k and "ld-linux" in k)
        figures.append(Figure("dynamic loader's share of the launch's instructions",
                              f"{100 * loader_ir / zp_ir:.0f} % ({loader_ir:,} Ir)",
                              "", "", ""))
    loaded = [o for o in objects if os.path.basename(o).startswith(CURL_LIBS)]
    figures.append(Figure("shared objects loaded by the offline launch", str(len(objects)),
                          "/bin/true", str(len(true_stats[0][2])),
                          ", ".join(os.path.basename(o) for o in objects),
                          "no libcurl, libcrypto", not loaded))
    notes = []
    if zp_cg:
        notes.append("Instructions by object (self cost) of the offline launch: " + ", ".join(
            f"{os.path.basename(k)} {100 * v / zp_ir:.1f} %"
            for k, v in sorted(zp_objects.items(), key=lambda kv: -kv[1])[:6]
            if k and k != "???" and v >= zp_ir / 1000) + ".")
    return figures, notes


def common_path(s, log, registry_requests):
    log("common path: reservation against the loopback registry")
    env = s.env()
    zp = s.reserving()
    body = json.dumps({"domain": "app1.zellport.example.com", "duration": "1h0m0s",
                       "owner": "bench"}, separators=(",", ":"))
    curl = [m.resolve("curl"), "-sS", "--fail", "-o", "/dev/null", "--compressed",
            "-H", "Authorization: Bearer t", "-H", "Content-Type: application/json",
            "--data-binary", body, s.registry_url + "/v1/reservations"]
    before = registry_requests()
    for _ in range(5):
        m.run(zp, env)
        m.run(curl, env)
    if registry_requests() - before != 10:
        raise m.RunFailed("the registry did not see every request")
    standin = [s.standin]

    cpu = ([], [])

    def timed(argv, into):
        r = m.run(argv, env)
        into.append(r.cpu_ms)
        return r.elapsed_ns

    def curl_then_standin():
        return m.run(curl, env).elapsed_ns + m.run(standin, env).elapsed_ns

    a, b, c = m.quietest([lambda: timed(zp, cpu[0]), lambda: timed(curl, cpu[1]),
                          curl_then_standin], *s.rounds(15, 8, 10, 2))
    za, cb, cs = m.median(a), m.median(b), m.median(c)
    zc, cc = m.median(cpu[0]), m.median(cpu[1])
    figures = [
        Figure("launch with a reservation, wall time (median)", ms(za),
               "curl sending the same POST", ms(cb),
               f"{ratio(za, cb):.3f}x, {za - cb:+.2f} ms", "within 1.05x", ratio(za, cb) <= 1.05),
        Figure("the same", ms(za), "curl sending the same POST, then the stand-in run directly",
               ms(cs), f"{ratio(za, cs):.3f}x, {za - cs:+.2f} ms"),
        Figure("the same launch, CPU time (user + system, median)", ms(zc),
               "curl sending the same POST", ms(cc), f"{ratio(zc, cc):.3f}x, {zc - cc:+.2f} ms")]
    zp_cg = callgrind(zp, env, os.path.join(s.work, "callgrind.reserve.out"))
    curl_cg = callgrind(curl, env, os.path.join(s.work, "callgrind.curl.out"))
    if zp_cg and curl_cg:
        figures.append(Figure("instructions (callgrind Ir)", f"{zp_cg[0]:,}", "curl",
                              f"{curl_cg[0]:,}", f"{ratio(zp_cg[0], curl_cg[0]):.2f}x"))
    notes = ["The launcher's run includes writing the frpc configuration and running frpc (the "
             "stand-in), which curl's does not; the second row adds the stand-in's own run to "
             "curl's. Both load libcurl.so.4 and its dependencies; the registry is a Python "
             "HTTPS server on loopback (HTTP/1.1, test CA through SSL_CERT_FILE)."]
    return figures, notes


def callgrind(argv, env, out_path):
    """(total Ir, Ir by object) under callgrind, or None when valgrind is not at hand."""
    if not shutil.which("valgrind"):
        return None
    return m.callgrind(argv, env, out_path)


def _fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def provisioning(s, log):
    log("cold provisioning")
    env = s.env()
    cache = os.path.join(s.work, "cache")
    manual = os.path.join(s.work, "manual")
    rss_out = os.path.join(s.work, "peak_rss.out")
    name = os.path.basename(s.small)
    top = name[: -len(".tar.gz")]

    def zellport_cold(binary):
        _fresh(cache)
        return s.provisioning(binary, cache)

    def check_provisioned():
        if not os.path.isdir(os.path.join(cache, "frp", "v0.54.0")):
            raise m.RunFailed("the launcher provisioned nothing")

    def pipeline(prefix):
        _fresh(manual)
        archive = os.path.join(manual, name)
        return [[m.resolve("curl"), "-sS", "--fail", "-o", archive,
                 f"{s.release_url}/{prefix}/v0.54.0/{name}"],
                [m.resolve("sha256sum"), archive],
                [m.resolve("tar"), "-xzf", archive, "-C", manual, f"{top}/frpc"]]

    m.run(zellport_cold(s.zellport), env)
    check_provisioned()
    m.run_pipeline(pipeline("small"), env)
    a, b = m.quietest([lambda: m.run(zellport_cold(s.zellport), env).elapsed_ns,
                       lambda: m.run_pipeline(pipeline("small"), env)], *s.rounds(4, 4, 3, 1))
    za, pb = m.median(a), m.median(b)
    small_mib = os.path.getsize(s.small) / 2**20
    large_mib = os.path.getsize(s.large) / 2**20
    small_label = f"32 MB of programs ({small_mib:.0f} MiB archive)"
    large_label = f"320 MB of programs ({large_mib:.0f} MiB archive)"
    figures = [Figure(f"cold provisioning, {small_label}, wall time (median)",
                      ms(za), "curl -o, sha256sum, tar -xzf … frpc", ms(pb),
                      f"{ratio(za, pb):.2f}x", "at most 0.4x", ratio(za, pb) <= 0.4)]

    log("cold provisioning of the large archive")
    large_ms = m.median([m.run(zellport_cold(s.zellport_large), env).ms
                         for _ in range(1 if s.quick else 3)])
    large_pipe_ms = m.run_pipeline(pipeline("large"), env) / 1e6
    figures.append(Figure(f"cold provisioning, {large_label}, wall time",
                          ms(large_ms), "curl -o, sha256sum, tar -xzf … frpc", ms(large_pipe_ms),
                          f"{ratio(large_ms, large_pipe_ms):.2f}x"))

    log("peak memory of provisioning")
    runs = 1 if s.quick else 3

    def zellport_peak(binary):
        return max(m.peak_rss(s.peak_rss, zellport_cold(binary), env, rss_out)
                   for _ in range(runs))

    def pipeline_peak(prefix):
        return max(m.peak_rss(s.peak_rss, step, env, rss_out) for step in pipeline(prefix))

    small_rss, large_rss = zellport_peak(s.zellport), zellport_peak(s.zellport_large)
    figures.append(Figure(f"peak RSS of provisioning, {small_label}",
                          kib(small_rss), "largest of curl, sha256sum, tar (+gzip)",
                          kib(pipeline_peak("small")), ""))
    figures.append(Figure(f"peak RSS of provisioning, {large_label}",
                          kib(large_rss), "largest of curl, sha256sum, tar (+gzip)",
                          kib(pipeline_peak("large")),
                          f"{large_rss - small_rss:+} KiB over the smaller archive",
                          "under 1 MiB more", large_rss - small_rss < 1024))
    notes = [f"Archives shaped like frp's ({top}/ then frpc, LICENSE, frpc.toml, frps.toml, "
             f"frps); programs of 14 + 18 MB and 140 + 180 MB of /usr/bin code, gzip level 6: "
             f"{small_mib:.1f} MiB and {large_mib:.1f} MiB. Served over plain HTTP on loopback; "
             "an empty cache directory for every run. Peak RSS through bench/peak_rss.c "
             "(ru_maxrss of the launcher and the children it waited for)."]
    return figures, notes


def memory_while_running(s, log):
    log("memory while frpc runs")
    mark = os.path.join(s.work, "tmp", "standin.mark")
    env = s.env(ZP_BENCH_SLEEP_MS="700", ZP_BENCH_MARK=mark)
    cache = os.path.join(s.work, "cache")
    samples = 1 if s.quick else 3

    def sample(argv_fn):
        runs = [m.memory_while_child_runs(argv_fn(), env, mark) for _ in range(samples)]
        rollups = [r for r, _ in runs]
        return {k: m.median([r.get(k, 0) for r in rollups]) for k in rollups[0]}, runs[-1][1]

    def largest(objects, column):
        top = sorted(objects.items(), key=lambda kv: -kv[1][column])[:6]
        return ", ".join(f"{name} {kib(v[column])}" for name, v in top if v[column])

    def cold():
        _fresh(cache)
        return s.provisioning(s.zellport, cache)

    sleeper = m.memory_of_plain_program([m.resolve("sleep"), "0.5"], env)
    anchor_text = (f"RSS {kib(sleeper['Rss'])} (PSS {kib(sleeper['Pss'])}), private dirty "
                   f"{kib(sleeper['Private_Dirty'])}")
    figures = []
    notes = []
    for label, argv_fn in (("offline launch", s.offline), ("launch with a reservation", s.reserving),
                           ("launch after cold provisioning", cold)):
        f, objects = sample(argv_fn)
        notes.append(f"Largest parts while frpc runs, {label}: RSS {largest(objects, 0)}; "
                     f"private dirty {largest(objects, 1)}.")
        dirty = f.get("Pss_Dirty", f["Private_Dirty"])
        figures.append(Figure(
            f"launcher's memory while frpc runs: {label}",
            f"RSS {kib(f['Rss'])} (PSS {kib(f['Pss'])}), private dirty "
            f"{kib(f['Private_Dirty'])}, Pss_Dirty {kib(dirty)}, {f['Threads']} thread(s)",
            "/usr/bin/sleep", anchor_text,
            f"RSS {f['Rss'] - sleeper['Rss']:+} KiB, dirty {dirty - sleeper['Private_Dirty']:+} KiB",
            "under 4 MiB RSS, under 0.5 MiB dirty", f["Rss"] < 4096 and dirty < 512))
    notes.append("RSS counts shared pages of the libraries in full (PSS shares them out). "
                 "The reservation and the download run in a short-lived helper process, so the "
                 "launcher itself never maps libcurl or libcrypto.")
    return figures, notes


def measure_all(s, log, registry_requests):
    """Every section; one that cannot be measured (e.g. the launcher fails) is reported as
    such and the others still run."""
    plan = [("1. Warm offline launch", lambda: warm_launch(s, log)),
            ("2. Common path: a launch with a reservation",
             lambda: common_path(s, log, registry_requests)),
            ("3. Cold provisioning and its peak memory", lambda: provisioning(s, log)),
            ("4. Memory while frpc runs", lambda: memory_while_running(s, log))]
    sections = []
    for heading, fn in plan:
        try:
            figures, notes = fn()
        except (m.RunFailed, OSError, ValueError) as e:
            reason = str(e).strip().splitlines()
            log(f"{heading}: not measured: {' / '.join(reason[:4])}")
            figures = [Figure("not measured", "", "", "", " / ".join(reason[:4]), "", False)]
            notes = []
        sections.append((heading, figures, notes))
    return sections

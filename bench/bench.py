#!/usr/bin/env python3
"""Benchmarks of the zellport launcher against the anchors a user would compare it with.

Builds a Release launcher into its own build directory (build-bench/ by default), starts
loopback servers, measures each figure side by side with its anchor and writes
bench/RESULTS.md. Needs cmake, ninja, a C compiler, curl, openssl, tar, sha256sum and
valgrind; python3 with its standard library only.

    python3 bench/bench.py [--quick] [--note TEXT]
"""

import argparse
import datetime
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bench_data  # noqa: E402
import bench_figures  # noqa: E402
import bench_report  # noqa: E402
import bench_servers  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PREFERRED_RELEASE_PORT = 47231


def log(text):
    print(text, file=sys.stderr, flush=True)


def sh(argv, **kw):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if result.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed:\n{result.stdout}")
    return result.stdout


def build_helper(work, name):
    """Compiles bench/<name>.c, statically when the C library allows, into `work`."""
    out = os.path.join(work, name)
    src = os.path.join(ROOT, "bench", name + ".c")
    cc = os.environ.get("CC", "cc")
    if subprocess.run([cc, "-O2", "-static", "-o", out, src]).returncode != 0:
        log(f"{name}: a static build failed; linking it dynamically")
        sh([cc, "-O2", "-o", out, src])
    return out


def archive(work, label, standin, scale):
    """The archive of `label` (regenerated when the stand-in changed) and its digest."""
    directory = os.path.join(work, "data", label)
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, bench_data.archive_name())
    stamp = path + ".sha256"
    key = bench_data.sha256_file(standin)
    if os.path.exists(stamp):
        with open(stamp) as f:
            saved_key, digest = f.read().split()
        if saved_key == key and os.path.exists(path):
            return path, digest
    log(f"generating the {label} archive ({scale}x frp's sizes)")
    digest = bench_data.make_archive(path, standin, scale)
    with open(stamp, "w") as f:
        f.write(f"{key} {digest}\n")
    return path, digest


def build_launcher(build_dir, base_url, digest, dest):
    """Configures the Release build for this release URL and digest, builds the launcher and
    copies it to `dest`. Only the generated build settings change between variants."""
    log(f"building the launcher for {base_url}")
    sh(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
        "-DZELLPORT_BUILD_TESTS=OFF", f"-DZELLPORT_RELEASE_BASE_URL={base_url}",
        f"-DZELLPORT_ARCHIVE_DIGESTS={bench_data.archive_name()}={digest}"])
    sh(["cmake", "--build", build_dir, "-j2", "--target", "zellport"])
    shutil.copy2(os.path.join(build_dir, "cmd", "zellport", "zellport"), dest)
    # Until they reach the disk, the fresh copy's pages would count as the launcher's own
    # private dirty memory.
    fd = os.open(dest, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
    return dest


def commit_label():
    head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                          stdout=subprocess.PIPE, text=True).stdout.strip() or "unknown"
    # The results file itself does not count as a change of the code measured.
    dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no",
                            "--", ".", ":!bench/RESULTS.md"],
                           stdout=subprocess.PIPE, text=True).stdout.strip()
    return head + (" with uncommitted changes" if dirty else "")


def machine_label():
    model = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} CPUs ({model}), Linux {os.uname().release}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--results", default=os.path.join(ROOT, "bench", "RESULTS.md"))
    parser.add_argument("--quick", action="store_true", help="fewer runs, rougher figures")
    parser.add_argument("--note", default="", help="a label for this run in RESULTS.md")
    args = parser.parse_args()

    build_dir = os.path.abspath(args.build_dir)
    work = os.path.join(build_dir, "bench-work")
    for sub in ("bin", "tmp", "home"):
        os.makedirs(os.path.join(work, sub), exist_ok=True)

    standin = build_helper(os.path.join(work, "bin"), "standin")
    peak_rss = build_helper(os.path.join(work, "bin"), "peak_rss")
    small, small_digest = archive(work, "small", standin, 1)
    large, large_digest = archive(work, "large", standin, 10)
    ca, cert, key = bench_data.make_ca(os.path.join(work, "tls"))

    port = bench_servers.free_port(PREFERRED_RELEASE_PORT)
    base = f"http://127.0.0.1:{port}"
    bin_dir = os.path.join(work, "bin")
    zp_large = build_launcher(build_dir, base + "/large", large_digest,
                              os.path.join(bin_dir, "zellport-large"))
    zp = build_launcher(build_dir, base + "/small", small_digest,
                        os.path.join(bin_dir, "zellport"))

    release_path = f"/v{bench_data.FRP_VERSION}/{bench_data.archive_name()}"
    files = {"/small" + release_path: small, "/large" + release_path: large}
    setup = bench_figures.Setup(
        work=work, zellport=zp, zellport_large=zp_large, standin=standin, peak_rss=peak_rss, ca=ca,
        small=small, large=large, quick=args.quick)

    with bench_servers.release(port, files) as rel, bench_servers.registry(cert, key) as reg:
        setup.release_url = base
        setup.registry_url = f"https://127.0.0.1:{reg.port}"
        sections = bench_figures.measure_all(setup, log, lambda: reg.httpd.requests)

    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    title = f"{now}, commit {commit_label()}" + (f": {args.note}" if args.note else "")
    context = [f"Machine: {machine_label()}.",
               f"Launcher: Release build in {os.path.relpath(build_dir, ROOT)}/; "
               f"frpc stand-in: bench/standin.c (static).",
               "Runs: " + ("--quick" if args.quick else "full") + "."]
    bench_report.write(args.results, bench_report.block(title, context, sections))
    log(f"wrote {args.results}")


if __name__ == "__main__":
    main()

"""Test data of the benchmarks: release archives shaped like frp's, and a test CA with a
certificate for 127.0.0.1."""

import hashlib
import io
import os
import platform
import subprocess
import tarfile

FRP_VERSION = "0.54.0"

# Sizes of frp 0.54.0's two programs, in bytes (rounded).
FRPC_SIZE = 14_000_000
FRPS_SIZE = 18_000_000


def frp_platform():
    machine = platform.machine()
    arch = {"x86_64": "amd64", "aarch64": "arm64", "armv7l": "arm", "armv6l": "arm",
            "i686": "386", "i386": "386"}.get(machine, machine)
    return f"linux_{arch}"


def archive_name():
    return f"frp_{FRP_VERSION}_{frp_platform()}.tar.gz"


def top_dir():
    return f"frp_{FRP_VERSION}_{frp_platform()}"


class Filler:
    """An endless byte stream made of the ELF programs of /usr/bin in name order: compiled
    code and data, which gzip shrinks to about 40 %, like a Go binary. Chunks are far larger
    than gzip's 32 KiB window, so repeating them when the stream wraps saves nothing."""

    def __init__(self):
        self.files = []
        for name in sorted(os.listdir("/usr/bin")):
            path = os.path.join("/usr/bin", name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if os.path.getsize(path) < 200_000:
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    self.files.append(path)
        if not self.files:
            raise RuntimeError("no ELF programs in /usr/bin to fill the archive with")
        self.index = 0

    def take(self, size):
        out = bytearray()
        while len(out) < size:
            with open(self.files[self.index % len(self.files)], "rb") as f:
                out += f.read(size - len(out))
            self.index += 1
        return bytes(out)


def _add(tar, name, data, mode):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    info.mtime = 1_700_000_000
    info.uname = info.gname = "runner"
    tar.addfile(info, io.BytesIO(data))


def make_archive(path, standin, scale):
    """Writes an archive laid out like frp's release (top directory, frpc, LICENSE, frpc.toml,
    frps.toml, frps) with programs `scale` times frp's sizes. frpc starts with the stand-in
    program, so it runs (the filler behind it is ignored). Returns the SHA-256 hex digest."""
    filler = Filler()
    with open(standin, "rb") as f:
        head = f.read()
    frpc = head + filler.take(FRPC_SIZE * scale - len(head))
    frps = filler.take(FRPS_SIZE * scale)
    license_text = b"Apache License\nVersion 2.0, January 2004\n" * 260
    tmp = path + ".tmp"
    with open(tmp, "wb") as raw:
        # gzip level 6, as `tar -czf` writes it.
        with tarfile.open(fileobj=raw, mode="w:gz", compresslevel=6, format=tarfile.GNU_FORMAT) as tar:
            dir_info = tarfile.TarInfo(top_dir())
            dir_info.type = tarfile.DIRTYPE
            dir_info.mode = 0o755
            dir_info.mtime = 1_700_000_000
            tar.addfile(dir_info)
            _add(tar, f"{top_dir()}/frpc", frpc, 0o755)
            _add(tar, f"{top_dir()}/LICENSE", license_text, 0o644)
            _add(tar, f"{top_dir()}/frpc.toml", b'serverAddr = "127.0.0.1"\nserverPort = 7000\n', 0o644)
            _add(tar, f"{top_dir()}/frps.toml", b"bindPort = 7000\n", 0o644)
            _add(tar, f"{top_dir()}/frps", frps, 0o755)
    os.replace(tmp, path)
    return sha256_file(path)


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def make_ca(directory):
    """A test CA and a server certificate for 127.0.0.1/localhost signed by it, made with the
    openssl command. Returns (CA certificate, server certificate, server key) paths."""
    os.makedirs(directory, exist_ok=True)
    ca_key = os.path.join(directory, "ca.key")
    ca_crt = os.path.join(directory, "ca.crt")
    key = os.path.join(directory, "server.key")
    csr = os.path.join(directory, "server.csr")
    crt = os.path.join(directory, "server.crt")
    ext = os.path.join(directory, "server.ext")
    if all(os.path.exists(p) for p in (ca_crt, crt, key)):
        return ca_crt, crt, key

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", ca_key, "-out", ca_crt, "-days", "30",
            "-subj", "/CN=zellport bench CA")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
            "-out", crt, "-days", "30", "-extfile", ext)
    return ca_crt, crt, key

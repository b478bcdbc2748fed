#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg into a private root, and runs the installed
# zellport -h from there.
set -euo pipefail
build_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/*.deb | head -n 1)"

root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless \
     --log=/dev/null -i "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }

for f in usr/bin/zellport usr/share/man/man1/zellport.1 \
         usr/share/bash-completion/completions/zellport \
         usr/share/zsh/vendor-completions/_zellport \
         usr/share/fish/vendor_completions.d/zellport.fish; do
  [ -e "$root/$f" ] || { echo "missing in the package: /$f"; exit 1; }
done

depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libcurl4 libutf8proc2 libssl3; do
  case "$depends" in *"$lib"*) ;; *) echo "Depends lacks $lib: $depends"; exit 1 ;; esac
done

set +e
env -i HOME=/home/u "$root/usr/bin/zellport" -h > "$work/out.txt" 2> "$work/err.txt"
status=$?
set -e
[ "$status" -eq 0 ] || { echo "zellport -h exited $status"; cat "$work/err.txt"; exit 1; }
head -n 1 "$work/err.txt" | grep -qx "Usage of $root/usr/bin/zellport:" || { cat "$work/err.txt"; exit 1; }
if command -v man > /dev/null; then
  MANWIDTH=80 man -l "$root/usr/share/man/man1/zellport.1" 2> "$work/man.err" | grep -q "SYNOPSIS" \
    || { echo "man -l does not render the page"; cat "$work/man.err"; exit 1; }
fi
echo "deb package installs and runs: $(basename "$deb")"

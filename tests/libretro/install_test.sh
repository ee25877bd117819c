#!/usr/bin/env bash
# The install step into a temporary DESTDIR: the core and its information file land where
# Debian's RetroArch looks for them.
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
arch=$(cmake -L -N "$build" 2>/dev/null | sed -n 's/^CMAKE_LIBRARY_ARCHITECTURE:[A-Z]*=//p')
arch=${arch:-$(gcc -dumpmachine)}
core=$dest/usr/lib/$arch/libretro/morvex_libretro.so
info=$dest/usr/share/libretro/info/morvex_libretro.info
for f in "$core" "$info"; do
  [ -f "$f" ] || { echo "missing after install: ${f#"$dest"}" >&2; find "$dest" -type f >&2; exit 1; }
done
cmp "$core" "$build/morvex_libretro.so" >/dev/null || { echo "installed core differs" >&2; exit 1; }
for key in display_name corename supported_extensions needs_fullpath block_extract savestate \
           systemname database manufacturer license display_version; do
  grep -q "^$key = \"" "$info" || { echo "info file lacks $key" >&2; exit 1; }
done
echo "installed: ${core#"$dest"} ${info#"$dest"}"

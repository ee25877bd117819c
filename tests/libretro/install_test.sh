#!/usr/bin/env bash
# The install step into a temporary DESTDIR: the core and its information file land where
# Debian's RetroArch looks for them, and the core exports only the libretro API.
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
           systemname database manufacturer license display_version cheats notes; do
  grep -q "^$key = \"" "$info" || { echo "info file lacks $key" >&2; exit 1; }
done
# Cheats are taken, no firmware is needed, and the notes name both ports' pads.
for line in 'cheats = "true"' 'firmware_count = "0"' 'input_descriptors = "true"'; do
  grep -qx "$line" "$info" || { echo "info file lacks: $line" >&2; exit 1; }
done
grep -q '^notes = ".*3-button and 6-button pads' "$info" || { echo "no controllers in notes" >&2; exit 1; }
# Only the libretro API leaves the core, and no window, SDL or ImGui code comes with it.
others=$(nm -D --defined-only "$core" | awk '{print $3}' | grep -v '^retro_' || true)
[ -z "$others" ] || { echo "exported besides retro_*: $others" >&2; exit 1; }
if ldd "$core" | grep -Ei 'sdl|imgui|libX11|libGL' >&2; then
  echo "the core links front-end libraries" >&2
  exit 1
fi
echo "installed: ${core#"$dest"} ${info#"$dest"}"

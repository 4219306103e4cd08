#!/usr/bin/env bash
# Renders the built-in pictures from their SVG sources:
#   src/assets/logo-horizontal.svg  ->  src/assets/logo-horizontal.png  (1000 × 205)
#   src/assets/art/hall.svg         ->  src/assets/hall.webp            (2000 × 1080)
#                                   ->  src/assets/hall-1300.webp       (1300 × 702: the login page
#                                       at the window's default size, half the memory decoded)
#   src/assets/art/cour.svg         ->  src/assets/cour.webp            (1600 × 864)
#   desktop/icons/icon.svg          ->  desktop/icons/<size>.png        (16 to 256 square: the
#                                       window's icons, compiled into the launcher, and the
#                                       packaging icons 32x32, 128x128 and 128x128@2x)
# The build does not run this script: the rendered files are committed, so building needs neither
# tool. Run it by hand after changing a source, look at the results, and commit them.
# Needs rsvg-convert (Debian package librsvg2-bin) and cwebp (Debian package webp).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
assets="$root/src/assets"
icons="$root/desktop/icons"

for tool in rsvg-convert cwebp; do
  if ! command -v "$tool" >/dev/null; then
    echo "Outil manquant : $tool (paquets Debian librsvg2-bin et webp)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rsvg-convert --width 1000 --height 205 --output "$assets/logo-horizontal.png" \
  "$assets/logo-horizontal.svg"

# Quality 92 keeps the gradients free of banding; each picture stays under 250 KB.
render_webp() {
  local name="$1" width="$2" height="$3" output="${4:-$1}"
  rsvg-convert --width "$width" --height "$height" --output "$work/$output.png" "$assets/art/$name.svg"
  cwebp -quiet -q 92 -m 6 -sharp_yuv -metadata none "$work/$output.png" -o "$assets/$output.webp"
}

render_webp hall 2000 1080
render_webp hall 1300 702 hall-1300
render_webp cour 1600 864

for size in 16 24 32 48 64 128; do
  rsvg-convert --width "$size" --height "$size" --output "$icons/${size}x${size}.png" "$icons/icon.svg"
done
rsvg-convert --width 256 --height 256 --output "$icons/128x128@2x.png" "$icons/icon.svg"

ls -l "$assets/logo-horizontal.png" "$assets/hall.webp" "$assets/cour.webp" "$icons"/*.png

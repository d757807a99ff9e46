#!/usr/bin/env bash
# Renders the application icons in icons/ from the brand icon. The outputs are
# committed as this script makes them; run it again after changing the icon.
# Needs rsvg-convert (Debian librsvg2-bin), ImageMagick's convert and node.
set -euo pipefail
cd "$(dirname "$0")/../.."

svg=web/assets/brand/ferrodoc-icon.svg
out=icons

for tool in rsvg-convert convert node; do
  command -v "$tool" >/dev/null || { echo "make-icons: $tool not found (Debian: librsvg2-bin, imagemagick, nodejs)" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for size in 16 24 32 48 64 128 256 512 1024; do
  rsvg-convert --width "$size" --height "$size" --format png "$svg" --output "$tmp/$size.png"
done

mkdir -p "$tmp/out"
cp "$tmp/32.png" "$tmp/out/32x32.png"
cp "$tmp/128.png" "$tmp/out/128x128.png"
cp "$tmp/256.png" "$tmp/out/128x128@2x.png"

# ImageMagick stores the small sizes as 32-bit bitmaps (what older readers
# expect) and 256 as PNG; keep date chunks out so the bytes are repeatable.
convert -define png:exclude-chunks=date,time \
  "$tmp"/{16,24,32,48,64,256}.png "$tmp/out/icon.ico"

node tools/icons/icns.mjs "$tmp/out/icon.icns" \
  icp4="$tmp/16.png" icp5="$tmp/32.png" icp6="$tmp/64.png" \
  ic07="$tmp/128.png" ic08="$tmp/256.png" ic09="$tmp/512.png" ic10="$tmp/1024.png" \
  ic11="$tmp/32.png" ic12="$tmp/64.png" ic13="$tmp/256.png" ic14="$tmp/512.png"

# Replace the committed icons only once every one of them is made.
mkdir -p "$out"
for f in 32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns; do
  mv -f "$tmp/out/$f" "$out/$f"
done
echo "make-icons: wrote $(cd "$out" && echo 32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns)"

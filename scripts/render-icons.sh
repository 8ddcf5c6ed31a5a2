#!/usr/bin/env bash
# Renders the program's bitmap images from their hand-written SVG drawings in
# resources/drawings/. The PNGs (and the Windows .ico) are committed, so a build
# never needs this script; run it after changing a drawing.
# Needs rsvg-convert (librsvg2-bin) and python3.
set -euo pipefail
cd "$(dirname "$0")/../resources"

render() { # drawing, size, output
    rsvg-convert --format=png --width="$2" --height="$3" "drawings/$1" --output="$4"
}

render pushpin-line.svg 200 200 image/our/pushpin-line.png
render pushpin-2-fill.svg 200 200 image/our/pushpin-2-fill.png
render corvanel-icon.svg 256 256 corvanel.png

# The Windows icon: one 256 x 256 entry that holds the PNG as it is.
python3 - corvanel.png corvanel.ico <<'PY'
import struct, sys
png = open(sys.argv[1], 'rb').read()
header = struct.pack('<HHH', 0, 1, 1)
# width and height 0 mean 256; no palette; 1 plane; 32 bits per pixel
entry = struct.pack('<BBBBHHII', 0, 0, 0, 0, 1, 32, len(png), 6 + 16)
open(sys.argv[2], 'wb').write(header + entry + png)
PY
echo "render-icons: done"

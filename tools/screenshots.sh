#!/bin/sh
# Writes docs/editor.png and docs/editor-surround.png: the editor of the built plug-in as a host
# shows it, opened by a small host program (tests/gui/screenshot) under Wine in a virtual display,
# once with two outputs and once with four.
#
#   tools/screenshots.sh [WINDOWS-BUILD-DIR]    (default: build/win32, configured when missing)
#
# Needs what the Windows build and its tests need (mingw-w64, wine32, xvfb) and python3.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win32}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
fi
cmake --build "$build" --target sonavilla editor_screenshot

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/Sonavilla.dll" "$build/editor_screenshot.exe" "$work/"
# The program runs in the scratch directory, so it finds the library there and writes there.
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c "
  cd '$work' &&
  SONAVILLA_WINEPREFIX='$build/wineprefix' '$root/cmake/wine-run.sh' ./editor_screenshot.exe editor.bmp stereo &&
  SONAVILLA_WINEPREFIX='$build/wineprefix' '$root/cmake/wine-run.sh' ./editor_screenshot.exe editor-surround.bmp surround"

# 24-bit BMP to PNG with nothing but the standard library.
python3 - "$work" "$root/docs" <<'PY'
import struct, sys, zlib, os
work, docs = sys.argv[1], sys.argv[2]
for name in ("editor", "editor-surround"):
    data = open(os.path.join(work, name + ".bmp"), "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    assert bits == 24, "expected a 24-bit bitmap"
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        source = y if height < 0 else height - 1 - y
        row = data[offset + source * stride: offset + source * stride + width * 3]
        rgb = bytearray(row)
        rgb[0::3], rgb[2::3] = row[2::3], row[0::3]
        rows.append(b"\0" + bytes(rgb))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    out = os.path.join(docs, name + ".png")
    open(out, "wb").write(png)
    print(out, width, "x", abs(height))
PY

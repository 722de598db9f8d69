#!/usr/bin/env python3
"""Draws the program's icon: a page of text under a magnifying glass.

The window's own icon is the 32 x 32, 16-colour XPM below, drawn pixel by pixel. For desktops that
want larger icons the same picture is drawn once more as vector art: a scalable SVG, and one SVG
per size (48, 64, 128, 256) whose strokes and text lines are laid out for that size's pixel grid,
each rendered to a PNG at its own resolution. Run it in this directory:

    python3 make-icon.py && convert quarrion.xpm PNG8:quarrion.png

The larger PNGs need rsvg-convert (Debian package librsvg2-bin); the files it writes are committed,
so building the program needs neither tool."""

import os
import subprocess

W = H = 32
PALETTE = {
    " ": "None",     # transparent
    ".": "#000000",  # outline
    "w": "#FFFFFF",  # page
    "g": "#C0C0C0",  # page shade
    "d": "#808080",  # text lines
    "b": "#000080",  # lens rim, dark
    "B": "#0000FF",  # lens rim
    "c": "#00FFFF",  # glass highlight
    "t": "#008080",  # glass
    "h": "#800000",  # handle, dark
    "r": "#FF0000",  # handle
    "y": "#FFFF00",  # spark
}

px = [[" "] * W for _ in range(H)]

def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        px[y][x] = c

# The page: 3..21 x 1..28, with a folded corner.
for y in range(1, 29):
    for x in range(3, 22):
        put(x, y, "w")
for x in range(3, 22):
    put(x, 1, "."); put(x, 28, ".")
for y in range(1, 29):
    put(3, y, "."); put(21, y, ".")
for i in range(5):
    for j in range(i + 1):
        put(21 - 4 + j, 1 + i, "g")
    put(17 + i, 1 + i, ".")
for y in range(2, 28):
    put(20, y, "g")
# Text lines.
for y in range(5, 27, 3):
    for x in range(6, 18 if y < 8 else 19):
        put(x, y, "d")

# The lens: a ring around (17, 15).
cx, cy, r_out, r_in = 17.5, 15.5, 8.0, 6.0
for y in range(H):
    for x in range(W):
        d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
        if r_in <= d <= r_out:
            put(x, y, "B" if (x + y) < cx + cy else "b")
        elif d < r_in:
            # Glass: the text shows through it, with a light rim at the upper left.
            if px[y][x] == "d":
                put(x, y, "d")
            elif d > r_in - 1.5 and x < cx and y < cy:
                put(x, y, "c")
            else:
                put(x, y, "t")
# The handle, from the ring to the lower right corner.
for i in range(9):
    for w in range(3):
        put(23 + i + w - 1, 22 + i, "r" if w == 1 else "h")
put(9, 7, "y"); put(8, 8, "y"); put(10, 8, "y"); put(9, 9, "y")

with open("quarrion.xpm", "w") as f:
    f.write("/* XPM */\nstatic const char* quarrion_xpm[] = {\n")
    f.write(f'"{W} {H} {len(PALETTE)} 1",\n')
    for k, v in PALETTE.items():
        f.write(f'"{k} c {v}",\n')
    for y, row in enumerate(px):
        f.write('"' + "".join(row) + '"' + (",\n" if y < H - 1 else "\n"))
    f.write("};\n")


# The vector drawing. Coordinates are in pixels of an n x n icon; the layout follows the 32-pixel
# picture (page, eight text lines, lens ring, handle, spark), scaled by n / 32. Strokes and text
# lines are rounded to whole pixels so that every size is sharp on its own grid, and larger sizes
# get more, thinner text lines instead of fatter ones.
def svg(n, hinted=True):
    u = n / 32.0

    def q(v):
        return round(v) if hinted else round(v, 2)

    line = max(1, q(0.75 * u)) if hinted else 0.75 * u  # outline width
    half = line / 2.0
    px0, py0, px1, py1 = q(3 * u) + half, q(1 * u) + half, q(22 * u) - half, q(29 * u) - half
    fold = q(5 * u)
    out = []
    out.append(f'<svg xmlns="http://www.w3.org/2000/svg" width="{n}" height="{n}" '
               f'viewBox="0 0 {n} {n}">')
    out.append('<title>Quarrion</title>')
    out.append('<defs>'
               '<linearGradient id="page" x1="0" y1="0" x2="1" y2="1">'
               '<stop offset="0" stop-color="#FFFFFF"/><stop offset="1" stop-color="#D8D8D8"/>'
               '</linearGradient>'
               '<radialGradient id="glass" cx="0.35" cy="0.35" r="0.75">'
               '<stop offset="0" stop-color="#BFFFFF" stop-opacity="0.55"/>'
               '<stop offset="1" stop-color="#008080" stop-opacity="0.6"/>'
               '</radialGradient>'
               '<linearGradient id="rim" x1="0" y1="0" x2="1" y2="1">'
               '<stop offset="0" stop-color="#2020FF"/><stop offset="1" stop-color="#000080"/>'
               '</linearGradient>'
               '<linearGradient id="handle" x1="0" y1="0" x2="1" y2="1">'
               '<stop offset="0" stop-color="#FF3030"/><stop offset="1" stop-color="#800000"/>'
               '</linearGradient>'
               '</defs>')
    # The page with its folded corner.
    out.append(f'<path d="M{px0},{py0} H{px1 - fold} L{px1},{py0 + fold} V{py1} H{px0} Z" '
               f'fill="url(#page)" stroke="#000000" stroke-width="{line}" '
               'stroke-linejoin="round"/>')
    out.append(f'<path d="M{px1 - fold},{py0} V{py0 + fold} H{px1}" fill="#C0C0C0" '
               f'stroke="#000000" stroke-width="{line}" stroke-linejoin="round"/>')
    # Text lines: about one every 3 pixels at 32, one every 2.5 units at larger sizes.
    pitch = 3 * u if n <= 32 else max(3.0, 2.5 * u)
    thick = max(1, q(pitch * 0.4)) if hinted else pitch * 0.4
    y = 5 * u
    first = True
    while y + thick <= 27 * u:
        x1 = (18 if first else 19) * u
        out.append(f'<rect x="{q(6 * u)}" y="{q(y)}" width="{q(x1 - 6 * u)}" height="{thick}" '
                   'fill="#808080"/>')
        first = False
        y += pitch
    # The handle, from the ring to the lower right corner, under the lens.
    hw = max(2, q(3 * u)) if hinted else 3 * u
    out.append(f'<line x1="{23 * u:.2f}" y1="{21.5 * u:.2f}" x2="{30.5 * u:.2f}" y2="{29.5 * u:.2f}" '
               f'stroke="#400000" stroke-width="{hw + line}" stroke-linecap="round"/>')
    out.append(f'<line x1="{23 * u:.2f}" y1="{21.5 * u:.2f}" x2="{30.5 * u:.2f}" y2="{29.5 * u:.2f}" '
               f'stroke="url(#handle)" stroke-width="{hw}" stroke-linecap="round"/>')
    # The lens: tinted glass over the text, a highlight at the upper left, and the rim.
    cx, cy = 17.5 * u, 15.5 * u
    out.append(f'<circle cx="{cx:.2f}" cy="{cy:.2f}" r="{6.5 * u:.2f}" fill="url(#glass)"/>')
    hr = 5.0 * u
    out.append(f'<path d="M{cx - hr:.2f},{cy:.2f} A{hr:.2f},{hr:.2f} 0 0 1 {cx:.2f},{cy - hr:.2f}" '
               f'fill="none" stroke="#E0FFFF" stroke-width="{max(1, q(1.0 * u))}" '
               'stroke-linecap="round" stroke-opacity="0.9"/>')
    out.append(f'<circle cx="{cx:.2f}" cy="{cy:.2f}" r="{7 * u:.2f}" fill="none" '
               f'stroke="url(#rim)" stroke-width="{2 * u:.2f}"/>')
    # The spark: a small four-pointed star.
    sx, sy, sr, si = 9.5 * u, 8.5 * u, 2.2 * u, 0.6 * u
    pts = []
    for k in range(8):
        r = sr if k % 2 == 0 else si
        dx, dy = [(0, -1), (1, -1), (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1)][k]
        if k % 2:
            dx, dy = dx * 0.7071, dy * 0.7071
        pts.append(f'{sx + dx * r:.2f},{sy + dy * r:.2f}')
    out.append(f'<polygon points="{" ".join(pts)}" fill="#FFFF00" stroke="#806000" '
               f'stroke-width="{max(0.5, 0.25 * u):.2f}" stroke-linejoin="round"/>')
    out.append('</svg>')
    return "\n".join(out) + "\n"


with open("quarrion.svg", "w") as f:
    f.write(svg(256, hinted=False))
for n in (48, 64, 128, 256):
    name = f"quarrion-{n}"
    with open(name + ".svg", "w") as f:
        f.write(svg(n))
    subprocess.run(["rsvg-convert", "-w", str(n), "-h", str(n), "-o", name + ".png", name + ".svg"],
                   check=True)
    os.remove(name + ".svg")

#!/usr/bin/env python3
"""Draws the program's 32 x 32, 16-colour icon as an XPM: a page of text under a magnifying
glass. Regenerate the PNG with: python3 make-icon.py && convert quarrion.xpm PNG8:quarrion.png"""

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

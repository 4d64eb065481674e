#!/usr/bin/env python3
"""Writes a level for the frame benchmarks: a large hall with a grid of
pillars, crates stacked on the floor, steps along the walls and coloured
lights, so that a view sees a thousand faces or more of many textures and
lightmaps (map axes, Z up).  Texture names ending in _rrggbb are plain
checkers of that colour.

Run: python3 benchlevel.py > benchlevel.map
     lantern-level benchlevel.map benchlevel.lbsp
"""

import random

FACES = (
    ((1, 0, 0), (0, 1, 0), (0, 0, 1)),
    ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
    ((0, 1, 0), (0, 0, 1), (1, 0, 0)),
    ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
    ((0, 0, 1), (1, 0, 0), (0, 1, 0)),
    ((0, 0, -1), (0, 1, 0), (1, 0, 0)),
)

COLOURS = ["8c7c68", "a88c70", "7890a8", "90a0a8", "b09070", "60b070", "c0a060", "a06080",
           "7070b0", "b0b0b0", "806040", "50a0a0"]


def box(x0, y0, z0, x1, y1, z1, texture):
    lines = ["{"]
    for n, a, b in FACES:
        c = [x1 if n[0] > 0 else x0, y1 if n[1] > 0 else y0, z1 if n[2] > 0 else z0]
        p1 = [c[i] + 64 * a[i] for i in range(3)]
        p3 = [c[i] + 64 * b[i] for i in range(3)]
        pts = " ".join("( %g %g %g )" % tuple(p) for p in (p1, c, p3))
        lines.append("%s %s 0 0 0 1 1" % (pts, texture))
    lines.append("}")
    return "\n".join(lines)


def entity(classname, origin, **keys):
    lines = ["{", '"classname" "%s"' % classname, '"origin" "%g %g %g"' % origin]
    for k, v in keys.items():
        lines.append('"%s" "%s"' % (k.lstrip("_") if k != "_color" else k, v))
    lines.append("}")
    return "\n".join(lines)


def main():
    rnd = random.Random(29)
    size, height = 1536, 384
    world = [box(-size - 16, -size - 16, -16, size + 16, size + 16, 0, "floor_8c7c68"),
             box(-size - 16, -size - 16, height, size + 16, size + 16, height + 16, "ceiling_d0c8b8"),
             box(-size - 16, -size - 16, 0, -size, size + 16, height, "wall_b09070"),
             box(size, -size - 16, 0, size + 16, size + 16, height, "wall_b09070"),
             box(-size, -size - 16, 0, size, -size, height, "wall_a88c70"),
             box(-size, size, 0, size, size + 16, height, "wall_a88c70")]
    # pillars on a grid, each of a texture of its own colour
    for i in range(-5, 6):
        for j in range(-5, 6):
            if i == 0 and j == 0:
                continue
            x, y = i * 256, j * 256
            world.append(box(x - 24, y - 24, 0, x + 24, y + 24, height,
                             "pillar_%s" % COLOURS[(i * 7 + j) % len(COLOURS)]))
    # crates between them, some stacked
    for n in range(120):
        x = rnd.randrange(-size + 64, size - 64)
        y = rnd.randrange(-size + 64, size - 64)
        if abs(x % 256 - 128) > 80 or abs(y % 256 - 128) > 80:
            continue
        s = rnd.choice((24, 32, 40))
        z = 0
        for level in range(rnd.randrange(1, 4)):
            world.append(box(x - s, y - s, z, x + s, y + s, z + 2 * s,
                             "crate_%s" % COLOURS[(n + level) % len(COLOURS)]))
            z += 2 * s
            s -= 8
    # steps along the west wall
    for k in range(8):
        world.append(box(-size, -512 + k * 32, 0, -size + 256, -512 + (k + 1) * 32, 16 * (k + 1), "step_c0a060"))
    out = ["// Lantern benchmark level (written by bench/benchlevel.py)",
           "{\n\"classname\" \"worldspawn\"\n\"ambient\" \"30\"\n" + "\n".join(world) + "\n}",
           entity("info_player_start", (0, 0, 48), angle="0")]
    for i in range(-2, 3):
        for j in range(-2, 3):
            colour = "%g %g %g" % (0.6 + 0.4 * rnd.random(), 0.6 + 0.4 * rnd.random(), 0.6 + 0.4 * rnd.random())
            out.append(entity("light", (i * 600 + 128, j * 600 + 128, 300), light="500", _color=colour))
    print("\n".join(out))


if __name__ == "__main__":
    main()

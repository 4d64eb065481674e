#!/usr/bin/env python3
"""Writes showcase.map, the example level that shows every kind of world
surface: three rooms in a row (map axes, Z up).

  A (west, x -640..-256): the start room, warm light, a mirror on its west
      wall facing the start, a door (an area portal) into B.
  B (middle, x -240..256): the tall hall, a sky window in its ceiling, a
      pool of wobbling see-through water, a blue fog sphere, cool and pink
      lights, a glass window into C.
  C (east, x 272..512): a green-lit room seen through the window.

Texture names NAME_rrggbb take textures/NAME.png (made by lantern-texgen)
and are plain checkers of that colour where there is none.
Run: python3 showcase.py > showcase.map
"""

# Outward normal, then tangents a, b with a x b along the normal: the
# three points of each face line in the original face form.
FACES = (
    ("+x", (1, 0, 0), (0, 1, 0), (0, 0, 1)),
    ("-x", (-1, 0, 0), (0, 0, 1), (0, 1, 0)),
    ("+y", (0, 1, 0), (0, 0, 1), (1, 0, 0)),
    ("-y", (0, -1, 0), (1, 0, 0), (0, 0, 1)),
    ("+z", (0, 0, 1), (1, 0, 0), (0, 1, 0)),
    ("-z", (0, 0, -1), (0, 1, 0), (1, 0, 0)),
)


def box(x0, y0, z0, x1, y1, z1, texture, faces=None, trailing="", scale=2):
    """An axis-aligned brush; faces maps a side ("+x" ...) to a texture of
    its own, trailing adds contents, flags and value to those faces."""
    faces = faces or {}
    lines = ["{"]
    for side, n, a, b in FACES:
        c = [x1 if n[0] > 0 else x0, y1 if n[1] > 0 else y0, z1 if n[2] > 0 else z0]
        p1 = [c[i] + 64 * a[i] for i in range(3)]
        p3 = [c[i] + 64 * b[i] for i in range(3)]
        tex = faces.get(side, texture)
        extra = (" " + trailing) if trailing and side in faces else ""
        if trailing and not faces:
            extra = " " + trailing
        pts = " ".join("( %g %g %g )" % tuple(p) for p in (p1, c, p3))
        lines.append("%s %s 0 0 0 %g %g%s" % (pts, tex, scale, scale, extra))
    lines.append("}")
    return "\n".join(lines)


def wall_with_hole(x0, y0, z0, x1, y1, z1, hy0, hy1, hz0, hz1, texture):
    """A wall across X (thin in X) with a rectangular opening in Y and Z."""
    parts = [
        box(x0, y0, z0, x1, hy0, z1, texture),
        box(x0, hy1, z0, x1, y1, z1, texture),
        box(x0, hy0, hz1, x1, hy1, z1, texture),
    ]
    if hz0 > z0:
        parts.append(box(x0, hy0, z0, x1, hy1, hz0, texture))
    return parts


def ceiling_with_hole(x0, y0, x1, y1, z0, z1, hx0, hy0, hx1, hy1, texture):
    return [
        box(x0, y0, z0, hx0, y1, z1, texture),
        box(hx1, y0, z0, x1, y1, z1, texture),
        box(hx0, y0, z0, hx1, hy0, z1, texture),
        box(hx0, hy1, z0, hx1, y1, z1, texture),
    ]


def entity(classname, origin=None, **keys):
    lines = ["{", '"classname" "%s"' % classname]
    if origin:
        lines.append('"origin" "%g %g %g"' % origin)
    for k, v in keys.items():
        lines.append('"%s" "%s"' % (k.replace("__", "%"), v))
    lines.append("}")
    return "\n".join(lines)


def main():
    world = []
    world.append("// floor under all three rooms")
    world.append(box(-656, -208, -16, 528, 208, 0, "floor_8c7c68"))

    world.append("// room A: walls, ceiling, the mirror facing the start")
    world.append(box(-656, -208, 0, -640, 208, 208, "brick_b09070"))
    world.append(box(-640, 192, 0, -256, 208, 192, "brick_a88c70"))
    world.append(box(-640, -208, 0, -256, -192, 192, "brick_a88c70"))
    world.append(box(-656, -208, 192, -256, 208, 208, "wood_d0c8b8"))
    world.append(box(-640, -96, 32, -636, 96, 160, "brick_b09070", {"+x": "mirror_b8c0d0"}))

    world.append("// the wall between A and B with its doorway")
    world += wall_with_hole(-256, -192, 0, -240, 192, 272, -64, 64, 0, 128, "stone_90a0a8")

    world.append("// room B: the tall hall with a sky window")
    world.append(box(-240, 192, 0, 272, 208, 272, "stone_7890a8"))
    world.append(box(-240, -208, 0, 272, -192, 272, "stone_7890a8"))
    world += ceiling_with_hole(-256, -208, 272, 208, 256, 272, -64, -64, 64, 64, "metal_b8c0c8")
    world.append(box(-64, -64, 256, 64, 64, 288, "sky_hole"))
    world.append("// a pool of water on the floor")
    world.append(box(64, -176, 0, 224, -48, 24, "*water_2860c0"))

    world.append("// the wall between B and C with a glass window (alpha 170)")
    world += wall_with_hole(256, -192, 0, 272, 192, 272, -64, 64, 48, 144, "stone_90a0a8")
    world.append(box(262, -64, 48, 266, 64, 144, "window_a0d8f0", trailing="0 32 0"))

    world.append("// room C")
    world.append(box(272, 192, 0, 512, 208, 192, "metal_60b070"))
    world.append(box(272, -208, 0, 512, -192, 192, "metal_60b070"))
    world.append(box(512, -208, 0, 528, 208, 208, "metal_40a060"))
    world.append(box(272, -208, 192, 528, 208, 208, "wood_c0e0c0"))

    sky = {
        "sky_up": "sky_up_5078d0", "sky_down": "sky_down_304060",
        "sky_west": "sky_west_d08050", "sky_east": "sky_east_e0c060",
        "sky_north": "sky_north_60a0e0", "sky_south": "sky_south_a060c0",
    }
    keys = ['"message" "showcase"', '"ambient" "40"', '"skyaxis" "0 0 1"', '"skyspeed" "30"',
            '"skyscale" "4"'] + ['"%s" "%s"' % kv for kv in sky.items()]

    out = ["// Lantern example: three rooms with a door, a mirror, a sky, water, a window, fog and coloured",
           "// lights (written by showcase.py)"]
    out.append("{\n\"classname\" \"worldspawn\"\n" + "\n".join(keys) + "\n" + "\n".join(world) + "\n}")
    out.append(entity("info_player_start", (-576, 0, 48), angle="0"))
    lights = [
        ((-448, 96, 160), 320, "1 0.75 0.45"),
        ((-448, -96, 160), 320, "1 0.75 0.45"),
        ((-120, -120, 200), 380, "0.75 0.85 1"),
        ((160, 120, 180), 320, "1 0.55 0.8"),
        ((400, 0, 150), 320, "0.45 1 0.55"),
    ]
    for origin, power, colour in lights:
        out.append(entity("light", origin, light=str(power), _color=colour))
    out.append("// fog spheres: a point, a colour, the strength and the radius")
    out.append("\n".join(['{', '"classname" "%typedef%"', '"%typename%" "FogLight"',
                          '"origin" "point"', '"origin_note" "centre"', '"color" "color"',
                          '"color_note" "0-255"', '"volume" "float"', '"volume_note" "strength"',
                          '"radius" "float"', '"radius_note" "units"', '}']))
    out.append(entity("FogLight", (96, 96, 72), color="120 150 255", volume="600", radius="72"))
    out.append("{\n\"classname\" \"func_door\"\n\"%Name%\" \"door\"\n\"areaportal\" \"1\"\n" +
               box(-252, -64, 0, -244, 64, 128, "wood_905028") + "\n}")
    print("\n".join(out))


if __name__ == "__main__":
    main()

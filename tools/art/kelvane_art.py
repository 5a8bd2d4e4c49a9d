#!/usr/bin/env python3
"""Regenerates every editor picture in resources/images from the POV-Ray scenes in scenes/.

    python3 tools/art/kelvane_art.py [--quick] [--out DIR] [--work DIR] [--jobs N] [--preview FILE]

POV-Ray renders the hardware with a transparent background, one render thread per picture (so
repeated runs give identical pixels); Python composes shadows, lamp glow, printing and the panel.
Renders are cached in the work folder by a digest of their inputs.
"""

import argparse
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import layout  # noqa: E402
import panel  # noqa: E402
import pictures  # noqa: E402
import render  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
KNOB_HUES = {"red": 0, "orange": 1}
LEVERS = {
    # file stem: (switch, picture width, lever up, lamp hue, lamp lit, lamp colour)
    "switch_drive_clean": ("gainMode", 120, 1, 0, 1, pictures.LAMP_AMBER),
    "switch_drive_hot": ("gainMode", 120, 0, 1, 1, pictures.LAMP_RED),
    "switch_auto_off": ("autoGain", 115, 0, 2, 0, pictures.LAMP_GREEN),
    "switch_auto_on": ("autoGain", 115, 1, 2, 1, pictures.LAMP_GREEN),
}


def frame_positions(quick):
    """Rendered travel position per frame; quick mode renders every tenth frame and reuses it."""
    n = layout.NUM_FRAMES
    return [((k // 10) * 10 if quick else k) / (n - 1) for k in range(n)]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="low quality, every tenth knob frame only")
    ap.add_argument("--out", default=os.path.join(ROOT, "resources", "images"))
    ap.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "kelvane-art-work"))
    ap.add_argument("--jobs", type=int, default=2, help="parallel POV-Ray processes")
    ap.add_argument("--preview", help="also write a preview of the panel with every control on it")
    args = ap.parse_args()
    quality = "quick" if args.quick else "final"
    os.makedirs(args.out, exist_ok=True)

    positions = frame_positions(args.quick)
    jobs = []
    for colour, hue in KNOB_HUES.items():
        for pos in sorted(set(positions)):
            jobs.append(render.Job("knob.pov", 252, 252, {"Hue": hue, "Position": "%.4f" % pos},
                                   "knob_%s_%03d" % (colour, round(pos * 100))))
    for stem, (switch, width, up, hue, lit, _) in LEVERS.items():
        jobs.append(render.Job("lever.pov", width, 235,
                               {"PicW": width, "LeverUp": up, "LampHue": hue, "LampLit": lit}, stem))
    for on in (0, 1):
        jobs.append(render.Job("slide.pov", 155, 46, {"SlideOn": on}, "slide_%d" % on))
        jobs.append(render.Job("power.pov", 147, 192, {"LampLit": on}, "power_%d" % on))
    jobs.append(render.Job("fadercap.pov", 200, 200, {}, "fadercap"))
    jobs.append(render.Job("screw.pov", 40, 40, {}, "screw"))
    renders = render.run(jobs, args.work, quality, args.jobs)

    out = lambda name: os.path.join(args.out, name)
    print("composing pictures...", flush=True)
    for colour in KNOB_HUES:
        frames = [pictures.knob_frame(renders["knob_%s_%03d" % (colour, round(p * 100))]) for p in positions]
        pictures.write_strip(frames, out("pot_%s.jpg" % colour), out("pot_%s_a.png" % colour))
    for stem, (switch, _, _, _, lit, lamp_colour) in LEVERS.items():
        pictures.lever_picture(renders[stem], out(stem + ".png"), switch, lamp_colour, lit)
    pictures.switch_picture(renders["slide_0"], out("switch_small_off.png"), shadow_layers=pictures.SLIDE_SHADOW)
    pictures.switch_picture(renders["slide_1"], out("switch_small_on.png"), shadow_layers=pictures.SLIDE_SHADOW)
    pictures.power_picture(renders["power_1"], out("switch_bypass_on.png"), True)
    pictures.power_picture(renders["power_0"], out("switch_bypass_off.png"), False)
    pictures.cap_picture(renders["fadercap"], out("fader_cap.png"))
    default_knobs = {"inputGain": renders["knob_red_050"], "highGain": renders["knob_orange_050"],
                     "lowGain": renders["knob_orange_050"]}
    panel.compose(out("pannello_kelvane.jpg"), default_knobs, renders["screw"])
    if args.preview:
        write_preview(args.out, args.preview)
    print("done: pictures in %s" % args.out)


def write_preview(image_dir, path):
    """The panel with every control placed as the editor places it, at 1.2 pixels per unit."""
    P = layout.PPU
    base = Image.open(os.path.join(image_dir, "pannello_kelvane.jpg")).convert("RGBA")

    def strip_frame(colour, k):
        c = Image.open(os.path.join(image_dir, "pot_%s.jpg" % colour)).crop((252 * k, 0, 252 * k + 252, 252))
        a = Image.open(os.path.join(image_dir, "pot_%s_a.png" % colour)).crop((252 * k, 0, 252 * k + 252, 252))
        c = c.convert("RGBA")
        c.putalpha(a)
        return c

    for name, colour, k in (("inputGain", "red", 20), ("highGain", "orange", 50), ("lowGain", "orange", 85)):
        cx, cy = layout.KNOBS[name]
        base.alpha_composite(strip_frame(colour, k), (round(cx * P) - 126, round(cy * P) - 126))
    for name, pic in (("gainMode", "switch_drive_clean"), ("autoGain", "switch_auto_on"),
                      ("tapeIn", "switch_small_on"), ("bypass", "switch_bypass_on")):
        x, y, w, h = layout.SWITCHES[name]
        im = Image.open(os.path.join(image_dir, pic + ".png")).convert("RGBA")
        im = im.resize((round(w * P), round(h * P)), Image.LANCZOS)
        base.alpha_composite(im, (round(x * P), round(y * P)))
    cap = Image.open(os.path.join(image_dir, "fader_cap.png")).convert("RGBA").resize((240, 240), Image.LANCZOS)
    top = layout.CAP_TOP + (1 - 0.735) * (layout.CAP_BOTTOM - layout.CAP_TOP - layout.CAP_SIZE)
    base.alpha_composite(cap, (round((layout.CAP_CENTRE_X - 100) * P), round(top * P)))
    base.convert("RGB").save(path)


if __name__ == "__main__":
    main()

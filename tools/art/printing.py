"""Everything silk-screened on the panel, in panel units.

The lever-switch pictures carry the words printed around them (CLEAN/HOT, ON/OFF and the warning
sign); they are drawn from these same definitions, so a switch picture laid over the panel
matches the panel's own printing exactly.
"""

import math

import numpy as np

import imaging
import layout

ORANGE_INK = np.array([0.78, 0.30, 0.035])


def _knob_scale(cx, cy, labels):
    shapes = []
    for k in range(11):
        angle = math.radians(-150 + 30 * k)
        major = k in (0, 5, 10)
        r1, r2 = 80.0, (91.0 if major else 87.0)
        shapes.append(("ray", cx, cy, angle, r1, r2, 2.4 if major else 1.7))
    texts = []
    for text, side in labels:
        dx = 60.0 if len(text) > 1 else 50.0
        texts.append(dict(text=text, font="label", cap=10.0 if len(text) > 1 else 13.0,
                          x=cx + side * dx, y=cy + 94.0))
    return texts, shapes


def _fader_scale():
    texts, shapes = [], []
    for n in range(11):
        y = layout.cap_centre_y(n / 10.0)
        major = n % 5 == 0
        length = 16.0 if major else 10.0
        for side in (-1, 1):
            x0 = layout.CAP_CENTRE_X + side * 66.0
            shapes.append(("hline", x0, y, x0 + side * length, 2.2 if major else 1.6))
        texts.append(dict(text=str(n), font="digits", cap=11.0, x=layout.CAP_CENTRE_X - 96.0, y=y, align="right"))
    return texts, shapes


def _switch_print():
    texts, shapes = [], []
    gx, gy, gw, gh = layout.SWITCHES["gainMode"]
    ax, ay, aw, ah = layout.SWITCHES["autoGain"]
    for x, w, top, bottom in ((gx, gw, "CLEAN", "HOT"), (ax, aw, "ON", "OFF")):
        texts.append(dict(text=top, font="label", cap=11.0, x=x + w / 2, y=gy + 15.0, tracking=0.8))
        texts.append(dict(text=bottom, font="label", cap=11.0, x=x + w / 2, y=gy + 153.0, tracking=0.8))
    shapes.append(("warning", gx + gw / 2, gy + 180.0, 19.0))
    return texts, shapes


def panel_items():
    """(texts, shapes, orange_shapes) of the whole panel."""
    texts, shapes = [], []
    ix, iy = layout.KNOBS["inputGain"]
    hx, hy = layout.KNOBS["highGain"]
    lx, ly = layout.KNOBS["lowGain"]
    for cx, cy, labels in ((ix, iy, (("MIN", -1), ("MAX", 1))),
                           (hx, hy, (("\u2013", -1), ("+", 1))),
                           (lx, ly, (("\u2013", -1), ("+", 1)))):
        t, s = _knob_scale(cx, cy, labels)
        texts += t
        shapes += s
    t, s = _fader_scale()
    texts += t
    shapes += s
    t, s = _switch_print()
    texts += t
    shapes += s

    heading = dict(font="heading", cap=12.0, tracking=2.2)
    texts += [
        dict(heading, text="PREAMP", x=ix, y=170.0),
        dict(text="TRIM", font="label", cap=12.0, tracking=1.5, x=ix, y=293.0),
        dict(heading, text="DRIVE TYPE", cap=10.0, tracking=1.2, x=105.0, y=601.0),
        dict(heading, text="AUTO GAIN", cap=10.0, tracking=1.2, x=247.5, y=601.0),
        dict(heading, text="TAPE", x=576.5, y=147.0),
        dict(text="STOP", font="label", cap=11.0, tracking=1.0, x=489.0, y=189.7, align="right"),
        dict(text="REC", font="label", cap=11.0, tracking=1.0, x=664.0, y=189.7, align="left"),
        dict(text="EQ HIGH", font="label", cap=12.0, tracking=1.5, x=hx, y=291.0),
        dict(text="EQ LOW", font="label", cap=12.0, tracking=1.5, x=lx, y=593.0),
        dict(heading, text="OUTPUT", x=layout.CAP_CENTRE_X, y=236.0),
        dict(heading, text="POWER", cap=10.0, x=988.33 + 61.25, y=42.0),
        dict(text="QUENDRY AUDIO", font="brand", cap=16.0, tracking=4.0, x=100.0, y=62.5, align="left"),
        dict(text="KELVANE", font="heading", cap=36.0, tracking=9.0, x=942.0, y=62.5, align="right"),
    ]
    # Section rules beside the headings.
    shapes += [("hline", 60.0, 186.0, 291.7, 1.3), ("hline", 470.0, 162.0, 683.0, 1.3)]
    orange = [("logo", 62.0, 62.5, 24.0)]
    return texts, shapes, orange


def _draw_shapes(draw, shapes, to_px, scale):
    for s in shapes:
        kind = s[0]
        if kind == "ray":
            _, cx, cy, angle, r1, r2, width = s
            dx, dy = math.sin(angle), -math.cos(angle)
            nx, ny = -dy * width / 2, dx * width / 2
            pts = [(cx + dx * r1 + nx, cy + dy * r1 + ny), (cx + dx * r2 + nx, cy + dy * r2 + ny),
                   (cx + dx * r2 - nx, cy + dy * r2 - ny), (cx + dx * r1 - nx, cy + dy * r1 - ny)]
            draw.polygon([to_px(p) for p in pts], fill=255)
        elif kind == "hline":
            _, x0, y, x1, width = s
            a, b = min(x0, x1), max(x0, x1)
            draw.rectangle([to_px((a, y - width / 2)), to_px((b, y + width / 2))], fill=255)
        elif kind == "warning":
            _, cx, cy, size = s
            h = size * math.sqrt(3) / 2
            outer = [(cx, cy - h * 0.62), (cx + size / 2, cy + h * 0.38), (cx - size / 2, cy + h * 0.38)]
            draw.polygon([to_px(p) for p in outer], fill=255)
            inset = 2.3
            inner = [(cx, cy - h * 0.62 + inset * 2), (cx + size / 2 - inset * 1.73, cy + h * 0.38 - inset),
                     (cx - size / 2 + inset * 1.73, cy + h * 0.38 - inset)]
            draw.polygon([to_px(p) for p in inner], fill=0)
            draw.rectangle([to_px((cx - 0.9, cy - h * 0.30)), to_px((cx + 0.9, cy + h * 0.12))], fill=255)
            draw.rectangle([to_px((cx - 0.9, cy + h * 0.19)), to_px((cx + 0.9, cy + h * 0.29))], fill=255)
        elif kind == "logo":
            # The maker's mark: a ring with a tail, the letter Q drawn as a tape reel.
            _, cx, cy, r = s
            draw.ellipse([to_px((cx - r, cy - r)), to_px((cx + r, cy + r))], fill=255)
            draw.ellipse([to_px((cx - r * 0.72, cy - r * 0.72)), to_px((cx + r * 0.72, cy + r * 0.72))], fill=0)
            hub = r * 0.22
            draw.ellipse([to_px((cx - hub, cy - hub)), to_px((cx + hub, cy + hub))], fill=255)
            for k in range(3):
                a = math.radians(90 + 120 * k)
                dx, dy = math.cos(a), math.sin(a)
                nx, ny = -dy * r * 0.07, dx * r * 0.07
                p0, p1 = (cx + dx * hub * 0.8, cy + dy * hub * 0.8), (cx + dx * r * 0.74, cy + dy * r * 0.74)
                draw.polygon([to_px((p0[0] + nx, p0[1] + ny)), to_px((p1[0] + nx, p1[1] + ny)),
                              to_px((p1[0] - nx, p1[1] - ny)), to_px((p0[0] - nx, p0[1] - ny))], fill=255)
            tail = [(cx + r * 0.45, cy + r * 0.62), (cx + r * 0.68, cy + r * 0.40),
                    (cx + r * 1.28, cy + r * 1.0), (cx + r * 1.05, cy + r * 1.22)]
            draw.polygon([to_px(p) for p in tail], fill=255)


def shapes_mask(shapes, size, scale_x, scale_y, origin=(0.0, 0.0)):
    ss = 4

    def fn(draw, f):
        to_px = lambda p: ((p[0] - origin[0]) * scale_x * f, (p[1] - origin[1]) * scale_y * f)
        _draw_shapes(draw, shapes, to_px, (scale_x, scale_y))

    return imaging.shapes_mask(size, fn, ss)


def ink_layers(size, scale_x, scale_y, origin=(0.0, 0.0), region=None):
    """Printed ink for a picture of the panel: list of (colour, coverage) layers.

    region (x0, y0, x1, y1 in units) limits the printing to items inside it (for switch pictures).
    """
    texts, shapes, orange = panel_items()
    if region is not None:
        x0, y0, x1, y1 = region
        inside = lambda x, y: x0 <= x <= x1 and y0 <= y <= y1
        texts = [t for t in texts if inside(t["x"], t["y"])]
        shapes = [s for s in shapes if s[0] == "warning" and inside(s[1], s[2])]
        orange = []
    w, h = size
    wear = imaging.ink_wear(w, h, scale_x, scale_y, origin)
    cream = np.clip(imaging.text_mask(size, texts, scale_x, scale_y, origin)
                    + shapes_mask(shapes, size, scale_x, scale_y, origin), 0, 1) * wear
    layers = [(imaging.INK, cream)]
    if orange:
        layers.append((ORANGE_INK, shapes_mask(orange, size, scale_x, scale_y, origin) * wear))
    return layers

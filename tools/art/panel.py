"""The panel picture: worn dark metal, ribbed header band, grooves, printing, screws and the
knobs as they stand at their default positions (the film-strip knobs cover them exactly)."""

import numpy as np
from PIL import Image, ImageDraw

import imaging
import layout
import printing

W, H = layout.PANEL_PIXELS
P = layout.PPU
BASE = imaging.srgb_to_linear(np.array([64, 62, 58]) / 255.0)
BAND_BASE = imaging.srgb_to_linear(np.array([36, 35, 34]) / 255.0)


def _grid():
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64) + 0.5
    return xx, yy


def _metal(rng):
    brushed = imaging.blur(rng.normal(size=(H, W)), 28.0, 0.45)
    brushed /= brushed.std()
    grain = imaging.blur(rng.normal(size=(H, W)), 0.6)
    grain /= grain.std()
    mottle = imaging.value_noise(W, H, 70, 21) * 0.6 + imaging.value_noise(W, H, 18, 22) * 0.4
    dirt = np.clip(imaging.value_noise(W, H, 140, 23) - 0.25, 0, 1)
    return 1 + 0.045 * brushed + 0.035 * grain + 0.07 * mottle - 0.22 * dirt


def _lighting(xx, yy):
    """One soft light from the upper left: a broad falloff plus the glow of its reflection."""
    ramp = 1.12 - 0.24 * (0.62 * xx / W + 0.38 * yy / H)
    d2 = ((xx - 0.18 * W) / (0.55 * W)) ** 2 + ((yy - 0.12 * H) / (0.5 * H)) ** 2
    sheen = 0.16 * np.exp(-d2)
    vignette = 1 - 0.10 * (((xx / W - 0.5) * 2) ** 4 + ((yy / H - 0.5) * 2) ** 4)
    return (ramp + sheen) * vignette


def _scratches(rng):
    im = Image.new("L", (W * 2, H * 2), 0)
    d = ImageDraw.Draw(im)
    for _ in range(700):
        x, y = rng.uniform(0, W * 2), rng.uniform(0, H * 2)
        length = rng.uniform(6, 90) * (3 if rng.uniform() < 0.1 else 1)
        angle = rng.normal(0, 0.35) if rng.uniform() < 0.7 else rng.uniform(0, np.pi)
        x2, y2 = x + np.cos(angle) * length, y + np.sin(angle) * length
        d.line([(x, y), (x2, y2)], fill=int(rng.uniform(40, 200)), width=1)
    im = im.resize((W, H), Image.BOX)
    return np.asarray(im, dtype=np.float64) / 255.0


def _dust(rng):
    """Fine specks of dust and lint, lighter than the metal."""
    im = Image.new("L", (W * 2, H * 2), 0)
    d = ImageDraw.Draw(im)
    for _ in range(900):
        x, y = rng.uniform(0, W * 2), rng.uniform(0, H * 2)
        r = rng.uniform(0.6, 1.8)
        d.ellipse([x - r, y - r, x + r, y + r], fill=int(rng.uniform(60, 220)))
    for _ in range(25):
        x, y = rng.uniform(0, W * 2), rng.uniform(0, H * 2)
        pts = [(x, y)]
        for _ in range(6):
            x, y = x + rng.normal(0, 5), y + rng.normal(0, 5)
            pts.append((x, y))
        d.line(pts, fill=int(rng.uniform(60, 140)), width=1)
    im = im.resize((W, H), Image.BOX)
    return np.asarray(im, dtype=np.float64) / 255.0


def _rubbed(xx, yy):
    """Metal polished by fingers around the controls."""
    total = np.zeros((H, W))
    for cx, cy in layout.KNOBS.values():
        d = np.hypot(xx - cx * P, yy - cy * P)
        total += np.exp(-((d - 118.0) / 22.0) ** 2)
    noise = np.clip(imaging.value_noise(W, H, 25, 51) * 0.8 + 0.5, 0, 1)
    return total * noise


def _edge_wear(xx, yy, rng):
    d = np.minimum(np.minimum(xx, W - xx), np.minimum(yy, H - yy))
    chips = np.clip(imaging.value_noise(W, H, 6, 31) * 1.6 - 0.1, 0, 1)
    return np.exp(-d / 5.0) * (0.4 + 0.6 * chips)


def _rect_mask(x0, y0, x1, y1, radius=0.0, ss=4):
    def fn(draw, f):
        draw.rounded_rectangle([x0 * f, y0 * f, x1 * f, y1 * f], radius=radius * f, fill=255)
    return imaging.shapes_mask((W, H), fn, ss)


def _emboss(mask, depth, sigma=1.2):
    """Light/shadow of a mask's edges lit from the upper left: >0 where an edge faces the light.

    depth > 0 for a raised area, < 0 for a recess."""
    m = imaging.blur(mask, sigma)
    gx = np.zeros_like(m)
    gy = np.zeros_like(m)
    gx[:, 1:-1] = (m[:, 2:] - m[:, :-2]) / 2
    gy[1:-1, :] = (m[2:, :] - m[:-2, :]) / 2
    # The slope's normal leans towards the light (left and up) where the height rises to the
    # right or downwards.
    return (gx * 0.7 + gy * 0.7) * depth


def _header_band(col, xx, yy, rng):
    x1, y1 = layout.HEADER_RIGHT * P, layout.HEADER_BOTTOM * P
    band = _rect_mask(-4, -4, x1, y1, radius=3)
    period = 5.0
    phase = 2 * np.pi * yy / period
    rib_light = 1 + 0.55 * np.sin(phase) - 0.15 * np.cos(phase)
    spec = np.clip(np.sin(phase - 0.6), 0, 1) ** 8 * 0.9
    texture = 1 + 0.05 * imaging.blur(rng.normal(size=(H, W)), 20, 0.3) + 0.04 * imaging.value_noise(W, H, 40, 41)
    band_col = BAND_BASE[None, None, :] * (rib_light * texture)[..., None] + 0.02 * spec[..., None]
    # Smooth recessed plates for the maker and the product name.
    plates = [(18, 22, 424, 128), (748, 22, 1150, 128)]
    plate_mask = np.zeros((H, W))
    for p in plates:
        plate_mask = np.maximum(plate_mask, _rect_mask(*p, radius=4))
    plate_col = BAND_BASE * 0.85
    plate_tex = 1 + 0.03 * imaging.blur(rng.normal(size=(H, W)), 1.0) + 0.05 * imaging.value_noise(W, H, 30, 42)
    band_col = band_col * (1 - plate_mask[..., None]) + (plate_col[None, None, :] * plate_tex[..., None]) * plate_mask[..., None]
    band_col = band_col * (1 + 3.5 * _emboss(plate_mask, -1.0)[..., None])
    # The raised band: lit top-left edges, shadowed lower-right edges and a shadow on the panel.
    edge = _emboss(band, 1.0)
    shadow = np.clip(imaging.blur(imaging.shift(band, 3, 5), 4.0) - band, 0, 1)
    col = col * (1 - 0.55 * shadow[..., None])
    col = col * (1 - band[..., None]) + band_col * band[..., None]
    col = col * (1 + 4.0 * edge[..., None])
    return col


def _groove(col):
    x = layout.GROOVE_X * P
    y0 = layout.HEADER_BOTTOM * P + 14
    m = _rect_mask(x - 2.2, y0, x + 2.2, H + 4, radius=2)
    col = col * (1 - 0.8 * m[..., None])
    col = col * (1 + 5.0 * _emboss(m, -1.0, 0.9)[..., None])
    return col


def _fader_slot(col):
    cx = layout.CAP_CENTRE_X * P
    top = layout.cap_centre_y(1.0) * P - 22
    bottom = layout.cap_centre_y(0.0) * P + 22
    rubbed = _rect_mask(cx - 16, top - 6, cx + 16, bottom + 6, radius=14)
    col = col * (1 + 0.08 * imaging.blur(rubbed, 8)[..., None])
    m = _rect_mask(cx - 6.5, top, cx + 6.5, bottom, radius=6)
    inner = imaging.blur(m, 2.0)
    col = col * (1 - m[..., None] * 0.92) + (m * inner * 0.002)[..., None]
    col = col * (1 + 6.0 * _emboss(m, -1.0, 1.0)[..., None])
    return col


def _print(col, light):
    for colour, cov in printing.ink_layers((W, H), P, P):
        ink = colour[None, None, :] * light[..., None]
        col = col * (1 - cov[..., None]) + ink * cov[..., None]
    return col


def _place(col, rgb, alpha, left, top):
    h, w = alpha.shape
    x0, y0 = int(round(left)), int(round(top))
    xs0, ys0 = max(0, -x0), max(0, -y0)
    xe, ye = min(w, W - x0), min(h, H - y0)
    region = col[y0 + ys0:y0 + ye, x0 + xs0:x0 + xe]
    a = alpha[ys0:ye, xs0:xe, None]
    region[:] = rgb[ys0:ye, xs0:xe] * a + region * (1 - a)


def compose(out_path, knob_renders, screw_render):
    """knob_renders: {knob name: path of the POV render at its default position}."""
    rng = np.random.RandomState(2024)
    xx, yy = _grid()
    light = _lighting(xx, yy)
    col = BASE[None, None, :] * (_metal(rng) * light)[..., None]
    scratch = _scratches(rng)
    col = col + (0.035 * scratch * light)[..., None]
    col = col * (1 + 0.10 * _rubbed(xx, yy))[..., None]
    col = col + (0.05 * _dust(rng))[..., None]
    wear = _edge_wear(xx, yy, rng)
    col = col + (0.07 * wear)[..., None]
    border = np.zeros((H, W))
    border[2:-2, 2:-2] = 1
    col = col * (1 + 1.5 * _emboss(border, 1.0, 1.0)[..., None])
    col = _header_band(col, xx, yy, rng)
    col = _groove(col)
    col = _fader_slot(col)
    col = _print(col, light)

    # Screws in the corners.
    import pictures
    s_rgb, s_a = imaging.load_rgba(screw_render)
    s_rgb, s_a = imaging.with_shadow(s_rgb, s_a, pictures.SWITCH_SHADOW)
    for cx, cy in ((22, 22), (W - 22, 22), (22, H - 22), (W - 22, H - 22)):
        _place(col, s_rgb, s_a, cx - 20, cy - 20)

    # The knobs at their default positions, without their shadows.
    for name, path in knob_renders.items():
        k_rgb, k_a = pictures.knob_frame(path, with_contact_shadow=False)
        cx, cy = layout.KNOBS[name]
        _place(col, k_rgb, k_a, cx * P - layout.FRAME_SIZE / 2, cy * P - layout.FRAME_SIZE / 2)

    out = imaging.to_uint8(col).astype(np.float64)
    out += np.random.RandomState(77).normal(size=out.shape) * 1.2
    out = np.clip(np.round(out), 0, 255).astype(np.uint8)
    Image.fromarray(out, "RGB").save(out_path, quality=95, subsampling=0, optimize=True, progressive=False)

"""Small deterministic image helpers on float arrays (linear light, straight alpha)."""

import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts/truetype"
FONTS = {
    "label": FONT_DIR + "/liberation/LiberationSansNarrow-Bold.ttf",
    "heading": FONT_DIR + "/liberation/LiberationSans-Bold.ttf",
    "brand": FONT_DIR + "/dejavu/DejaVuSans-Bold.ttf",
    "digits": FONT_DIR + "/liberation/LiberationSansNarrow-Regular.ttf",
}
CAP_HEIGHT = {"label": 0.729, "heading": 0.729, "brand": 0.729, "digits": 0.729}

# Silk-screen ink: a warm off-white, in linear light.
INK = np.array([0.70, 0.66, 0.56])


def srgb_to_linear(c):
    c = np.asarray(c, dtype=np.float64)
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def linear_to_srgb(c):
    c = np.clip(c, 0.0, 1.0)
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * np.power(c, 1 / 2.4) - 0.055)


def load_rgba(path):
    """Straight-alpha RGBA file -> (linear rgb HxWx3, alpha HxW) as floats."""
    im = np.asarray(Image.open(path).convert("RGBA"), dtype=np.float64) / 255.0
    return srgb_to_linear(im[..., :3]), im[..., 3].copy()


def to_uint8(rgb):
    return np.round(linear_to_srgb(rgb) * 255.0).astype(np.uint8)


def save_rgba(path, rgb, alpha):
    out = np.dstack([to_uint8(rgb), np.round(np.clip(alpha, 0, 1) * 255.0).astype(np.uint8)])
    Image.fromarray(out, "RGBA").save(path, optimize=False)


def box_blur_1d(a, r, axis):
    if r <= 0:
        return a
    r = int(r)
    pad = [(0, 0)] * a.ndim
    pad[axis] = (r + 1, r)
    p = np.pad(a, pad, mode="edge")
    c = np.cumsum(p, axis=axis)
    n = a.shape[axis]
    hi = np.take(c, np.arange(2 * r + 1, 2 * r + 1 + n), axis=axis)
    lo = np.take(c, np.arange(0, n), axis=axis)
    return (hi - lo) / (2 * r + 1)


def blur(a, sx, sy=None):
    """Approximate Gaussian blur (three box passes) with sigmas sx, sy in pixels."""
    sy = sx if sy is None else sy
    out = a.astype(np.float64)
    for s, axis in ((sx, 1), (sy, 0)):
        if s <= 0:
            continue
        r = max(1, int(round((np.sqrt(12 * s * s / 3 + 1) - 1) / 2)))
        for _ in range(3):
            out = box_blur_1d(out, r, axis)
    return out


def shift(a, dx, dy):
    """Moves an image by whole pixels, filling with zeros."""
    out = np.zeros_like(a)
    h, w = a.shape[:2]
    xs, xd = (0, dx) if dx >= 0 else (-dx, 0)
    ys, yd = (0, dy) if dy >= 0 else (-dy, 0)
    out[yd:h - ys if ys else h, xd:w - xs if xs else w] = a[ys:h - yd if yd else h, xs:w - xd if xd else w]
    return out


def over(top_rgb, top_a, bot_rgb, bot_a):
    """Porter-Duff 'over' on straight-alpha layers."""
    out_a = top_a + bot_a * (1 - top_a)
    num = top_rgb * top_a[..., None] + bot_rgb * (bot_a * (1 - top_a))[..., None]
    safe = np.where(out_a > 1e-6, out_a, 1.0)
    return num / safe[..., None], out_a


def contact_shadow(alpha, layers):
    """Shadow alpha cast down and to the right from an object's alpha.

    layers: (dx, dy, sigma, strength) tuples; the result is their union, never over 1.
    """
    total = np.zeros_like(alpha)
    for dx, dy, sigma, strength in layers:
        s = blur(shift(alpha, dx, dy), sigma) * strength
        total = total + s * (1 - total)
    return np.clip(total, 0, 1)


def with_shadow(rgb, alpha, layers):
    shadow = contact_shadow(alpha, layers)
    return over(rgb, alpha, np.zeros_like(rgb), shadow)


def value_noise(width, height, cell, seed, scale_x=1.0, scale_y=1.0, origin=(0.0, 0.0)):
    """Smooth noise in -1..1 sampled on a lattice of 'cell' units.

    Pixel (i, j) samples the noise at units (origin + (i, j) / scale), so two pictures of the same
    part of the panel at different pixel densities see the same noise.
    """
    rng = np.random.RandomState(seed)
    lattice = rng.uniform(-1, 1, size=(1024, 1024))
    xs = (origin[0] + (np.arange(width) + 0.5) / scale_x) / cell
    ys = (origin[1] + (np.arange(height) + 0.5) / scale_y) / cell
    x0 = np.floor(xs).astype(int)
    y0 = np.floor(ys).astype(int)
    fx = xs - x0
    fy = ys - y0
    fx = fx * fx * (3 - 2 * fx)
    fy = fy * fy * (3 - 2 * fy)
    x0 %= 1023
    y0 %= 1023
    a = lattice[np.ix_(y0, x0)]
    b = lattice[np.ix_(y0, x0 + 1)]
    c = lattice[np.ix_(y0 + 1, x0)]
    d = lattice[np.ix_(y0 + 1, x0 + 1)]
    top = a + (b - a) * fx[None, :]
    bottom = c + (d - c) * fx[None, :]
    return top + (bottom - top) * fy[:, None]


def text_mask(size, items, scale_x, scale_y, origin=(0.0, 0.0), supersample=4):
    """Coverage mask (0..1) of printed text.

    items: dicts with text, font, cap (cap height in units), x, y (units; the centre of the capital
    letters), optional align ('centre', 'left', 'right') and tracking (extra letter spacing, units).
    """
    w, h = size
    ss = supersample
    im = Image.new("L", (w * ss, h * ss), 0)
    draw = ImageDraw.Draw(im)
    for it in items:
        font_px = it["cap"] / CAP_HEIGHT[it["font"]] * scale_y * ss
        font = ImageFont.truetype(FONTS[it["font"]], max(1, int(round(font_px))))
        stretch = scale_x / scale_y
        tracking = it.get("tracking", 0.0) * scale_x * ss
        glyphs = list(it["text"])
        widths = [font.getlength(g) * stretch for g in glyphs]
        total = sum(widths) + tracking * (len(glyphs) - 1)
        px = (it["x"] - origin[0]) * scale_x * ss
        baseline = (it["y"] - origin[1] + it["cap"] / 2) * scale_y * ss
        align = it.get("align", "centre")
        if align == "centre":
            px -= total / 2
        elif align == "right":
            px -= total
        if abs(stretch - 1.0) < 1e-6:
            for g, gw in zip(glyphs, widths):
                draw.text((px, baseline), g, font=font, fill=255, anchor="ls")
                px += gw + tracking
        else:
            # Render unstretched on a scratch canvas, then resample horizontally.
            tw = int(sum(font.getlength(g) for g in glyphs) + tracking / stretch * len(glyphs) + 4 * ss)
            th = int(font_px * 1.6) + 4
            scratch = Image.new("L", (tw, th), 0)
            sd = ImageDraw.Draw(scratch)
            sx = 0.0
            for g in glyphs:
                sd.text((sx, th * 0.8), g, font=font, fill=255, anchor="ls")
                sx += font.getlength(g) + tracking / stretch
            scratch = scratch.resize((max(1, int(round(tw * stretch))), th), Image.LANCZOS)
            im.paste(scratch, (int(round(px)), int(round(baseline - th * 0.8))), scratch)
    im = im.resize((w, h), Image.BOX)
    return np.asarray(im, dtype=np.float64) / 255.0


def shapes_mask(size, draw_fn, supersample=4):
    """Coverage mask from a drawing function given (ImageDraw, factor)."""
    w, h = size
    im = Image.new("L", (w * supersample, h * supersample), 0)
    draw_fn(ImageDraw.Draw(im), supersample)
    im = im.resize((w, h), Image.BOX)
    return np.asarray(im, dtype=np.float64) / 255.0


def ink_wear(width, height, scale_x, scale_y, origin):
    """Opacity of worn silk-screen ink (0.55..1), the same pattern wherever the panel is drawn."""
    n = value_noise(width, height, 2.0, 11, scale_x, scale_y, origin)
    m = value_noise(width, height, 9.0, 12, scale_x, scale_y, origin)
    return np.clip(0.93 + 0.05 * n - 0.25 * np.clip(m - 0.45, 0, 1), 0.55, 1.0)

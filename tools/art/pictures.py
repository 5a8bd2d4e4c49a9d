"""The control pictures: knob film strips, lever/slide/power switch pictures and the fader cap."""

import numpy as np
from PIL import Image

import imaging
import layout
import printing

KNOB_SHADOW = [(2, 3, 2.0, 0.55), (6, 9, 7.0, 0.42)]
SWITCH_SHADOW = [(1, 2, 1.2, 0.5), (3, 5, 3.5, 0.35)]
SLIDE_SHADOW = [(1, 1, 1.0, 0.5), (2, 3, 2.0, 0.3)]
CAP_SHADOW = [(2, 3, 2.0, 0.6), (7, 10, 8.0, 0.45)]

LAMP_AMBER = np.array([1.0, 0.42, 0.02])
LAMP_RED = np.array([1.0, 0.05, 0.02])
LAMP_GREEN = np.array([0.10, 0.95, 0.12])


def sensor_grain(h, w, seed, amount):
    """Fixed fine luminance noise, so flat areas look photographed rather than computed."""
    rng = np.random.RandomState(seed)
    n = imaging.blur(rng.normal(size=(h, w)), 0.5)
    return n / max(1e-9, n.std()) * amount


def knob_frame(render_path, with_contact_shadow=True):
    rgb, a = imaging.load_rgba(render_path)
    grain = sensor_grain(rgb.shape[0], rgb.shape[1], 5, 0.035)
    rgb = rgb * (1 + grain[..., None])
    if with_contact_shadow:
        rgb, a = imaging.with_shadow(rgb, a, KNOB_SHADOW)
    return rgb, a


def write_strip(frames, jpg_path, png_path):
    """frames: list of (rgb, alpha) 252 x 252; writes the colour JPEG and the greyscale alpha PNG."""
    rgb = np.concatenate([f[0] for f in frames], axis=1)
    alpha = np.concatenate([f[1] for f in frames], axis=1)
    # Fully transparent pixels carry black, the colour of the shadow they border.
    rgb = np.where(alpha[..., None] > 0, rgb, 0.0)
    Image.fromarray(imaging.to_uint8(rgb), "RGB").save(jpg_path, quality=95, subsampling=0, optimize=True,
                                                        progressive=False)
    Image.fromarray(np.round(np.clip(alpha, 0, 1) * 255).astype(np.uint8), "L").save(png_path, optimize=True)


def _lamp_glow(h, w, centre, half_size, colour, round_lamp, strength=0.6, sigma=6.0):
    yy, xx = np.mgrid[0:h, 0:w] + 0.5
    if round_lamp:
        core = (((xx - centre[0]) ** 2 + (yy - centre[1]) ** 2) <= half_size[0] ** 2).astype(float)
    else:
        core = ((abs(xx - centre[0]) <= half_size[0]) & (abs(yy - centre[1]) <= half_size[1])).astype(float)
    glow = np.clip(imaging.blur(core, sigma) * 2.2, 0, 1) * strength
    return np.broadcast_to(colour, (h, w, 3)).copy(), glow


def switch_picture(render_path, out_path, print_region=None, panel_origin=(0, 0), ppu=(1.0, 1.0), lamp=None,
                   shadow_layers=SWITCH_SHADOW):
    """Composes a switch picture: panel printing, contact shadow, optional lamp glow, hardware."""
    rgb, a = imaging.load_rgba(render_path)
    h, w = a.shape
    base_rgb = np.zeros((h, w, 3))
    base_a = np.zeros((h, w))
    if print_region is not None:
        for colour, cov in printing.ink_layers((w, h), ppu[0], ppu[1], panel_origin, print_region):
            base_rgb, base_a = imaging.over(np.broadcast_to(colour, (h, w, 3)), cov, base_rgb, base_a)
    shadow = imaging.contact_shadow(a, shadow_layers)
    base_rgb, base_a = imaging.over(np.zeros((h, w, 3)), shadow, base_rgb, base_a)
    if lamp is not None:
        centre, half, colour, round_lamp = lamp
        g_rgb, g_a = _lamp_glow(h, w, centre, half, colour, round_lamp)
        base_rgb, base_a = imaging.over(g_rgb, g_a, base_rgb, base_a)
    grain = sensor_grain(h, w, 7, 0.03)
    rgb = rgb * (1 + grain[..., None])
    out_rgb, out_a = imaging.over(rgb, a, base_rgb, base_a)
    if lamp is not None:
        # Bloom over the lit lens itself.
        centre, half, colour, round_lamp = lamp
        g_rgb, g_a = _lamp_glow(h, w, centre, half, colour * 1.4, round_lamp, strength=0.25, sigma=3.0)
        out_rgb = out_rgb + g_rgb * g_a[..., None] * 0.5
    imaging.save_rgba(out_path, out_rgb, out_a)


def lever_picture(render_path, out_path, name, lamp_colour, lit):
    x, y, w, h = layout.SWITCHES[name]
    im = Image.open(render_path)
    ppu = (im.width / w, im.height / h)
    lamp = ((im.width / 2, 213.0), (10.5, 10.5), lamp_colour, True) if lit else None
    switch_picture(render_path, out_path, print_region=(x, y, x + w, y + h), panel_origin=(x, y), ppu=ppu, lamp=lamp)


def power_picture(render_path, out_path, lit):
    lamp = ((73.5, 164.0), (23.0, 6.5), LAMP_RED, False) if lit else None
    switch_picture(render_path, out_path, lamp=lamp)


def cap_picture(render_path, out_path):
    rgb, a = imaging.load_rgba(render_path)
    grain = sensor_grain(a.shape[0], a.shape[1], 9, 0.03)
    rgb, a = imaging.with_shadow(rgb * (1 + grain[..., None]), a, CAP_SHADOW)
    imaging.save_rgba(out_path, rgb, a)

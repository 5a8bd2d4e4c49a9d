"""Where every control sits on the panel, in panel units (the editor's 1136 x 880 grid).

These figures mirror the editor's layout table; the panel picture is drawn at PPU pixels per
unit so the film-strip knobs, switch pictures and fader cap land on their printed places.
"""

PPU = 1.2
PANEL_UNITS = (1136, 880)
PANEL_PIXELS = (1363, 1056)

KNOB_DIAMETER = 210
FRAME_SIZE = 252
NUM_FRAMES = 101
KNOB_TRAVEL_DEGREES = 300.0

# Knob centres.
KNOBS = {
    "inputGain": (175.83, 405.0),
    "highGain": (527.5, 403.33),
    "lowGain": (527.5, 705.83),
}

# Switch bounds: x, y, w, h.
SWITCHES = {
    "gainMode": (45.0, 618.3, 120.0, 235.0),
    "autoGain": (190.0, 618.3, 115.0, 235.0),
    "tapeIn": (499.0, 166.67, 155.0, 46.0),
    "bypass": (988.33, 24.97, 122.5, 160.0),
}

# Fader: the cap picture is drawn 200 units square, its top edge travelling from CAP_TOP (value 1)
# to CAP_BOTTOM - CAP_SIZE (value 0), centred on CAP_CENTRE_X.
CAP_TOP = 249.0
CAP_BOTTOM = 820.0
CAP_CENTRE_X = 945.33
CAP_SIZE = 200.0


def cap_centre_y(value):
    """Panel-unit y of the cap's middle (its index line) for a fader value 0..1."""
    top = CAP_TOP + (1.0 - value) * (CAP_BOTTOM - CAP_TOP - CAP_SIZE)
    return top + CAP_SIZE / 2


def switch_picture_scale(name, picture_size):
    """Picture pixels per panel unit for a switch picture (x and y)."""
    x, y, w, h = SWITCHES[name]
    return picture_size[0] / w, picture_size[1] / h


# Header band and section groove.
HEADER_BOTTOM = 125.0
HEADER_RIGHT = 970.0
GROOVE_X = 740.0

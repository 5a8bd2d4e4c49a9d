#!/usr/bin/python3
"""Draws the manual's figures from the CSV files that kelvane-plotdata renders from the engine.

Usage: plot_figures.py DATA_DIR FIGURE_DIR
"""
import csv
import sys
from collections import defaultdict
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

ACCENT = "#E49631"
COLOURS = ["#3a6ea5", "#6aa84f", "#444444", "#E49631", "#c0392b", "#8e44ad"]
FREQ_TICKS = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]
FREQ_LABELS = ["20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"]


def read_rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def frequency_axis(ax):
    ax.set_xscale("log")
    ax.set_xlim(20, 20000)
    ax.set_xticks(FREQ_TICKS)
    ax.set_xticklabels(FREQ_LABELS)
    ax.minorticks_off()
    ax.set_xlabel("frequency (Hz)")
    ax.grid(True, which="major", color="#dddddd", linewidth=0.6)


def save(fig, folder, name):
    fig.tight_layout()
    fig.savefig(folder / name, dpi=110, metadata={"Software": None})
    plt.close(fig)
    print(f"plot_figures: {name}")


def eq_curves(data, out):
    curves = defaultdict(list)
    labels = {}
    for r in read_rows(data / "eq_curves.csv"):
        key = (r["band"], float(r["position"]))
        curves[key].append((float(r["freq_hz"]), float(r["gain_db"])))
        labels[key] = r["label"]
    fig, axes = plt.subplots(1, 2, figsize=(10, 4), sharey=True)
    for ax, band, title in ((axes[0], "low", "EQ LOW (other knob centred)"),
                            (axes[1], "high", "EQ HIGH (other knob centred)")):
        positions = sorted(p for b, p in curves if b == band)
        for colour, position in zip(COLOURS, positions):
            f, g = np.array(curves[(band, position)]).T
            ax.plot(f, g, color=colour, linewidth=1.8,
                    label=f"knob {position:.2f}  ({labels[(band, position)]})")
        frequency_axis(ax)
        ax.set_ylim(-13, 13)
        ax.set_title(title)
        ax.legend(fontsize=8, loc="lower left" if band == "high" else "lower right")
    axes[0].set_ylabel("gain (dB)")
    fig.suptitle("Tone controls: channel response, tape out, trim and fader at 0 dB", fontsize=11)
    save(fig, out, "eq-curves.png")


def level_rows(data):
    rows = read_rows(data / "level_sweeps.csv")
    for r in rows:
        for k in list(r):
            if k not in ("mode", "input_label", "tape"):
                r[k] = float(r[k])
    return rows


def input_transfer(rows, out):
    fig, axes = plt.subplots(1, 2, figsize=(10, 4.4), sharey=True)
    for ax, mode in zip(axes, ("CLEAN", "HOT")):
        gains = sorted({r["input_gain"] for r in rows})
        for colour, gain in zip(COLOURS, gains):
            sel = [r for r in rows if r["mode"] == mode and r["tape"] == "out" and r["input_gain"] == gain]
            ax.plot([r["in_dbfs"] for r in sel], [r["out_dbfs"] for r in sel], color=colour, linewidth=1.8,
                    marker="o", markersize=2.5, label=f"TRIM {sel[0]['input_label']}")
        ax.plot([-60, 0], [-60, 0], color="#999999", linestyle=":", linewidth=1, label="unity")
        ax.set_xlim(-60, 0)
        ax.set_ylim(-62, 6)
        ax.set_xlabel("input level, 1 kHz sine (dBFS peak)")
        ax.set_title(f"DRIVE TYPE {mode}, tape out")
        ax.grid(True, color="#dddddd", linewidth=0.6)
        ax.legend(fontsize=8, loc="lower right")
    axes[0].set_ylabel("output level, fundamental (dBFS peak)")
    fig.suptitle("Preamp transfer: output against input for several TRIM settings (fader at 0 dB)", fontsize=11)
    save(fig, out, "input-transfer.png")


def harmonics(rows, out):
    fig, axes = plt.subplots(1, 3, figsize=(13, 4.2), gridspec_kw={"width_ratios": [1, 1, 1.1]})
    styles = {("CLEAN", "out"): (COLOURS[0], "-"), ("CLEAN", "in"): (COLOURS[0], "--"),
              ("HOT", "out"): (ACCENT, "-"), ("HOT", "in"): (ACCENT, "--")}
    for ax, gain in ((axes[0], 0.5), (axes[1], 0.75)):
        label = ""
        for (mode, tape), (colour, dash) in styles.items():
            sel = [r for r in rows if r["mode"] == mode and r["tape"] == tape and r["input_gain"] == gain]
            label = sel[0]["input_label"]
            ax.plot([r["in_dbfs"] for r in sel], [max(r["thd_pct"], 1e-3) for r in sel], color=colour,
                    linestyle=dash, linewidth=1.8, label=f"{mode}, tape {tape}")
        ax.set_yscale("log")
        ax.set_ylim(0.005, 100)
        ax.set_xlim(-60, 0)
        ax.set_xlabel("input level, 1 kHz sine (dBFS peak)")
        ax.set_title(f"TRIM {label}")
        ax.grid(True, which="both", color="#e4e4e4", linewidth=0.5)
        ax.legend(fontsize=8, loc="upper left")
    axes[0].set_ylabel("total harmonic distortion (%)")

    level, gain = -18.0, 0.75
    ax = axes[2]
    width = 0.2
    orders = np.arange(2, 10)
    for i, ((mode, tape), (colour, dash)) in enumerate(styles.items()):
        r = next(r for r in rows if r["mode"] == mode and r["tape"] == tape and r["input_gain"] == gain
                 and r["in_dbfs"] == level)
        values = [r[f"h{h}_db"] for h in orders]
        ax.bar(orders + (i - 1.5) * width, [v + 120 for v in values], width, bottom=-120, color=colour,
               alpha=1.0 if tape == "out" else 0.5, edgecolor=colour, hatch=None if tape == "out" else "///",
               label=f"{mode}, tape {tape}")
    ax.set_xticks(orders)
    ax.set_xticklabels([f"H{h}" for h in orders])
    ax.set_ylim(-110, 0)
    ax.set_ylabel("level relative to the fundamental (dB)")
    ax.set_title(f"Harmonics at {level:.0f} dBFS in, TRIM {r['input_label']}")
    ax.grid(True, axis="y", color="#e4e4e4", linewidth=0.5)
    ax.legend(fontsize=8, loc="upper right")
    fig.suptitle("Harmonic content against level (where the curves rise towards the left, they read the noise floor)",
                 fontsize=11)
    save(fig, out, "harmonics.png")


def tape_response(data, out):
    rows = read_rows(data / "tape_response.csv")
    f = np.array([float(r["freq_hz"]) for r in rows])
    tape_out = np.array([float(r["tape_out_db"]) for r in rows])
    tape_in = np.array([float(r["tape_in_db"]) for r in rows])
    fig, axes = plt.subplots(2, 1, figsize=(9, 6), sharex=True, gridspec_kw={"height_ratios": [1.2, 1]})
    axes[0].plot(f, tape_out, color=COLOURS[2], linewidth=1.6, label="tape out (mixer channel alone)")
    axes[0].plot(f, tape_in, color=ACCENT, linewidth=1.8, label="tape in")
    axes[0].set_ylabel("channel gain (dB)")
    axes[0].set_ylim(-30, 6)
    axes[0].legend(fontsize=9, loc="lower left")
    axes[0].set_title("Whole channel, quiet tones (-50 dBFS each), all knobs centred")
    difference = tape_in - tape_out
    axes[1].plot(f, difference, color=ACCENT, linewidth=1.8)
    peak = int(np.argmax(np.where(f < 400, difference, -99)))
    axes[1].annotate(f"head bump {difference[peak]:+.1f} dB at {f[peak]:.0f} Hz", (f[peak], difference[peak]),
                     xytext=(f[peak] * 2.2, difference[peak] - 8), fontsize=9,
                     arrowprops={"arrowstyle": "->", "color": "#555555"})
    axes[1].set_ylabel("tape in minus tape out (dB)")
    axes[1].set_ylim(-30, 6)
    axes[1].set_title("The tape section's own frequency response")
    for ax in axes:
        frequency_axis(ax)
    axes[0].set_xlabel("")
    save(fig, out, "tape-response.png")


def wow_flutter(data, out):
    rows = read_rows(data / "wow_flutter.csv")
    t = np.array([float(r["time_s"]) for r in rows])
    left = np.array([float(r["delay_left_ms"]) for r in rows])
    right = np.array([float(r["delay_right_ms"]) for r in rows])
    # The tape runs fast while the delay shrinks: speed deviation = -d(delay)/dt.
    speed = -np.gradient(left / 1000.0, t) * 100.0
    fig, axes = plt.subplots(3, 1, figsize=(10, 7.5))
    axes[0].plot(t, left * 1000.0, color=COLOURS[0], linewidth=0.9, label="left")
    axes[0].plot(t, right * 1000.0, color=ACCENT, linewidth=0.9, label="right")
    axes[0].set_ylabel("delay (µs)")
    axes[0].set_title("Tape transport delay over ten seconds (wow, flutter and drift)")
    axes[0].legend(fontsize=8, loc="upper right")
    axes[1].plot(t, speed, color=COLOURS[0], linewidth=0.7)
    axes[1].set_ylabel("speed deviation (%)")
    axes[1].set_title(f"Tape speed deviation, left channel: RMS {np.sqrt(np.mean(speed ** 2)):.3f} %, "
                      f"peak-to-peak {speed.max() - speed.min():.3f} %")
    zoom = t <= 1.0
    axes[2].plot(t[zoom], speed[zoom], color=COLOURS[0], linewidth=0.9)
    axes[2].set_ylabel("speed deviation (%)")
    axes[2].set_title("The first second, enlarged: slow wow with faster flutter on top")
    for ax in axes:
        ax.grid(True, color="#e4e4e4", linewidth=0.5)
        ax.set_xlabel("time (s)")
    save(fig, out, "wow-flutter.png")


def noise_floor(data, out):
    rows = read_rows(data / "noise_floor.csv")
    levels = {r["tape"]: float(r["rms_dbfs"]) for r in read_rows(data / "noise_level.csv")}
    f = np.array([float(r["freq_hz"]) for r in rows])
    fig, ax = plt.subplots(figsize=(9, 4.2))
    for key, colour, name in (("out", COLOURS[2], "tape out"), ("in", ACCENT, "tape in")):
        density = np.array([float(r[f"tape_{key}_dbfs_per_hz"]) for r in rows])
        ax.plot(f, density, color=colour, linewidth=1.2, label=f"{name}: {levels[key]:.1f} dBFS overall")
    frequency_axis(ax)
    ax.set_ylim(-150, -120)
    ax.set_ylabel("noise density (dBFS per Hz)")
    ax.set_title("Output noise with silence at the input, all knobs at their defaults, fader at 0 dB")
    ax.legend(fontsize=9, loc="lower left")
    save(fig, out, "noise-floor.png")


def main():
    if len(sys.argv) != 3:
        print("usage: plot_figures.py DATA_DIR FIGURE_DIR", file=sys.stderr)
        return 2
    data, out = Path(sys.argv[1]), Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    plt.rcParams.update({"font.size": 9, "axes.titlesize": 10})
    eq_curves(data, out)
    rows = level_rows(data)
    input_transfer(rows, out)
    harmonics(rows, out)
    tape_response(data, out)
    wow_flutter(data, out)
    noise_floor(data, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Draws speed.png from likelihood-ratios measurements (JSON files, each
written by `likelihood-ratios ROUNDS [WEIGHT] --json FILE`; by default every
*.json beside this script, into speed.png beside it): nanoseconds a step of
likelihood() and of the plain loop, one group of bars for each build, the
processors side by side in each group, every bar labelled with its value.
The caption names each processor and the commits measured on it.  The
chart is drawn for a page about 900 pixels wide, at one pixel a pixel.
Needs matplotlib (Debian: python3-matplotlib).

Usage: tools/speed/plot_speed.py [JSON...] [--output PNG] | --help
"""
import glob
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from command_line import ArgumentParser, OutputFile, fail, failure_text  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# The builds in the order a reader compares them, each with the name of its
# group; a build not listed follows, under its own name.
BUILDS = [("x86-64 Linux", "x86-64, native"),
          ("x86-64 Linux -march=x86-64-v3", "x86-64-v3"),
          ("32-bit x86 Linux", "x86-32, native"),
          ("32-bit x86 Linux -march=x86-64-v3", "x86-32-v3"),
          ("32-bit x86 Windows", "32-bit Windows,\nnative (Wine)")]
KERNELS = [("likelihood", "likelihood"), ("plain", "plain loop")]
# Processors by their /proc/cpuinfo cpu family and model; each has a hue,
# dark for likelihood and light for the plain loop.
PROCESSOR_NAMES = {("26", "2"): "Zen 5", ("25", "1"): "Zen 3"}
SHADES = [("#1f5fa8", "#9dc3ea"), ("#c2571a", "#f4b88f"), ("#2a8a3e", "#a6dbb0"),
          ("#7a3fa0", "#d2b5e6")]
WIDTH_INCHES, HEIGHT_INCHES, DPI = 9.0, 4.6, 100
VALUE_POINTS, TEXT_POINTS = 7.5, 9


def processor_key(run):
    p = run["processor"]
    return (int(p["family"]), int(p["model"]))


def processor_name(run):
    p = run["processor"]
    return PROCESSOR_NAMES.get((p["family"], p["model"]),
                               "family %s model %s" % (p["family"], p["model"]))


def load(path):
    try:
        with open(path) as f:
            run = json.load(f)
        for kernel, _ in KERNELS:
            if not run["ns_per_step"][kernel] > 0:
                raise ValueError("%s: %r ns per step" % (kernel, run["ns_per_step"][kernel]))
        processor_key(run), processor_name(run), run["build"].strip(), run["lanes"].strip()
        if not isinstance(run.get("commit", ""), str):
            raise ValueError("commit %r is not a string" % run["commit"])
        return run
    except OSError as error:
        fail("plot_speed.py", "cannot read " + failure_text(error))
    except (ValueError, KeyError, TypeError, AttributeError) as error:
        fail("plot_speed.py", "%s is not a likelihood-ratios --json file: %s" % (path, error))


def groups(runs):
    """The builds measured, in BUILDS' order, each with its group's name."""
    names = dict(BUILDS)
    measured = {run["build"] for run in runs}
    order = [build for build, _ in BUILDS if build in measured]
    order += sorted(measured - set(order), key=[run["build"] for run in runs].index)
    return [(build, names.get(build, build)) for build in order]


def caption(runs, processors):
    """A line for each processor: its name, its /proc/cpuinfo identity, the
    commits and the lanes of its native builds."""
    lines = []
    for key in processors:
        mine = [run for run in runs if processor_key(run) == key]
        commits = sorted({run.get("commit") or "not recorded" for run in mine})
        native = sorted({run["lanes"] for run in mine if "-march=" not in run["build"]})
        p = mine[0]["processor"]
        lines.append("%s: %s, cpu family %s, model %s; %s %s%s" % (
            processor_name(mine[0]), p["model_name"], p["family"], p["model"],
            "commits" if len(commits) > 1 else "commit", ", ".join(commits), "; native lanes " + ", ".join(native) if native else ""))
    rounds = sorted({run["rounds"] for run in runs})
    weights = sorted({run["variance_weight"] for run in runs})
    lines.append("likelihood-ratios %s (variance weight %s): each kernel's best round; "
                 "-march=x86-64-v3 builds use the AVX2 lanes."
                 % ("/".join(map(str, rounds)), "/".join("%g" % w for w in weights)))
    return "\n".join(lines)


def draw(runs):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker

    builds = groups(runs)
    processors = sorted({processor_key(run) for run in runs})
    by = {(run["build"], processor_key(run)): run for run in runs}
    figure, axes = plt.subplots(figsize=(WIDTH_INCHES, HEIGHT_INCHES), dpi=DPI)
    bars = [(key, kernel, legend) for key in processors for kernel, legend in KERNELS]
    width = 0.86 / len(bars)
    for k, (key, kernel, legend) in enumerate(bars):
        shade = SHADES[processors.index(key) % len(SHADES)][KERNELS.index((kernel, legend))]
        xs, values = [], []
        for g, (build, _) in enumerate(builds):
            if (build, key) in by:
                xs.append(g + (k - (len(bars) - 1) / 2) * width)
                values.append(by[build, key]["ns_per_step"][kernel])
        name = processor_name(next(run for run in runs if processor_key(run) == key))
        drawn = axes.bar(xs, values, width * 0.94, color=shade, label="%s, %s" % (name, legend))
        axes.bar_label(drawn, ["%#.3g" % v for v in values], fontsize=VALUE_POINTS, padding=1)
    axes.set_yscale("log")
    axes.yaxis.set_major_locator(matplotlib.ticker.FixedLocator([0.5, 1, 2, 5, 10, 20, 50]))
    axes.yaxis.set_major_formatter(matplotlib.ticker.FormatStrFormatter("%g"))
    axes.yaxis.set_minor_locator(matplotlib.ticker.NullLocator())
    axes.grid(axis="y", color="#dddddd", linewidth=0.6)
    axes.set_axisbelow(True)
    top = max(run["ns_per_step"][kernel] for run in runs for kernel, _ in KERNELS)
    bottom = min(run["ns_per_step"][kernel] for run in runs for kernel, _ in KERNELS)
    axes.set_ylim(min(0.5, bottom / 1.5), top * 2.2)
    # At least three groups' room, so that a file or two keeps bars of the
    # same width.
    pad = max(0, 3 - len(builds)) / 2
    axes.set_xlim(-0.5 - pad, len(builds) - 0.5 + pad)
    axes.set_xticks(range(len(builds)), [name for _, name in builds], fontsize=TEXT_POINTS)
    axes.tick_params(axis="y", labelsize=TEXT_POINTS)
    axes.set_ylabel("ns a step (log scale; lower is faster)", fontsize=TEXT_POINTS)
    axes.set_title("GARCH(1,1) likelihood of the shipped data (9999 steps): "
                   "this kernel against the plain loop", fontsize=TEXT_POINTS + 1)
    axes.legend(fontsize=TEXT_POINTS - 0.5, ncol=len(bars), loc="upper left", frameon=False)
    for side in ("top", "right"):
        axes.spines[side].set_visible(False)
    text = caption(runs, processors)
    figure.text(0.01, 0.01, text, fontsize=TEXT_POINTS - 1.5, va="bottom")
    figure.tight_layout(rect=(0, 0.035 * (text.count("\n") + 1), 1, 1))
    return figure


def main():
    parser = ArgumentParser(
        prog="plot_speed.py", usage="%(prog)s [JSON...] [--output PNG] | --help",
        description="Draws the speed chart from likelihood-ratios --json files.",
        epilog="Exit status: 0 drawn; 1 a JSON file that cannot be read or is not "
               "likelihood-ratios', or PNG cannot be written; 2 bad arguments.")
    parser.add_argument("files", nargs="*", metavar="JSON",
                        help="the measurements (default: every *.json beside this script)")
    parser.add_argument("--output", metavar="PNG", default=os.path.join(HERE, "speed.png"),
                        help="the chart to write (default: speed.png beside this script)")
    options = parser.parse_args()
    paths = options.files or sorted(glob.glob(os.path.join(HERE, "*.json")))
    if not paths:
        fail("plot_speed.py", "no *.json measurements in %s" % HERE)
    runs = [load(path) for path in paths]
    with OutputFile("plot_speed.py", options.output, "wb") as out:
        draw(runs).savefig(out, format="png", dpi=DPI,
                           metadata={"Description": "generated by tools/speed/plot_speed.py"})


if __name__ == "__main__":
    main()

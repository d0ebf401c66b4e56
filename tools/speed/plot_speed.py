#!/usr/bin/env python3
"""Draws speed.png from likelihood-ratios measurements (JSON files, each
written by `likelihood-ratios ROUNDS [WEIGHT] --json FILE`; by default every
*.json beside this script, into speed.png beside it), one group per file,
labelled with its processor, target, lanes, variance weight and rounds.  The
upper panel gives nanoseconds per step of the two floors, the grid sum,
likelihood() and the plain loop on a log scale, so that the floors and the
kernel are as legible as the plain loop's tenfold times; the lower one the
ratios that matter: likelihood() to each floor and to the plain loop.  The
figure widens with the number of files, so that neighbouring labels never
meet.  Needs matplotlib (Debian: python3-matplotlib).

Usage: tools/speed/plot_speed.py [JSON...] [--output PNG] | --help
"""
import glob
import json
import os
import sys
import textwrap

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from command_line import ArgumentParser, OutputFile, fail, failure_text  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# The in-order sum (the sum floor) and the grid sum, which gives its bits,
# side by side.
KERNELS = ["chain floor", "sum floor", "grid sum", "likelihood", "plain"]
LEGEND = {"sum floor": "sum floor (in-order sum)", "plain": "plain loop"}
# likelihood() against what bounds it and against what it replaces, each in
# the colour of the bar it divides by above.
RATIOS = [("chain floor", "likelihood / chain floor"), ("sum floor", "likelihood / sum floor"),
          ("plain", "likelihood / plain loop")]
# Processors by their /proc/cpuinfo cpu family and model.
PROCESSOR_NAMES = {("26", "2"): "Zen 5", ("25", "1"): "Zen 3"}
FLOORS = ("chain floor: the variance recursion alone, one step after the other (its latency); "
          "sum floor: the terms alone, added in index order (one dependent addition a step);\n"
          "grid sum: that sum's bits by exact block sums. "
          "Best round of each run, pinned to one core; lower is faster.")
# A group's width in inches: its widest label line at LABEL_POINTS and a
# gap, or GROUP_WIDTH where that is more (five bars' values at 6.5 points side
# by side need about 1.6); MARGINS for the axes' own labels.  The figure is
# at least three groups wide, for the legends.
GROUP_WIDTH = 2.0
GROUP_GAP = 0.35
LABEL_POINTS = 8
MARGINS = 1.6


def label(run):
    """Processor (wrapped where its /proc/cpuinfo name is long), target and
    lanes, variance weight and rounds, a line each."""
    p = run["processor"]
    name = PROCESSOR_NAMES.get((p["family"], p["model"]), "family %s model %s" % (
        p["family"], p["model"]))
    build = "%s, %s" % (run["build"], run["lanes"])
    return "\n".join(textwrap.wrap("%s (%s)" % (name, p["model_name"]), max(len(build), 24)) +
                     [build, "variance weight %g, %d rounds" % (run["variance_weight"],
                                                                run["rounds"])])


def load(path):
    try:
        with open(path) as f:
            run = json.load(f)
        for kernel in KERNELS:
            if not run["ns_per_step"][kernel] > 0:
                raise ValueError("%s: %r ns per step" % (kernel, run["ns_per_step"][kernel]))
        label(run)
        return run
    except OSError as error:
        fail("plot_speed.py", "cannot read " + failure_text(error))
    except (ValueError, KeyError, TypeError) as error:
        fail("plot_speed.py", "%s is not a likelihood-ratios --json file: %s" % (path, error))


def grouped_bars(axes, runs, series, base, fmt):
    """On a log scale, a group of bars for each run, one for each (legend,
    colour, values) of `series`, from `base` to the value and labelled with
    it (`fmt`)."""
    import matplotlib.ticker

    width = 0.84 / len(series)
    for k, (legend, colour, values) in enumerate(series):
        xs = [i + (k - (len(series) - 1) / 2) * width for i in range(len(runs))]
        bars = axes.bar(xs, [v - base for v in values], width, bottom=base, color=colour,
                        label=legend)
        axes.bar_label(bars, [fmt % v for v in values], fontsize=6.5)
    axes.set_yscale("log")
    axes.yaxis.set_major_formatter(matplotlib.ticker.FormatStrFormatter("%g"))
    axes.legend(fontsize=8, ncol=len(series), loc="upper left")


def group_width(labels):
    """Inches for each group: room for the widest label line and a gap."""
    from matplotlib.textpath import TextPath

    widest = max(TextPath((0, 0), line, size=LABEL_POINTS).get_extents().width
                 for text in labels for line in text.split("\n"))
    return max(GROUP_WIDTH, widest / 72 + GROUP_GAP)


def draw(runs):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    labels = [label(run) for run in runs]
    figure, (times, ratios) = plt.subplots(
        2, 1, sharex=True, figsize=(MARGINS + group_width(labels) * max(len(runs), 3), 8.6),
        gridspec_kw={"height_ratios": (3, 2)})
    colour = {kernel: "C%d" % k for k, kernel in enumerate(KERNELS)}
    grouped_bars(times, runs, [(LEGEND.get(kernel, kernel), colour[kernel],
                                [run["ns_per_step"][kernel] for run in runs])
                               for kernel in KERNELS], 0, "%.2f")
    times.set_ylabel("ns per step, log scale (lower is faster)")
    times.set_title("GARCH(1,1) likelihood on the shipped data, 9999 steps")
    times.margins(y=0.25)
    grouped_bars(ratios, runs, [(legend, colour[divisor],
                                 [run["ns_per_step"]["likelihood"] / run["ns_per_step"][divisor]
                                  for run in runs])
                                for divisor, legend in RATIOS], 1, "%#.3g")
    # Each ratio drawn from 1, up where likelihood() is the slower.
    ratios.axhline(1, color="black", linewidth=0.8)
    ratios.set_ylabel("likelihood's time / the other's,\nlog scale (below 1: likelihood faster)")
    ratios.margins(y=0.3)
    ratios.set_xticks(range(len(runs)), labels, fontsize=LABEL_POINTS)
    figure.text(0.01, 0.01, FLOORS, fontsize=7, va="bottom")
    figure.tight_layout(rect=(0, 0.04, 1, 1))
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
        draw(runs).savefig(out, format="png", dpi=110,
                           metadata={"Description": "generated by tools/speed/plot_speed.py"})


if __name__ == "__main__":
    main()

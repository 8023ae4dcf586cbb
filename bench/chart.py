#!/usr/bin/python3
"""The throughput figures as a chart: reads what bench/throughput.sh printed
(saved as bench/throughput.txt) and draws MB/s per command and input as an
SVG, the same bytes for the same figures (fixed hash salt, no date).

  bench/chart.py [-i FIGURES] [-o SVG] [-t]
    -i  throughput.sh's output (default bench/throughput.txt)
    -o  the chart (default bench/throughput.svg)
    -t  print the figures as a Markdown table instead

After new figures: bench/throughput.sh -p CPU -r 11 >bench/throughput.txt && bench/chart.py
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROW = re.compile(r"^(\w+)\s+(\w+)\s+([0-9.]+)\s+([0-9.]+)$")
# How throughput.sh names its commands, and how the chart does.
LABELS = {"zolva_c": "zolva c", "zolva_d": "zolva d", "cat": "cat", "dd": "dd bs=4096",
          "tr": "tr (encode map)", "numpy_enc": "numpy encode", "numpy_dec": "numpy decode"}


def label(command):
    if command in LABELS:
        return LABELS[command]
    kernel, _, pass_ = command.rpartition("_")
    return "%s %s" % (kernel, pass_)


def read_figures(path):
    """{input: {command: MB/s}}, in the order of the file."""
    figures = {}
    with open(path) as f:
        for line in f:
            m = ROW.match(line.strip())
            if m:
                figures.setdefault(m.group(1), {})[m.group(2)] = float(m.group(4))
    if not figures:
        sys.exit("chart.py: no figures in %s (the output of bench/throughput.sh)" % path)
    return figures


def print_table(figures):
    commands = list(next(iter(figures.values())))
    print("| input | " + " | ".join(label(c) for c in commands) + " |")
    print("|---|" + "---|" * len(commands))
    for name, row in figures.items():
        print("| %s | " % name + " | ".join("%.0f MB/s" % row[c] for c in commands) + " |")


def draw(figures, path):
    import matplotlib
    matplotlib.use("svg")
    import matplotlib.pyplot as plt
    # Ids and text the same from run to run, text kept as text.
    matplotlib.rcParams.update({"svg.hashsalt": "zolva", "svg.fonttype": "none", "font.size": 9})

    inputs = list(figures)
    commands = list(figures[inputs[0]])
    height = 0.8 / len(inputs)
    fig, ax = plt.subplots(figsize=(7.5, 0.32 * len(commands) * len(inputs) / 2 + 1.2))
    for i, name in enumerate(inputs):
        ys = [k + (i - (len(inputs) - 1) / 2) * height for k in range(len(commands))]
        ax.barh(ys, [figures[name][c] for c in commands], height=height, label=name)
    ax.set_yticks(range(len(commands)), [label(c) for c in commands])
    ax.invert_yaxis()
    ax.set_xlabel("MB/s (10^6 bytes per second), median of the rounds; higher is faster")
    ax.set_title("zolva against its peers, file to file (bench/throughput.sh)")
    ax.grid(axis="x", linewidth=0.4)
    ax.set_axisbelow(True)
    ax.legend(title="input", loc="lower right")
    fig.tight_layout()
    fig.savefig(path, format="svg", metadata={"Date": None})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-i", default=os.path.join(HERE, "throughput.txt"))
    parser.add_argument("-o", default=os.path.join(HERE, "throughput.svg"))
    parser.add_argument("-t", action="store_true")
    args = parser.parse_args()
    figures = read_figures(args.i)
    if args.t:
        print_table(figures)
    else:
        draw(figures, args.o)


if __name__ == "__main__":
    main()

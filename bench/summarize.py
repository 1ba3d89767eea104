#!/usr/bin/env python3
"""Reads the "round N" / "figure NAME VALUE" / "load N LOAD" lines that bench/run.sh collects
and prints each figure beside its floor from the same round, with the ratio and its goal.

Ratios are taken within a round (figure and floor measured minutes apart at most, under the
same load) and the median over the rounds is reported. The last line counts the goals met."""

import os
import statistics
import sys

# label, figure, floor (None: an absolute goal), how the ratio reads, goal, unit
GOALS = [
    ("trivial command, ipc scheme, p50", "bridge.ipc_trivial.p50_ms",
     "floor.scheme_echo_64B.p50_ms", "time", 1.15, "ms"),
    ("1 MiB JSON argument echoed as JSON, p50", "bridge.ipc_json_echo_1MiB.p50_ms",
     "floor.scheme_json_echo_1MiB.p50_ms", "time", 1.15, "ms"),
    ("16 MiB raw bytes page -> native -> page", "bridge.ipc_raw_echo_16MiB.ms",
     "floor.scheme_echo_16MiB.ms", "throughput", 0.9, "ms"),
    ("trivial command, message channel, p50", "bridge.message_trivial.p50_ms",
     "floor.message_evaluate_64B.p50_ms", "time", 1.15, "ms"),
    ("event, 1 MiB payload to own listener, p50", "bridge.event_1MiB.p50_ms",
     "floor.message_evaluate_1MiB.p50_ms", "time", 1.5, "ms"),
    ("event, 16 MiB payload to own listener", "bridge.event_16MiB.ms",
     "floor.message_evaluate_16MiB.ms", "time", 1.5, "ms"),
    ("access check, local granted call", "access.decide_local_granted.ns", None, "absolute", 50.0,
     "ns"),
    ("URL parse + serialise, per address (CPU)", "url.pivlo_per_address.ns",
     "url.node_per_address.ns", "faster", 1.0, "ns"),
    ("start-up, process start to page load", "startup.pivlo_load_ms", "startup.bare_load_ms",
     "time", 1.05, "ms"),
    ("memory once loaded (process tree RSS)", "startup.pivlo_rss_mib", "startup.bare_rss_mib",
     "time", 1.05, "MiB"),
]

# Where the time goes; no goal of their own.
REFERENCES = [
    ("engine: script message with reply, 64 B, p50", "floor.message_reply_64B.p50_ms", "ms"),
    ("engine: script message with reply, 1 MiB, p50", "floor.message_reply_1MiB.p50_ms", "ms"),
    ("ipc scheme: bare OPTIONS fetch, p50", "bridge.ipc_options_fetch.p50_ms", "ms"),
    ("ipc scheme: call refused on the main thread, p50", "bridge.ipc_refused.p50_ms", "ms"),
]


def read(stream):
    rounds = {}
    loads = {}
    current = 0
    for line in stream:
        parts = line.split()
        if len(parts) == 2 and parts[0] == "round":
            current = int(parts[1])
        elif len(parts) == 3 and parts[0] == "load":
            loads[int(parts[1])] = float(parts[2])
        elif len(parts) == 3 and parts[0] == "figure":
            try:
                rounds.setdefault(current, {})[parts[1]] = float(parts[2])
            except ValueError:
                pass
    return rounds, loads


def number(value, unit):
    if value is None:
        return "-"
    digits = 3 if value < 10 else 1 if value < 1000 else 0
    return f"{value:.{digits}f} {unit}"


def main():
    rounds, loads = read(sys.stdin)
    if not rounds:
        print("no figures were measured")
        return 1
    print(f"{'figure':<48} {'pivlo':>12} {'floor':>12} {'ratio':>7} {'range':>13} {'goal':>9}"
          f" {'load':>9}  met")
    met = 0
    for label, name, floor, kind, goal, unit in GOALS:
        ratios, values, floors, load = [], [], [], []
        for index, figures in sorted(rounds.items()):
            if name not in figures or (floor is not None and floor not in figures):
                continue
            value = figures[name]
            values.append(value)
            load.append(loads.get(index, 0.0))
            if floor is None:
                ratios.append(value)
                continue
            base = figures[floor]
            floors.append(base)
            if value > 0 and base > 0:
                ratios.append(base / value if kind == "throughput" else value / base)
        if not ratios:
            print(f"{label:<48} {'not measured':>12}")
            continue
        ratio = statistics.median(ratios)
        if kind == "absolute":
            ok = ratio <= goal
            goal_text = f"<= {goal:g} {unit}"
            ratio_text, range_text = "", ""
        else:
            ok = ratio >= goal if kind == "throughput" else ratio < goal if kind == "faster" \
                else ratio <= goal
            goal_text = (">= " if kind == "throughput" else "< " if kind == "faster" else "<= ") \
                + f"{goal:g}x"
            ratio_text = f"{ratio:.2f}"
            range_text = f"{min(ratios):.2f}-{max(ratios):.2f}" if len(ratios) > 1 else ""
        met += ok
        floor_text = number(statistics.median(floors), unit) if floors else ""
        load_text = f"{min(load):.1f}-{max(load):.1f}" if len(load) > 1 else f"{load[0]:.1f}"
        print(f"{label:<48} {number(statistics.median(values), unit):>12} {floor_text:>12}"
              f" {ratio_text:>7} {range_text:>13} {goal_text:>9} {load_text:>9}  "
              f"{'yes' if ok else 'NO'}")
    print()
    for label, name, unit in REFERENCES:
        values = [figures[name] for figures in rounds.values() if name in figures]
        if values:
            print(f"{label:<48} {number(statistics.median(values), unit):>12}")
    print()
    print(f"{met} of {len(GOALS)} figures meet their goal "
          f"(ratios within each round, medians of {len(rounds)} round(s); "
          f"1-minute load average {min(loads.values(), default=0):.1f}-"
          f"{max(loads.values(), default=0):.1f} on {os.cpu_count()} cores)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

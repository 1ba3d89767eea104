#!/usr/bin/env python3
"""The figures of the libraries' own benchmarks, as "figure NAME VALUE" lines for bench/run.sh:

  access BUILD [--smoke]   the access check of a local granted call (ns, CPU time)
  url BUILD [--smoke]      URL parse + serialise of the typical addresses, per address (ns, CPU
                           time), ours and Node's built-in URL on the same addresses

Both read Google Benchmark's JSON report, which keeps its shape whatever the benchmarks print."""

import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def google_benchmark(binary, name_filter, smoke):
    command = [binary, f"--benchmark_filter={name_filter}", "--benchmark_format=json",
               f"--benchmark_min_time={0.01 if smoke else 0.5}"]
    report = json.loads(subprocess.run(command, check=True, capture_output=True,
                                       text=True).stdout)
    runs = [b for b in report["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    if not runs:
        raise SystemExit(f"{binary}: no benchmark matches {name_filter}")
    unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[runs[0].get("time_unit", "ns")]
    return runs[0]["cpu_time"] * unit


def access(build, smoke):
    ns = google_benchmark(os.path.join(build, "bench/access/access_bench"),
                          "DecideLocalGranted$", smoke)
    print(f"figure access.decide_local_granted.ns {ns:.2f}")


def url(build, smoke):
    with open(os.path.join(HERE, "url/inputs.json"), encoding="utf-8") as f:
        cases = len(json.load(f)["cases"])
    ns = google_benchmark(os.path.join(build, "bench/url/url_bench"), "parse_href/all_inputs$",
                          smoke)
    print(f"figure url.pivlo_per_address.ns {ns / cases:.1f}")
    node = shutil.which("node")
    if node is None:
        print("node not found: no figure for Node's URL", file=sys.stderr)
        return
    env = dict(os.environ, MIN_TIME_MS="20" if smoke else "300")
    out = subprocess.run([node, os.path.join(HERE, "url/node_url_bench.mjs")], check=True,
                         capture_output=True, text=True, env=env).stdout
    match = re.search(r"all_inputs.*\((\d+(?:\.\d+)?) ns CPU per address\)", out)
    if match is None:
        raise SystemExit("Node's URL benchmark printed no per-address figure:\n" + out)
    print(f"figure url.node_per_address.ns {float(match.group(1)):.1f}")


def main(argv):
    if len(argv) < 3 or argv[1] not in ("access", "url"):
        raise SystemExit(__doc__)
    smoke = "--smoke" in argv[3:]
    {"access": access, "url": url}[argv[1]](os.path.abspath(argv[2]), smoke)


if __name__ == "__main__":
    main(sys.argv)

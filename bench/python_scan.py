#!/usr/bin/env python3
"""Times seqward2.scan() of the Python module on a 10 MB coloured log (the
lines of run_bench.py's log corpus), with the classic reading and with
readings="all": the median of the runs, wall and CPU time, the runs of the
builds measured alternating. Beside the module as it is, each of its speed
tricks is turned off in turn (the library's repeats of short classic
findings and the dicts kept for them, the garbage collector paused, a long
input's findings moved on to its oldest generation), and --versus LABEL=DIR times another module
(DIR holding its seqward2.py and libseqward2.so.2, say a copy of another
build's) on the same input.

    cmake -S . -B build && cmake --build build -j8 && bench/python_scan.py --build build
"""
import argparse
import gc
import importlib.util
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_bench  # noqa: E402 (the corpus's generator)


def load(label, directory):
    spec = importlib.util.spec_from_file_location("seqward2_" + label, os.path.join(directory, "seqward2.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="the build folder whose libseqward2.so.2 is timed")
    parser.add_argument("--size", type=int, default=10 * 1000 * 1000, help="bytes of coloured log")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--versus", action="append", default=[], metavar="LABEL=DIR")
    options = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="seqward2-python-bench-")
    try:
        shutil.copy(os.path.join(HERE, "..", "python", "seqward2.py"), scratch)
        shutil.copy(os.path.join(options.build, "libseqward2.so.2"), scratch)
        # The bytes make_log() writes for the log corpus, cut to the size.
        chunk = run_bench.log_chunk(random.Random(3), min(options.size, 4 * run_bench.MIB))
        data = (chunk * (options.size // len(chunk) + 1))[:options.size]
        this = load("this", scratch)
        variants = [("this", this, {}),
                    ("no repeats", this, {"_KEEP_SHORT": False}),
                    ("collector runs", this, {"_PAUSE_COLLECTOR": False}),
                    ("not moved on", this, {"_MOVE_ON": False})]
        for given in options.versus:
            label, _, directory = given.partition("=")
            variants.append((label, load(label, directory), {}))
        times = {}
        for run in range(options.runs):
            order = variants if run % 2 == 0 else variants[::-1]
            for readings in ("classic", "all"):
                for label, module, switches in order:
                    kept = {name: getattr(module, name) for name in switches}
                    for name, value in switches.items():
                        setattr(module, name, value)
                    gc.collect()
                    wall, cpu = time.perf_counter(), time.process_time()
                    found = module.scan(data, readings=readings)
                    cpu, wall = time.process_time() - cpu, time.perf_counter() - wall
                    for name, value in kept.items():
                        setattr(module, name, value)
                    times.setdefault((label, readings), []).append((wall, cpu, len(found)))
                    del found
        print("%d bytes of coloured log, median of %d runs" % (len(data), options.runs))
        print("%-16s %-8s %9s %9s %9s %10s" % ("module", "readings", "wall s", "cpu s", "MB/s", "findings"))
        for readings in ("classic", "all"):
            for label, _, _ in variants:
                runs = times[(label, readings)]
                wall = statistics.median(r[0] for r in runs)
                cpu = statistics.median(r[1] for r in runs)
                print("%-16s %-8s %9.3f %9.3f %9.1f %10d" % (label, readings, wall, cpu, len(data) / 1e6 / wall,
                                                            runs[0][2]))
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()

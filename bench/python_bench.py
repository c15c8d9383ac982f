#!/usr/bin/env python3
"""The Python package against the C library, side by side in one run:

  - per-call overhead: lumora.wsq.decode / encode against the library's
    decode_wsq_from_memory / encode_wsq_to_memory on the 800 x 750 sample
    print (goal: under 5 %);
  - threads: images per second with 1 and with 2 Python threads (goal on a
    2-core machine: at least 1.7 times), beside the C library's own scaling.

Build the optimised module and the C program first, then run with Debian's
interpreter (numpy):

  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \\
    -DLUMORA_BUILD_APP=OFF -DLUMORA_BUILD_BENCH=ON
  cmake --build build/release -j2 --target lumora_python python_baseline_bench
  /usr/bin/python3 bench/python_bench.py [--build build/release] [--rounds 5]

The C program and the Python measurements take turns, round after round, and
the median of the rounds is reported, so that load from other programs on a
shared machine falls on both sides alike. Both sides run with a heap that
keeps freed memory (glibc's mmap and trim thresholds raised, as a long-running
converter's heap settles; wsq_bench's --retain_heap): otherwise the first-touch
page faults of each call's fresh buffers, dear on virtual machines, vary with
each process's heap history and drown the binding's own cost. --fresh-heap
measures without.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
RETAIN_HEAP = "glibc.malloc.mmap_threshold=1073741824:glibc.malloc.trim_threshold=1073741824"


UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def c_round(program: Path, seconds: float) -> dict[str, tuple[float, float]]:
    """Per C benchmark row: images per second (all threads, real time) and
    CPU seconds per image of the timing thread."""
    result = subprocess.run(
        [str(program), "--benchmark_format=json", f"--benchmark_min_time={seconds}"],
        capture_output=True, text=True, check=True,
    )  # fmt: skip
    rows = json.loads(result.stdout)["benchmarks"]
    return {
        row["name"]: (row["items_per_second"], row["cpu_time"] * UNIT[row["time_unit"]])
        for row in rows
    }


def per_call(function, seconds: float) -> float:
    """CPU seconds per call of this thread (the library works on the calling
    thread), over about `seconds` of calls. CPU time rather than wall time:
    other programs' load on a shared machine stretches the wall time of both
    sides unequally."""
    function()
    calls, start = 0, time.thread_time()
    while True:
        function()
        calls += 1
        elapsed = time.thread_time() - start
        if elapsed >= seconds:
            return elapsed / calls


def threaded_rate(function, threads: int, calls: int) -> float:
    """Images per second with `threads` threads making `calls` calls each."""
    barrier = threading.Barrier(threads + 1)

    def worker() -> None:
        barrier.wait()
        for _ in range(calls):
            function()

    workers = [threading.Thread(target=worker) for _ in range(threads)]
    for w in workers:
        w.start()
    barrier.wait()
    start = time.perf_counter()
    for w in workers:
        w.join()
    return threads * calls / (time.perf_counter() - start)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=SOURCE / "build" / "release")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=1.0, help="timing per measurement")
    parser.add_argument("--fresh-heap", action="store_true", help="leave glibc's heap as it is")
    args = parser.parse_args()
    if not args.fresh_heap and os.environ.get("GLIBC_TUNABLES") != RETAIN_HEAP:
        # The tunables take effect at process start: run again with them.
        os.environ["GLIBC_TUNABLES"] = RETAIN_HEAP
        os.execv(sys.executable, [sys.executable, *sys.argv])

    sys.path.insert(0, str(args.build / "python"))
    import lumora

    program = args.build / "bench" / "python_baseline_bench"
    if not program.exists():
        sys.exit(f"{program} is missing: build the target python_baseline_bench")
    sample = (SOURCE / "samples" / "print-500ppi.wsq").read_bytes()
    pixels, info = lumora.wsq.decode(sample)
    # Checked once before timing: a round trip of the sample.
    again = lumora.wsq.decode(lumora.wsq.encode(pixels))[0]
    assert again.shape == pixels.shape == (750, 800) and abs(int(again.mean()) - int(pixels.mean())) < 2

    decode = lambda: lumora.wsq.decode(sample)  # noqa: E731
    encode = lambda: lumora.wsq.encode(pixels)  # noqa: E731
    # Calls per thread for the thread rounds: about `seconds` of work.
    calls = {name: max(4, int(args.seconds / per_call(f, 0.3))) for name, f in (("decode", decode), ("encode", encode))}

    c_rows: dict[str, list[tuple[float, float]]] = {}
    py_call: dict[str, list[float]] = {"decode": [], "encode": []}
    py_rate: dict[tuple[str, int], list[float]] = {}
    for round_number in range(args.rounds):
        for name, row in c_round(program, args.seconds).items():
            c_rows.setdefault(name, []).append(row)
        for name, function in (("decode", decode), ("encode", encode)):
            py_call[name].append(per_call(function, args.seconds))
            for threads in (1, 2):
                py_rate.setdefault((name, threads), []).append(
                    threaded_rate(function, threads, calls[name])
                )
        print(f"round {round_number + 1} of {args.rounds} done", file=sys.stderr)

    median = statistics.median
    c_name = {"decode": "BM_DecodeWsqFromMemory", "encode": "BM_EncodeWsqToMemory"}
    heap = "fresh heap" if args.fresh_heap else "retained heap"
    print(f"lumora {lumora.__version__}, sample {info.width} x {info.height}, {os.cpu_count()} cores, "
          f"load {os.getloadavg()[0]:.1f}, {heap}, median of {args.rounds} rounds\n")  # fmt: skip
    def c_rate(name: str, threads: int) -> float:
        return median(row[0] for row in c_rows[f"{c_name[name]}/real_time/threads:{threads}"])

    print("CPU time per call    C library    lumora (Python)   overhead")
    for name in ("decode", "encode"):
        c = median(row[1] for row in c_rows[f"{c_name[name]}/real_time/threads:1"])
        py = median(py_call[name])
        print(f"  {name:8}        {c * 1e3:8.3f} ms    {py * 1e3:8.3f} ms      {100 * (py - c) / c:+6.2f} %")
    print("\nimages per second    1 thread     2 threads      speed-up   (C library's own)")
    for name in ("decode", "encode"):
        one, two = median(py_rate[(name, 1)]), median(py_rate[(name, 2)])
        c_speedup = c_rate(name, 2) / c_rate(name, 1)
        print(f"  {name:8}        {one:8.1f}     {two:8.1f}       {two / one:5.2f} x     ({c_speedup:4.2f} x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

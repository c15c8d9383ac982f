#!/usr/bin/env python3
"""The Python package against the C library, side by side in one process:

  - per-call overhead: lumora.wsq.decode / encode against the library's
    decode_wsq_from_memory / encode_wsq_to_memory on the 800 x 750 sample
    print (goal: under 5 %);
  - threads: images per second with 1 and with 2 threads, through the package
    and through the C library (goal for the package on a 2-core machine: at
    least 1.7 times).

The C side is the library's C interface inside the extension module itself
(the module exports these two calls), called through ctypes, which releases
the GIL as the package does: the very same machine code and thread state, so
that neither code placement nor buffer placement differs between the sides;
ctypes' own cost per call is a few microseconds. Build the module in the
optimised build, then run with Debian's interpreter (numpy):

  cmake -S . -B build/pybench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=OFF
  cmake --build build/pybench -j2 --target lumora_python
  /usr/bin/python3 bench/python_bench.py [--build build/pybench] [--rounds 15]

(--build none: the lumora package the interpreter finds, an installed one.)

The two sides take turns in short slices, round after round, and the median
of the rounds is reported, so that other programs' load on a shared machine
falls on both alike. Per-call figures are CPU time of the calling thread,
which that load stretches less than wall time; thread figures are wall time.
Both sides run with a heap that keeps freed memory (glibc's mmap and trim
thresholds raised, as a long-running converter's heap settles; wsq_bench's
--retain_heap): otherwise the first-touch page faults of each call's fresh
buffers, dear on virtual machines, drown the rest. --fresh-heap measures
without.
"""

from __future__ import annotations

import argparse
import ctypes
import os
import queue
import statistics
import sys
import threading
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
RETAIN_HEAP = "glibc.malloc.mmap_threshold=1073741824:glibc.malloc.trim_threshold=1073741824"

_bytes_p = ctypes.POINTER(ctypes.c_ubyte)
_int_p = ctypes.POINTER(ctypes.c_int)


class CLibrary:
    """decode_wsq_from_memory and encode_wsq_to_memory through ctypes, from
    the shared object at path."""

    def __init__(self, path: Path, stream: bytes, pixels) -> None:
        self.lib = ctypes.CDLL(str(path))
        self.libc = ctypes.CDLL(None)
        self.lib.decode_wsq_from_memory.argtypes = [
            ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_bytes_p), _int_p, _int_p, _int_p,
            ctypes.POINTER(ctypes.c_void_p),
        ]  # fmt: skip
        self.lib.encode_wsq_to_memory.argtypes = [
            ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
            ctypes.POINTER(_bytes_p), ctypes.c_double, _int_p,
        ]  # fmt: skip
        self.libc.free.argtypes = [ctypes.c_void_p]
        self.stream = stream
        self.pixels = pixels
        self.height, self.width = pixels.shape

    def decode(self) -> None:
        gray, comment = _bytes_p(), ctypes.c_void_p()
        width, height, ppi = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        status = self.lib.decode_wsq_from_memory(
            self.stream, len(self.stream), gray, width, height, ppi, comment
        )
        assert status == 1 and width.value == self.width
        self.libc.free(ctypes.cast(gray, ctypes.c_void_p))
        self.libc.free(comment)

    def encode(self) -> None:
        out, length = _bytes_p(), ctypes.c_int()
        status = self.lib.encode_wsq_to_memory(
            self.pixels.ctypes.data, self.width, self.height, 500, b"", out, 0.75, length
        )
        assert status == 0 and length.value > 0
        self.libc.free(ctypes.cast(out, ctypes.c_void_p))


def cpu_per_call(function, calls: int) -> float:
    """CPU seconds of this thread per call."""
    start = time.thread_time()
    for _ in range(calls):
        function()
    return (time.thread_time() - start) / calls


class Workers:
    """Threads that live for the whole run, so that each keeps its library
    state (decoder tables, working buffers) from one measurement to the next,
    as a converter's threads do."""

    def __init__(self, count: int) -> None:
        self.jobs = [queue.Queue() for _ in range(count)]
        self.ends: queue.Queue[float] = queue.Queue()
        for jobs in self.jobs:
            threading.Thread(target=self._serve, args=(jobs,), daemon=True).start()

    def _serve(self, jobs: queue.Queue) -> None:
        while True:
            function, calls, barrier = jobs.get()
            barrier.wait()
            for _ in range(calls):
                function()
            self.ends.put(time.perf_counter())

    def rate(self, function, threads: int, calls: int) -> float:
        """Calls per second (wall time) with `threads` workers making `calls` each."""
        barrier = threading.Barrier(threads + 1)
        for jobs in self.jobs[:threads]:
            jobs.put((function, calls, barrier))
        barrier.wait()
        start = time.perf_counter()
        end = max(self.ends.get() for _ in range(threads))
        return threads * calls / (end - start)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=SOURCE / "build" / "pybench")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--seconds", type=float, default=0.25, help="length of one slice")
    parser.add_argument("--fresh-heap", action="store_true", help="leave glibc's heap as it is")
    args = parser.parse_args()
    if not args.fresh_heap and os.environ.get("GLIBC_TUNABLES") != RETAIN_HEAP:
        # The tunables take effect at process start: run again with them.
        os.environ["GLIBC_TUNABLES"] = RETAIN_HEAP
        os.execv(sys.executable, [sys.executable, *sys.argv])

    if str(args.build) != "none":
        sys.path.insert(0, str(args.build / "python"))
    import lumora
    from lumora import _lumora

    stream = (SOURCE / "samples" / "print-500ppi.wsq").read_bytes()
    pixels, info = lumora.wsq.decode(stream)
    c = CLibrary(Path(_lumora.__file__), stream, pixels)
    # Checked once before timing: both sides give the same stream.
    out, length = _bytes_p(), ctypes.c_int()
    c.lib.encode_wsq_to_memory(pixels.ctypes.data, c.width, c.height, 500, b"", out, 0.75, length)
    assert ctypes.string_at(out, length.value) == lumora.wsq.encode(pixels)
    c.libc.free(ctypes.cast(out, ctypes.c_void_p))

    sides = {
        ("decode", "C"): c.decode,
        ("decode", "lumora"): lambda: lumora.wsq.decode(stream),
        ("encode", "C"): c.encode,
        ("encode", "lumora"): lambda: lumora.wsq.encode(pixels),
    }
    # Calls per slice: about args.seconds of work.
    calls = {}
    for key, function in sides.items():
        calls[key] = max(3, int(args.seconds / max(cpu_per_call(function, 3), 1e-4)))

    workers = Workers(2)
    for function in sides.values():
        workers.rate(function, 2, 2)  # warm-up: each worker's state set up

    cpu: dict[tuple[str, str], list[float]] = {key: [] for key in sides}
    rates: dict[tuple[str, str, int], list[float]] = {}
    for round_number in range(args.rounds):
        for key, function in sides.items():
            cpu[key].append(cpu_per_call(function, calls[key]))
            for threads in (1, 2):
                rates.setdefault((*key, threads), []).append(workers.rate(function, threads, calls[key]))
        print(f"round {round_number + 1} of {args.rounds}", file=sys.stderr)

    median = statistics.median
    heap = "fresh heap" if args.fresh_heap else "retained heap"
    print(f"lumora {lumora.__version__}, sample {info.width} x {info.height}, {os.cpu_count()} cores, "
          f"load {os.getloadavg()[0]:.1f}, {heap}, median of {args.rounds} rounds\n")  # fmt: skip
    print("CPU time per call    C library    lumora (Python)   overhead")
    for op in ("decode", "encode"):
        c_time, py_time = median(cpu[(op, "C")]), median(cpu[(op, "lumora")])
        print(f"  {op:8}        {c_time * 1e3:8.3f} ms    {py_time * 1e3:8.3f} ms"
              f"      {100 * (py_time - c_time) / c_time:+6.2f} %")  # fmt: skip
    print("\nimages per second         1 thread   2 threads   speed-up")
    for op in ("decode", "encode"):
        for side in ("lumora", "C"):
            one, two = median(rates[(op, side, 1)]), median(rates[(op, side, 2)])
            label = f"{op} ({'Python' if side == 'lumora' else 'C library'})"
            print(f"  {label:22}  {one:8.1f}    {two:8.1f}     {two / one:5.2f} x")
    return 0


if __name__ == "__main__":
    sys.exit(main())

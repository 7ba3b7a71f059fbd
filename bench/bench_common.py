"""Timing helpers shared by the Python benchmarks."""

import gc
import time


def best_of(fn, repeat=5):
    """The fastest of `repeat` calls of fn, in seconds, each after a collection."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best

"""pytest plugin for scripts/run-shards: with GTEST_TOTAL_SHARDS=N and
GTEST_SHARD_INDEX=i set, keeps the tests of the i-th of N sets of test files
and deselects the rest (load with -p pytest_shards, this directory on
sys.path). Whole files go to one shard, so that a file's tests keep their
order and their module fixtures; the files are dealt out largest first
(by number of tests) to the shard with the fewest tests so far. Without the
variables every test is kept."""
import os


def test_file(item):
    return item.nodeid.split("::")[0]


def pytest_collection_modifyitems(config, items):
    total = int(os.environ.get("GTEST_TOTAL_SHARDS", "1"))
    index = int(os.environ.get("GTEST_SHARD_INDEX", "0"))
    if total <= 1:
        return
    counts = {}
    for item in items:
        counts[test_file(item)] = counts.get(test_file(item), 0) + 1
    load = [0] * total
    owner = {}
    for path in sorted(counts, key=lambda p: (-counts[p], p)):
        shard = min(range(total), key=lambda s: (load[s], s))
        owner[path] = shard
        load[shard] += counts[path]
    kept = [item for item in items if owner[test_file(item)] == index]
    dropped = [item for item in items if owner[test_file(item)] != index]
    if dropped:
        config.hook.pytest_deselected(items=dropped)
    items[:] = kept

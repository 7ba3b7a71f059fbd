"""pytest plugin for scripts/run-shards: with GTEST_TOTAL_SHARDS=N and
GTEST_SHARD_INDEX=i set, collects only the test files of the i-th of N sets
of them (load with -p pytest_shards, this directory on sys.path). Whole files
go to one shard, so that a file's tests keep their order and their module
fixtures. A shard does not import the other shards' files: under the
sanitizers importing (and rewriting the asserts of) every test file cost
each piece some 7 s. The files of a directory are dealt out
largest first, by the number of test functions they define, to the shard
with the fewest so far. Without the variables every test is kept."""
import os
import re

_TEST_FUNCTION = re.compile(rb"^\s*(?:async\s+)?def test", re.MULTILINE)
_owners = {}


def _is_test_file(path):
    return path.name.startswith("test_") and path.suffix == ".py"


def _owner_of(directory, total):
    """Maps each test file of the directory to its shard."""
    if directory not in _owners:
        weight = {}
        for entry in os.scandir(directory):
            if entry.is_file() and entry.name.startswith("test_") and entry.name.endswith(".py"):
                with open(entry.path, "rb") as f:
                    weight[entry.name] = max(1, len(_TEST_FUNCTION.findall(f.read())))
        load = [0] * total
        owner = {}
        for name in sorted(weight, key=lambda n: (-weight[n], n)):
            shard = min(range(total), key=lambda s: (load[s], s))
            owner[name] = shard
            load[shard] += weight[name]
        _owners[directory] = owner
    return _owners[directory]


def pytest_ignore_collect(collection_path, config):
    total = int(os.environ.get("GTEST_TOTAL_SHARDS", "1"))
    index = int(os.environ.get("GTEST_SHARD_INDEX", "0"))
    if total <= 1 or not _is_test_file(collection_path) or not collection_path.is_file():
        return None
    owner = _owner_of(str(collection_path.parent), total)
    return True if owner.get(collection_path.name, index) != index else None

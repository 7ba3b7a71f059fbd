# Calls on a polynomial of huge sparse degree (the squarefree parts, lcms,
# gcds and exact signs of cylindrical decomposition: single library calls or
# long exact loops that no poll reaches) and on a shared chain (the rewriting
# of its powers when the range search needs a derivative), each in its own
# process through the stop sweep's runner, stopped by its budget, by SIGINT or
# by request_cancel 1 s into the call. Each must return or raise within 3 s
# of the stop, and must not die.
import os
from concurrent.futures import ThreadPoolExecutor

import pytest

import stop_sweep
import veltrane

# callable (qualified name, or a case the sweep names), input, stop
CASES = [
    ("decide", "pow6", "sigint"),
    ("decide-sparse-power-sign", "extra", "cancel"),
    ("cad_lift-two-sparse-degrees", "extra", "sigint"),
    ("refine_root-sparse-degree-5M", "extra", "sigint"),
    ("bound_on_box-chain-to-the-x", "extra", "budget"),
    ("bound_on_box-chain-to-the-x", "extra", "sigint"),
    ("bound_on_box-chain-to-the-x", "extra", "cancel"),
]


def spec(name, input_name, mode):
    return {"callable": name, "input": "extra:" + name if input_name == "extra" else input_name, "mode": mode,
            "cap_bytes": 3 << 30}


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="stop times are measured in the release build")
def test_huge_sparse_degrees_and_shared_chains_stop_on_time():
    parent = os.path.dirname(os.path.dirname(os.path.abspath(veltrane.__file__)))
    with ThreadPoolExecutor(2) as ex:
        results = list(ex.map(lambda case: stop_sweep.run_case(spec(*case), parent), CASES))
    bad = [f"{case}: {status} {detail}" for case, (status, detail, _) in zip(CASES, results) if status != "ok"]
    assert not bad, "\n".join(bad)

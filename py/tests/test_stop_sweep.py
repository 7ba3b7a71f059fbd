# A slice of the stop sweep (scripts/stop_sweep.py, make stop-sweep): one
# callable of each engine module on a hard input, each in its own process
# under an address-space cap, stopped by its budget, by SIGINT or by
# request_cancel 1 s into the call. It must return or raise within 3 s of
# the stop, and must not die.
import os
from concurrent.futures import ThreadPoolExecutor

import pytest

import stop_sweep
import veltrane

# callable (qualified name, or a case the sweep names), input, stop
SLICE = [
    ("Expr.display_latex", "e40", "budget"),
    ("evaluate", "e40", "sigint"),
    ("simplify", "e40", "cancel"),
    ("match_pattern", "e40", "budget"),
    ("diff", "e40", "sigint"),
    ("limit", "e40", "cancel"),
    ("residue", "e40", "sigint"),
    ("integrate", "e40", "budget"),
    ("sum_definite", "e40", "cancel"),
    ("zeilberger-binomial-200n", "extra", "budget"),
    ("dsolve", "e40", "sigint"),
    ("laplace_transform", "e40", "cancel"),
    ("UniPoly.factor_z", "pow6", "sigint"),
    ("apart", "pow6", "budget"),
    ("Matrix.inverse", "e40", "cancel"),
    ("primary_decomposition", "pow6", "sigint"),
    ("GroebnerBasis.reduce", "pow9", "budget"),
    ("solve", "e40", "cancel"),
    ("real_roots", "pow6", "sigint"),
    ("verified_sign", "e40", "budget"),
    ("emit_c", "e40", "cancel"),
    ("lat_lll_reduce_rows-120", "extra", "sigint"),
    ("nt_nextprime-10^10000", "extra", "cancel"),
    ("to_smtlib", "e40", "budget"),
    ("sos_decompose", "pow9", "sigint"),
]


def spec(name, input_name, mode):
    return {"callable": name, "input": "extra:" + name if input_name == "extra" else input_name, "mode": mode,
            "cap_bytes": 3 << 30}


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="stop times are measured in the release build")
def test_a_slice_of_the_callables_stops_on_time():
    parent = os.path.dirname(os.path.dirname(os.path.abspath(veltrane.__file__)))
    with ThreadPoolExecutor(2) as ex:
        results = list(ex.map(lambda case: stop_sweep.run_case(spec(*case), parent), SLICE))
    # Every case ran its call on the hard input ("ok" with the outcome), and
    # none ran late, died, or failed to make its arguments.
    bad = [f"{case}: {status} {detail}" for case, (status, detail, _) in zip(SLICE, results) if status != "ok"]
    assert not bad, "\n".join(bad)


# Shared chains under the calls of the limit and asymptotic engines, each
# stopped by its budget: the searches and rewrites of a node that walked
# every path to it ran on far past the stop. An expansion cut short reports
# the stop, not a refusal of the expansion.
CHAINS = [
    ("limit-3^e40-at-1", "extra", "budget", None),
    ("limit-piecewise-chain-at-1", "extra", "budget", "E-BUDGET-001"),
    ("asymptotic_expand-product-chain", "extra", "budget", "E-BUDGET-001"),
    ("asymptotic_expand", "e40", "budget", "E-BUDGET-001"),
    ("limit-product-chain-at-oo", "extra", "budget", "E-BUDGET-001"),
    ("multilimit-product-chain", "extra", "budget", "E-BUDGET-001"),
    ("puiseux_series-parameter-chain", "extra", "budget", None),
]


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="stop times are measured in the release build")
@pytest.mark.parametrize("name,input_name,mode,code", CHAINS, ids=[c[0] for c in CHAINS])
def test_a_shared_chain_in_a_limit_or_an_expansion_stops_on_time(name, input_name, mode, code):
    parent = os.path.dirname(os.path.dirname(os.path.abspath(veltrane.__file__)))
    status, detail, _ = stop_sweep.run_case(spec(name, input_name, mode), parent)
    assert status == "ok", detail
    if code is not None:
        assert detail.endswith(code), detail

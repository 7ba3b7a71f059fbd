"""Runs the random differential families: generation from a seed, worker
processes that run each case under a budget, the verdicts and the
reproducing snippets.

A family is a generator and a check, registered by ``@family`` in one of the
``test_random_*.py`` modules. Case i of family F under seed s is drawn from
its own ``random.Random("s/F/i")``, so a case keeps its id whatever the count.
Each case is a few lines of Python that build the input in a pool (the
snippet a failure prints) and one engine call, which runs under a
``veltrane.Budget``; a coded refusal (a VeltraneError with an E-… code,
a budget stop among them) is an acceptable outcome, a wrong answer is not,
and neither is a refusal the family's oracle knows to be wrong (an
invertible matrix refused as singular), checked by its ``.refusal``.

The cases run in worker processes (``python random_harness.py --worker``):
a call that crashes the process or does not stop is reported as a failure
of its case, and the other cases go on in a fresh worker.

Run from the command line (``make random-tests``)::

    random_harness.py [--seed S] [--count N | --scale X] [--jobs J] [family ...]

prints every failure as a standalone snippet and a table of the outcomes per
family. The environment variables VELTRANE_RANDOM_SEED, VELTRANE_RANDOM_COUNT
and VELTRANE_RANDOM_SCALE set the same for the pytest run.
"""

import importlib
import json
import os
import random
import select
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

FIXED_SEED = 20250611

# The cases each family draws in the fixed-seed run (the one place that sets
# them): together they run within two minutes on two cores.
FAMILY_COUNTS = {
    # limits
    "limit_growth": 24,
    "limit_hyperbolic": 16,
    "limit_trig_pole": 16,
    "limit_rational_cancel": 16,
    "limit_radical_removable": 60,
    "limit_parameter": 12,
    "limit_piecewise": 8,
    # integrate
    "integrate_rational": 20,
    "integrate_elementary": 20,
    "integrate_log_rational": 4,
    "integrate_trig_radical": 10,
    "integrate_elliptic": 10,
    "integrate_substitution": 12,
    # integrate_definite
    "definite_rational": 14,
    "definite_elementary": 12,
    "definite_radical": 12,
    # series
    "series_taylor": 20,
    # sums and products
    "sum_numeric_range": 24,
    "sum_symbolic_bound": 16,
    "sum_ratio_one": 8,
    "sum_geometric_parameter": 10,
    "sum_infinite": 12,
    "product_numeric_range": 16,
    "product_symbolic_bound": 12,
    # recurrences, ODEs, creative telescoping
    "rsolve_linear": 16,
    "dsolve_ode": 16,
    "decide_small_cells": 10,
    "zeilberger_binomial": 10,
    # solve
    "solve_exact": 16,
    "solve_numeric_univariate": 20,
    "solve_numeric_system": 10,
    # number theory
    "nt_factorint": 20,
    "nt_totient": 10,
    # exact linear algebra and polynomial systems
    "matrix_det_charpoly": 24,
    "matrix_inverse": 24,
    "matrix_minimal_polynomial": 16,
    "matrix_rank_nullspace": 24,
    "linear_solve": 16,
    "linear_solve_parameter": 16,
    "groebner_reduced": 16,
    "resultant_sylvester": 20,
    # evaluation
    "eval_accuracy": 30,
    "eval_undefined": 16,
    "eval_small_arguments": 12,
    "eval_rootsum": 8,
    # the kernel and other routes
    "kernel_big_exponent": 6,
    "guess_relation_quadratic": 8,
    # everyday algebra: simplifiers, rational normal forms, diff, factoring and gcd
    "simplify_value": 30,
    "rational_forms": 30,
    "diff_value": 30,
    "poly_factor": 24,
    "poly_gcd": 24,
    # validated numerics and certificates: enclosures, proofs, balls, real roots, Routh–Hurwitz, SOS
    "validated_bound_on_box": 10,
    "bounds_support_agrees": 10,
    "validated_sign": 8,
    "validated_no_roots": 8,
    "validated_integral": 6,
    "ball_interval_eval": 12,
    "ball_arithmetic": 10,
    "ball_special_functions": 12,
    "ball_power": 8,
    "real_roots_isolation": 10,
    "routh_stability": 10,
    "sos_certificate": 8,
    "handelman_certificate": 6,
    # integral transforms and residues
    "laplace_forward": 16,
    "laplace_inverse": 16,
    "z_forward": 12,
    "z_inverse": 12,
    "fourier_pairs": 14,
    "residue_rational": 20,
    # number theory, modular arithmetic, lattices and Diophantine equations
    "nt_isprime": 24,
    "nt_nextprime": 10,
    "nt_jacobi": 20,
    "dirichlet_chi": 10,
    "nt_discrete_log": 16,
    "nt_nthroot_mod": 20,
    "binomial_mod": 20,
    "factor_mod_p": 16,
    "modular_crt": 12,
    "modular_rational_reconstruction": 12,
    "modular_bound_lucky": 8,
    "lll_reduce": 16,
    "diophantine": 24,
    # expansions other than the Taylor series: Puiseux, at infinity, coefficient and recurrence asymptotics,
    # Euler–Maclaurin, two-variable limits, formal power series and series solutions of ODEs
    "puiseux_branch": 10,
    "asymptotic_infinity": 10,
    "coefficient_asymptotics_rational": 8,
    "recurrence_growth": 8,
    "euler_maclaurin_sum": 6,
    "multilimit_paths": 8,
    "fps_arithmetic": 16,
    "series_solve_residual": 12,
    # compiled evaluation, numerical ODE integration and the value-keeping rewriters
    "compile_value": 24,
    "compile_native_value": 3,
    "compile_long_batch": 2,
    "emit_c_value": 2,
    "ode_rk4": 12,
    "ode_rk45": 12,
    "horner_value": 16,
    "collect_value": 16,
    "subs_value": 20,
    "pool_file_roundtrip": 10,
    # spectra, canonical forms, factorisations, spaces and entrywise operations of small matrices
    "matrix_eigenvects": 32,
    "matrix_diagonalize": 32,
    "matrix_jordan_form": 32,
    "matrix_exp": 24,
    "matrix_rational_canonical_form": 24,
    "matrix_lu": 24,
    "matrix_qr": 24,
    "matrix_cholesky": 24,
    "matrix_spaces": 24,
    "matrix_entrywise": 30,
    # antidifferences, indefinite products, constant-coefficient and modular recurrences, q-Zeilberger
    # certificates, WZ pairs and multi-index telescoping
    "sum_indefinite_antidifference": 30,
    "product_indefinite_ratio": 20,
    "linear_recurrence_homogeneous": 24,
    "modular_recurrence_residues": 30,
    "q_zeilberger_certificate": 10,
    "wz_pair_verdict": 20,
    "telescope2d_certificate": 4,
    "telescope_md_certificate": 10,
    # single Fps operations and to_expr, cyclotomic polynomials, contents and degrees, Risch–Norman
    # antiderivatives, and the SMT-LIB, Lean and StableHLO exports
    "fps_single_ops": 48,
    "fps_to_expr": 16,
    "cyclotomic_exact": 16,
    "poly_content_degree": 30,
    "parallel_risch_residual": 20,
    "smtlib_truth": 40,
    "lean_rewrite_steps": 30,
    "lean_integral_certificate": 12,
    "stablehlo_value": 40,
    # ideals and real algebra: primary and triangular decompositions, parametric bases read at a point,
    # elimination, raw bases, sparse interpolation mod p, subresultants, CAD steps, satisfiability
    "ideal_primary_decomposition": 12,
    "ideal_triangularize": 10,
    "ideal_parametric_specialize": 12,
    "ideal_eliminate": 12,
    "ideal_compute_raw": 12,
    "ideal_sparse_interp_fp": 10,
    "ideal_subresultant_prs": 16,
    "ideal_cad_lift": 14,
    "ideal_cad_project": 12,
    "ideal_satisfiable": 16,
    "ideal_rosenfeld_groebner": 10,
    # pattern matching, user rewrite rules, the Pauli and Clifford products, the e-graph options, the
    # strategy report and simplification under assumptions
    "match_pattern_subject": 30,
    "match_pattern_literal": 16,
    "rewrite_rule_value": 24,
    "rewrite_rule_loop": 8,
    "pauli_products": 20,
    "clifford_products": 16,
    "assumptions_guarded": 30,
    "assumptions_limit": 24,
    "egraph_config_value": 20,
    "simplify_strategy_shape": 12,
    # dynamics: closed-form linear systems, order lowering, DAE index reduction, sensitivity and adjoint
    # systems, gradients and Jacobians, flattened circuits
    "dsolve_system_linear": 20,
    "lower_first_order": 12,
    "pantelides_structure": 40,
    "dae_index_reduce_routes": 20,
    "sensitivity_values": 16,
    "adjoint_values": 12,
    "grad_jacobian_values": 24,
    "acausal_rc_loop": 16,
}

MODULES = ["test_random_limits", "test_random_integrate", "test_random_sums", "test_random_solve",
           "test_random_number_theory", "test_random_eval", "test_random_everyday", "test_random_poly",
           "test_random_algebra", "test_random_validated", "test_random_transforms", "test_random_modular",
           "test_random_expansions", "test_random_numeric", "test_random_matrix", "test_random_telescoping",
           "test_random_fps_ops", "test_random_ideals", "test_random_rewrite", "test_random_dynamics"]

DEFAULT_BUDGET_MS = 2000
# Past its budget a call has this long to return before it counts as one
# that does not stop.
GRACE_S = 60
# The oracle's own time for a case, after the engine call returned.
ORACLE_TIMEOUT_S = 120

FAMILIES = {}


class Fail(Exception):
    """The answer is wrong: expected and got are short texts."""

    def __init__(self, reason, expected="", got=""):
        super().__init__(reason)
        self.reason, self.expected, self.got = reason, expected, got


class Unchecked(Exception):
    """The oracle cannot decide this case (no verdict either way)."""


class Case:
    def __init__(self, setup, call, data=None, budget_ms=None):
        self.setup = list(setup)
        self.call = call
        self.data = dict(data or {})
        self.budget_ms = budget_ms


class Family:
    def __init__(self, name, module, gen, check, budget_ms):
        self.name, self.module, self.gen, self.check, self.budget_ms = name, module, gen, check, budget_ms
        # (case, error, namespace) -> True for an uncoded exception that the
        # route's documented surface raises as its refusal, and that is true
        # for this case (set with ``.honest_refusal``).
        self.honest_refusal = None
        # (case, error, namespace) -> raises Fail for a coded refusal that
        # the oracle knows is wrong (a singular matrix refused as singular
        # is right, an invertible one is not); set with ``.refusal``.
        self.refusal_check = None

    def case(self, seed, index):
        rng = random.Random(f"{seed}/{self.name}/{index}")
        return self.gen(rng)


def family(name, budget_ms=DEFAULT_BUDGET_MS):
    """Registers a generator; its check is given by ``.check`` on the result."""
    def register(gen):
        if name not in FAMILY_COUNTS:
            raise KeyError(f"family {name} has no count in FAMILY_COUNTS")
        fam = Family(name, gen.__module__, gen, None, budget_ms)
        FAMILIES[name] = fam

        def set_check(check):
            fam.check = check
            return check

        def set_honest_refusal(judge):
            fam.honest_refusal = judge
            return judge

        def set_refusal_check(judge):
            fam.refusal_check = judge
            return judge
        gen.check = set_check
        gen.honest_refusal = set_honest_refusal
        gen.refusal = set_refusal_check
        return gen
    return register


# --- configuration -----------------------------------------------------------------------------


def configured_seed():
    return int(os.environ.get("VELTRANE_RANDOM_SEED", FIXED_SEED))


def configured_count(name, count=None, scale=None):
    if count is None and os.environ.get("VELTRANE_RANDOM_COUNT"):
        count = int(os.environ["VELTRANE_RANDOM_COUNT"])
    if count is not None:
        return count
    if scale is None:
        scale = float(os.environ.get("VELTRANE_RANDOM_SCALE", "1"))
    return max(1, round(FAMILY_COUNTS[name] * scale))


# --- the engine namespace of a case ---------------------------------------------------------------

SNIPPET_HEADER = (
    "import veltrane as v\n"
    "p = v.ExprPool()\n"
    "x, y, z, t, k, n, a, b = (p.symbol(s) for s in \"x y z t k n a b\".split())\n"
    "Q, I, pi, oo = p.rational, p.imaginary_unit(), p.symbol(\"pi\"), p.pos_infinity()\n"
)


def new_namespace():
    ns = {}
    exec(SNIPPET_HEADER, ns)  # noqa: S102 - the cases' own fixed header
    return ns


def snippet(case, fam, expected="", got="", reason=""):
    lines = [SNIPPET_HEADER.rstrip("\n")]
    lines += case.setup
    budget = case.budget_ms or fam.budget_ms
    lines.append(f"with v.context(budget=v.Budget(wall_ms={budget})):")
    lines.append(f"    r = {case.call}")
    lines.append("print(r.value if isinstance(r, v.DerivedResult) else r)")
    if reason:
        lines.append(f"# {reason}")
    if expected:
        lines.append(f"# expected: {expected}")
    if got:
        lines.append(f"# got:      {got}")
    return "\n".join(lines)


def _short(x, limit=400):
    s = str(x)
    return s if len(s) <= limit else s[: limit - 3] + "..."


def run_case(fam, seed, index, progress=None):
    """Runs one case in this process: the verdict as a dict."""
    import veltrane

    case = fam.case(seed, index)
    out = {"family": fam.name, "index": index}
    ns = new_namespace()
    try:
        for line in case.setup:
            exec(line, ns)  # noqa: S102 - the generator's own lines
    except veltrane.VeltraneError as err:
        # Inputs made by an engine call (an answer fed to the next route).
        out.update(verdict="refused", code=getattr(err, "code", "") or "setup")
        return out
    except Exception as err:  # noqa: BLE001 - a fault of the generator is reported, not hidden
        out.update(verdict="unchecked", reason=f"case setup failed: {type(err).__name__}: {_short(err)}")
        return out
    budget = case.budget_ms or fam.budget_ms
    import warnings
    started = time.monotonic()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            with veltrane.context(budget=veltrane.Budget(wall_ms=budget)):
                result = eval(case.call, ns)  # noqa: S307 - the generator's own call
        except veltrane.VeltraneError as err:
            code = getattr(err, "code", None) or ""
            if code.startswith("E-"):
                out.update(verdict="refused", code=code, engine_s=round(time.monotonic() - started, 3))
                if fam.refusal_check is not None and not code.startswith("E-BUDGET"):
                    try:
                        fam.refusal_check(case, err, ns)
                    except Fail as f:
                        out.update(verdict="fail", reason=f.reason, expected=_short(f.expected), got=_short(f.got),
                                   snippet=snippet(case, fam, _short(f.expected), _short(f.got), f.reason))
                return out
            out.update(verdict="fail", reason=f"refused without a code: {type(err).__name__}: {_short(err)}",
                       snippet=snippet(case, fam, reason="raised without an E- code"))
            return out
        except Exception as err:  # noqa: BLE001 - an uncoded failure is itself a finding
            if fam.honest_refusal is not None and fam.honest_refusal(case, err, ns):
                out.update(verdict="refused", code=f"uncoded {type(err).__name__}",
                           engine_s=round(time.monotonic() - started, 3))
                return out
            out.update(verdict="fail", reason=f"uncoded exception {type(err).__name__}: {_short(err)}",
                       snippet=snippet(case, fam, got=f"{type(err).__name__}: {_short(err, 200)}"))
            return out
    out["engine_s"] = round(time.monotonic() - started, 3)
    started = time.monotonic()
    ns["r"] = result
    ns["_warnings"] = [str(w.message) for w in caught]
    if progress:
        progress()
    try:
        fam.check(case, result, ns)
        out["verdict"] = "pass"
    except Fail as f:
        out.update(verdict="fail", reason=f.reason, expected=_short(f.expected), got=_short(f.got),
                   snippet=snippet(case, fam, _short(f.expected), _short(f.got), f.reason))
    except Unchecked as u:
        out.update(verdict="unchecked", reason=str(u))
    except Exception as err:  # noqa: BLE001 - a fault of the oracle is reported, not hidden
        out.update(verdict="unchecked", reason=f"oracle error {type(err).__name__}: {_short(err)}",
                   trace=traceback.format_exc(limit=4))
    out["check_s"] = round(time.monotonic() - started, 3)
    return out


# --- worker processes ---------------------------------------------------------------------------


def load_families():
    for m in MODULES:
        importlib.import_module(m)
    return FAMILIES


def worker_main():
    load_families()
    for line in sys.stdin:
        req = json.loads(line)
        fam = FAMILIES[req["family"]]

        def progress():
            sys.stdout.write(json.dumps({"phase": "checking"}) + "\n")
            sys.stdout.flush()
        res = run_case(fam, req["seed"], req["index"], progress)
        sys.stdout.write(json.dumps(res) + "\n")
        sys.stdout.flush()


class _Worker:
    def __init__(self):
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join([HERE, os.path.dirname(HERE)] + env.get("PYTHONPATH", "").split(os.pathsep))
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--worker"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=env, text=True, bufsize=1)
        self.checking = False
        self.task = None
        self.deadline = None
        self.buffer = ""

    def send(self, task, seed, timeout):
        fam, index = task
        self.task = task
        self.deadline = time.monotonic() + timeout
        self.proc.stdin.write(json.dumps({"family": fam, "seed": seed, "index": index}) + "\n")
        self.proc.stdin.flush()

    def next_line(self):
        """The next whole line from the worker, "" at its end, None while a
        line is still incomplete (read without blocking)."""
        while "\n" not in self.buffer:
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return ""
            self.buffer += chunk.decode()
            ready, _, _ = select.select([self.proc.stdout], [], [], 0)
            if "\n" not in self.buffer and not ready:
                return None
        line, self.buffer = self.buffer.split("\n", 1)
        return line + "\n"

    def kill(self):
        try:
            self.proc.kill()
        except OSError:
            pass
        self.proc.wait()


def run_cases(tasks, seed, jobs=2):
    """Runs (family, index) tasks in `jobs` worker processes: {task: verdict}."""
    load_families()
    pending = list(tasks)
    results = {}
    workers = [_Worker() for _ in range(min(jobs, max(1, len(pending))))]
    idle = list(workers)

    def dispatch(w):
        if pending:
            task = pending.pop(0)
            fam = FAMILIES[task[0]]
            w.send(task, seed, fam.budget_ms / 1000 + GRACE_S)
        else:
            w.task = None

    for w in idle:
        dispatch(w)
    while any(w.task for w in workers):
        busy = [w for w in workers if w.task]
        waiting = [w.proc.stdout for w in busy if "\n" not in w.buffer]
        timeout = 0.5 if len(waiting) == len(busy) else 0
        ready, _, _ = select.select(waiting, [], [], timeout) if waiting else ([], [], [])
        now = time.monotonic()
        for i, w in enumerate(workers):
            if not w.task:
                continue
            line = w.next_line() if w.proc.stdout in ready or "\n" in w.buffer else None
            if line is not None:
                if not line:
                    rc = w.proc.wait()
                    fam_name, index = w.task
                    fam = FAMILIES[fam_name]
                    case = fam.case(seed, index)
                    if w.checking:
                        # The engine call had returned: the oracle's own evaluation died (out of memory
                        # on a value past what it can hold).
                        results[w.task] = {"family": fam_name, "index": index, "verdict": "unchecked",
                                           "reason": f"the oracle's process died (exit status {rc})"}
                    else:
                        results[w.task] = {"family": fam_name, "index": index, "verdict": "fail",
                                           "reason": f"the process died (exit status {rc})",
                                           "snippet": snippet(case, fam, reason=f"kills the process (status {rc})")}
                    workers[i] = _Worker()
                    dispatch(workers[i])
                    continue
                msg = json.loads(line)
                if msg.get("phase") == "checking":
                    w.deadline = now + ORACLE_TIMEOUT_S
                    w.checking = True
                    continue
                w.checking = False
                results[w.task] = msg
                dispatch(w)
            elif now > w.deadline:
                fam_name, index = w.task
                fam = FAMILIES[fam_name]
                checking = getattr(w, "checking", False)
                w.kill()
                if checking:
                    results[w.task] = {"family": fam_name, "index": index, "verdict": "unchecked",
                                       "reason": "the oracle ran out of time"}
                else:
                    case = fam.case(seed, index)
                    results[w.task] = {"family": fam_name, "index": index, "verdict": "fail",
                                       "reason": f"did not stop within {GRACE_S} s of its budget",
                                       "snippet": snippet(case, fam, reason="does not stop under its budget")}
                workers[i] = _Worker()
                dispatch(workers[i])
    for w in workers:
        try:
            w.proc.stdin.close()
        except OSError:
            pass
        w.proc.wait()
    return results


# --- pytest glue --------------------------------------------------------------------------------

_RESULTS = {}


def pytest_params(module_name):
    """The parameters (family, index) of the families of a test module, with a
    strict xfail on the cases listed in KNOWN_FAULTS (fixed seed only)."""
    import pytest
    from random_known_faults import KNOWN_FAULTS

    seed = configured_seed()
    params = []
    for name, fam in FAMILIES.items():
        if fam.module != module_name:
            continue
        for index in range(configured_count(name)):
            reason = KNOWN_FAULTS.get((name, index)) if seed == FIXED_SEED else None
            marks = [pytest.mark.xfail(strict=True, reason=reason)] if reason else []
            params.append(pytest.param(name, index, marks=marks, id=f"{name}-{index}"))
    return params


def verdict_for(request, name, index):
    """Runs (once per module, in worker processes) every selected case of the
    module and returns the verdict of one."""
    seed = configured_seed()
    key = (name, index)
    if key not in _RESULTS:
        module = FAMILIES[name].module
        tasks = []
        for item in request.session.items:
            callspec = getattr(item, "callspec", None)
            if callspec is None or "family" not in callspec.params:
                continue
            fam_name = callspec.params["family"]
            if FAMILIES.get(fam_name) and FAMILIES[fam_name].module == module:
                task = (fam_name, callspec.params["index"])
                if task not in _RESULTS:
                    tasks.append(task)
        if key not in tasks:
            tasks.append(key)
        jobs = int(os.environ.get("VELTRANE_RANDOM_JOBS", "2"))
        _RESULTS.update(run_cases(tasks, seed, jobs))
    return _RESULTS[key]


def assert_verdict(res):
    """Fails the test of a failing case. A known fault that its budget stopped
    (on a loaded machine) was not checked again: it stays an expected
    failure, so that only a case that really passes shows as mended."""
    import pytest
    from random_known_faults import KNOWN_FAULTS

    if res["verdict"] == "fail":
        pytest.fail(f"{res['reason']}\n{res.get('snippet', '')}", pytrace=False)
    known = configured_seed() == FIXED_SEED and (res["family"], res["index"]) in KNOWN_FAULTS
    if known and res["verdict"] == "refused" and res.get("code", "").startswith("E-BUDGET"):
        pytest.fail("stopped by its budget before the known fault could be checked again", pytrace=False)


# --- command line -------------------------------------------------------------------------------


def main(argv):
    import argparse

    ap = argparse.ArgumentParser(description="random differential tests")
    ap.add_argument("--seed", type=int, default=configured_seed())
    ap.add_argument("--count", type=int, default=None, help="cases per family")
    ap.add_argument("--scale", type=float, default=None, help="times the fixed-seed counts")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--json", default=None, help="write every verdict to this file")
    ap.add_argument("--verbose", action="store_true", help="also list the unchecked cases")
    ap.add_argument("--known-faults", action="store_true",
                    help="print the failures as entries of KNOWN_FAULTS (random_known_faults.py)")
    ap.add_argument("families", nargs="*")
    args = ap.parse_args(argv)
    load_families()
    names = args.families or list(FAMILIES)
    tasks = [(n, i) for n in names for i in range(configured_count(n, args.count, args.scale))]
    start = time.monotonic()
    results = run_cases(tasks, args.seed, args.jobs)
    elapsed = time.monotonic() - start
    failures = [results[t] for t in tasks if results[t]["verdict"] == "fail"]
    for res in failures:
        print(f"==== {res['family']} case {res['index']} (seed {args.seed}): {res['reason']}")
        print(res.get("snippet", ""))
        print()
    if args.verbose:
        for t in tasks:
            res = results[t]
            if res["verdict"] == "unchecked":
                print(f"unchecked {res['family']} {res['index']}: {res.get('reason', '')}")
    print(f"{'family':28} {'cases':>6} {'pass':>6} {'refused':>8} {'unchecked':>10} {'fail':>6}")
    for n in names:
        rs = [results[t] for t in tasks if t[0] == n]
        counts = {v: sum(1 for r in rs if r["verdict"] == v) for v in ("pass", "refused", "unchecked", "fail")}
        print(f"{n:28} {len(rs):6} {counts['pass']:6} {counts['refused']:8} {counts['unchecked']:10} "
              f"{counts['fail']:6}")
    print(f"seed {args.seed}: {len(tasks)} cases, {len(failures)} failures, {elapsed:.1f} s")
    if args.known_faults:
        for res in failures:
            reason = res["reason"].replace('"', "'")
            print(f'    ("{res["family"]}", {res["index"]}): "{reason}",')
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"seed": args.seed, "results": [results[t] for t in tasks]}, f, indent=1)
    return 1 if failures else 0


if __name__ == "__main__":
    # The families register with the module imported by name, not with
    # __main__: run that one.
    import random_harness

    if sys.argv[1:] == ["--worker"]:
        random_harness.worker_main()
    else:
        sys.exit(random_harness.main(sys.argv[1:]))

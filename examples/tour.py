"""A short tour of the veltrane Python module: what it is, what it offers,
and how an engine failure reaches Python."""

import veltrane

print("veltrane", veltrane.version())
print("build features:", ", ".join(k for k, v in sorted(veltrane._build_features().items()) if v))

names = veltrane.__all__
classes = [n for n in names if isinstance(getattr(veltrane, n), type)
           and not issubclass(getattr(veltrane, n), BaseException)]
errors = [n for n in names if isinstance(getattr(veltrane, n), type)
          and issubclass(getattr(veltrane, n), BaseException)]
print(f"{len(names)} names: {len(classes)} classes, {len(errors)} exception types")

print("every coded failure is a ValueError:", issubclass(veltrane.DiffError, ValueError))
print("the matrix family shares a base:", issubclass(veltrane.EigenError, veltrane.MatrixError))

# Expressions live in a pool; Python's operators build nodes in it.
pool = veltrane.ExprPool()
x = pool.symbol("x")
n = pool.symbol("n", veltrane.Domain.Integer)
e = (x + 1) ** 2 / (x - n) + pool.func("sin", [x]) * pool.rational(3, 4)
print("expression:", e)
print("its node:", e.node()[0], "of", len(e.node()[1]), "arguments")
print("a real n and an integer n are different symbols:", pool.symbol("n") != n)
print("a predicate:", pool.lt(x, pool.integer(2 ** 70)))

# The pool file keeps every node under its id.
import os
import tempfile

with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "tour.vltp")
    pool.save_to(path)
    again = veltrane.ExprPool.load_from(path)
    x2 = again.symbol("x")
    e2 = (x2 + 1) ** 2 / (x2 - again.symbol("n", "integer")) + again.func("sin", [x2]) * again.rational(3, 4)
    print("reloaded:", e2, "| same id:", hash(e2) == hash(e), "| same pool:", e2 == e)

try:
    x + veltrane.ExprPool().symbol("y")
except veltrane.PoolError as error:
    print("mixing pools:", error)

# Simplification, with and without assumptions: exp(log(y)) = y only once
# y > 0 is known, and the step says so.
y = pool.symbol("y")
print("simplify:", veltrane.simplify(x + x + 0), "| steps:", [s["rule"] for s in veltrane.simplify(x + x + 0).steps])
print("expanded:", veltrane.simplify_expanded((x + 1) ** 2).value)
exp_log = pool.func("exp", [pool.func("log", [y])])
print("without assumptions:", veltrane.simplify_log_exp(exp_log).value)
facts = veltrane.Assumptions(pool)
facts.refine(pool.gt(y, pool.integer(0)))
under = facts.simplify(exp_log)
print("with y > 0:", under.value, "| side conditions:", under.steps[0]["side_conditions"])
print("as compact JSON:", under.to_json("compact"))
rule = veltrane.make_rule(pool.symbol("a") * pool.symbol("b") + pool.symbol("a") * pool.symbol("c"),
                          pool.symbol("a") * (pool.symbol("b") + pool.symbol("c")))
X, Y, Z = pool.symbol("X"), pool.symbol("Y"), pool.symbol("Z")
print("a user rule factors:", veltrane.simplify_with(X * Y + X * Z, [rule]).value)

# Equality saturation finds sin(x)^2 + cos(x)^2 = 1 inside a sum; the
# fork-join and level-scheduled strategies use every core and agree with the
# sequential engine.
trig = veltrane.sin(x) ** 2 + veltrane.cos(x) ** 2
w = pool.symbol("w")
print("equality saturation:", veltrane.simplify_egraph(trig + w).value)
# A long sum is one call: pool.add(terms) builds one node (sum(terms) gives
# the same node, one addition per term).
wide = pool.add([pool.integer(0)] + [pool.integer(2) * pool.symbol(f"t{i}") * 3 for i in range(2000)])
sequential = veltrane.simplify(wide).value
print("2000-term sum, parallel strategies agree:",
      veltrane.simplify_par(wide).value == sequential == veltrane.simplify_redex(wide).value)
with veltrane.context(budget=veltrane.Budget(max_steps=1_000_000), assumptions=facts):
    print("inside a context: budget active =", veltrane.is_budget_active())
print("a ball:", veltrane.ArbBall(1.0, 1e-3).exp())

# One evaluator, four back ends; a failure is a code in the result.
for bindings, mode in [({x: 2}, "auto"), ({x: 2.5}, "auto"), ({x: 2}, "exact"), ({x: 2.5}, "f64"),
                       ({x: 1j}, "complex"), ({x: veltrane.ArbBall(2.0, 1e-6)}, "interval")]:
    r = veltrane.evaluate(x ** 2 + 1, bindings, mode=mode)
    print(f"evaluate mode={mode}: {r.status} via {r.backend} = {r.value!r}")
r = veltrane.evaluate(x ** -1, {x: 0})
print("1/x at 0:", r.status, r.reason)
print("interval_eval:", veltrane.interval_eval(pool.func("sin", [x]), {x: veltrane.ArbBall(0.5, 1e-9)}))

# Differentiation returns the derivative with the rules that produced it.
calc = veltrane.ExprPool()
t = calc.symbol("t")
f = veltrane.sin(t) * veltrane.exp(t)
df = veltrane.diff(f, t)
print("d/dt", f, "=", df.value)
print(df.derivation)
print("at t = 0.5:", veltrane.eval_expr(df, {t: 0.5}))
print("gradient:", veltrane.grad(t * calc.symbol("u"), [t, calc.symbol("u")]))

# Series: a truncated expansion keeps its O(·) term; a stopped or
# indeterminate expansion is refused with a code, never shortened. Formal
# power series compute exact coefficients lazily.
expansion = veltrane.series(veltrane.exp(veltrane.sin(t)) / (1 - t), t, 0, 6)
print("series:", expansion)
print("without the remainder:", expansion.truncated())
try:
    veltrane.series(veltrane.log(t), t, 0, 3)
except veltrane.SeriesError as error:
    print("log(t) at 0:", error.code)
# At ∞ the expansion is one in 1/t, never a Taylor series with ∞ put in.
print("1/(t + 1) at ∞:", veltrane.series(1 / (t + 1), t, calc.pos_infinity(), 3))
arcsin = veltrane.Fps.sin_series().revert()
print("revert(sin) =", arcsin.to_expr(t, 8), "| a₇ =", arcsin.coeff(7))
# Puiseux series: rational exponents, returned only once checked (exponents
# built exactly with pool.rational, never from a float).
root = veltrane.puiseux_series(veltrane.sqrt(veltrane.sin(t)), t, 0, 5)
print("√sin t =", root.expr, "| ramification", root.ramification, "| conclusive rungs",
      root.evidence["conclusive_rungs"])

# Limits: at a point or at infinity (pool.pos_infinity()), from one side with
# dir "+" or "-". A limit that depends on the sign of a parameter names it.
n = calc.symbol("n")
oo = calc.pos_infinity()
print("lim (1 + 1/n)^n =", veltrane.limit((1 + 1 / n) ** n, n, oo).value)
print("lim e^(n + e^-n) - e^n =", veltrane.limit(veltrane.exp(n + veltrane.exp(-n)) - veltrane.exp(n), n, oo).value)
print("lim 1/t, t → 0+ =", veltrane.limit(1 / t, t, calc.integer(0), "+").value)
# π is the symbol "pi", the same node the engine's answers hold; sin, cos
# and tan fold at the multiples of π/6 and π/4, so poles there are seen.
pi = calc.symbol("pi")
print("cos(π/4) =", veltrane.simplify(veltrane.cos(pi / 4)).value, "| π - lim 2·atan(n) =",
      veltrane.simplify(pi - veltrane.limit(2 * veltrane.atan(n), n, oo).value).value,
      "| lim tan t, t → π/2- =", veltrane.limit(veltrane.tan(t), t, pi / 2, "-").value)
try:
    veltrane.limit(calc.symbol("k") * n, n, oo)
except veltrane.LimitError as error:
    print("k·n at ∞:", error.code)
# Two variables: a value, a proof that there is none (two paths), or undecided.
yv = calc.symbol("y")
print("lim xy/(x² + y²) at (0, 0):", veltrane.multilimit(t * yv / (t**2 + yv**2), t, yv, calc.integer(0),
                                                       calc.integer(0))["status"])
# A function of x·y alone takes the one-variable limit of sin(w)/w.
print("lim sin(xy)/(xy) at (0, 0):",
      veltrane.multilimit(veltrane.sin(t * yv) / (t * yv), t, yv, calc.integer(0), calc.integer(0))["value"])

# Asymptotics: the expansion at +∞, and the growth of the coefficients of a
# rational generating function with the evidence behind it.
print("1/(n + 1) at ∞ ≈", veltrane.asymptotic_expand(1 / (n + 1), n, 3))
z = calc.symbol("z")
fib = veltrane.coefficient_asymptotics(1 / (1 - z - z**2), z, n)
print("[z^n] 1/(1 - z - z²) ~", fib.leading, "|", fib.rigor, "| max rel. error", fib.max_relative_error)

# Predicate logic: decide a formula and export it to an SMT solver.
logic = veltrane.ExprPool()
r = logic.symbol("r", "Real")
formula = veltrane.And(logic.gt(r, logic.integer(0)), logic.lt(r, logic.rational(1, 3)))
print("satisfiable(0 < r ∧ r < 1/3):", veltrane.satisfiable(formula))
print(veltrane.to_smtlib(formula, get_model=False))

# Number theory, lattice reduction and integer relations.
print("2^127 - 1 is prime:", veltrane.nt_isprime(2**127 - 1), "; factors of 10!:", veltrane.nt_factorint(3628800))
print("least e with 3^e = 3^123456789012 mod 10^18+3:",
      veltrane.nt_discrete_log(pow(3, 123456789012, 10**18 + 3), 3, 10**18 + 3))
print("LLL of [[1, 1], [1, 2]]:", veltrane.lat_lll_reduce_rows([[1, 1], [1, 2]]))
golden = "1.6180339887498948482045868343656381177203091798057628621354486227052604628189"
phi2 = "2.6180339887498948482045868343656381177203091798057628621354486227052604628189"
print("integer relation among 1, φ, φ²:", veltrane.guess_relation(["1", golden, phi2], 240))

# Matrices of expressions: arithmetic builds the pool's nodes unsimplified;
# determinants are exact for rational entries and symbolic otherwise.
la = veltrane.ExprPool()
a, b = la.symbol("a"), la.symbol("b")
m = veltrane.Matrix([[a, 1, 2], [b, a, 0], [1, 2, b]])
print("M =", m, "| det M =", m.det())
print("M @ M, entry (0, 0):", (m @ m).get(0, 0), "| simplified:", (m @ m).simplify().get(0, 0))
hilbert = veltrane.Matrix([[la.rational(1, i + j + 1) for j in range(8)] for i in range(8)])
print("det of the 8×8 Hilbert matrix:", hilbert.det())
# From 5×5 on a symbolic determinant goes by fraction-free elimination: a
# 12×12 integer matrix with one symbolic entry has a determinant linear in it.
t = la.symbol("t")
big = [[la.integer((7 * i + 3 * j + i * j) % 19 - 9) for j in range(12)] for i in range(12)]
big[11][11] = t
print("det of a 12×12 integer matrix ending in t:", veltrane.Matrix(big).det())
print("nullspace of [[1, 2], [2, 4]]:", veltrane.Matrix([[la.integer(1), 2], [2, 4]]).nullspace())
try:
    veltrane.Matrix([[a, 1, 2], [3, 4, 5]]).det()
except veltrane.MatrixError as error:
    print("det of a 2×3 matrix:", error.code)
q = veltrane.Matrix([[la.integer(2), 1], [4, 3]])
print("rank", q.rank(), "| inverse", q.inverse(), "| LU with row order:", q.lu())
print("Cholesky of [[3, 1], [1, 3]]:", veltrane.Matrix([[la.integer(3), 1], [1, 3]]).cholesky())
try:
    veltrane.Matrix([[la.integer(1), 2], [2, 4]]).qr()
except veltrane.LinearAlgebraError as error:
    print("QR of dependent columns:", error.code)

# Spectra in closed form, and the similarity forms: every transform returned
# has full rank and satisfies M·P = P·J.
print("eigenvalues of [[2, 1], [4, 3]]:", q.eigenvals())
jm = veltrane.Matrix([[la.integer(2), 1, 0], [0, 2, 0], [0, 0, 2]])
p_j, j_form = jm.jordan_form()
print("Jordan form of J2(2) ⊕ J1(2):", j_form, "| P =", p_j)
print("exp of [[0, 0], [1, 0]]:", veltrane.Matrix([[la.integer(0), 0], [1, 0]]).matrix_exp().simplify())
print("minimal polynomial of diag(2, 1, 1):",
      veltrane.Matrix([[la.integer(2), 0, 0], [0, 1, 0], [0, 0, 1]]).minimal_polynomial())

# Compile once, evaluate at many points: small expressions are interpreted,
# larger ones become native code (LLVM); the same expression exports to C and
# StableHLO.
cg = veltrane.ExprPool()
s = cg.symbol("s")
wave = sum(veltrane.sin(i * s) * veltrane.exp(s / i) for i in range(1, 13))
fn = veltrane.compile_expr(wave, [s])
points = [k / 1000 for k in range(100000)]
values = fn.call_batch_raw_par(points, 1, len(points))
print("compiled:", fn, "| f(0.5) =", fn([0.5]), "| 10^5 points, last:", values[-1])
print(veltrane.emit_c(veltrane.horner(3 * s**2 + 2 * s + 1, s), s))
print(veltrane.emit_c_expr(veltrane.sin(s) + s**2, s), end="")
print(veltrane.to_stablehlo(veltrane.tanh(s) * s, [s], "f"))

# Polynomials: factor over the integers and check the factors multiply back.
alg = veltrane.ExprPool()
s, w = alg.symbol("s"), alg.symbol("w")
quartic = veltrane.UniPoly.from_symbolic(2 * s**4 - 2, s)
fz = quartic.factor_z()
print("factor_z of", quartic, ": unit", fz.unit, [(str(g), m) for g, m in fz.factor_list()])
print("verification:", fz.verification)
# x^1000 - 1 splits into its cyclotomic factors at once, by degree.
cyclo = veltrane.UniPoly.from_coefficients([-1] + [0] * 999 + [1], s).factor_z()
print("x^1000 - 1:", len(cyclo.factor_list()), "factors of degrees", [g.degree for g, _ in cyclo.factor_list()])
mf = veltrane.MultiPoly.from_symbolic(s**3 * w - s * w**3, [s, w]).factor_z()
# The factors carry no pool, so they print with generic names: x0 = s, x1 = w.
print("over ℤ[s, w]:", [(str(g), m) for g, m in mf.factor_list()], mf.verification["status"])
ratio = veltrane.RationalFunction.from_symbolic(s**2 - w**2, s**2 + 2 * s * w + w**2, [s, w])
print("reduced:", ratio)

# Gröbner bases: the lex basis of a circle and a line ends in a polynomial of
# the last variable alone; eliminating t from x = t, y = t² leaves the curve
# y = x², and every input reduces to zero modulo its basis.
t, u, v = alg.symbol("t"), alg.symbol("u"), alg.symbol("v")
circle = veltrane.GroebnerBasis.compute([u**2 + v**2 - 1, u - v], [u, v])
print("lex basis:", circle.to_exprs(), "| u + v - 1 a member:", circle.contains(u + v - 1))
curve = veltrane.GroebnerBasis.compute([u - t, v - t**2], [t, u, v])
print("eliminate t:", curve.eliminate([t]).to_exprs(), "| inputs reduce to 0:",
      all(curve.reduce(f).is_zero for f in (u - t, v - t**2)))
# With a parameter in the coefficients: one basis for every generic a, the
# conditions it assumed, and its specialisation at a = 2.
a = alg.symbol("a")
lines = veltrane.ParametricGroebnerBasis.compute([a * u - v, u + v - 1], [u, v], [a])
print("over Q(a):", lines.to_exprs(), "| conditions:", lines.conditions(),
      "| at a = 2:", lines.specialize([2]).to_exprs())

# Validated numerics: certified answers, never guesses. A sign proof on a
# cube, a root found by a sign change, and an integral enclosed to 1e-30.
vn = veltrane.ExprPool()
u, v, q = vn.symbol("u"), vn.symbol("v"), vn.symbol("q")
cube = [(u, -1, 1), (v, -1, 1), (q, -1, 1)]
print("1 + u² + v² + q² − uvq > 0 on [−1, 1]³:", veltrane.verified_sign(1 + u**2 + v**2 + q**2 - u * v * q, cube,
                                                                        "positive"))
print("u² − 2 has a root in [−2, 2]:", veltrane.verified_no_roots(u**2 - 2, [(u, -2, 2)]) == "false")
gauss = veltrane.verified_integral(veltrane.exp(-u**2), u, 0, 1, order=16, tol=1e-30)
print("∫₀¹ exp(−u²) du ∈", gauss, "| width", gauss.width)
print("erf and floor:", veltrane.bounds_supported(veltrane.erf(u)), veltrane.bounds_supported(veltrane.floor(u)))

# Integral transforms are table-driven: the Laplace transform of a damped
# oscillation and back, and the hypotheses an answer rests on when the poles
# carry symbolic parameters.
tr = veltrane.ExprPool()
t, s = tr.symbol("t"), tr.symbol("s")
damped = t * veltrane.exp(-2 * t) * veltrane.sin(3 * t)
image = veltrane.laplace_transform(damped, t, s)
print("L{t e^(-2t) sin 3t} =", image)
print("and back:", veltrane.inverse_laplace_transform(image, s, t))
k, w = tr.symbol("k"), tr.symbol("w")
print("L^-1{1/(s^2 + k s + w^2)} =", veltrane.inverse_laplace_transform(1 / (s**2 + k * s + w**2), s, t))
print("assuming:", veltrane.transform_side_conditions())
n, z = tr.symbol("n"), tr.symbol("z")
print("Z{n 2^n} =", veltrane.z_transform(n * tr.integer(2)**n, n, z))
try:
    veltrane.inverse_z_transform(1 / (z - 2), z, n)
except ValueError as error:
    print("refused:", error)

# Differential equations: lower x'' = -x to a first-order system, integrate it
# with the adaptive Dormand–Prince pair (the right-hand sides are compiled
# once per call), and describe a bouncing ball as a hybrid system.
dyn = veltrane.ExprPool()
t, x = dyn.symbol("t"), dyn.symbol("x")
oscillator = veltrane.lower_to_first_order(x, -x, 2, t).with_ic(x, dyn.integer(1))
print(oscillator)
orbit = veltrane.ode_integrate_rk45(oscillator, [1.0, 0.0], 0.0, 2 * 3.141592653589793, rtol=1e-9, atol=1e-12)
print(orbit, "| back at the start:", [round(c, 6) + 0.0 for c in orbit.y_final()])
h, v = dyn.symbol("h"), dyn.symbol("v")
bounce = veltrane.Event.new("bounce", h, [(v, -v * dyn.rational(9, 10))])
bounce.falling()
print(veltrane.HybridODE.new(veltrane.ODE([h, v], [v, dyn.integer(-10)], t)).add_event(bounce))

# Closed-form equations: dsolve takes F (with F = 0) and one
# symbol per derivative; every answer has been substituted back and checked.
xs, ys, dy = dyn.symbol("x"), dyn.symbol("y"), dyn.symbol("dy")
for equation in [dy - xs * ys**2, ys - xs * dy - dy**2, dy - xs * veltrane.exp(ys)]:
    [answer] = veltrane.dsolve(equation, xs, ys, [dy])
    print(f"dsolve {equation} = 0: {answer['method']}, {answer['form']}:",
          answer["y_of_x"] if answer["form"] == "explicit" else answer["implicit_relation"])
try:
    veltrane.dsolve(dy**2 - ys, xs, ys, [dy])
except ValueError as error:
    print("refused:", error)
# Riccati, exact and higher orders: y' = (y - x)^2 + 1, y'' + y = sin x,
# x^2·y'' + x·y' - y = x, and a symbolic coefficient with its side condition.
d2, a_ = dyn.symbol("d2"), dyn.symbol("a")
for equation, derivs in [(dy - (ys - xs)**2 - 1, [dy]), ((xs + 2 * ys) * dy + 2 * xs + ys, [dy]),
                         (d2 + ys - veltrane.sin(xs), [dy, d2]), (xs**2 * d2 + xs * dy - ys - xs, [dy, d2]),
                         (a_ * d2 + dy, [dy, d2])]:
    [answer] = veltrane.dsolve(equation, xs, ys, derivs)
    print(f"dsolve {equation} = 0: {answer['method']}: y = {answer['y_of_x']}",
          *(["assuming", ", ".join(answer["side_conditions"])] if answer["side_conditions"] else []))

# Integration: the rule tier answers with the rules it used, and says plainly
# what it cannot do rather than guessing.
ig = veltrane.ExprPool()
x = ig.symbol("x")
antiderivative = veltrane.integrate(x**3 * veltrane.cos(x), x)
print("∫ x^3 cos x dx =", antiderivative.value, "| by", antiderivative.steps[0]["rule"])
# sin^4 by product-to-sum linearisation, e^x/(1+e^x)^2 by the substitution u = 1 + e^x.
for integrand in (veltrane.sin(x) ** 4, veltrane.exp(x) / (1 + veltrane.exp(x)) ** 2):
    found = veltrane.integrate(integrand, x)
    print("∫", integrand, "dx =", found.value, "| by", found.steps[0]["rule"])
try:
    veltrane.integrate(veltrane.exp(x**2), x)
except ValueError as error:
    print("refused:", str(error).splitlines()[0])
# Where no elementary antiderivative exists, the answer is in special
# functions with exact constants; integration by parts closes cyclic cases.
print("∫ e^(-x^2) dx =", veltrane.integrate(veltrane.exp(-(x**2)), x).value)
print("∫ sin(log x) dx =", veltrane.integrate(veltrane.sin(veltrane.log(x)), x).value)
# Rational functions: logarithms and arctangents where the residues allow,
# otherwise a sum over the roots of the residue polynomial.
for integrand in (1 / (x**3 - 1), 1 / (x**4 + 1)):
    print("∫", integrand, "dx =", veltrane.integrate(integrand, x).value)
# Square roots of constant, linear and quadratic radicands: the algebraic
# route splits the integrand as A + B·sqrt(P) and answers in closed form.
for integrand in (1 / veltrane.sqrt(x**2 + 1), (2 * x + 1) * veltrane.sqrt(x**2 + 2 * x + 2)):
    found = veltrane.integrate(integrand, x)
    print("∫", integrand, "dx =", found.value, "| by", found.steps[-1]["rule"])
# Higher roots: A(x)·P(x)^(m/n) whose antiderivative is B(x)·P(x)^(k/n), B
# rational, by one Risch differential equation over ℚ(x) per power of the root.
cube = (2 * x**3 + 1) * (x**3 + 1) ** ig.rational(-2, 3)
found = veltrane.integrate(cube, x)
print("∫", cube, "dx =", found.value, "| by", found.steps[-1]["rule"], "|", found.verification["status"])

# Definite integrals: over the whole line the residue theorem answers exactly
# (and is checked against a rigorous enclosure); otherwise the antiderivative
# is evaluated at the bounds, by a limit at ∞, after checks that refuse an
# interval with a pole inside.
inf = ig.pos_infinity()
line = veltrane.integrate_definite(1 / (x**6 + 1), x, -inf, inf)
print("∫ 1/(x^6+1) over ℝ =", line.value, "| by", line.steps[0]["rule"])
print("∫_0^∞ e^-x dx =", veltrane.integrate_definite(veltrane.exp(-x), x, ig.integer(0), inf).value)
try:
    veltrane.integrate_definite(1 / x, x, ig.integer(-1), ig.integer(1))
except ValueError as error:
    print("refused:", str(error).splitlines()[0][:90], "…")
attempt = veltrane.integrate_parallel_risch(x**3 * veltrane.log(x) ** 2, x)
print("Risch–Norman:", attempt.antiderivative(), "|", attempt.verification, "|",
      veltrane.integrate_parallel_risch(veltrane.exp(x**2), x).reason)

# Sums and products in closed form: Gosper's algorithm for hypergeometric
# terms (each answer one step tagged with its route), the even zeta values,
# products of rational functions through gamma; refusals carry their codes.
sp = veltrane.ExprPool()
k, n = sp.symbol("k"), sp.symbol("n")
print("Σ_{k=0}^{n} k^3 =", veltrane.sum_definite(k**3, k, 0, n).value)
gosper = veltrane.sum_indefinite((4 * k + 1) * sp.func("gamma", [k + 1]) / sp.func("gamma", [2 * k + 2]), k)
print("Σ (4k+1) k!/(2k+1)! =", gosper.value, "| by", gosper.steps[0]["rule"])
print("Σ_{k≥1} 1/k^4 =", veltrane.sum_definite(1 / k**4, k, 1, sp.pos_infinity()).value)
print("∏_{k=1}^{n} (2k+1) =", veltrane.product_definite(2 * k + 1, k, 1, n).value)
try:
    veltrane.sum_indefinite(1 / (k**2 + 1), k)
except veltrane.SumError as error:
    print("refused:", error.code, str(error).splitlines()[0])

# Integer equations: every integer point of a circle, the fundamental unit of
# a Pell equation, and for x^2 - 2y^2 = 119 one solution per class, which with
# the unit (3, 2) gives every solution.
dp = veltrane.ExprPool()
dx, dy = dp.symbol("x"), dp.symbol("y")
circle = veltrane.diophantine(dx**2 + dy**2 - 25, [dx, dy])
print("x^2 + y^2 = 25:", len(circle.points), "points, e.g.", circle.points[:3])
print("x^2 - 61y^2 = 1: unit", veltrane.diophantine(dx**2 - 61 * dy**2 - 1, [dx, dy]).fundamental)
pell = veltrane.diophantine(dx**2 - 2 * dy**2 - 119, [dx, dy])
print("x^2 - 2y^2 = 119: classes", pell.pell_classes, "unit", pell.pell_unit)

# Stability: the Routh-Hurwitz condition of a cubic with symbolic coefficients.
rs, ra, rb, rc = (dp.symbol(name) for name in ("s", "a", "b", "c"))
routh = veltrane.routh_hurwitz(rs**3 + ra * rs**2 + rb * rs + rc, rs)
print("Routh first column:", routh["first_column"], "| stable iff", routh["condition"])

# Triangular sets: the circle and a line split into one chain per point,
# each chain's ideal containing the system; the CAD projection of the circle
# along x is its discriminant 4y² − 4, and lifting over x isolates ±√2.
tp = veltrane.ExprPool()
x, y = tp.symbol("x"), tp.symbol("y")
for chain in veltrane.triangularize([x**2 + y**2 - 5, x - y - 1], [x, y]):
    print(chain, chain.to_exprs())
print("project:", veltrane.cad_project([x**2 + y**2 - 1], x), "| lift:", veltrane.cad_lift([x**2 - 2], x))
# decide: a closed sentence over the reals, with an exact rational witness.
print("decide:", veltrane.decide(veltrane.Exists(x, veltrane.Exists(y, tp.lt(x**2 + y**2, tp.integer(1))))))

# Certified radicals and primary decompositions: monomial, principal and
# zero-dimensional ideals and their splits; anything else is refused.
ip = veltrane.ExprPool()
x, y = ip.symbol("x"), ip.symbol("y")
print("√(x², y³) =", veltrane.radical([x**2, y**3]).to_exprs())
for c in veltrane.primary_decomposition([x**2, x * y], [x, y]):
    print("primary", c.primary().to_exprs(), "with prime", c.associated_prime().to_exprs())
try:
    veltrane.primary_decomposition([x**2 - 2, y**2 - 2], [x, y])
except veltrane.VeltraneError as error:
    print("refused:", error.code)

# Linear systems in closed form, series solutions and sensitivities: the
# two-compartment model with symbolic rates (its answer divides by ke − ka,
# which is recorded), the Frobenius solutions of x·y'' + y' + y = 0 (the
# second with a logarithm), and the sensitivity of y' = −k·y to k.
op = veltrane.ExprPool()
ox, oy, ot, ka, ke, ok = (op.symbol(n) for n in ("x", "y", "t", "ka", "ke", "k"))
compartments = veltrane.dsolve_system(veltrane.ODE([ox, oy], [-ka * ox, ka * ox - ke * oy], ot))
print("dsolve_system:", compartments["method"], compartments["side_conditions"])
frob = veltrane.series_solve(ox, ox, op.integer(1), op.integer(1), op.integer(0), 4)
print("series_solve:", frob["kind"], [(s["coeffs"], s["log_coeff"]) for s in frob["solutions"]])
print(veltrane.sensitivity_system(veltrane.ODE([oy], [-ok * oy], ot), [ok]).extended_ode)

# Exact solving: a lex basis, back-substitution with square roots, ball
# verification; parameters stay symbolic and what was assumed non-zero is
# read back; a single sine equation is answered by its principal value.
sp = veltrane.ExprPool()
x, y, a, b = (sp.symbol(n) for n in "xyab")
print("solve circle ∩ line:", veltrane.solve([x**2 + y**2 - 1, x - y], [x, y]))
print("solve a·x = b:", veltrane.solve([a * x - b], [x]), "assuming", veltrane.solve_side_conditions())
print("solve sin(x) = 1/2:", veltrane.solve([veltrane.sin(x) - sp.rational(1, 2)], [x]))
try:
    veltrane.solve([x**3 - 2], [x])
except veltrane.SolverError as error:
    print("refused:", error.code)

# Recurrences: rsolve's closed form of f(n+1) = 2f(n) + n with f(0) = 1, the
# order-two solver on a double root, and the Poincaré–Perron growth law of
# the Catalan numbers with the connection constant fitted from exact terms.
rp = veltrane.ExprPool()
rn = rp.symbol("n")
rf = lambda s: rp.func("f", [rn + s])
print("rsolve:", veltrane.rsolve(rf(1) - 2 * rf(0) - rn, rn, "f", {0: rp.integer(1)}))
print("a(n+2) = 4a(n+1) - 4a(n):",
      veltrane.solve_linear_recurrence_homogeneous(rn, [(4, 1), (-4, 1), (1, 1)], [rp.integer(1), rp.integer(4)]))
catalan = veltrane.asymptotics_from_recurrence([[-2, -4], [2, 1]], rn, terms=[1])
print(catalan, "| C vs 1/sqrt(pi):", catalan.connection_constant, 1 / 3.141592653589793**0.5)

# Creative telescoping: a verified recurrence for sum_k binomial(n, k)^2 and
# the verdict that it holds for the sum over k = 0..n; a WZ pair check.
zp = veltrane.ExprPool()
zn, zk = zp.symbol("n"), zp.symbol("k")
cert = veltrane.zeilberger(zp.func("binomial", [zn, zk]) ** 2, zn, zk)
print("zeilberger:", cert.coeffs, cert.boundary, "| valid from n =", cert.boundary_valid_from)
print("over k = 0..n-1:", cert.boundary_at(0, zn - 1)["boundary"])
wz_f = zp.func("binomial", [zn, zk]) / zp.integer(2) ** zn
wz_g = -zp.func("binomial", [zn, zk - 1]) / zp.integer(2) ** (zn + 1)
print("WZ pair:", veltrane.verify_wz_pair(wz_f, wz_g, zn, zk))

# Homotopy continuation: the real points of a circle and a parabola, each
# with a Krawczyk-certified ball per coordinate.
hp = veltrane.ExprPool()
x, y = hp.symbol("x"), hp.symbol("y")
for s in veltrane.solve_numerical([x**2 + y**2 - 4, y - x**2 + 1], [x, y]):
    print(s, [f"{c:.6f}" for c in s.coordinates], s.enclosures()[0])

# Positivity certificates: an exact sum of squares, a Handelman proof on
# [0, 1], a traced counterexample, and the Lean 4 file of a certificate.
sp = veltrane.ExprPool()
x, y = sp.symbol("x"), sp.symbol("y")
cert = veltrane.sos_decompose(x**4 - 2 * x**2 * y + y**2 + x**2, [x, y])
print(cert, "|", cert.identity, "| verified:", cert.verify())
print(veltrane.prove_nonneg(x * (1 - x), [x], constraints=[x, 1 - x]).identity)
try:
    veltrane.sos_decompose(x**3 + 10, [x])
except veltrane.SosError as error:
    print("refused:", error.code, str(error).splitlines()[0])
print(veltrane.sos_decompose(x**2 + y**2, [x, y]).to_lean().splitlines()[2])

# Genus-zero curves: a radical of a linear function becomes a new variable
# s, the rational integrand in s is integrated and the answer written back
# and checked numerically.
gp = veltrane.ExprPool()
gx = gp.symbol("x")
g0 = veltrane.integrate(gx * veltrane.sqrt(gx + 1), gx)
print("∫ x·√(x+1) dx =", g0.value, "by", g0.steps[-1]["rule"])

# Modular evaluation of a P-recursive sequence: the Apéry numbers modulo 13³
# through the singular steps where 13 divides (n + 2)³, and a binomial
# coefficient modulo a prime power without forming it.
apery = veltrane.ModularRecurrence([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5])
print(apery.evaluate([12, 20, 30, 39], 13, 3))
print("C(10^18, 10^9) mod 10007² =", veltrane.binomial_mod(10**18, 10**9, 10007, 2))

# DAEs: the constraint x = cos t on dx = y is differentiated once by
# Pantelides' algorithm (index 2: y is algebraic); an RC circuit of a source,
# a resistor and a capacitor flattens to one DAE; differential elimination of
# dx/dt = x gives the relations its jets satisfy.
ep = veltrane.ExprPool()
t, x, y, dx, dy = (ep.symbol(n) for n in ("t", "x", "y", "dx", "dy"))
reduced = veltrane.pantelides(veltrane.DAE.new([dx - y, x - veltrane.cos(t)], [x, y], [dx, dy], t))
print("index", reduced.index, "variables", reduced.variables())
rc = veltrane.AcausalSystem(ep)
v1, r1, c1 = (f(n, ep.symbol(v))["component"] for f, n, v in
              ((veltrane.voltage_source, "V1", "V"), (veltrane.resistor, "R1", "R"), (veltrane.capacitor, "C1", "C")))
for part in (v1, r1, c1):
    rc.add_component(part)
for a, b in ((v1.port("V1.p"), r1.port("R1.p")), (r1.port("R1.n"), c1.port("C1.p")), (c1.port("C1.n"), v1.port("V1.n"))):
    rc.connect(a, b)
circuit = rc.flatten(t)
print("RC circuit:", circuit.n_equations, "equations in", circuit.n_variables, "variables")
dxt = ep.symbol("dx/dt")
rg = veltrane.rosenfeld_groebner(veltrane.DAE.new([dxt - x], [x], [dxt], t), max_prolong_rounds=2)
print(rg, rg.final_basis().to_exprs())

# Lean 4 export: a derivation (or a recorded integral, limit, sum or
# product) as a Mathlib file; "" when some claim has no proof.
lp = veltrane.ExprPool()
x = lp.symbol("x")
print(veltrane.to_lean(x * 1).splitlines()[-2])
limit_file = veltrane.to_lean(veltrane.limit(veltrane.sin(x) / x, x, 0))
print(limit_file.splitlines()[10], "| withheld:", repr(veltrane.to_lean(veltrane.integrate_definite(veltrane.tan(x), x, 0, 1))))

# Rational integration with budgets: a RootSum over a quartic residue factor
# verifies; a logarithmic part that needs a gcd over a field of degree 19
# stops on a short wall budget with the budget error, on time.
rp = veltrane.ExprPool()
x = rp.symbol("x")
print("∫ 1/(x⁵+1) =", veltrane.integrate(1 / (x**5 + 1), x).verification["status"])
w3_num = [9, 1, 0, 9, -1, -6, -3, 0, 7, -5, 4, 9, -8, 2, -5, 9, 7, -7, 9]
w3_den = [-2, 5, 5, 2, 9, -1, 1, 8, -8, 5, 8, 3, 0, -6, -6, -7, 1, -6, -9, 1]
veltrane.push_budget(wall_ms=50)
try:
    veltrane.integrate(sum(c * x**i for i, c in enumerate(w3_num)) /
                       ((x - 1) * sum(c * x**i for i, c in enumerate(w3_den))), x)
except veltrane.VeltraneError as error:
    print("stopped:", error.code)
finally:
    veltrane.pop_budget()

# Multi-index creative telescoping: a recurrence for the double sum of
# binomial(n, j)·binomial(n, k) with one certificate per bound index, and the
# boundary verdict for a box of constant limits.
tp = veltrane.ExprPool()
tn, tj, tk = tp.symbol("n"), tp.symbol("j"), tp.symbol("k")
t2 = veltrane.telescope2d(tp.func("binomial", [tn, tj]) * tp.func("binomial", [tn, tk]), tn, tj, tk)
print("double-sum recurrence:", t2.coeffs, "order", t2.order)
tmd = veltrane.telescope_md(tp.integer(2) ** tn / (tp.func("factorial", [tj]) * tp.func("factorial", [3 - tj])), tn, [tj])
print("boundary over j = 0..3:", tmd.boundary_status([(0, 3)])["status"])

# Cyclotomic polynomials: Φ₁₂ in the pool's symbol q, and Φ₁₀₅, the first
# with a coefficient other than 0 and ±1, evaluated at q = 2.
cp = veltrane.ExprPool()
cq = cp.symbol("q")
print("Phi_12 =", veltrane.cyclotomic_polynomial(cp, 12))
print("Phi_105(2) =", veltrane.simplify(veltrane.subs(veltrane.cyclotomic_polynomial(cp, 105), {cq: cp.integer(2)})).value)

# Square roots of quadratics: √2 carried as a symbol through the general
# Euler substitution, a rational point of the conic 2 − x², and arcsines.
qp = veltrane.ExprPool()
qx = qp.symbol("x")
for qf in (qx**2 * veltrane.sqrt(2 * qx**2 + 3 * qx + 5), 1 / (qx * veltrane.sqrt(2 - qx**2)),
           veltrane.sqrt(1 - qx**2), 1 / veltrane.sqrt(2 * qx - qx**2)):
    qr = veltrane.integrate(qf, qx)
    print(f"∫ {qf} dx by {qr.steps[-1]['rule']}:", str(qr.value)[:90])

# The exact Risch stage: polynomials in log(x) by integration by parts,
# √(1 + eˣ) by the substitution u² = 1 + eˣ, and a proof over ℚ(√2) that
# (x + 1)·log(x)/(x + √2) has no elementary antiderivative.
rk = veltrane.ExprPool()
x = rk.symbol("x")
print("∫ log(x)² dx =", veltrane.integrate(veltrane.log(x) ** 2, x).value)
print("∫ √(1+eˣ) dx =", veltrane.integrate(veltrane.sqrt(1 + veltrane.exp(x)), x).value)
try:
    veltrane.integrate((x + 1) * veltrane.log(x) / (x + veltrane.sqrt(rk.integer(2))), x)
except veltrane.VeltraneError as error:
    print("proved:", error.code)

# Radicals of tan and exp: u^m = g makes the integrand rational in u; the
# answer is written back and accepted by the numeric gate. x^(k-1)·h(x^k)
# pulls back to (1/k)·∫h(u) du.
sp = veltrane.ExprPool()
sx = sp.symbol("x")
for sf in (veltrane.sqrt(veltrane.tan(sx)), sx**2 / veltrane.sqrt(sx**6 + 1)):
    sr = veltrane.integrate(sf, sx)
    print(f"∫ {sf} dx by {sr.steps[-1]['rule']}:", str(sr.value)[:90])

# The exponential Risch case: one Risch equation per power of exp(η) gives
# the antiderivative or proves that none is elementary.
print("∫ x^5 eˣ dx =", veltrane.integrate(x**5 * veltrane.exp(x), x).value)
print("∫ eˣ·exp(eˣ) dx =", veltrane.integrate(veltrane.exp(x) * veltrane.exp(veltrane.exp(x)), x).value)
try:
    veltrane.integrate(veltrane.exp(1 / x), x)
except veltrane.VeltraneError as error:
    print("proved:", error.code, str(error).splitlines()[0][:60])

# The generator substitution t = g(x): cos x·√(sin x) becomes √t dt with
# t = sin x, and the answer is written back and accepted by the gate.
gp = veltrane.ExprPool()
gx = gp.symbol("x")
gr = veltrane.integrate(veltrane.cos(gx) * veltrane.sqrt(veltrane.sin(gx)), gx)
print(f"∫ cos(x)·√(sin x) dx by {gr.steps[-1]['rule']}:", gr.value)

# The same equations over radical extensions of ℚ(x): √x·eˣ·(1 + 1/(2x)) is
# (√x·eˣ)′, and x^(1/3)·eˣ has no elementary antiderivative.
print("∫ √x·eˣ·(1 + 1/(2x)) dx =", veltrane.integrate(veltrane.sqrt(x) * veltrane.exp(x) * (1 + 1 / (2 * x)), x).value)
try:
    veltrane.integrate(x ** rk.rational(1, 3) * veltrane.exp(x), x)
except veltrane.VeltraneError as error:
    print("proved:", error.code, str(error).splitlines()[0][:70])

# A RootSum whose coefficients have thousands of digits is proved exactly:
# each log argument over ℚ[t]/(r) divides the denominator and n − t·h′.
rp = veltrane.ExprPool()
x = rp.symbol("x")
rnum_cs = [9, 1, 0, 9, -1, -6, -3, 0, 7, -5, 4, 9, -8, 2, -5, 9, 7, -7, 9]
rden_cs = [-2, 5, 5, 2, 9, -1, 1, 8, -8, 5, 8, 3, 0, -6, -6, -7, 1, -6, -9, 1]
rnum = sum((c * x**i for i, c in enumerate(rnum_cs) if c), 0 * x)
rden = sum((c * x**i for i, c in enumerate(rden_cs) if c), 0 * x)
rr = veltrane.integrate(rnum / ((x - 1) * rden), x)
print("∫ deg 18/((x−1)·deg 19) dx:", rr.verification["status"], str(rr.value)[:60], "…")

# Radicals over an exp/log generator and exponentials of algebraic
# functions: a Risch equation per radical power over the tower level, or
# over ℚ(x)(√x) for e^√x.
for rf_ in (veltrane.exp(2 * x) * veltrane.sqrt(veltrane.exp(x) + 1), veltrane.exp(veltrane.sqrt(x))):
    rr_ = veltrane.integrate(rf_, x)
    print(f"∫ {rf_} dx by {[s['rule'] for s in rr_.steps if s['rule'].startswith('risch')][:1]}:", rr_.value)

# Genus one: ∫ dx/√P with P of degree 3 or 4 reduces to Legendre's
# EllipticF, valid on the reduction's interval; ∫ √(x³ − x) dx is a fitted
# combination of algebraic, EllipticF and EllipticE terms (for x > 1).
ep = veltrane.ExprPool()
ex = ep.symbol("x")
for ef in (1 / veltrane.sqrt((ex**2 + 1) * (ex**2 + 4)), 1 / veltrane.sqrt(ex**3 - ex), veltrane.sqrt(ex**3 - ex)):
    er = veltrane.integrate(ef, ex)
    print(f"∫ {ef} dx by {er.steps[-1]['rule']}:", str(er.value)[:100])
# When the residue divisor is torsion the answer is elementary: one
# logarithm of a function on the curve, (1/3)·log((√(x³+1) − 1)/(√(x³+1) + 1)).
gl = veltrane.integrate(1 / (ex * veltrane.sqrt(ex**3 + 1)), ex)
print(f"∫ 1/(x√(x³+1)) dx by {gl.steps[-1]['rule']}:", gl.value)

# q-Zeilberger: the Galois numbers Σ_k [n;k]_q obey an order-2 recurrence in
# q^n, proved exactly with q transcendental; the certificate sums S(3) from
# the definition and specialises at q = −1, where [2;1]_q = 1 + q dies.
qp = veltrane.ExprPool()
qq, qn, qk = qp.symbol("q"), qp.symbol("n", veltrane.Domain.Integer), qp.symbol("k", veltrane.Domain.Integer)
qc = veltrane.q_zeilberger(qp.func("qbinomial", [qn, qk]), qq, qn, qk)
print(qc)
print("S(3) =", qc.sum_term(3), "| at q = -1:", qc.specialize_at_root_of_unity(2, 2))

# Higher genus: the square-root Risch equation gives an algebraic part, a
# torsion logarithm by Coates' construction, or a proof of non-elementarity.
hp = veltrane.ExprPool()
hx = hp.symbol("x")
print("∫ 1/(x√(x⁵+1)) dx =", veltrane.integrate(1 / (hx * veltrane.sqrt(hx**5 + 1)), hx).value)
try:
    veltrane.integrate(1 / veltrane.sqrt(hx**5 + 1), hx)
except veltrane.VeltraneError as error:
    print("∫ 1/√(x⁵+1) dx: proved", error.code)

# Shared subexpressions: e₄₀ = e₃₉² + e₃₉ has 81 distinct nodes but a tree of
# about 2⁴⁰. Its truncated series visits each node once; its text would not
# fit in memory and is refused before it is written.
dp = veltrane.ExprPool()
dx = dp.symbol("x")
de = dx
for _ in range(40):
    de = de**2 + de
print("series of e₄₀:", veltrane.series(de, dx, 0, 4))
try:
    str(de)
except veltrane.DepthLimitError as error:
    print("str(e₄₀):", error.code)

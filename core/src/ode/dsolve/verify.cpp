// The verification gate of dsolve: no candidate is returned unless the
// equation, with the candidate substituted, reduces to zero.
//
// Explicit candidates y(x): the derivatives are taken, substituted into F and
// the residual simplified; the Integer 0 verifies at once. Otherwise the
// residual is sampled on fixed tables: at five abscissae for each of three
// sets of values of the integration constants, and, when free parameters
// remain, over six parameter sets in complex arithmetic (tolerance scaled by
// the size of the candidate), falling back to real arithmetic. The real
// tolerance is absolute, |r| < 1e-6. A sample where the residual is not
// finite is judged again pointwise when the equation itself is regular
// there; a candidate that blows up at a regular point fails. Implicit
// relations G(x, y, C) = 0 of first-order equations are checked through
// their slope field −Gx/Gy on a grid of (x, y) points.
//
// The evaluators walk the expression DAG once per evaluation, memoising by
// id, so heavily shared residuals cost time linear in their distinct nodes.

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/numbers.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "numeric/kernels_f64.hpp"
#include "ode/dsolve/dsolve_internal.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

using namespace dsolve_detail;
using Complex = std::complex<double>;

// The three gate tables are references to tables declared elsewhere, so a change there moves these
// samples too. The sampling loops index the parameter table up to 5 and read five values from each
// set, so it must keep at least six sets of five.
constexpr const auto& kSampleX = kGateSampleX;
// Ordinates of the implicit check only. They are all positive, so log y and sqrt y are defined on
// the whole grid.
constexpr double kSampleY[] = {0.37, 0.83, 1.4, 2.1, 3.3};
constexpr const auto& kConstantSets = kGateConstantSets;
constexpr const auto& kParameterSets = kGateParameterSets;
// Trial values of y for ode_regular_at. One finite evaluation is enough, so both signs are tried:
// an equation undefined for positive y may still be regular at -1.5.
constexpr double kProbeStates[] = {1.0, 2.5, 0.5, -1.5};

// --- evaluators ---------------------------------------------------------------------

Complex complex_log(Complex z) { return {std::log(std::abs(z)), std::arg(z)}; }

// Principal root as exp(log(z)/2): for -4 + 0i the logarithm is ln 4 + iπ, and half of it gives 2i
// up to rounding. Zero is answered directly because its logarithm is not finite.
Complex complex_sqrt(Complex z) {
  if (z == Complex(0, 0)) return {0, 0};
  return std::exp(0.5 * complex_log(z));
}

// Uses asin z = -i·log(iz + sqrt(1 - z²)). At z = 1 the root is 0, log(i) = iπ/2, and the result
// is π/2 as in the real case.
Complex complex_asin(Complex z) {
  const Complex i(0, 1);
  return -i * complex_log(i * z + complex_sqrt(Complex(1, 0) - z * z));
}

// The functions whose real and complex forms differ; the principal branches
// in the complex case.
double log_of(double z) { return std::log(z); }
Complex log_of(Complex z) { return complex_log(z); }
double sqrt_of(double z) { return std::sqrt(z); }
Complex sqrt_of(Complex z) { return complex_sqrt(z); }
double abs_of(double z) { return std::abs(z); }
// The modulus comes back as a complex number with zero imaginary part, so that named_function has
// one return type for each V.
Complex abs_of(Complex z) { return {std::abs(z), 0}; }
double asin_of(double z) { return std::asin(z); }
Complex asin_of(Complex z) { return complex_asin(z); }
double acos_of(double z) { return std::acos(z); }
Complex acos_of(Complex z) { return std::numbers::pi / 2 - complex_asin(z); }
double atan_of(double z) { return std::atan(z); }
// Uses atan z = (i/2)(log(1 - iz) - log(1 + iz)). At z = 1 the difference of logarithms is -iπ/2,
// which gives π/4. At z = ±i one logarithm is infinite, so the value is not finite.
Complex atan_of(Complex z) {
  const Complex i(0, 1);
  return (i / 2.0) * (complex_log(Complex(1, 0) - i * z) - complex_log(Complex(1, 0) + i * z));
}

// The named functions the gate evaluates; the real evaluator also knows the
// principal branch of Lambert W.
template <class V>
std::optional<V> named_function(std::string_view name, V z) {
  // Both names mean the natural logarithm. A real argument outside the domain, such as log(-1),
  // yields NaN and not nullopt: the sample then counts as non-finite, while nullopt would end the
  // sampling.
  if (name == "ln" || name == "log") return log_of(z);
  if (name == "exp") return std::exp(z);
  if (name == "sin") return std::sin(z);
  if (name == "cos") return std::cos(z);
  if (name == "tan") return std::tan(z);
  if (name == "sinh") return std::sinh(z);
  if (name == "cosh") return std::cosh(z);
  if (name == "tanh") return std::tanh(z);
  if (name == "sqrt") return sqrt_of(z);
  if (name == "abs") return abs_of(z);
  if (name == "asin") return asin_of(z);
  if (name == "acos") return acos_of(z);
  if (name == "atan") return atan_of(z);
  // Only the double instantiation contains this branch. A residual with lambert_w therefore makes
  // the complex sweep unevaluable, and verify_ode_solution can then go on to the real samples.
  if constexpr (std::is_same_v<V, double>) {
    if (name == "lambert_w") return lambert_w0_f64(z);
  }
  return std::nullopt;
}

// Plain repeated multiplication, linear in |n|; complex_pow keeps |n| within 64. A negative power
// first inverts w as conj(w)/|w|²: for w = 2i and n = -2 the base becomes -0.5i and the result
// -0.25. At w = 0 a negative power divides by zero and gives a non-finite value.
Complex complex_powi(Complex w, long n) {
  Complex base = w;
  if (n < 0) {
    const double m2 = std::norm(w);
    base = std::conj(w) / m2;
    n = -n;
  }
  Complex r(1, 0);
  for (long k = 0; k < n; ++k) r *= base;
  return r;
}

Complex complex_pow(Complex b, Complex e) {
  // Small integer exponents bypass the logarithm, so they add no branch choice and no rounding
  // from log and exp. This also settles 0⁰ as 1, since complex_powi then multiplies nothing.
  if (e.imag() == 0 && std::abs(e.real()) <= 64 && e.real() == std::floor(e.real())) {
    return complex_powi(b, static_cast<long>(e.real()));
  }
  // The logarithm of zero is infinite, so a zero base is decided by the real part of the exponent:
  // 0^(1/2) is 0, and 0^(-1/2) is infinite, which the caller sees as a non-finite sample.
  if (b == Complex(0, 0)) return e.real() > 0 ? Complex(0, 0) : Complex(INFINITY, 0);
  return std::exp(e * complex_log(b));
}

// The double value of a numeric node, or nullopt for any other kind, which lets compute go on to
// the structural cases. A rational is divided only after both parts are converted, so 1/3 becomes
// the double 1.0/3.0.
std::optional<double> number_value(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return integer_to_f64(i->value);
  if (const auto* q = std::get_if<node::Rational>(&n)) {
    return integer_to_f64(q->value.get_num()) / integer_to_f64(q->value.get_den());
  }
  if (pool.kind(e) == NodeKind::Float) return const_to_f64(e, pool);
  return std::nullopt;
}

// Real or complex evaluation with a memo of the values met in this call.
template <class V, class Map>
class Evaluator {
 public:
  // Only references are kept, so the bindings and the pool must outlive the evaluator. The
  // bindings must also stay unchanged while it is in use, because memoised values are not
  // recomputed.
  Evaluator(const Map& bindings, const ExprPool& pool) : bindings_(bindings), pool_(pool) {}

  std::optional<V> eval(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    // compute recurses into eval and adds entries to memo_, which may rehash the table. The value
    // is therefore finished before its own entry is inserted, and no iterator is held across the
    // call. Failures are stored too, so a shared node that cannot be evaluated is tried once.
    std::optional<V> v = compute(e);
    memo_.emplace(e, v);
    return v;
  }

 private:
  // The result has two kinds of failure that callers treat differently: nullopt means that the
  // node has no numeric meaning here (an unbound symbol, an unknown function), while NaN or
  // infinity means that it was evaluated at a singular point.
  std::optional<V> compute(ExprId e) {
    const ExprNode& n = pool_.get(e);
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      // Bindings are looked up before the built-in names, so a bound symbol called pi takes its
      // bound value.
      if (auto it = bindings_.find(e); it != bindings_.end()) return from_binding(it->second);
      if (s->name == "pi") return V(std::numbers::pi);
      // The imaginary unit has a value only in complex arithmetic. In the real evaluator it is an
      // unbound symbol and makes the whole expression nullopt.
      if constexpr (std::is_same_v<V, Complex>) {
        if (s->name == "I" && s->domain == Domain::Complex) return Complex(0, 1);
      }
      return std::nullopt;
    }
    if (std::optional<double> num = number_value(pool_, e)) return V(*num);
    if (const auto* a = std::get_if<node::Add>(&n)) {
      V sum(0);
      for (ExprId arg : std::vector<ExprId>(a->args.begin(), a->args.end())) {
        std::optional<V> v = eval(arg);
        if (!v) return std::nullopt;
        sum += *v;
      }
      return sum;
    }
    if (const auto* m = std::get_if<node::Mul>(&n)) {
      V prod(1);
      for (ExprId arg : std::vector<ExprId>(m->args.begin(), m->args.end())) {
        // No shortcut is taken on a zero factor. Zero times infinity becomes NaN, so a singular
        // factor still shows and explicit_sample can judge the point again.
        std::optional<V> v = eval(arg);
        if (!v) return std::nullopt;
        prod *= *v;
      }
      return prod;
    }
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      const ExprId base = p->base;
      const ExprId exp = p->exp;
      std::optional<V> b = eval(base);
      if (!b) return std::nullopt;
      std::optional<V> x = eval(exp);
      if (!x) return std::nullopt;
      if constexpr (std::is_same_v<V, Complex>) {
        return complex_pow(*b, *x);
      } else {
        // A negative base with a non-integer exponent gives NaN, so (-8)^(1/3) is a non-finite
        // sample in real arithmetic, whereas complex_pow returns the principal value.
        return std::pow(*b, *x);
      }
    }
    if (const auto* f = std::get_if<node::Func>(&n)) {
      const std::string name(f->name);
      const std::vector<ExprId> args(f->args.begin(), f->args.end());
      if (args.empty()) return std::nullopt;
      std::vector<V> values;
      for (ExprId arg : args) {
        std::optional<V> v = eval(arg);
        if (!v) return std::nullopt;
        values.push_back(*v);
      }
      return named_function<V>(name, values[0]);
    }
    return std::nullopt;
  }

  static V from_binding(double v) { return v; }
  // Complex bindings store a plain pair of real and imaginary parts. As a member of a class
  // template this body is instantiated only when used, so the two-argument construction does not
  // disturb the double evaluator.
  static V from_binding(const std::pair<double, double>& v) { return V(v.first, v.second); }

  const Map& bindings_;
  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::optional<V>> memo_;
};

// --- tallies --------------------------------------------------------------------------

struct SampleTally {
  // Agreeing samples are the only evidence in favour; disagreeing ones and blow-ups count against;
  // the two skipped counts are neutral.
  std::uint64_t agreeing = 0;
  std::uint64_t disagreeing = 0;
  std::uint64_t blow_ups = 0;
  std::uint64_t skipped_singular = 0;
  std::uint64_t skipped_unknown = 0;
  // Once set, this overrides the counts, both in verified and in display.
  bool unevaluable = false;

  // Without parameters the real sampler takes 15 samples (three constant sets by five abscissae).
  // Nine singular points still leave the six agreements needed, but a single disagreement or
  // blow-up rejects. The lower bound keeps a candidate from passing because nearly everything was
  // skipped.
  bool verified() const { return !unevaluable && disagreeing == 0 && blow_ups == 0 && agreeing >= 6; }
  std::string display() const {
    if (unevaluable) return "residual contains a construct the sampler cannot evaluate";
    return "samples: " + std::to_string(agreeing) + " agreeing, " + std::to_string(disagreeing) + " disagreeing, " +
           std::to_string(blow_ups) + " candidate blow-ups at a regular point, " + std::to_string(skipped_singular) +
           " skipped (ODE singular), " + std::to_string(skipped_unknown) + " skipped (unknown construct)";
  }
};

// Adds to the sample counts how many parameter sets produced evidence, so that agreement confined
// to one choice of the parameters can be told from agreement across several.
struct ParameterSweepReport {
  std::uint64_t sets_agreeing = 0;
  std::uint64_t sets_unresolved = 0;
  SampleTally tally;

  std::string display() const {
    return tally.display() + "; " + std::to_string(sets_agreeing) + " parameter sets agreeing, " +
           std::to_string(sets_unresolved) + " with no resolved sample";
  }
};

// Binds the k-th symbol to value k mod 5 of the set.
template <class Map>
void cyclic_bindings(Map& map, const std::vector<ExprId>& symbols, const double (&set)[5]) {
  // From the sixth symbol on the values repeat: symbol 5 receives set[0], the same as symbol 0.
  // The order of the symbols decides which value each gets, so callers must pass a stable order.
  for (std::size_t k = 0; k < symbols.size(); ++k) map[symbols[k]] = typename Map::mapped_type(set[k % 5]);
}

// A separate overload is needed because the mapped type here is a pair, which cannot be built from
// one double. Being a non-template, it is preferred over the general version.
void cyclic_bindings(ComplexPointBindings& map, const std::vector<ExprId>& symbols, const double (&set)[5]) {
  for (std::size_t k = 0; k < symbols.size(); ++k) map[symbols[k]] = {set[k % 5], 0.0};
}

bool finite(double v) { return std::isfinite(v); }
bool finite(Complex v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }
double modulus(double v) { return std::abs(v); }
// hypot avoids the overflow that squaring large parts would cause.
double modulus(Complex v) { return std::hypot(v.real(), v.imag()); }
// The bind overloads let the templates below write a real or complex value into either kind of map
// without knowing how it stores numbers.
void bind(RealBindings& m, ExprId s, double v) { m[s] = v; }
void bind(ComplexPointBindings& m, ExprId s, double v) { m[s] = {v, 0.0}; }
void bind(ComplexPointBindings& m, ExprId s, Complex v) { m[s] = {v.real(), v.imag()}; }

template <class V, class Map>
std::optional<V> evaluate(ExprId e, const Map& m, const ExprPool& pool) {
  // Each call gets a fresh evaluator, and so an empty memo; values from one sample point cannot
  // leak into the next.
  return Evaluator<V, Map>(m, pool).eval(e);
}

// The equation can be evaluated finitely near x for some trial state.
template <class V, class Map>
bool ode_regular_at(const DsolveProblem& problem, const Map& bindings, const ExprPool& pool) {
  for (double y : kProbeStates) {
    // The trial state goes into a copy, because the caller continues with the original bindings of
    // this sample point.
    Map trial = bindings;
    bind(trial, problem.y, y);
    // The derivatives get values distinct from y and from each other: y = 1 puts the first at 1.25
    // and the second at 1.5. A denominator such as y' - y then does not vanish merely through the
    // choice of state.
    for (std::size_t k = 0; k < problem.derivs.size(); ++k) bind(trial, problem.derivs[k], y + 0.25 * double(k + 1));
    std::optional<V> v = evaluate<V>(problem.equation, trial, pool);
    if (v && finite(*v)) return true;
  }
  return false;
}

// Singular blames the point and Unknown an expression that cannot be evaluated there, and both are
// passed over. BlowUp blames the candidate. Unevaluable concerns the residual itself and stops the
// sampling.
enum class Sample : std::uint8_t { Agree, Disagree, BlowUp, Singular, Unknown, Unevaluable };

void count(SampleTally& t, Sample s) {
  switch (s) {
    case Sample::Agree: ++t.agreeing; break;
    case Sample::Disagree: ++t.disagreeing; break;
    case Sample::BlowUp: ++t.blow_ups; break;
    case Sample::Singular: ++t.skipped_singular; break;
    case Sample::Unknown: ++t.skipped_unknown; break;
    case Sample::Unevaluable: t.unevaluable = true; break;
  }
}

// One explicit sample at the point bound in `m`. Real: |r| < 1e-6; complex:
// |r| <= 1e-7 * max(1, |D0|, ..., |Dn|).
template <class V, class Map>
Sample explicit_sample(const DsolveProblem& problem, ExprId residual, const std::vector<ExprId>& d, const Map& m,
                       const ExprPool& pool) {
  constexpr bool kComplex = std::is_same_v<V, Complex>;
  // The scale matters only in the complex case; the real tolerance stays absolute even where a
  // scale is passed in.
  auto judge = [&](V r, double scale) {
    if constexpr (kComplex) {
      return modulus(r) <= 1e-7 * scale ? Sample::Agree : Sample::Disagree;
    } else {
      (void)scale;
      return modulus(r) < 1e-6 ? Sample::Agree : Sample::Disagree;
    }
  };
  // The scale starts at 1, so small candidates are not held to a tighter bound than 1e-7. If the
  // largest derivative has modulus 1000, the tolerance becomes 1e-4. Entries that are unevaluable
  // or not finite are left out.
  auto scale_of = [&]() {
    double s = 1;
    for (ExprId dk : d) {
      std::optional<V> v = evaluate<V>(dk, m, pool);
      if (v && finite(*v)) s = std::max(s, modulus(*v));
    }
    return s;
  };
  std::optional<V> r = evaluate<V>(residual, m, pool);
  // Whether a node can be evaluated depends on its kind and on which symbols are bound, not on the
  // point, so the samplers stop at the first such result.
  if (!r) return Sample::Unevaluable;
  if (finite(*r)) return judge(*r, kComplex ? scale_of() : 1.0);
  // From here on the residual is not finite. Regularity of the equation is tested first, so that a
  // candidate is not blamed for a point where the equation itself breaks down.
  if (!ode_regular_at<V>(problem, m, pool)) return Sample::Singular;
  std::vector<V> values;
  for (ExprId dk : d) {
    std::optional<V> v = evaluate<V>(dk, m, pool);
    if (!v) return Sample::Unknown;
    if (!finite(*v)) return Sample::BlowUp;
    values.push_back(*v);
  }
  // The derivatives are evaluated separately and put into the original equation as numbers. This
  // can be finite where the expanded residual is not, for example when expansion has split a
  // finite quotient into terms that are each infinite. d must hold the candidate followed by one
  // entry for each member of problem.derivs.
  Map point = m;
  bind(point, problem.y, values[0]);
  for (std::size_t k = 0; k < problem.derivs.size(); ++k) bind(point, problem.derivs[k], values[k + 1]);
  std::optional<V> f = evaluate<V>(problem.equation, point, pool);
  if (!f || !finite(*f)) return Sample::Singular;
  double s = 1;
  for (const V& v : values) s = std::max(s, modulus(v));
  return judge(*f, s);
}

SampleTally sample_residual_real(const DsolveProblem& problem, ExprId residual, const std::vector<ExprId>& d,
                                 const std::vector<ExprId>& constants, const std::vector<ExprId>& params,
                                 const ExprPool& pool) {
  SampleTally tally;
  // With no parameters the six passes would bind nothing and repeat the same samples, so one is
  // enough. With parameters there are 6 · 15 = 90 samples.
  const std::size_t passes = params.empty() ? 1 : 6;
  for (std::size_t r = 0; r < passes; ++r) {
    RealBindings pass;
    cyclic_bindings(pass, params, kParameterSets[r]);
    for (const auto& set : kConstantSets) {
      RealBindings m = pass;
      cyclic_bindings(m, constants, set);
      for (double x : kSampleX) {
        m[problem.x] = x;
        Sample s = explicit_sample<double>(problem, residual, d, m, pool);
        count(tally, s);
        if (s == Sample::Unevaluable) return tally;
      }
    }
  }
  return tally;
}

ParameterSweepReport sample_residual_complex(const DsolveProblem& problem, ExprId residual,
                                             const std::vector<ExprId>& d, const std::vector<ExprId>& constants,
                                             const std::vector<ExprId>& params, const ExprPool& pool) {
  ParameterSweepReport report;
  for (const auto& pset : kParameterSets) {
    ComplexPointBindings m;
    cyclic_bindings(m, params, pset);
    // The running count is remembered so that the agreements of this parameter set can be told
    // apart from earlier ones.
    const std::uint64_t before = report.tally.agreeing;
    for (const auto& set : kConstantSets) {
      // The map is reused across constant sets without clearing, since each round overwrites all
      // the constants and x.
      cyclic_bindings(m, constants, set);
      for (double x : kSampleX) {
        m[problem.x] = {x, 0.0};
        Sample s = explicit_sample<Complex>(problem, residual, d, m, pool);
        count(report.tally, s);
        if (s == Sample::Unevaluable) return report;
      }
    }
    if (report.tally.agreeing > before) {
      ++report.sets_agreeing;
    } else if (report.tally.disagreeing == 0 && report.tally.blow_ups == 0) {
      ++report.sets_unresolved;
    }
  }
  return report;
}

// Free symbols of the expressions other than x, y, the derivatives and the
// constants, sorted by their text.
std::vector<ExprId> residual_parameters(const DsolveProblem& problem, const std::vector<ExprId>& exprs,
                                        const std::vector<ExprId>& constants, const ExprPool& pool) {
  std::vector<ExprId> free;
  for (ExprId e : exprs) collect_free_symbols(pool, e, free);
  auto excluded = [&](ExprId s) {
    if (s == problem.x || s == problem.y) return true;
    return std::find(problem.derivs.begin(), problem.derivs.end(), s) != problem.derivs.end() ||
           std::find(constants.begin(), constants.end(), s) != constants.end();
  };
  std::vector<ExprId> params;
  for (ExprId s : free) {
    if (!excluded(s)) params.push_back(s);
  }
  // cyclic_bindings hands out values by position, so sorting by text makes the assignment
  // independent of the order in which the symbols were collected. It also brings repeated symbols
  // together for unique.
  std::sort(params.begin(), params.end(), [&](ExprId a, ExprId b) { return cmp_by_display(pool, a, b); });
  params.erase(std::unique(params.begin(), params.end()), params.end());
  return params;
}

// The residual at a few exact points, with every constant 0 and then with
// one constant 1 and the others 0 (so that each basis member is seen
// alone): a non-zero rational value there refutes the candidate whatever
// the samples say. The samples judge in double precision, so a residual as
// small as the term a near-root dropped (10⁻¹⁶·x for the basis x, x·log x of
// x²·y'' − x·y' + (1 + 10⁻¹⁶)·y) would pass them. A value that is not a
// plain rational (a logarithm of the point, a Float) decides nothing.
std::optional<std::string> exact_point_refutation(ExprId residual, ExprId x, const std::vector<ExprId>& constants,
                                                  ExprPool& pool) {
  const std::pair<std::int64_t, std::int64_t> points[] = {{37, 100}, {129, 100}, {211, 100}};
  // Round 0 sets all constants to 0 and round j sets the j-th to 1, so two constants give three
  // rounds of three points. Each round must start from the untouched residual, because the
  // substitution removes the constants.
  for (std::size_t unit = 0; unit <= constants.size(); ++unit) {
    ExprId bound = residual;
    for (std::size_t j = 0; j < constants.size(); ++j)
      bound = substitute_simplified(bound, constants[j], pool.integer(j + 1 == unit ? 1 : 0), pool);
    for (const auto& [num, den] : points) {
      // x is replaced by the exact rational 37/100 and not by the double 0.37, so no rounding can
      // hide a tiny non-zero value.
      const ExprId v = substitute_simplified(bound, x, pool.rational_i64(num, den), pool);
      const std::optional<BigRat> q = node_rational_value(pool, v);
      if (q && *q != 0) {
        return "the residual is exactly " + fmt_rational(*q) + " at " + display_plain(pool, x) + " = " +
               std::to_string(num) + "/" + std::to_string(den) +
               (unit == 0 ? std::string(" with every constant 0")
                          : " with " + display_plain(pool, constants[unit - 1]) + " = 1 and any other constant 0");
      }
    }
  }
  // Reaching this point is no proof: it means only that no rational non-zero value was met, and
  // the samples still have to decide.
  return std::nullopt;
}

std::string format_parameter_list(const std::vector<ExprId>& params, const ExprPool& pool) {
  // verify_ode_solution gets here with an empty list only when the residual contains the imaginary
  // unit.
  if (params.empty()) return "(none: a complex-valued residual)";
  std::string out;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += ", ";
    out += display_plain(pool, params[i]);
  }
  return out;
}

}  // namespace

// nullopt reports a construct or symbol without a value, whereas a singular point comes back as
// NaN or infinity, so callers must test for both.
std::optional<double> verify_eval_real(ExprId e, const RealBindings& bindings, const ExprPool& pool) {
  return evaluate<double>(e, bindings, pool);
}

std::optional<std::pair<double, double>> verify_eval_complex(ExprId e, const ComplexPointBindings& bindings,
                                                             const ExprPool& pool) {
  std::optional<Complex> v = evaluate<Complex>(e, bindings, pool);
  if (!v) return std::nullopt;
  return std::pair{v->real(), v->imag()};
}

Status<DsolveError> verify_ode_solution(const DsolveProblem& problem, ExprId candidate,
                                        const std::vector<ExprId>& constants, ExprPool& pool) {
  // d[k] holds the k-th derivative of the candidate, each obtained from the one before. The
  // substitutions below and explicit_sample rely on this indexing.
  std::vector<ExprId> d{candidate};
  for (std::size_t k = 0; k < problem.derivs.size(); ++k) {
    auto next = differentiate_or_message(d.back(), problem.x, pool);
    if (!next.ok()) return err(std::move(next.error()));
    d.push_back(next.value());
  }
  ExprId r = substitute_simplified(problem.equation, problem.y, d[0], pool);
  for (std::size_t k = 0; k < problem.derivs.size(); ++k)
    r = substitute_simplified(r, problem.derivs[k], d[k + 1], pool);
  const ExprId r1 = expanded_value(r, pool);
  const ExprId zero = pool.integer(0);
  // The simplifier runs only when expansion alone has not already produced the Integer 0.
  if (r1 == zero || simplified_value(r1, pool) == zero) return Unit{};
  // A stopped budget may have cut the simplification short, so a non-zero residual would prove
  // nothing here. The stop is reported before any sampling.
  if (std::optional<BudgetExceeded> stop = poll_budget()) {
    return err(DsolveError::verification_failed("the check was stopped: " + stop->display()));
  }

  const std::vector<ExprId> params = residual_parameters(problem, {r1}, constants, pool);
  const std::string shown = display_plain(pool, r1);
  // The exact test is limited to residuals without parameters: a free symbol left in the value
  // would generally keep it from being a plain rational.
  if (params.empty()) {
    if (std::optional<std::string> why = exact_point_refutation(r1, problem.x, constants, pool))
      return err(DsolveError::verification_failed("residual did not reduce to zero (" + *why + "): " + shown));
  }
  if (params.empty() && !contains_imaginary_unit(pool, r1)) {
    SampleTally t = sample_residual_real(problem, r1, d, constants, params, pool);
    if (t.verified()) return Unit{};
    return err(DsolveError::verification_failed("residual did not reduce to zero (" + t.display() + "): " + shown));
  }
  // Complex arithmetic comes first when there are parameters, because their values can drive a
  // root or logarithm out of its real domain, where real samples would only give NaN.
  ParameterSweepReport c = sample_residual_complex(problem, r1, d, constants, params, pool);
  const SampleTally& ct = c.tally;
  // The sweep has up to 90 samples. Twelve agreements are required, from at least two parameter
  // sets, so one favourable set cannot carry the verdict.
  if (!ct.unevaluable && ct.disagreeing == 0 && ct.blow_ups == 0 && ct.agreeing >= 12 && c.sets_agreeing >= 2) {
    return Unit{};
  }
  const std::string list = format_parameter_list(params, pool);
  // A complex disagreement or blow-up is final. The real samples below are consulted only when the
  // sweep found too little evidence or could not evaluate the residual.
  if (ct.disagreeing != 0 || ct.blow_ups != 0) {
    return err(DsolveError::verification_failed("residual did not reduce to zero over the parameters " + list + " (" +
                                                c.display() + "): " + shown));
  }
  SampleTally rt = sample_residual_real(problem, r1, d, constants, params, pool);
  if (rt.verified()) return Unit{};
  return err(DsolveError::verification_failed("residual did not reduce to zero over the parameters " + list +
                                              " (over \u2102: " + c.display() + "; over \u211D: " + rt.display() +
                                              "): " + shown));
}

Status<DsolveError> verify_implicit_solution(const DsolveProblem& problem, ExprId relation,
                                             const std::vector<ExprId>& constants, ExprPool& pool) {
  auto fail = [](const char* text) { return err(DsolveError::verification_failed(text)); };
  // The slope field determines y' alone, so there is nothing to substitute for a higher
  // derivative.
  if (problem.derivs.size() != 1) return fail("implicit solutions are only verified for first-order equations");
  if (!contains(pool, relation, problem.y)) return fail("implicit relation does not depend on y");
  auto mentions_constant = [&](ExprId e) {
    return std::any_of(constants.begin(), constants.end(), [&](ExprId c) { return contains(pool, e, c); });
  };
  if (!mentions_constant(relation)) {
    return fail("implicit relation carries no integration constant, so it is not a general solution");
  }
  auto gx = differentiate_or_message(relation, problem.x, pool);
  if (!gx.ok()) return err(std::move(gx.error()));
  auto gy = differentiate_or_message(relation, problem.y, pool);
  if (!gy.ok()) return err(std::move(gy.error()));
  if (is_zero_expanded(gy.value(), pool))
    return fail("\u2202G/\u2202y is identically zero: the relation defines no slope field");
  // The constant has to drop out on differentiation. For x² + y² - C the slope is -x/y and the
  // check can proceed; for y - C·x the derivative Gx is -C, and the relation is refused although
  // it could be solved for C.
  if (mentions_constant(gx.value()) || mentions_constant(gy.value())) {
    return fail(
        "the slope field \u2212Gx/Gy still mentions an integration constant, so the relation cannot be checked off "
        "its own level sets");
  }
  const ExprId p = problem.derivs[0];
  const ExprId slope = simplified_quotient(expanded_value(neg(gx.value(), pool), pool), gy.value(), pool);
  // t is kept in its unexpanded form beside r, because its terms later supply the scale of the
  // tolerance. After expansion the large terms may have cancelled and their size would be lost.
  const ExprId t = substitute_simplified(problem.equation, p, slope, pool);
  const ExprId r = expanded_value(t, pool);
  const ExprId zero = pool.integer(0);
  if (r == zero || simplified_value(r, pool) == zero) return Unit{};
  if (std::optional<BudgetExceeded> stop = poll_budget()) {
    return err(DsolveError::verification_failed("the check was stopped: " + stop->display()));
  }

  // The equation and the slope are searched as well as r, since the pointwise fallback evaluates
  // both and needs values for symbols that may have cancelled out of r.
  const std::vector<ExprId> params = residual_parameters(problem, {problem.equation, r, slope}, constants, pool);
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.get(t))) {
    terms.assign(a->args.begin(), a->args.end());
  } else {
    terms.push_back(t);
  }
  // Tolerance 1e-6 relative to the largest term of F along the slope field.
  auto classify = [&](double value, const RealBindings& m) {
    double largest = 0;
    bool all_finite = true;
    for (ExprId term : terms) {
      std::optional<double> v = verify_eval_real(term, m, pool);
      if (!v || !std::isfinite(*v)) {
        all_finite = false;
        break;
      }
      largest = std::max(largest, std::abs(*v));
    }
    // With a largest term of 10⁴ the tolerance is about 10⁻², which allows for rounding when large
    // terms cancel. If a term cannot be evaluated finitely there is no usable scale, and the bound
    // falls back to 1e-6.
    const double tol = all_finite ? 1e-6 * (1 + largest) : 1e-6;
    return std::abs(value) <= tol ? Sample::Agree : Sample::Disagree;
  };
  SampleTally tally;
  for (const auto& pset : kParameterSets) {
    RealBindings pass;
    cyclic_bindings(pass, params, pset);
    for (double x : kSampleX) {
      for (double y : kSampleY) {
        RealBindings m = pass;
        m[problem.x] = x;
        m[problem.y] = y;
        std::optional<double> v = verify_eval_real(r, m, pool);
        if (!v) {
          tally.unevaluable = true;
          // Leaves all three loops at once; with the flag set no further sample could change the
          // verdict.
          goto verdict;
        }
        if (std::isfinite(*v)) {
          count(tally, classify(*v, m));
          continue;
        }
        if (!ode_regular_at<double>(problem, m, pool)) {
          count(tally, Sample::Singular);
          continue;
        }
        // Gy is examined apart from the slope, because the quotient was simplified and may no
        // longer show where its denominator vanishes.
        std::optional<double> gyv = verify_eval_real(gy.value(), m, pool);
        std::optional<double> sv = verify_eval_real(slope, m, pool);
        if (!gyv || !sv) {
          count(tally, Sample::Unknown);
          continue;
        }
        // Where Gy is practically zero the level curve has a vertical tangent or a critical point
        // and -Gx/Gy gives no slope. The point is skipped and not held against the relation.
        if (!std::isfinite(*gyv) || std::abs(*gyv) <= 1e-12 || !std::isfinite(*sv)) {
          count(tally, Sample::Singular);
          continue;
        }
        RealBindings point = m;
        point[p] = *sv;
        // The slope is bound as a number for y' and the original equation evaluated, which can be
        // finite where the expanded residual was not.
        std::optional<double> f = verify_eval_real(problem.equation, point, pool);
        if (!f || !std::isfinite(*f)) {
          count(tally, Sample::Singular);
          continue;
        }
        count(tally, classify(*f, point));
      }
    }
  }
verdict:
  if (tally.verified()) return Unit{};
  return err(DsolveError::verification_failed("implicit relation did not reduce to zero (" + tally.display() +
                                              "): " + display_plain(pool, r)));
}

}  // namespace veltrane

// Buchberger's algorithm over ℚ(parameters) with the conditions it assumes,
// and the queries and specialisation of the basis it finds.
#include "poly/groebner/parametric_groebner.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "base/panic.hpp"
#include "poly/groebner/fraction_free_reduce.hpp"
#include "poly/groebner/modular_pair_trace.hpp"

namespace veltrane {
namespace {

using gbmono::divides;
using gbmono::exp_lcm;
using gbmono::exponent_sum;

// The working polynomial of a reduction, ordered by the run's monomial
// order so that its leading term is the last entry.
struct OrderLess {
  MonomialOrder order;
  bool operator()(const ExpVector& a, const ExpVector& b) const { return monomial_cmp(order, a, b) < 0; }
};
using Working = std::map<ExpVector, ParamCoeff, OrderLess>;

// A divisor's leading term, found once.
struct Lead {
  bool zero = true;
  ExpVector monomial;
  ParamCoeff coeff;
  std::uint32_t degree = 0;  // exponent sum of monomial
  bool one = false;          // coeff is exactly 1
};

Lead lead_of(const ParametricGbPoly& p, MonomialOrder order) {
  Lead l;
  auto m = param_gbpoly_leading_monomial(p, order);
  if (!m) return l;
  l.zero = false;
  l.coeff = p.terms.at(*m);
  l.monomial = std::move(*m);
  l.degree = exponent_sum(l.monomial);
  l.one = param_coeff_is_one(l.coeff);
  return l;
}

ExpVector difference(const ExpVector& a, const ExpVector& b) {
  ExpVector d(a.size());
  for (std::size_t k = 0; k < a.size(); ++k) d[k] = a[k] - b[k];
  return d;
}

// The remainder of p by polys[slots[0]], polys[slots[1]], ..., tried
// cyclically from the one that divided last.
Result<ParametricGbPoly, BudgetExceeded> reduce_by(const ParametricGbPoly& p, std::span<const ParametricGbPoly> polys,
                                                   std::span<const Lead> leads, std::span<const std::size_t> slots,
                                                   MonomialOrder order, ParamConditions& conditions, bool poll) {
  Working m(OrderLess{order});
  for (const auto& [e, c] : p.terms) m.emplace(e, c);
  ParametricGbPoly r{{}, p.n_vars, p.n_params};
  const bool graded = order == kGrlex || order == kGrevlex;
  const std::size_t n = slots.size();
  std::size_t start = 0;
  std::uint64_t steps = 0;
  while (!m.empty()) {
    if (poll && (++steps & 63u) == 0) {
      if (auto stop = poll_budget()) return err(*stop);
    }
    auto top = std::prev(m.end());
    const ExpVector& alpha = top->first;
    const std::uint32_t d = graded ? exponent_sum(alpha) : 0;
    std::size_t found = n;
    std::optional<ParamCoeff> q;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t idx = (start + i) % n;
      const Lead& l = leads[slots[idx]];
      if (l.zero) continue;
      if (graded && l.degree > d) continue;
      if (!divides(l.monomial, alpha)) continue;
      if (!l.one) param_basis_record_conditions(conditions, l.coeff);
      q = l.one ? std::optional<ParamCoeff>(top->second) : param_coeff_div(top->second, l.coeff);
      if (q) {
        found = idx;
        break;
      }
    }
    if (found == n) {
      r.terms.emplace(alpha, std::move(top->second));
      m.erase(top);
      continue;
    }
    start = found;
    const Lead& l = leads[slots[found]];
    const ExpVector shift = difference(alpha, l.monomial);
    const ParamCoeff minus_q = param_coeff_neg(*q);
    // The leading terms cancel exactly.
    m.erase(top);
    for (const auto& [e, c] : polys[slots[found]].terms) {
      if (e == l.monomial) continue;
      ExpVector key(e.size());
      for (std::size_t k = 0; k < e.size(); ++k) key[k] = e[k] + shift[k];
      ParamCoeff x = param_coeff_mul(c, minus_q);
      auto [it, fresh] = m.try_emplace(std::move(key));
      if (fresh) {
        it->second = std::move(x);
        continue;
      }
      it->second = param_coeff_add(it->second, x);
      if (it->second.is_zero()) m.erase(it);
    }
  }
  return r;
}

// A coefficient this large makes fraction arithmetic, with its gcds per
// operation, slower than the fraction-free reduction; below it the
// fractions are cheaper than converting to the integer form.
constexpr std::size_t kFfHeavyTerms = 6;

bool heavy_coefficients(const ParametricGbPoly& p) {
  return std::any_of(p.terms.begin(), p.terms.end(), [](const auto& t) {
    return t.second.num.terms.size() >= kFfHeavyTerms || t.second.den.terms.size() >= kFfHeavyTerms;
  });
}

// The divisor forms of the fraction-free reduction, once a divisor has heavy
// coefficients, while every divisor is monic and its coefficients fit;
// otherwise the reduction runs on fractions. Both give the same remainder.
struct FfDivisors {
  bool usable = false;  // no parameters, or a form failed: fractions only
  bool active = false;
  std::vector<FfDivisor> forms;

  void fail() {
    usable = false;
    active = false;
    forms.clear();
  }
  std::optional<FfDivisor> form_of(const ParametricGbPoly& g, const Lead& l, MonomialOrder order) {
    if (!l.zero && !l.one) return std::nullopt;
    return ff_divisor_of(g, order);
  }
  // Called with every element as it joins; forms start at the first heavy one.
  void push(std::span<const ParametricGbPoly> g, std::span<const Lead> leads, MonomialOrder order) {
    if (!usable) return;
    if (!active) {
      if (!heavy_coefficients(g.back())) return;
      active = true;
      for (std::size_t k = 0; k + 1 < g.size(); ++k) {
        std::optional<FfDivisor> d = form_of(g[k], leads[k], order);
        if (!d) return fail();
        forms.push_back(std::move(*d));
      }
    }
    std::optional<FfDivisor> d = form_of(g.back(), leads.back(), order);
    if (!d) return fail();
    forms.push_back(std::move(*d));
  }
  void replace(std::size_t k, const ParametricGbPoly& g, const Lead& l, MonomialOrder order) {
    if (!active) return;
    std::optional<FfDivisor> d = form_of(g, l, order);
    if (!d) return fail();
    forms[k] = std::move(*d);
  }
};

// The reduction of p, fraction-free when the divisors allow it.
Result<ParametricGbPoly, BudgetExceeded> reduce_either(const ParametricGbPoly& p,
                                                       std::span<const ParametricGbPoly> polys,
                                                       std::span<const Lead> leads, const FfDivisors& ffs,
                                                       std::span<const std::size_t> slots, MonomialOrder order,
                                                       ParamConditions& conditions, bool poll) {
  if (ffs.active) {
    if (auto r = ff_reduce(p, ffs.forms, slots, order, poll)) return std::move(*r);
  }
  return reduce_by(p, polys, leads, slots, order, conditions, poll);
}

std::vector<Lead> leads_of(std::span<const ParametricGbPoly> polys, MonomialOrder order) {
  std::vector<Lead> out;
  out.reserve(polys.size());
  for (const ParametricGbPoly& g : polys) out.push_back(lead_of(g, order));
  return out;
}

std::vector<std::size_t> all_slots(std::size_t n) {
  std::vector<std::size_t> s(n);
  for (std::size_t k = 0; k < n; ++k) s[k] = k;
  return s;
}

ParamGroebnerError degenerate(std::size_t count) {
  ParamGroebnerError e;
  e.kind = ParamGroebnerError::Kind::DegeneracyLocus;
  e.count = count;
  return e;
}

std::optional<ParamGroebnerError> value_count(std::size_t expected, std::size_t got) {
  if (expected == got) return std::nullopt;
  ParamGroebnerError e;
  e.kind = ParamGroebnerError::Kind::ValueCount;
  e.expected_params = expected;
  e.got_params = got;
  return e;
}

// Every element of `polys` reduces to zero by `basis`.
Result<bool, BudgetExceeded> all_reduce_to_zero(std::span<const ParametricGbPoly> polys,
                                                const ParametricGroebnerBasis& basis) {
  for (const ParametricGbPoly& p : polys) {
    auto r = basis.reduce(p);
    if (!r.ok()) return err(r.error());
    if (!r->is_zero()) return false;
  }
  return true;
}

struct TermLess {
  bool operator()(const ParamIntPoly& a, const ParamIntPoly& b) const { return int_poly_term_less(a, b); }
};

}  // namespace

Result<ParametricGbPoly, BudgetExceeded> param_gbpoly_reduce(const ParametricGbPoly& p,
                                                             std::span<const ParametricGbPoly> basis,
                                                             MonomialOrder order, ParamConditions& conditions,
                                                             bool poll) {
  const std::vector<Lead> leads = leads_of(basis, order);
  const std::vector<std::size_t> slots = all_slots(basis.size());
  FfDivisors ffs;
  ffs.usable = p.n_params > 0;
  for (std::size_t k = 0; k < basis.size(); ++k) {
    ffs.push(basis.first(k + 1), std::span<const Lead>(leads).first(k + 1), order);
  }
  return reduce_either(p, basis, leads, ffs, slots, order, conditions, poll);
}

ParamConditions param_basis_factor_conditions(const ParamConditions& raw) {
  std::set<ParamIntPoly, TermLess> seen;
  std::set<ParamIntPoly, TermLess> factors;
  for (const ParamIntPoly& p : raw) {
    ParamIntPoly rest = int_poly_primitive_part(p);
    if (!seen.insert(rest).second) continue;
    // Raw conditions share most of their factors: the ones already found
    // are divided out, and only what is left goes to the factoriser.
    for (const ParamIntPoly& f : factors) {
      if (int_poly_is_constant(rest)) break;
      while (!int_poly_is_constant(rest)) {
        std::optional<ParamIntPoly> q = param_coeff_exact_div(rest, f);
        if (!q) break;
        rest = std::move(*q);
      }
    }
    if (int_poly_is_constant(rest)) continue;
    for (ParamIntPoly& f : param_poly_factor_split(rest)) factors.insert(std::move(f));
  }
  return ParamConditions(factors.begin(), factors.end());
}

namespace {

// Fewer pairs than this after the inputs: the rehearsal would cost more
// than it can save.
constexpr std::size_t kRehearseFromPairs = 3;

// The S-polynomial of elements i and j (monic) reduced by the slots.
Result<ParametricGbPoly, BudgetExceeded> reduced_spoly(std::size_t i, std::size_t j,
                                                       std::span<const ParametricGbPoly> g, std::span<const Lead> leads,
                                                       const FfDivisors& ffs, std::span<const std::size_t> slots,
                                                       MonomialOrder order, ParamConditions& conditions) {
  const std::size_t nv = g[i].n_vars;
  const std::size_t np = g[i].n_params;
  if (ffs.active) {
    if (auto ff = ff_reduce_spoly(i, j, ffs.forms, slots, order, nv, np, true)) return std::move(*ff);
  }
  const ParamCoeff one = param_coeff_one(np);
  const ExpVector l = exp_lcm(leads[i].monomial, leads[j].monomial);
  ParametricGbPoly s = param_gbpoly_mul_term(g[i], difference(l, leads[i].monomial), one);
  param_gbpoly_sub_term_mul(s, g[j], difference(l, leads[j].monomial), one);
  return reduce_either(s, g, leads, ffs, slots, order, conditions, true);
}

// One run of the pair loop and the inter-reduction. With a rehearsal the
// pairs it marks as reducing to zero are left out; every remainder that is
// computed must then agree with it, and the final basis must pass the
// Gröbner test on its own pairs. `disagreed` is set when either fails; the
// caller then runs again without the rehearsal.
Result<ParametricGroebnerBasis, ParamGbFailure> param_gb_run(const std::vector<ParametricGbPoly>& generators,
                                                             MonomialOrder order, bool rehearse, bool& disagreed) {
  const std::size_t nv = generators.front().n_vars;
  const std::size_t np = generators.front().n_params;
  ParamConditions raw;
  for (const ParametricGbPoly& g : generators) {
    for (const auto& [e, c] : g.terms) {
      if (!int_poly_is_constant(c.den)) raw.push_back(c.den);
    }
  }
  ParametricGroebnerBasis out;
  out.n_vars = nv;
  out.n_params = np;
  out.order = order;

  std::vector<ParametricGbPoly> g;
  std::vector<Lead> leads;
  std::vector<std::uint32_t> degrees;
  std::vector<ExpVector> lms;
  std::vector<CriticalPair> queue;
  std::vector<std::size_t> slots;
  FfDivisors ffs;
  ffs.usable = np > 0;
  auto append = [&](ParametricGbPoly h) {
    degrees.push_back(param_gbpoly_total_degree(h));
    leads.push_back(lead_of(h, order));
    lms.push_back(leads.back().monomial);
    g.push_back(std::move(h));
    ffs.push(g, leads, order);
    slots.push_back(g.size() - 1);
    update_pairs(lms, degrees, queue, g.size() - 1);
  };
  for (const ParametricGbPoly& p : generators) {
    if (!p.is_zero()) append(param_gbpoly_monic(p, order, raw));
  }
  out.generators = generators;
  const std::size_t first_new = g.size();

  // Only worth its cost when the coefficients are rational functions and
  // there are pairs enough for some to reduce to zero.
  std::optional<std::vector<PairTraceStep>> trace;
  if (rehearse && np > 0 && queue.size() >= kRehearseFromPairs) trace = modular_pair_trace(g, order);
  std::size_t step = 0;
  bool skipped = false;
  auto disagree = [&]() {
    disagreed = true;
    return out;
  };

  const ParamCoeff one = param_coeff_one(np);
  while (!queue.empty()) {
    if (auto stop = check_budget()) return err(ParamGbFailure{*stop});
    std::pop_heap(queue.begin(), queue.end(), CriticalPairLess{});
    const CriticalPair pair = std::move(queue.back());
    queue.pop_back();
    if (pair.i >= pair.j || pair.j >= g.size()) panic("parametric_groebner: pair index out of range");
    const PairTraceStep* predicted = nullptr;
    if (trace) {
      if (step >= trace->size() || (*trace)[step].i != pair.i || (*trace)[step].j != pair.j) return disagree();
      predicted = &(*trace)[step++];
      if (predicted->zero) {
        skipped = true;
        continue;
      }
    }
    const ExpVector l = exp_lcm(lms[pair.i], lms[pair.j]);
    ParametricGbPoly s{{}, nv, np};
    std::optional<ParamCoeff> qi = one;
    std::optional<ParamCoeff> qj = one;
    if (!leads[pair.i].one) {
      param_basis_record_conditions(raw, leads[pair.i].coeff);
      qi = param_coeff_div(one, leads[pair.i].coeff);
    }
    if (!leads[pair.j].one) {
      param_basis_record_conditions(raw, leads[pair.j].coeff);
      qj = param_coeff_div(one, leads[pair.j].coeff);
    }
    std::optional<Result<ParametricGbPoly, BudgetExceeded>> ff;
    if (ffs.active && qi && qj) ff = ff_reduce_spoly(pair.i, pair.j, ffs.forms, slots, order, nv, np, true);
    if (!ff && qi && qj) {
      s = param_gbpoly_mul_term(g[pair.i], difference(l, lms[pair.i]), *qi);
      param_gbpoly_sub_term_mul(s, g[pair.j], difference(l, lms[pair.j]), *qj);
    }
    auto h = ff ? std::move(*ff) : reduce_either(s, g, leads, ffs, slots, order, raw, true);
    if (!h.ok()) return err(ParamGbFailure{h.error()});
    if (predicted != nullptr) {
      const auto lm = param_gbpoly_leading_monomial(*h, order);
      if (!lm || *lm != predicted->lm || param_gbpoly_total_degree(*h) != predicted->degree) return disagree();
    }
    if (!h->is_zero()) append(param_gbpoly_monic(*h, order, raw));
  }
  if (trace && step != trace->size()) return disagree();

  // The monic inputs, for the final check of a rehearsed run.
  std::vector<ParametricGbPoly> inputs;
  if (skipped) inputs.assign(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(first_new));

  // Inter-reduction: each element by all the others in list order; a zero
  // remainder leaves the list. The list stays a Gröbner basis throughout,
  // so an element reduces to zero exactly when another element's leading
  // monomial divides its own: a rehearsed run, which checks its basis at the
  // end, removes such elements without reducing them.
  std::vector<std::size_t> live = slots;
  std::vector<std::size_t> others;
  std::size_t k = 0;
  while (k < live.size()) {
    if (auto stop = check_budget()) return err(ParamGbFailure{*stop});
    others.clear();
    bool redundant = false;
    for (std::size_t j = 0; j < live.size(); ++j) {
      if (j == k) continue;
      others.push_back(live[j]);
      if (skipped && !leads[live[j]].zero && divides(leads[live[j]].monomial, leads[live[k]].monomial)) {
        redundant = true;
      }
    }
    if (redundant) {
      leads[live[k]] = Lead{};
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
      continue;
    }
    auto r = reduce_either(g[live[k]], g, leads, ffs, others, order, raw, true);
    if (!r.ok()) return err(ParamGbFailure{r.error()});
    if (r->is_zero()) {
      leads[live[k]] = Lead{};
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
      continue;
    }
    g[live[k]] = param_gbpoly_monic(*r, order, raw);
    leads[live[k]] = lead_of(g[live[k]], order);
    ffs.replace(live[k], g[live[k]], leads[live[k]], order);
    ++k;
  }

  // Pairs and reductions were left out on the rehearsal's word: the basis
  // must pass the Gröbner test (every pair the criteria keep reduces to zero
  // by it) and hold the inputs (each reduces to zero by it). Then it is the
  // reduced basis of the ideal, whatever the rehearsal said.
  if (skipped) {
    std::vector<ExpVector> live_lms;
    std::vector<std::uint32_t> live_degrees;
    std::vector<CriticalPair> test;
    for (std::size_t idx : live) {
      live_lms.push_back(leads[idx].monomial);
      live_degrees.push_back(param_gbpoly_total_degree(g[idx]));
      update_pairs(live_lms, live_degrees, test, live_lms.size() - 1);
    }
    ParamConditions scratch;
    for (const CriticalPair& p : test) {
      if (auto stop = check_budget()) return err(ParamGbFailure{*stop});
      auto r = reduced_spoly(live[p.i], live[p.j], g, leads, ffs, live, order, scratch);
      if (!r.ok()) return err(ParamGbFailure{r.error()});
      if (!r->is_zero()) return disagree();
    }
    for (const ParametricGbPoly& p : inputs) {
      auto r = reduce_either(p, g, leads, ffs, live, order, scratch, true);
      if (!r.ok()) return err(ParamGbFailure{r.error()});
      if (!r->is_zero()) return disagree();
    }
  }
  for (std::size_t idx : live) out.polys.push_back(std::move(g[idx]));
  out.conditions = param_basis_factor_conditions(raw);
  return out;
}

}  // namespace

Result<ParametricGroebnerBasis, ParamGbFailure> parametric_groebner(std::vector<ParametricGbPoly> generators,
                                                                    MonomialOrder order, bool rehearse) {
  if (generators.empty()) return err(ParamGbFailure{ParamGroebnerError{}});
  const std::size_t nv = generators.front().n_vars;
  const std::size_t np = generators.front().n_params;
  for (const ParametricGbPoly& g : generators) {
    if (g.n_vars == nv && g.n_params == np) continue;
    ParamGroebnerError e;
    e.kind = ParamGroebnerError::Kind::ShapeMismatch;
    e.expected_vars = nv;
    e.expected_params = np;
    e.got_vars = g.n_vars;
    e.got_params = g.n_params;
    return err(ParamGbFailure{e});
  }
  bool disagreed = false;
  auto r = param_gb_run(generators, order, rehearse, disagreed);
  if (!r.ok() || !disagreed) return r;
  return param_gb_run(generators, order, false, disagreed);
}

Result<ParametricGbPoly, BudgetExceeded> ParametricGroebnerBasis::reduce(const ParametricGbPoly& p) const {
  ParamConditions scratch;
  return param_gbpoly_reduce(p, polys, order, scratch, true);
}

Result<bool, BudgetExceeded> ParametricGroebnerBasis::contains(const ParametricGbPoly& p) const {
  auto r = reduce(p);
  if (!r.ok()) return err(r.error());
  return r->is_zero();
}

Result<bool, BudgetExceeded> ParametricGroebnerBasis::contains_ideal(const ParametricGroebnerBasis& other) const {
  if (n_vars != other.n_vars || n_params != other.n_params) return false;
  return all_reduce_to_zero(other.polys, *this);
}

Result<bool, BudgetExceeded> ParametricGroebnerBasis::equals_ideal(const ParametricGroebnerBasis& other) const {
  if (n_vars != other.n_vars || n_params != other.n_params) return false;
  auto there = all_reduce_to_zero(other.polys, *this);
  if (!there.ok() || !*there) return there;
  return all_reduce_to_zero(polys, other);
}

bool ParametricGroebnerBasis::is_regular_at(std::span<const BigRat> point) const {
  return std::none_of(conditions.begin(), conditions.end(),
                      [&](const ParamIntPoly& c) { return sgn(int_poly_eval(c, point)) == 0; });
}

ParamConditions ParametricGroebnerBasis::vanishing_conditions(std::span<const BigRat> point) const {
  ParamConditions out;
  for (const ParamIntPoly& c : conditions) {
    if (sgn(int_poly_eval(c, point)) == 0) out.push_back(c);
  }
  return out;
}

Result<std::vector<GbPoly>, ParamGroebnerError> param_basis_specialize_polys(const ParametricGroebnerBasis& basis,
                                                                             std::span<const BigRat> point) {
  if (auto e = value_count(basis.n_params, point.size())) return err(*e);
  const std::size_t vanishing = basis.vanishing_conditions(point).size();
  if (vanishing != 0) return err(degenerate(vanishing));
  std::vector<GbPoly> out;
  for (const ParametricGbPoly& p : basis.polys) {
    auto s = param_gbpoly_specialize(p, point);
    if (!s) {
      std::set<ParamIntPoly, TermLess> poles;
      for (const auto& [e, c] : p.terms) {
        if (sgn(int_poly_eval(c.den, point)) == 0) poles.insert(c.den);
      }
      return err(degenerate(poles.size()));
    }
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::vector<GbPoly>, ParamGbFailure> ParametricGroebnerBasis::specialize(std::span<const BigRat> point) const {
  if (auto e = value_count(n_params, point.size())) return err(ParamGbFailure{*e});
  const std::size_t vanishing = vanishing_conditions(point).size();
  if (vanishing == 0) {
    auto plain = param_basis_specialize_polys(*this, point);
    if (!plain.ok()) return err(ParamGbFailure{plain.error()});
    return std::move(plain).value();
  }
  const ParamGbFailure fail{degenerate(vanishing)};
  std::vector<GbPoly> s;
  for (const ParametricGbPoly& p : polys) {
    auto x = param_gbpoly_specialize(p, point);
    if (!x) return err(fail);
    s.push_back(std::move(*x));
  }
  std::vector<GbPoly> g0;
  for (const ParametricGbPoly& p : generators) {
    auto x = param_gbpoly_specialize(p, point);
    if (!x) return err(fail);
    if (!x->is_zero()) g0.push_back(std::move(*x));
  }
  if (g0.empty()) return err(fail);
  auto b = buchberger(std::move(g0), order);
  if (!b.ok()) return err(ParamGbFailure{b.error()});
  GroebnerBasis direct{std::move(b).value(), order};
  if (!eliminated.empty()) direct = groebner_eliminate(direct, eliminated);
  for (const GbPoly& p : s) {
    if (!gbpoly_reduce(p, direct.polys, order).is_zero()) return err(fail);
  }
  auto b2 = buchberger(s, order);
  if (!b2.ok()) return err(ParamGbFailure{b2.error()});
  for (const GbPoly& p : direct.polys) {
    if (!gbpoly_reduce(p, *b2, order).is_zero()) return err(fail);
  }
  // The same ideal; s is its Gröbner basis when its leading monomials reach
  // every leading monomial of the direct basis. Otherwise the direct basis
  // is the answer.
  for (const GbPoly& p : direct.polys) {
    const auto lm = gbpoly_leading_monomial(p, order);
    const bool reached = std::any_of(s.begin(), s.end(), [&](const GbPoly& q) {
      const auto m = gbpoly_leading_monomial(q, order);
      return m && lm && divides(*m, *lm);
    });
    if (!reached) return std::move(direct.polys);
  }
  return s;
}

ParametricGroebnerBasis ParametricGroebnerBasis::eliminate(std::span<const std::size_t> vars) const {
  ParametricGroebnerBasis out;
  out.conditions = conditions;
  out.generators = generators;
  out.n_vars = n_vars;
  out.n_params = n_params;
  out.order = order;
  out.eliminated = eliminated;
  out.eliminated.insert(out.eliminated.end(), vars.begin(), vars.end());
  for (const ParametricGbPoly& p : polys) {
    const bool free = std::none_of(p.terms.begin(), p.terms.end(), [&](const auto& t) {
      return std::any_of(vars.begin(), vars.end(),
                         [&](std::size_t k) { return k < t.first.size() && t.first[k] != 0; });
    });
    if (free) out.polys.push_back(p);
  }
  return out;
}

}  // namespace veltrane

// Creative telescoping with m ≥ 1 bound indices: find a_0 … a_r ∈ ℚ[n] and
// c_1 … c_m ∈ ℚ(n, x) with Σ_i a_i(n)·F(n+i, x) = Σ_t Δ_t(c_t·F).
//
// Divided by F the identity reads Σ_k a_k·ρ_k = Σ_t (c_t⁺·σ_t − c_t) with
// ρ_k = F(n+k)/F and σ_t = F(x_t+1)/F. The certificate denominators are
// fixed in advance (E_t = D_t·Π_l den_l), the numerators P_t are unknown
// polynomials of box degree C and the a_k unknown polynomials of degree A;
// multiplied by the common denominator M = Π_t E_t·E_t⁺·D_t the identity is
// a homogeneous linear system over ℚ, one row per monomial of (n, x). The
// search is plain ascending in (order, a-degree, certificate degree) and
// every solution is re-verified exactly in ℚ(n, x) before it is returned.
//
// The null space of a probe is found in two steps. The rank modulo a word
// prime is a lower bound of the rank over ℚ: when it is full, the system
// has only the zero solution and the probe is over without exact
// arithmetic. Otherwise the rows independent modulo the prime (which are
// independent over ℚ) are reduced exactly; when every vector of their null
// space solves all rows, the two null spaces are equal and so are the
// reduced echelon forms and their null-space bases; else a row that some
// basis vector does not solve joins the subset and the step repeats. Either
// way the basis is the one Gauss–Jordan elimination
// of the whole system gives: for each non-pivot column f in ascending
// order, 1 at f and minus the pivot rows' entries of column f.
#include <algorithm>
#include <limits>
#include <utility>

#include "flint/rational_matrix.hpp"
#include "holonomic/holonomic_errors.hpp"
#include "holonomic/telescoping2d/telescoping2d.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

using TscErr = Telescoping2dError;

constexpr std::uint64_t kTsearchPrime = 2147483647;  // 2^31 − 1

std::uint64_t tsearch_sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::uint64_t tsearch_sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::uint64_t tsearch_powmod(std::uint64_t b, std::uint64_t e) {
  std::uint64_t r = 1;
  b %= kTsearchPrime;
  while (e > 0) {
    if ((e & 1U) != 0) r = r * b % kTsearchPrime;
    b = b * b % kTsearchPrime;
    e >>= 1U;
  }
  return r;
}

// q mod p; nothing when p divides the denominator.
std::optional<std::uint64_t> tsearch_mod(const BigRat& q) {
  if (q.get_den() == 1) return mpz_fdiv_ui(q.get_num_mpz_t(), kTsearchPrime);
  const std::uint64_t den = mpz_fdiv_ui(q.get_den_mpz_t(), kTsearchPrime);
  if (den == 0) return std::nullopt;
  const std::uint64_t num = mpz_fdiv_ui(q.get_num_mpz_t(), kTsearchPrime);
  return num * tsearch_powmod(den, kTsearchPrime - 2) % kTsearchPrime;
}

struct TsearchStop {
  CodedBudgetStop stop;
};

// The product, after a budget check (a long probe is stopped between its
// products).
Result<TelescopingPoly, TsearchStop> tsearch_mul(const TelescopingPoly& p, const TelescopingPoly& q) {
  if (std::optional<CodedBudgetStop> s = check_budget_coded()) return err(TsearchStop{std::move(*s)});
  return TelescopingPoly::mul(p, q);
}

Result<TelescopingPoly, TsearchStop> tsearch_product(const std::vector<const TelescopingPoly*>& factors,
                                                     std::size_t nvars) {
  TelescopingPoly acc = TelescopingPoly::constant(1, nvars);
  for (const TelescopingPoly* f : factors) {
    Result<TelescopingPoly, TsearchStop> next = tsearch_mul(acc, *f);
    if (!next.ok()) return next;
    acc = std::move(next).value();
  }
  return acc;
}

using TsearchRow = std::vector<BigRat>;
// A row of the system as its non-zero entries, by ascending column.
using TsearchSparseRow = std::vector<std::pair<std::size_t, BigRat>>;

TsearchRow tsearch_dense(const TsearchSparseRow& row, std::size_t cols) {
  TsearchRow d(cols, BigRat(0));
  for (const auto& [c, x] : row) d[c] = x;
  return d;
}

// Whether the rows have full column rank modulo the prime; the indices of a
// set of rows independent modulo it otherwise. Nothing when a denominator
// is divisible by the prime (the filter does not apply then).
struct TsearchModRank {
  bool full = false;
  std::vector<std::size_t> independent;
};
Result<std::optional<TsearchModRank>, TsearchStop> tsearch_mod_rank(const std::vector<TsearchSparseRow>& rows,
                                                                    std::size_t cols) {
  std::vector<std::vector<std::uint64_t>> basis;
  std::vector<std::size_t> pivots;
  TsearchModRank out;
  std::vector<std::uint64_t> v(cols);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r % 32 == 0) {
      if (std::optional<CodedBudgetStop> s = check_budget_coded()) return err(TsearchStop{std::move(*s)});
    }
    std::fill(v.begin(), v.end(), 0);
    for (const auto& [c, q] : rows[r]) {
      std::optional<std::uint64_t> x = tsearch_mod(q);
      if (!x) return std::optional<TsearchModRank>{};
      v[c] = *x;
    }
    for (std::size_t b = 0; b < basis.size(); ++b) {
      const std::uint64_t f = v[pivots[b]];
      if (f == 0) continue;
      const std::vector<std::uint64_t>& row = basis[b];
      for (std::size_t c = pivots[b]; c < cols; ++c) {
        if (row[c] != 0) v[c] = (v[c] + (kTsearchPrime - f) * row[c]) % kTsearchPrime;
      }
    }
    std::size_t p = 0;
    while (p < cols && v[p] == 0) ++p;
    if (p == cols) continue;
    const std::uint64_t inv = tsearch_powmod(v[p], kTsearchPrime - 2);
    for (std::size_t c = p; c < cols; ++c) v[c] = v[c] * inv % kTsearchPrime;
    basis.push_back(v);
    pivots.push_back(p);
    out.independent.push_back(r);
    if (basis.size() == cols) {
      out.full = true;
      break;
    }
  }
  return std::optional<TsearchModRank>{std::move(out)};
}

// The reduced row echelon form over ℚ: the pivot rows (reduced, in order)
// and their pivot columns. The form is unique, so it is taken from FLINT's
// fraction-free elimination (one call of at most 400 columns and as many
// independent rows, after a budget check) rather than eliminated here.
struct TsearchEchelon {
  std::vector<TsearchRow> rows;
  std::vector<std::size_t> pivots;
};
Result<TsearchEchelon, TsearchStop> tsearch_gauss_jordan(std::vector<TsearchRow> rows, std::size_t cols) {
  if (std::optional<CodedBudgetStop> s = check_budget_coded()) return err(TsearchStop{std::move(*s)});
  TsearchEchelon out;
  if (rows.empty() || cols == 0) return out;
  std::vector<BigRat> flat;
  flat.reserve(rows.size() * cols);
  for (TsearchRow& row : rows) {
    for (BigRat& x : row) flat.push_back(std::move(x));
  }
  const std::size_t rank = flint_rational_rref(flat, rows.size(), cols);
  for (std::size_t i = 0; i < rank; ++i) {
    TsearchRow row(flat.begin() + static_cast<std::ptrdiff_t>(i * cols),
                   flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * cols));
    std::size_t p = 0;
    while (p < cols && row[p] == 0) ++p;
    if (p == cols) panic("telescoping search: a zero row inside the rank of an echelon form");
    out.pivots.push_back(p);
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::vector<TsearchRow> tsearch_null_basis(const TsearchEchelon& e, std::size_t cols) {
  std::vector<TsearchRow> basis;
  std::vector<bool> is_pivot(cols, false);
  for (std::size_t p : e.pivots) is_pivot[p] = true;
  for (std::size_t f = 0; f < cols; ++f) {
    if (is_pivot[f]) continue;
    TsearchRow v(cols, BigRat(0));
    v[f] = 1;
    for (std::size_t i = 0; i < e.pivots.size(); ++i) v[e.pivots[i]] = -e.rows[i][f];
    basis.push_back(std::move(v));
  }
  return basis;
}

// The first row the vector does not solve, if any.
std::optional<std::size_t> tsearch_unsolved(const std::vector<TsearchSparseRow>& rows, const TsearchRow& v) {
  BigRat acc;
  BigRat t;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    acc = 0;
    for (const auto& [c, x] : rows[r]) {
      if (v[c] == 0) continue;
      mpq_mul(t.get_mpq_t(), x.get_mpq_t(), v[c].get_mpq_t());
      acc += t;
    }
    if (acc != 0) return r;
  }
  return std::nullopt;
}

// The null-space basis of the whole system (see the top of the file). The
// exact elimination runs on a subset of rows: those independent modulo the
// prime, and then every row some basis vector does not solve (each such row
// raises the subset's rank, so this ends after at most `cols` rounds), until
// every basis vector solves every row.
Result<std::vector<TsearchRow>, TsearchStop> tsearch_null_space(const std::vector<TsearchSparseRow>& rows,
                                                                std::size_t cols) {
  Result<std::optional<TsearchModRank>, TsearchStop> mod = tsearch_mod_rank(rows, cols);
  if (!mod.ok()) return err(std::move(mod).error());
  std::vector<bool> chosen(rows.size(), false);
  if (mod->has_value()) {
    if ((*mod)->full) return std::vector<TsearchRow>{};
    for (std::size_t i : (*mod)->independent) chosen[i] = true;
  } else if (!rows.empty()) {
    chosen[0] = true;
  }
  while (true) {
    std::vector<TsearchRow> subset;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (chosen[i]) subset.push_back(tsearch_dense(rows[i], cols));
    }
    Result<TsearchEchelon, TsearchStop> e = tsearch_gauss_jordan(std::move(subset), cols);
    if (!e.ok()) return err(std::move(e).error());
    std::vector<TsearchRow> basis = tsearch_null_basis(*e, cols);
    bool all = true;
    for (const TsearchRow& v : basis) {
      if (std::optional<CodedBudgetStop> s = check_budget_coded()) return err(TsearchStop{std::move(*s)});
      if (std::optional<std::size_t> bad = tsearch_unsolved(rows, v)) {
        chosen[*bad] = true;
        all = false;
        break;
      }
    }
    if (all) return basis;
  }
}

// Primitive integral with a positive last non-zero entry.
void tsearch_normalise(TsearchRow& v) {
  BigInt l = 1;
  for (const BigRat& x : v) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), x.get_den_mpz_t());
  BigInt g = 0;
  for (BigRat& x : v) {
    x *= l;
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), x.get_num_mpz_t());
  }
  if (g > 1) {
    for (BigRat& x : v) x /= g;
  }
  auto last = std::find_if(v.rbegin(), v.rend(), [](const BigRat& x) { return x != 0; });
  if (last != v.rend() && *last < 0) {
    for (BigRat& x : v) x = -x;
  }
}

// c·ρ summed into the identity's left side, and the right side, checked as
// one equation of fractions.
bool tsearch_verify(const TelescopingTerm& term, const TelescopingSearchResult& found) {
  const std::size_t nvars = term.m + 1;
  TelescopingFrac lhs = TelescopingFrac::constant(0, nvars);
  for (std::size_t k = 0; k < found.a.size(); ++k) {
    Result<TelescopingFrac, TscErr> rho = telescoping_shift_ratio(term, 0, static_cast<std::int64_t>(k));
    if (!rho.ok()) return false;
    lhs = TelescopingFrac::add(lhs, {TelescopingPoly::mul(found.a[k], rho->num), rho->den});
  }
  TelescopingFrac rhs = TelescopingFrac::constant(0, nvars);
  for (std::size_t t = 1; t <= term.m; ++t) {
    Result<TelescopingFrac, TscErr> sigma = telescoping_shift_ratio(term, t, 1);
    if (!sigma.ok()) return false;
    const TelescopingFrac& c = found.certs[t - 1];
    const TelescopingFrac up{TelescopingPoly::mul(TelescopingPoly::shift(c.num, t, 1), sigma->num),
                             TelescopingPoly::mul(TelescopingPoly::shift(c.den, t, 1), sigma->den)};
    rhs = TelescopingFrac::add(rhs, TelescopingFrac::sub(up, c));
  }
  return TelescopingFrac::equals(lhs, rhs);
}

ExprId tsearch_frac_to_expr(const TelescopingFrac& f, ExprId n, const std::vector<ExprId>& indices, ExprPool& pool) {
  const ExprId num = TelescopingPoly::to_expr(f.num, n, indices, pool);
  std::optional<BigRat> d = TelescopingPoly::as_constant(f.den);
  if (d && *d == 1) return num;
  const ExprId den = TelescopingPoly::to_expr(f.den, n, indices, pool);
  return pool.mul({num, pool.intern(node::Pow{den, pool.integer(-1)})});
}

TscErr tsearch_invalid(const char* text) {
  TscErr e;
  e.kind = TscErr::Kind::InvalidInput;
  e.detail = text;
  return e;
}

TscErr tsearch_stopped(CodedBudgetStop stop) {
  TscErr e = holonomic_exhausted<TscErr>(std::move(stop.text));
  e.budget = std::move(stop.exceeded);
  return e;
}

}  // namespace

std::uint64_t telescoping_unknown_count(std::uint64_t r, std::uint64_t a_degree, std::uint64_t m,
                                        std::uint64_t cert_degree) {
  const std::uint64_t base = tsearch_sat_add(cert_degree, 1);
  std::uint64_t box = 1;
  for (std::uint64_t i = 0; i <= m && box != std::numeric_limits<std::uint64_t>::max(); ++i) {
    box = tsearch_sat_mul(box, base);
  }
  return tsearch_sat_add(tsearch_sat_mul(tsearch_sat_add(r, 1), tsearch_sat_add(a_degree, 1)), tsearch_sat_mul(m, box));
}

TelescopingProbe telescoping2d_search(std::uint64_t r, std::uint64_t m, std::uint64_t a_degree,
                                      std::uint64_t cert_degree, const std::vector<TelescopingPoly>& rho_num,
                                      const std::vector<TelescopingPoly>& rho_den,
                                      const std::vector<TelescopingFrac>& sigma, std::size_t nvars) {
  TelescopingProbe out;
  auto stopped = [&](TsearchStop s) {
    out.stopped = std::move(s.stop);
    return out;
  };
#define TSEARCH_TRY(var, expr)                                   \
  auto var##_r = (expr);                                         \
  if (!var##_r.ok()) return stopped(std::move(var##_r).error()); \
  auto var = std::move(var##_r).value()

  const std::size_t terms = r + 1;
  std::vector<const TelescopingPoly*> all_den;
  for (const TelescopingPoly& d : rho_den) all_den.push_back(&d);
  TSEARCH_TRY(dn, tsearch_product(all_den, nvars));
  std::vector<TelescopingPoly> x(terms);
  for (std::size_t k = 0; k < terms; ++k) {
    std::vector<const TelescopingPoly*> others;
    for (std::size_t l = 0; l < terms; ++l) {
      if (l != k) others.push_back(&rho_den[l]);
    }
    TSEARCH_TRY(xk, tsearch_product(others, nvars));
    x[k] = std::move(xk);
  }
  std::vector<TelescopingPoly> e(m), e_up(m), w(m);
  for (std::size_t t = 0; t < m; ++t) {
    TSEARCH_TRY(et, tsearch_mul(sigma[t].den, dn));
    e[t] = std::move(et);
    e_up[t] = TelescopingPoly::shift(e[t], t + 1, 1);
    TSEARCH_TRY(wt, tsearch_product({&e[t], &e_up[t], &sigma[t].den}, nvars));
    w[t] = std::move(wt);
  }
  // L_k = X_k·D_1·E_1⁺·D_1·Π_{t≥2} W_t, Q_t = Π_{s≠t} W_s.
  std::vector<const TelescopingPoly*> l_common{&sigma[0].den, &e_up[0], &sigma[0].den};
  for (std::size_t t = 1; t < m; ++t) l_common.push_back(&w[t]);
  TSEARCH_TRY(l_tail, tsearch_product(l_common, nvars));
  std::vector<TelescopingPoly> g(m), h(m);
  for (std::size_t t = 0; t < m; ++t) {
    std::vector<const TelescopingPoly*> others;
    for (std::size_t s = 0; s < m; ++s) {
      if (s != t) others.push_back(&w[s]);
    }
    TSEARCH_TRY(qt, tsearch_product(others, nvars));
    TSEARCH_TRY(gt, tsearch_product({&sigma[t].num, &e[t], &qt}, nvars));
    TSEARCH_TRY(ht, tsearch_product({&e_up[t], &sigma[t].den, &qt}, nvars));
    g[t] = std::move(gt);
    h[t] = std::move(ht);
  }

  const std::size_t a_cols = terms * (a_degree + 1);
  std::uint64_t box = 1;
  for (std::uint64_t i = 0; i <= m; ++i) box *= cert_degree + 1;
  const std::size_t cols = a_cols + m * box;
  // Rows as sparse lists by monomial. A column is written term by term with
  // its monomial shift applied on the fly; two contributions of one column
  // to one row are adjacent and are merged (a zero sum is dropped).
  std::map<TelescopingExponents, TsearchSparseRow> matrix;
  TelescopingExponents key(nvars, 0);
  auto put = [&](const TelescopingExponents& ex, const TelescopingExponents& shift, const BigRat& c, bool negate,
                 std::size_t col) {
    for (std::size_t i = 0; i < nvars; ++i) key[i] = ex[i] + shift[i];
    auto it = matrix.find(key);
    if (it == matrix.end()) it = matrix.emplace(key, TsearchSparseRow{}).first;
    TsearchSparseRow& row = it->second;
    if (!row.empty() && row.back().first == col) {
      if (negate) {
        row.back().second -= c;
      } else {
        row.back().second += c;
      }
      if (row.back().second == 0) row.pop_back();
      return;
    }
    row.emplace_back(col, negate ? BigRat(-c) : c);
  };
  auto add_column = [&](const TelescopingPoly& p, const TelescopingExponents& shift, std::size_t col) {
    for (const auto& [ex, c] : p.terms) put(ex, shift, c, false, col);
  };
  TelescopingExponents mono(nvars, 0);
  for (std::size_t k = 0; k < terms; ++k) {
    TSEARCH_TRY(bk, tsearch_product({&rho_num[k], &x[k], &l_tail}, nvars));
    for (std::size_t j = 0; j <= a_degree; ++j) {
      mono.assign(nvars, 0);
      mono[0] = static_cast<std::uint32_t>(j);
      add_column(bk, mono, k * (a_degree + 1) + j);
    }
  }
  // (x_t + 1)^i · G_t for i = 0..C.
  std::vector<std::vector<TelescopingPoly>> g_up(m);
  for (std::size_t t = 0; t < m; ++t) {
    const TelescopingPoly step =
        TelescopingPoly::add(TelescopingPoly::monomial(t + 1, nvars), TelescopingPoly::constant(1, nvars));
    g_up[t].push_back(g[t]);
    for (std::uint64_t i = 1; i <= cert_degree; ++i) {
      TSEARCH_TRY(next, tsearch_mul(g_up[t].back(), step));
      g_up[t].push_back(std::move(next));
    }
  }
  std::vector<std::uint32_t> digits(nvars);
  for (std::uint64_t idx = 0; idx < box; ++idx) {
    if (std::optional<CodedBudgetStop> s = check_budget_coded()) {
      out.stopped = std::move(*s);
      return out;
    }
    std::uint64_t rest = idx;
    for (std::size_t v = nvars; v-- > 0;) {
      digits[v] = static_cast<std::uint32_t>(rest % (cert_degree + 1));
      rest /= cert_degree + 1;
    }
    for (std::size_t t = 0; t < m; ++t) {
      // μ_e·H_t − μ_e⁺·G_t, μ_e⁺ = μ_e with x_t → x_t + 1.
      const std::size_t col = a_cols + t * box + idx;
      const TelescopingExponents shift_e(digits.begin(), digits.end());
      TelescopingExponents others = shift_e;
      others[t + 1] = 0;
      for (const auto& [ex, c] : h[t].terms) put(ex, shift_e, c, false, col);
      for (const auto& [ex, c] : g_up[t][digits[t + 1]].terms) put(ex, others, c, true, col);
    }
  }
#undef TSEARCH_TRY

  std::vector<TsearchSparseRow> rows;
  rows.reserve(matrix.size());
  for (auto& [ex, row] : matrix) rows.push_back(std::move(row));
  Result<std::vector<TsearchRow>, TsearchStop> basis = tsearch_null_space(rows, cols);
  if (!basis.ok()) return stopped(std::move(basis).error());
  const std::size_t ar = r * (a_degree + 1);
  for (TsearchRow& v : *basis) {
    if (std::all_of(v.begin() + static_cast<std::ptrdiff_t>(ar),
                    v.begin() + static_cast<std::ptrdiff_t>(ar + a_degree + 1),
                    [](const BigRat& q) { return q == 0; })) {
      continue;
    }
    tsearch_normalise(v);
    TelescopingSearchResult found;
    found.order = r;
    for (std::size_t k = 0; k < terms; ++k) {
      TelescopingPoly a;
      for (std::size_t j = 0; j <= a_degree; ++j) {
        const BigRat& c = v[k * (a_degree + 1) + j];
        if (c == 0) continue;
        mono.assign(nvars, 0);
        mono[0] = static_cast<std::uint32_t>(j);
        a.terms.emplace(mono, c);
      }
      found.a.push_back(std::move(a));
    }
    for (std::size_t t = 0; t < m; ++t) {
      TelescopingPoly p;
      for (std::uint64_t idx = 0; idx < box; ++idx) {
        const BigRat& c = v[a_cols + t * box + idx];
        if (c == 0) continue;
        std::uint64_t rest = idx;
        for (std::size_t var = nvars; var-- > 0;) {
          digits[var] = static_cast<std::uint32_t>(rest % (cert_degree + 1));
          rest /= cert_degree + 1;
        }
        p.terms.emplace(TelescopingExponents(digits.begin(), digits.end()), c);
      }
      found.certs.push_back({std::move(p), e[t]});
    }
    out.found = std::move(found);
    return out;
  }
  return out;
}

TelescopingMdCertificate build_telescoping_certificate(const TelescopingSearchResult& found, ExprId n,
                                                       const std::vector<ExprId>& indices, ExprPool& pool) {
  TelescopingMdCertificate c;
  for (const TelescopingPoly& a : found.a) c.coeffs.push_back(TelescopingPoly::to_expr(a, n, indices, pool));
  for (const TelescopingFrac& f : found.certs) c.certs.push_back(tsearch_frac_to_expr(f, n, indices, pool));
  c.order = found.order;
  return c;
}

Result<TelescopingMdCertificate, Telescoping2dError> telescope_md(ExprId term, ExprId n,
                                                                  const std::vector<ExprId>& indices, ExprPool& pool,
                                                                  const Telescoping2dOpts& opts) {
  if (indices.empty()) return err(tsearch_invalid("at least one bound index is required"));
  std::vector<ExprId> symbols{n};
  symbols.insert(symbols.end(), indices.begin(), indices.end());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    // Only symbols are variables: any other expression would be read as a
    // variable wherever it occurs in the term (an Integer 1 inside every
    // factorial), so the certificate would prove something else.
    bool bad = !std::holds_alternative<node::Symbol>(pool.get(symbols[i]));
    for (std::size_t j = 0; j < i && !bad; ++j) bad = symbols[j] == symbols[i];
    if (bad) return err(tsearch_invalid("n and every bound index must be pairwise distinct symbols"));
  }
  if (opts.max_order == 0) return err(tsearch_invalid("max_order must be at least 1"));
  const std::uint64_t m = indices.size();
  const std::size_t nvars = m + 1;
  Result<TelescopingTerm, TscErr> parsed = parse_telescoping_term(term, n, indices, pool, 0);
  if (!parsed.ok()) return err(std::move(parsed).error());
  const TelescopingTerm& t = *parsed;
  std::vector<TelescopingFrac> sigma;
  for (std::size_t v = 1; v <= m; ++v) {
    Result<TelescopingFrac, TscErr> s = telescoping_shift_ratio(t, v, 1);
    if (!s.ok()) return err(std::move(s).error());
    if (s->den.is_zero()) return err(holonomic_refusal<TscErr>("shift ratio has a zero denominator"));
    sigma.push_back(std::move(s).value());
  }
  bool refused = false;
  std::uint64_t large_sum = 0;
  // ρ_l = F(n+l)/F, formed once for each l and shared by the orders.
  std::vector<TelescopingPoly> rho_num, rho_den;
  for (std::uint64_t r = 1; r <= opts.max_order; ++r) {
    if (telescoping_unknown_count(r, 0, m, 0) > kMaxAnsatzUnknowns) {
      // Every probe of this order and of the higher ones has more unknowns
      // than one probe may have.
      refused = true;
      break;
    }
    while (rho_num.size() <= r) {
      Result<TelescopingFrac, TscErr> rho = telescoping_shift_ratio(t, 0, static_cast<std::int64_t>(rho_num.size()));
      if (!rho.ok()) return err(std::move(rho).error());
      if (rho->den.is_zero()) return err(holonomic_refusal<TscErr>("shift ratio in n has a zero denominator"));
      rho_num.push_back(std::move(rho->num));
      rho_den.push_back(std::move(rho->den));
    }
    const std::vector<TelescopingPoly> num_r(rho_num.begin(), rho_num.begin() + static_cast<std::ptrdiff_t>(r + 1));
    const std::vector<TelescopingPoly> den_r(rho_den.begin(), rho_den.begin() + static_cast<std::ptrdiff_t>(r + 1));
    for (std::uint64_t a = 0; a <= opts.max_a_degree; ++a) {
      if (telescoping_unknown_count(r, a, m, 0) > kMaxAnsatzUnknowns) {
        refused = true;
        break;
      }
      for (std::uint64_t c = 0; c <= opts.max_cert_degree; ++c) {
        const std::uint64_t u = telescoping_unknown_count(r, a, m, c);
        if (u > kMaxAnsatzUnknowns) {
          // A larger certificate degree only has more unknowns.
          refused = true;
          break;
        }
        if (u >= kLargeProbeUnknowns) {
          if (large_sum + u > kMaxCumulativeLargeProbeUnknowns) {
            refused = true;
            continue;
          }
          large_sum += u;
        }
        if (std::optional<CodedBudgetStop> s = check_budget_coded()) return err(tsearch_stopped(std::move(*s)));
        TelescopingProbe probe = telescoping2d_search(r, m, a, c, num_r, den_r, sigma, nvars);
        if (probe.stopped) return err(tsearch_stopped(std::move(*probe.stopped)));
        if (!probe.found) continue;
        if (tsearch_verify(t, *probe.found)) return build_telescoping_certificate(*probe.found, n, indices, pool);
      }
    }
  }
  std::string text = "no verified " + std::to_string(m) +
                     "-index certificate of order <= " + std::to_string(opts.max_order) + " was found for " +
                     display_plain(pool, term) + " within a_degree <= " + std::to_string(opts.max_a_degree) +
                     " and certificate degree <= " + std::to_string(opts.max_cert_degree);
  if (refused) {
    text +=
        " (at least one (order, a_degree, cert_degree) combination within these bounds was skipped without "
        "being attempted, refused by this module's resource ceilings (MAX_ANSATZ_UNKNOWNS = " +
        std::to_string(kMaxAnsatzUnknowns) + " unknowns for any single probe; MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS = " +
        std::to_string(kMaxCumulativeLargeProbeUnknowns) + " total across every probe at or above " +
        std::to_string(kLargeProbeUnknowns) +
        " unknowns in one search call) rather than attempted and left to run arbitrarily long \u2014 raising "
        "max_cert_degree or the bound-index count further will only make this worse, not better)";
  }
  return err(holonomic_exhausted<TscErr>(std::move(text)));
}

Result<Telescoping2dCertificate, Telescoping2dError> telescope2d(ExprId term, ExprId n, ExprId j, ExprId k,
                                                                 ExprPool& pool, const Telescoping2dOpts& opts) {
  Result<TelescopingMdCertificate, TscErr> md = telescope_md(term, n, {j, k}, pool, opts);
  if (!md.ok()) return err(std::move(md).error());
  Telescoping2dCertificate c;
  c.coeffs = md->coeffs;
  c.order = md->order;
  c.cert1 = md->certs[0];
  c.cert2 = md->certs[1];
  return c;
}

}  // namespace veltrane

// The builder of the exp/log ring of an integrand.
//
// 1. Collect every exponential argument and logarithm node (inner ones
//    first); anything but numbers, the variable, sums, products, integer
//    powers, exp and log is outside the ring.
// 2. Write each exponential argument as a ℚ-combination of atoms (plain
//    atoms, then atoms that are logarithm nodes, then the constant 1), scale
//    the coefficient rows by the lcm L of their denominators and reduce them
//    to an echelon basis over ℤ. A basis row made of logarithms only would
//    be an exponential that is algebraic over the logarithms: refused.
// 3. One generator exp(row·atoms / L) per basis row, then the logarithms.
// 4. Their derivatives as ring elements, brought to one denominator Dc.
// 5. The logarithm arguments must be multiplicatively independent modulo
//    constants: the matrix of their factor exponents has full row rank.

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "base/overloaded.hpp"
#include "base/siphash.hpp"
#include "diff/diff.hpp"
#include "integrate/risch_norman_views.hpp"
#include "simplify/simplify.hpp"

#include "integrate/risch_norman_ring.hpp"

namespace veltrane {
namespace {

// The deepest depth at which a node was walked; a later visit no deeper
// finds nothing new and no failure, so it is skipped.
using RnRingSeen = absl::flat_hash_map<ExprId, std::uint32_t, KeyedIntHash>;

// Appends to the collection as it goes, so after an error the collection may be partly filled and
// must not be used.
RnStatus rn_ring_collect(ExprId expr, ExprId var, const ExprPool& pool, ExpLogCollection& c, std::uint32_t depth,
                         RnRingSeen& seen) {
  if (depth > kRischNormanMaxDepth) return err(RischNormanError::size_cap("expression nesting depth"));
  if (auto it = seen.find(expr); it != seen.end() && it->second >= depth) return Unit{};
  TowerNodeView view = tower_node_view(pool, expr, var);
  RnStatus st = std::visit(
      overloaded{
          [&](TowerViewLeaf&) -> RnStatus { return Unit{}; },
          [&](TowerViewSumOrProduct& v) -> RnStatus {
            for (ExprId a : v.args) {
              if (auto s = rn_ring_collect(a, var, pool, c, depth + 1, seen); !s) return s;
            }
            return Unit{};
          },
          [&](TowerViewPower& v) -> RnStatus {
            if (!v.integer_exponent) {
              return err(RischNormanError::outside_ring("non-integer exponent (radical or symbolic power)"));
            }
            if (auto s = rn_ring_collect(v.base, var, pool, c, depth + 1, seen); !s) return s;
            return rn_ring_collect(v.exponent, var, pool, c, depth + 1, seen);
          },
          [&](TowerViewExp& v) -> RnStatus {
            // The argument is walked before the node is recorded, which puts inner exponentials
            // and logarithms ahead of those that contain them.
            if (auto s = rn_ring_collect(v.argument, var, pool, c, depth + 1, seen); !s) return s;
            // Exponentials are recorded by argument, once each and in the order met; that order
            // fixes the rows of the matrix that is reduced later.
            if (std::find(c.exp_arguments.begin(), c.exp_arguments.end(), v.argument) == c.exp_arguments.end()) {
              c.exp_arguments.push_back(v.argument);
            }
            return Unit{};
          },
          [&](TowerViewLog& v) -> RnStatus {
            if (auto s = rn_ring_collect(v.argument, var, pool, c, depth + 1, seen); !s) return s;
            // The node and its argument are pushed together, so equal indices in the two lists
            // mean the same logarithm. The builder relies on this when it pairs derivatives with
            // generators.
            if (std::find(c.log_nodes.begin(), c.log_nodes.end(), expr) == c.log_nodes.end()) {
              c.log_nodes.push_back(expr);
              c.log_arguments.push_back(v.argument);
            }
            return Unit{};
          },
          [&](TowerViewUnsupported& v) -> RnStatus {
            return err(RischNormanError::outside_ring(v.text + " is outside the exp/log ring"));
          },
      },
      view);
  if (st) seen.insert_or_assign(expr, depth);
  return st;
}

// A single term whose variables are all exponential generators: a unit of
// the ring up to a constant, which neither needs a logarithm nor counts in
// the independence of the logarithms.
bool rn_ring_is_exp_monomial(const MultiPoly& p, const std::vector<RingGeneratorKind>& kinds) {
  // A zero polynomial has no term and fails here, while a non-zero constant passes, as it has no
  // variable that could object.
  if (p.terms.size() != 1) return false;
  const ExpVec& e = p.terms.begin()->first;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i] == 0) continue;
    // kinds has no entry for the variable of integration, so generator i has kind i - 1 and index
    // 0 needs its own test. With generators x, t = exp(x) and l = log x, t² passes, but x·t and l
    // do not.
    if (i == 0 || kinds[i - 1] != RingGeneratorKind::Exp) return false;
  }
  return true;
}

// The rank of a rational matrix by Gauss–Jordan elimination.
std::size_t rn_ring_rank(std::vector<std::vector<BigRat>> m, std::size_t columns) {
  // The entries are exact rationals, so the comparisons with zero need no tolerance. The rows (1,
  // 2) and (2, 4) give rank 1: the second becomes (0, 0). With no columns the rank is 0.
  std::size_t rank = 0;
  for (std::size_t c = 0; c < columns && rank < m.size(); ++c) {
    std::size_t p = rank;
    while (p < m.size() && m[p][c] == 0) ++p;
    // No row from rank on has an entry in this column, so it adds nothing and the same rank is
    // tried on the next one.
    if (p == m.size()) continue;
    std::swap(m[p], m[rank]);
    for (std::size_t r = 0; r < m.size(); ++r) {
      if (r == rank || m[r][c] == 0) continue;
      const BigRat f = m[r][c] / m[rank][c];
      // Starting at column c is enough, because the pivot row is already zero to the left of it.
      // The factor f is taken beforehand, since the first step of this loop overwrites m[r][c].
      for (std::size_t k = c; k < columns; ++k) m[r][k] -= f * m[rank][k];
    }
    ++rank;
  }
  return rank;
}

BigInt rn_ring_lcm(const BigInt& a, const BigInt& b) {
  BigInt out;
  mpz_lcm(out.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
  return out;
}

}  // namespace

RnStatus collect_exp_log(ExprId expr, ExprId var, const ExprPool& pool, ExpLogCollection& collection,
                         std::uint32_t depth) {
  RnRingSeen seen;
  return rn_ring_collect(expr, var, pool, collection, depth, seen);
}

// Splits each term into a rational coefficient and the product of its other factors, the atom. The
// argument 3x/2 + x gives (x, 5/2), and 2·x·y + 1 gives (x·y, 2) and (1, 1). Products are not
// expanded, so x·y counts as an atom of its own.
std::optional<LinearExpArgument> linearize_exp_argument(ExprId argument, ExprPool& pool) {
  LinearExpArgument out;
  for (ExprId term : terms_of(pool, argument)) {
    std::vector<ExprId> factors;
    if (const auto* m = std::get_if<node::Mul>(&pool.get(term))) {
      factors = m->args;
    } else {
      factors = {term};
    }
    BigRat coefficient(1);
    std::vector<ExprId> rest;
    for (ExprId f : factors) {
      RingLiteral lit = ring_literal_value(pool, f);
      // A floating-point factor is not an exact rational, and the lattice needs exact
      // coefficients, so the whole argument is refused.
      if (lit.kind == RingLiteral::Kind::Float) return std::nullopt;
      if (lit.kind == RingLiteral::Kind::Number) {
        coefficient *= lit.value;
      } else {
        rest.push_back(f);
      }
    }
    ExprId atom = 0;
    // A purely numeric term is filed under the integer node 1, which the ring builder recognises
    // by its id.
    if (rest.empty()) {
      atom = pool.integer(1);
    } else if (rest.size() == 1) {
      atom = rest.front();
    } else {
      atom = pool.mul(std::move(rest));
    }
    // Terms with the same atom are merged, so an atom occurs at most once in the result.
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& entry) { return entry.first == atom; });
    if (it != out.end()) {
      it->second += coefficient;
    } else {
      out.emplace_back(atom, std::move(coefficient));
    }
  }
  // Coefficients can cancel in the merge. An atom left with coefficient 0 would add a useless
  // column to the ring, or make exp_to_ring_element refuse an argument for an atom it does not
  // really contain.
  std::erase_if(out, [](const auto& entry) { return entry.second == 0; });
  return out;
}

// Works while the ring is still being built: the conversion needs the generators and the lattice
// but not the derivation, which is what the callers compute from this result.
RnResult<RingElement> derivative_in_ring(const ExpLogRing& ring, ExprId e, ExprId var, ExprPool& pool) {
  std::optional<ExprId> d = diff_value(e, var, pool);
  if (!d) return err(RischNormanError::ring_arithmetic());
  return expr_to_ring_element(ring, simplify(*d, pool).value, pool, 0);
}

// Computes a·(b / gcd). For a = x and b = x·(x + 1) the gcd is x, the quotient x + 1, and the
// result x·(x + 1). The cases where one argument is 1 or both are equal skip the gcd.
std::optional<MultiPoly> multipoly_lcm(const MultiPoly& a, const MultiPoly& b) {
  if (a.is_one()) return b;
  if (b.is_one() || a == b) return a;
  std::optional<MultiPoly> g = a.gcd(b);
  // Without a gcd the plain product is returned. It is still a common multiple, though perhaps not
  // the least, so dividing it by either argument stays exact and only the size suffers.
  if (!g) {
    auto p = MultiPoly::mul(a, b);
    if (!p) return std::nullopt;
    return std::move(*p);
  }
  std::optional<MultiPoly> q = multipoly_divides(b, *g);
  if (!q) return std::nullopt;
  auto p = MultiPoly::mul(a, std::move(*q));
  if (!p) return std::nullopt;
  return std::move(*p);
}

// Each argument becomes a row of factor exponents. log x and log x² give the rows (1) and (2),
// whose rank 1 is below 2, so they are refused; log x and log(x + 1) give rank 2. Constant factors
// are left out, so log(2x) and log x count as dependent, and an argument with no remaining factor
// gives a zero row that can never have full rank.
RnStatus check_log_independence(const ExpLogRing& ring, const std::vector<ExprId>& log_arguments,
                                std::size_t /*exp_generator_count*/, ExprPool& pool) {
  if (log_arguments.empty()) return Unit{};
  std::vector<MultiPoly> factors;
  std::vector<std::vector<std::pair<std::size_t, std::int64_t>>> recorded(log_arguments.size());
  for (std::size_t r = 0; r < log_arguments.size(); ++r) {
    auto u = expr_to_ring_element(ring, log_arguments[r], pool, 0);
    if (!u) return err(std::move(u).error());
    // Factors of the denominator count negatively: x/(x + 1) gives the exponents 1 and -1.
    const std::pair<const MultiPoly*, std::int64_t> parts[] = {{&u->numer, 1}, {&u->denom, -1}};
    for (const auto& [part, sign] : parts) {
      auto list = multipoly_factor_list(*part);
      if (!list) return err(RischNormanError::ring_arithmetic());
      for (auto& [factor, multiplicity] : list->second) {
        if (factor.is_zero() || factor.total_degree() == 0 || rn_ring_is_exp_monomial(factor, ring.kinds)) continue;
        // x - 1 and 1 - x differ only by the constant -1, so they must share a column; separate
        // columns would hide a dependence.
        MultiPoly negated = MultiPoly(factor).neg();
        std::size_t index = 0;
        while (index < factors.size() && factors[index] != factor && factors[index] != negated) ++index;
        if (index == factors.size()) factors.push_back(factor);
        // The width of the matrix is known only after the last argument has been factored, so the
        // exponents are kept as index and value pairs until then.
        recorded[r].emplace_back(index, sign * multiplicity);
      }
    }
  }
  std::vector<std::vector<BigRat>> m(log_arguments.size(), std::vector<BigRat>(factors.size(), BigRat(0)));
  for (std::size_t r = 0; r < recorded.size(); ++r) {
    for (const auto& [index, value] : recorded[r]) m[r][index] += BigRat(static_cast<long>(value));
  }
  if (rn_ring_rank(std::move(m), factors.size()) < log_arguments.size()) {
    return err(RischNormanError::not_independent(
        "the tower's logarithm arguments are multiplicatively dependent modulo constants"));
  }
  return Unit{};
}

// The steps fill the ring in the order in which later ones read it: the atoms, scale and lattice,
// then the generators, then the derivation. Conversions into the ring start only once the
// generator list is complete, because their polynomials are built over that list.
RnResult<ExpLogRing> risch_norman_ring(ExprId f, ExprId var, ExprPool& pool) {
  ExpLogCollection collected;
  if (auto s = collect_exp_log(f, var, pool, collected, 0); !s) return err(std::move(s).error());

  // Linearised arguments and their atoms.
  std::vector<LinearExpArgument> args;
  args.reserve(collected.exp_arguments.size());
  for (ExprId a : collected.exp_arguments) {
    std::optional<LinearExpArgument> lin = linearize_exp_argument(a, pool);
    if (!lin) return err(RischNormanError::outside_ring("exponential argument is not a \u211A-combination of atoms"));
    args.push_back(std::move(*lin));
  }
  const ExprId one = pool.integer(1);
  std::vector<ExprId> plain;
  std::vector<ExprId> log_atoms;
  bool has_constant = false;
  for (const LinearExpArgument& lin : args) {
    for (const auto& [atom, c] : lin) {
      if (atom == one) {
        has_constant = true;
      } else if (std::find(collected.log_nodes.begin(), collected.log_nodes.end(), atom) != collected.log_nodes.end()) {
        if (std::find(log_atoms.begin(), log_atoms.end(), atom) == log_atoms.end()) log_atoms.push_back(atom);
      } else if (std::find(plain.begin(), plain.end(), atom) == plain.end()) {
        plain.push_back(atom);
      }
    }
  }
  ExpLogRing ring;
  // The column order matters. Reduction runs from left to right, so any lattice vector without
  // plain atoms is a combination of basis rows without plain atoms. The test for rows made of
  // logarithms can therefore look at the basis alone.
  ring.atoms = plain;
  ring.atoms.insert(ring.atoms.end(), log_atoms.begin(), log_atoms.end());
  if (has_constant) ring.atoms.push_back(one);
  if (ring.atoms.size() > kMaxExpAtoms) return err(RischNormanError::size_cap("exponential atom count"));

  // Scaled integer rows and their lattice.
  ring.scale = 1;
  // One scale serves all arguments. For exp(x/2) and exp(x/3) it is 6 and the rows are (3) and
  // (2), which reduce to (1). The single generator is exp(x/6), and the two exponentials are its
  // third and second powers.
  for (const LinearExpArgument& lin : args) {
    for (const auto& entry : lin) ring.scale = rn_ring_lcm(ring.scale, entry.second.get_den());
  }
  IntMatrix rows;
  rows.reserve(args.size());
  for (const LinearExpArgument& lin : args) {
    std::vector<BigInt> row(ring.atoms.size(), BigInt(0));
    for (const auto& [atom, c] : lin) {
      const auto j =
          static_cast<std::size_t>(std::find(ring.atoms.begin(), ring.atoms.end(), atom) - ring.atoms.begin());
      BigRat scaled = c * BigRat(ring.scale);
      scaled.canonicalize();
      // The scale is a multiple of each denominator, so the product is a whole number and its
      // numerator is the full value.
      row[j] = scaled.get_num();
    }
    rows.push_back(std::move(row));
  }
  ExpLattice lattice = reduce_exp_lattice(std::move(rows));
  ring.lattice_basis = std::move(lattice.basis);
  ring.pivot_columns = std::move(lattice.pivot_columns);
  for (const std::vector<BigInt>& row : ring.lattice_basis) {
    bool plain_zero = true;
    for (std::size_t j = 0; j < plain.size(); ++j) plain_zero = plain_zero && sgn(row[j]) == 0;
    bool log_nonzero = false;
    for (std::size_t j = plain.size(); j < plain.size() + log_atoms.size(); ++j) {
      log_nonzero = log_nonzero || sgn(row[j]) != 0;
    }
    // exp(x) and exp(x + log x) give the rows (1, 0) and (1, 1), which reduce to a basis
    // containing (0, 1), that is exp(log x) = x, and are refused. A row holding only the constant
    // passes and becomes a generator such as exp(1).
    if (plain_zero && log_nonzero) {
      return err(RischNormanError::not_independent(
          "an exponential argument is a \u211A-combination of the tower's logarithms"));
    }
  }

  // The generators.
  ring.generators.push_back(var);
  for (const std::vector<BigInt>& row : ring.lattice_basis) {
    std::vector<ExprId> terms;
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (sgn(row[j]) == 0) continue;
      BigRat q(row[j], ring.scale);
      // The quotient must be in lowest terms before it is compared with 1; an entry 2 with scale 2
      // has to count as 1 so that the bare atom is used.
      q.canonicalize();
      const ExprId coefficient = rational_to_expr(pool, q);
      if (ring.atoms[j] == one) {
        terms.push_back(coefficient);
      } else if (q == 1) {
        terms.push_back(ring.atoms[j]);
      } else {
        terms.push_back(pool.mul({coefficient, ring.atoms[j]}));
      }
    }
    ExprId b = 0;
    if (terms.empty()) {
      b = pool.integer(0);
    } else if (terms.size() == 1) {
      b = terms.front();
    } else {
      b = pool.add(std::move(terms));
    }
    // The argument is simplified so that the generator can coincide with an exponential of the
    // simplified integrand. One that still has another node id is converted through the lattice
    // instead.
    ring.generators.push_back(pool.func("exp", {simplify(b, pool).value}));
    ring.kinds.push_back(RingGeneratorKind::Exp);
  }
  const std::size_t exp_count = ring.lattice_basis.size();
  for (ExprId l : collected.log_nodes) {
    ring.generators.push_back(l);
    ring.kinds.push_back(RingGeneratorKind::Log);
  }
  if (ring.generators.size() > kMaxRingGenerators) return err(RischNormanError::size_cap("generator count"));
  // The polynomials treat generators as independent variables, so the same expression listed twice
  // would stand for two unrelated unknowns.
  for (std::size_t i = 0; i < ring.generators.size(); ++i) {
    for (std::size_t k = i + 1; k < ring.generators.size(); ++k) {
      if (ring.generators[i] == ring.generators[k]) {
        return err(RischNormanError::not_independent("two tower generators are the same expression"));
      }
    }
  }

  // The derivation: D(x) = 1, D(exp b) = b'·exp b, D(log u) = u'/u.
  const std::vector<ExprId>& gens = ring.generators;
  // Filled in generator order: the variable, the exponentials, the logarithms. The numerators are
  // later read by generator index.
  std::vector<RingElement> derivatives;
  derivatives.push_back(ring_element_one(gens));
  for (std::size_t l = 0; l < exp_count; ++l) {
    const ExprId b = std::get<node::Func>(pool.get(gens[1 + l])).args[0];
    auto db = derivative_in_ring(ring, b, var, pool);
    if (!db) return err(std::move(db).error());
    // The exponent vector of generator 1 + l. For exp(x²) as the first exponential t, b' = 2x is
    // multiplied by {0, 1}, which is t, and gives 2x·t.
    ExpVec e(2 + l, 0);
    e[1 + l] = 1;
    auto d = RationalFunction::mul(std::move(*db), RingElement{ring_monomial(gens, e), MultiPoly::constant(gens, 1)});
    if (!d) return err(RischNormanError::ring_arithmetic());
    derivatives.push_back(std::move(*d));
  }
  for (ExprId u_expr : collected.log_arguments) {
    auto du = derivative_in_ring(ring, u_expr, var, pool);
    if (!du) return err(std::move(du).error());
    auto u = expr_to_ring_element(ring, u_expr, pool, 0);
    if (!u) return err(std::move(u).error());
    // An argument that is zero in the ring would put zero in the denominator of u'/u, so it is
    // refused before the division.
    if (u->numer.is_zero()) return err(RischNormanError::ring_arithmetic());
    auto d = RationalFunction::div(std::move(*du), std::move(*u));
    if (!d) return err(RischNormanError::ring_arithmetic());
    derivatives.push_back(std::move(*d));
  }
  // Collects a common multiple of the denominators. With generators x and log x the derivatives
  // are 1 and 1/x, so dc grows from 1 to x.
  MultiPoly dc = MultiPoly::constant(gens, 1);
  for (const RingElement& d : derivatives) {
    std::optional<MultiPoly> l = multipoly_lcm(dc, d.denom);
    if (!l) return err(RischNormanError::ring_arithmetic());
    dc = std::move(*l);
  }
  for (RingElement& d : derivatives) {
    std::optional<MultiPoly> q = multipoly_divides(dc, d.denom);
    if (!q) return err(RischNormanError::ring_arithmetic());
    // Each derivative is widened to the denominator dc. In the same example the numerators become
    // x and 1, so an entry need not be coprime to dc.
    auto p = MultiPoly::mul(std::move(d.numer), std::move(*q));
    if (!p) return err(RischNormanError::ring_arithmetic());
    ring.derivation_numerators.push_back(std::move(*p));
  }
  ring.derivation_denominator = std::move(dc);

  // Runs last because it converts the logarithm arguments into the ring, and an argument may
  // itself contain other generators.
  if (auto s = check_log_independence(ring, collected.log_arguments, exp_count, pool); !s) {
    return err(std::move(s).error());
  }
  return ring;
}

}  // namespace veltrane

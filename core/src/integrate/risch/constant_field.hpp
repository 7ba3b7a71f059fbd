#pragma once
// The algebraic constants of a coefficient and the number field K they
// generate, with the small helpers the Risch cases share.
//
//   classify_algebraic_constants   one √n, two √a and √b, or one n^(1/m)
//                                  (cbrt(n) counts as m = 3); nothing for
//                                  any other collection
//   number_field_from_constants    K = ℚ(y) with the image of every constant
//   field_elem_to_expr             an element of K written back in the
//                                  constants' nodes
//
// Only real fields are built: radicands are integers ≥ 2, a pair √a, √b is
// taken only when a·b is not a square (else √b is a rational multiple of √a
// and the quartic is reducible), and n^(1/m) only when n is not a p-th power
// for any prime p dividing m (else yᵐ − n is reducible). Over a reducible
// minimal polynomial the field has zero divisors, and a "no solution" found
// there would be a false proof.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "integrate/integrate_errors.hpp"
#include "integrate/risch/number_field.hpp"
#include "integrate/risch/rde_error.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// The largest root index m taken for K = ℚ(n^(1/m)): the field arithmetic is
// quadratic in m, and a huge index in an input must not make it run for hours.
inline constexpr std::uint32_t kMaxConstantFieldDegree = 64;

struct AlgebraicConstants {
  enum class Kind : std::uint8_t { SquareRoot = 0, SquareRootPair = 1, IntegerRoot = 2 };
  Kind kind = Kind::SquareRoot;
  ExprId node = 0;      // √n, √a (pair), n^(1/m) or cbrt(n)
  ExprId node_b = 0;    // √b (pair only)
  std::int64_t n = 0;   // the radicand (a for the pair)
  std::int64_t b = 0;   // pair only, a < b
  std::uint32_t m = 2;  // IntegerRoot only
  bool operator==(const AlgebraicConstants&) const = default;
};

struct ConstantField {
  NumberField field;
  std::vector<std::pair<ExprId, QPoly>> images;
};

struct CollectedConstants {
  std::vector<std::pair<std::int64_t, ExprId>> square_roots;           // (n, node)
  std::vector<std::tuple<std::int64_t, std::uint32_t, ExprId>> roots;  // (n, m, node)
};

// 1 when k = 0, t when k = 1, else exp(k·η) (not simplified).
ExprId exp_power_expr(std::int64_t k, ExprId eta, ExprId t, ExprPool& pool);
ExprId mul_unless_one(ExprId a, ExprId b, ExprPool& pool);
ExprId ratfn_to_expr(const QPoly& num, const QPoly& den, ExprId x, ExprPool& pool);
IntegrateError rde_undecided_error(const std::string& description, const AlgRdeError& kind);
bool is_perfect_square(std::uint64_t n);
bool is_perfect_power(std::uint64_t n, std::uint32_t m);
std::vector<std::pair<std::int64_t, ExprId>> collect_sqrt_constants(ExprId e, const ExprPool& pool);
CollectedConstants collect_algebraic_constants(ExprId e, const ExprPool& pool);
std::optional<AlgebraicConstants> classify_algebraic_constants(ExprId e, const ExprPool& pool);
ConstantField number_field_from_constants(const AlgebraicConstants& c);
ExprId field_elem_to_expr(const QPoly& element, const AlgebraicConstants& c, ExprPool& pool);
ExprId sqrt_field_elem_to_expr(const QPoly& element, ExprId node, ExprPool& pool);
std::optional<BigRat> rational_sqrt(const BigRat& q);
QPoly scale_qpoly_by_int(const QPoly& p, std::int64_t k);

}  // namespace veltrane

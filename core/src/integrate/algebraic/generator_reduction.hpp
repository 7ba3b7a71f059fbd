#pragma once
// One substitution t = g(x) of the generator substitution: f(x) dx written
// as h(t) dt for g one of thirteen trigonometric, hyperbolic and
// exponential generators of a linear argument R = a0 + a1·x.
//
//   reduce_generator              h(t) with g(x), or declined: h0 = W/g′,
//                                 the primary function of R replaced, the
//                                 companion eliminated through its square,
//                                 a single square root brought to the form
//                                 (S/D)·√F, and a check of |f| = |g′·h(g)|
//                                 on the sample grid
//   generator_derivative_power    (g′(x))^a in R for a = 1 or −1
//   companion_square              companion(R)² written in t (none for exp)
//   eliminate_companion           e in t only: even powers of the companion
//                                 through companion_square; none when x is
//                                 left in another form
//   rewrite_exp_powers            exp(b0 + b1·x) as exp(b0 − k·a0)·exp(R)^k
//                                 when k = b1/a1 is an integer
//   collect_square_root_radicands the distinct radicands in t of square roots
//   replace_square_root           √u and u^(n/2) replaced by r and r^n
//
// The comparison of absolute values lets a sign lost by the square-root
// normal form pass: √u = |S/D|·√F, while the reduced integrand uses
// (S/D)·√F. ratio_factor (r/√u) and sign_base (S·D) carry that sign, and the
// caller offers the sign-corrected antiderivatives to the gate as well.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

enum class GeneratorKind : std::uint8_t {
  Tan = 0,
  InvTan = 1,
  Sin = 2,
  InvSin = 3,
  Cos = 4,
  InvCos = 5,
  Tanh = 6,
  InvTanh = 7,
  Sinh = 8,
  InvSinh = 9,
  Cosh = 10,
  InvCosh = 11,
  Exp = 12,
};

struct GeneratorReduction {
  ExprId reduced;    // h(t), free of x
  ExprId generator;  // g(x)
  std::optional<ExprId> ratio_factor;
  std::optional<ExprId> sign_base;
};

struct GeneratorDeclined {};
using GeneratorReductionResult = std::variant<GeneratorReduction, GeneratorDeclined>;

// f_on_grid, when given, holds f at each point of the sample grid (as
// eval_f64_at gives it), so that a caller trying several kinds evaluates f
// once.
GeneratorReductionResult reduce_generator(ExprId W, ExprId f, ExprId x, ExprId R, const BigRat& a1, GeneratorKind kind,
                                          ExprId t, ExprPool& pool,
                                          const std::vector<std::optional<double>>* f_on_grid = nullptr);
ExprId generator_derivative_power(GeneratorKind kind, ExprId R, const BigRat& a1, int a, ExprPool& pool);
std::optional<ExprId> companion_square(GeneratorKind kind, ExprId t, ExprPool& pool);
std::optional<ExprId> eliminate_companion(ExprId e, ExprId x, ExprId R, GeneratorKind kind, ExprId t, ExprPool& pool);
ExprId rewrite_exp_powers(ExprId e, ExprId x, ExprId R, const BigRat& a1, const BigRat& a0, ExprPool& pool);
std::vector<ExprId> collect_square_root_radicands(ExprId e, ExprId t, const ExprPool& pool);
ExprId replace_square_root(ExprId e, ExprId u, ExprId r, ExprPool& pool);
// The generator g(x) of the kind at R.
ExprId generator_of_kind(GeneratorKind kind, ExprId R, ExprPool& pool);

}  // namespace veltrane

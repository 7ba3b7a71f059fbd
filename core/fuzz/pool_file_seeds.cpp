// Writes the fuzzer's seed corpus with the saver: a few small pools that
// between them hold every node kind, special floats and big numbers.
//   pool_file_seeds <directory>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "kernel/pool_file.hpp"

namespace {

using namespace veltrane;

bool save(const ExprPool& pool, const std::string& dir, const char* name) {
  auto s = pool.checkpoint(dir + "/" + name);
  if (!s.ok()) std::fprintf(stderr, "pool_file_seeds: %s: %s\n", name, s.error().display().c_str());
  return s.ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pool_file_seeds <directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Each save is joined with &=, which evaluates its right side even when ok is already false: if
  // "empty" fails, "numbers" and "kinds" are still attempted and the exit code is 1.
  bool ok = true;

  ExprPool empty;
  ok &= save(empty, dir, "empty");

  ExprPool numbers;
  numbers.intern(node::Integer{BigInt("-98765432109876543210987654321")});
  numbers.rational(BigInt(-22), BigInt(7));
  // Doubles that a lossy save would alter: -0.0 compares equal to 0.0 and differs only in its sign
  // bit, and 5e-324 is the smallest subnormal.
  for (double v : {1.5, -0.0, 1.0 / 3.0, 5e-324, std::numeric_limits<double>::infinity(), std::nan("")}) {
    numbers.float_(53, v);
  }
  numbers.float_(3, 0.75);
  numbers.float_(300, 0.1);
  ok &= save(numbers, dir, "numbers");

  ExprPool kinds;
  // The second name is one character but two bytes in UTF-8, so byte length and character count
  // differ.
  ExprId x = kinds.symbol("x", Domain::Real), y = kinds.symbol("\u03b2", Domain::Positive);
  ExprId A = kinds.intern(node::Symbol{"A", Domain::Complex, false});
  ExprId zero = kinds.integer(0), two = kinds.integer(2);
  ExprId sum = kinds.add({x, y, two});
  ExprId prod = kinds.mul({A, x, A});
  ExprId sq = kinds.pow(sum, two);
  ExprId f = kinds.func("sin", {sq, prod});
  ExprId c1 = kinds.gt(x, zero), c2 = kinds.pred_and({kinds.le(y, two), kinds.pred_not(kinds.pred_eq(x, y))});
  ExprId pw = kinds.piecewise({{c1, f}, {c2, x}}, kinds.pred_or({kinds.pred_true(), kinds.pred_false()}));
  ExprId q = kinds.forall(x, kinds.exists(y, kinds.pred_ne(x, kinds.lt(y, pw))));
  kinds.big_o(kinds.pow(x, kinds.integer(3)));
  // Interned last because the fuzz target starts its walkers at the highest id; from this root
  // they reach the quantifiers, the piecewise and sin through q.
  kinds.intern(node::RootSum{kinds.add({kinds.pow(A, two), kinds.integer(-1)}), A, kinds.func("log", {A, q})});
  ok &= save(kinds, dir, "kinds");
  return ok ? 0 : 1;
}

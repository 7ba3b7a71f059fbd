#pragma once
// The reader of the prefix form "(op arg …)" that the case generators of the
// validated containment families write (make_containment_cases.py,
// make_verified_cases.py): int, rat, flt, add, mul, pow and one-argument
// functions; a bare name is a Real symbol of the pool.

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane::sexpr_cases {

class SexprReader {
 public:
  SexprReader(ExprPool& pool, std::string_view text) : pool_(pool), s_(text) {}

  ExprId read() {
    skip();
    if (s_[i_] != '(') {
      std::string name = token();
      return pool_.symbol(name, Domain::Real);
    }
    ++i_;
    std::string op = token();
    ExprId out;
    if (op == "int") {
      out = pool_.integer_i64(std::stoll(token()));
    } else if (op == "rat") {
      long long p = std::stoll(token()), q = std::stoll(token());
      out = pool_.rational_i64(p, q);
    } else if (op == "flt") {
      out = pool_.float_(53, std::stod(token()));
    } else if (op == "add" || op == "mul") {
      std::vector<ExprId> args;
      for (skip(); s_[i_] != ')'; skip()) args.push_back(read());
      out = op == "add" ? pool_.add(std::move(args)) : pool_.mul(std::move(args));
    } else if (op == "pow") {
      ExprId b = read();
      ExprId e = read();
      out = pool_.pow(b, e);
    } else {
      ExprId a = read();
      out = pool_.func(op, {a});
    }
    skip();
    ++i_;  // ')'
    return out;
  }

 private:
  void skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])) != 0) ++i_;
  }
  std::string token() {
    skip();
    std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != ')' && s_[i_] != '(') ++i_;
    return std::string(s_.substr(start, i_ - start));
  }

  ExprPool& pool_;
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace veltrane::sexpr_cases

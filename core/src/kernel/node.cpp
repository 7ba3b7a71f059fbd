#include "kernel/node.hpp"

#include <cstring>
#include <span>

#include "base/overloaded.hpp"
#include "base/siphash.hpp"

namespace veltrane {
namespace {

void hash_mpz(mpz_srcptr z, SipHasher13& h) {
  int sign = mpz_sgn(z);
  h.write_u8(static_cast<std::uint8_t>(sign + 1));
  std::size_t n = mpz_size(z);
  h.write_u64(n);
  if (n > 0) h.write(mpz_limbs_read(z), n * sizeof(mp_limb_t));
}

void hash_mpfr(const BigFloat& f, SipHasher13& h) {
  h.write_u32(f.prec());
  mpfr_srcptr v = f.inner();
  if (mpfr_nan_p(v)) {
    h.write_u8('n');
    return;
  }
  h.write_u8(mpfr_signbit(v) ? 1 : 0);
  if (mpfr_zero_p(v)) {
    h.write_u8('z');
  } else if (mpfr_inf_p(v)) {
    h.write_u8('i');
  } else {
    h.write_u8('r');
    h.write_u64(static_cast<std::uint64_t>(mpfr_get_exp(v)));
    // Equal values of one precision have identical normalised significands.
    h.write(mpfr_custom_get_significand(v), mpfr_custom_get_size(mpfr_get_prec(v)));
  }
}

// The ids' bytes, one word write per id (the byte stream of the list).
void hash_ids(std::span<const ExprId> ids, SipHasher13& h) {
  static_assert(sizeof(ExprId) == 4);
  h.write_u64(ids.size());
  for (ExprId id : ids) h.write_u32(id);
}

}  // namespace

bool node_eq(const ExprNode& a, const ExprNode& b) {
  if (a.index() != b.index()) return false;
  return std::visit(overloaded{
                        [&](const node::Symbol& x) {
                          const auto& y = std::get<node::Symbol>(b);
                          return x.domain == y.domain && x.commutative == y.commutative && x.name == y.name;
                        },
                        [&](const node::Integer& x) { return x.value == std::get<node::Integer>(b).value; },
                        [&](const node::Rational& x) { return x.value == std::get<node::Rational>(b).value; },
                        [&](const node::Float& x) { return x.value.identical(std::get<node::Float>(b).value); },
                        [&](const node::Add& x) { return x.args == std::get<node::Add>(b).args; },
                        [&](const node::Mul& x) { return x.args == std::get<node::Mul>(b).args; },
                        [&](const node::Pow& x) {
                          const auto& y = std::get<node::Pow>(b);
                          return x.base == y.base && x.exp == y.exp;
                        },
                        [&](const node::Func& x) {
                          const auto& y = std::get<node::Func>(b);
                          return x.args == y.args && x.name == y.name;
                        },
                        [&](const node::Piecewise& x) {
                          const auto& y = std::get<node::Piecewise>(b);
                          return x.otherwise == y.otherwise && x.branches == y.branches;
                        },
                        [&](const node::Predicate& x) {
                          const auto& y = std::get<node::Predicate>(b);
                          return x.kind == y.kind && x.args == y.args;
                        },
                        [&](const node::Forall& x) {
                          const auto& y = std::get<node::Forall>(b);
                          return x.var == y.var && x.body == y.body;
                        },
                        [&](const node::Exists& x) {
                          const auto& y = std::get<node::Exists>(b);
                          return x.var == y.var && x.body == y.body;
                        },
                        [&](const node::BigO& x) { return x.arg == std::get<node::BigO>(b).arg; },
                        [&](const node::RootSum& x) {
                          const auto& y = std::get<node::RootSum>(b);
                          return x.poly == y.poly && x.var == y.var && x.body == y.body;
                        },
                    },
                    a);
}

void hash_node(const ExprNode& n, SipHasher13& h) {
  h.write_u8(static_cast<std::uint8_t>(n.index()));
  std::visit(overloaded{
                 [&](const node::Symbol& x) {
                   h.write_text(x.name);
                   h.write_u8(static_cast<std::uint8_t>(x.domain));
                   h.write_u8(x.commutative ? 1 : 0);
                 },
                 [&](const node::Integer& x) { hash_mpz(x.value.get_mpz_t(), h); },
                 [&](const node::Rational& x) {
                   hash_mpz(x.value.get_num_mpz_t(), h);
                   hash_mpz(x.value.get_den_mpz_t(), h);
                 },
                 [&](const node::Float& x) { hash_mpfr(x.value, h); },
                 [&](const node::Add& x) { hash_ids(x.args, h); },
                 [&](const node::Mul& x) { hash_ids(x.args, h); },
                 [&](const node::Pow& x) {
                   h.write_u32(x.base);
                   h.write_u32(x.exp);
                 },
                 [&](const node::Func& x) {
                   h.write_text(x.name);
                   hash_ids(x.args, h);
                 },
                 [&](const node::Piecewise& x) {
                   h.write_u64(x.branches.size());
                   for (const auto& [c, v] : x.branches) {
                     h.write_u32(c);
                     h.write_u32(v);
                   }
                   h.write_u32(x.otherwise);
                 },
                 [&](const node::Predicate& x) {
                   h.write_u8(static_cast<std::uint8_t>(x.kind));
                   hash_ids(x.args, h);
                 },
                 [&](const node::Forall& x) {
                   h.write_u32(x.var);
                   h.write_u32(x.body);
                 },
                 [&](const node::Exists& x) {
                   h.write_u32(x.var);
                   h.write_u32(x.body);
                 },
                 [&](const node::BigO& x) { h.write_u32(x.arg); },
                 [&](const node::RootSum& x) {
                   h.write_u32(x.poly);
                   h.write_u32(x.var);
                   h.write_u32(x.body);
                 },
             },
             n);
}

std::string_view domain_text(Domain d) {
  switch (d) {
    case Domain::Real: return "Real";
    case Domain::Complex: return "Complex";
    case Domain::Integer: return "Integer";
    case Domain::Positive: return "Positive";
    case Domain::NonNegative: return "NonNegative";
    case Domain::NonZero: return "NonZero";
  }
  return "?";
}

std::string_view predicate_kind_text(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt: return "<";
    case PredicateKind::Le: return "\u2264";
    case PredicateKind::Gt: return ">";
    case PredicateKind::Ge: return "\u2265";
    case PredicateKind::Eq: return "=";
    case PredicateKind::Ne: return "\u2260";
    case PredicateKind::And: return "\u2227";
    case PredicateKind::Or: return "\u2228";
    case PredicateKind::Not: return "\u00AC";
    case PredicateKind::True: return "True";
    case PredicateKind::False: return "False";
  }
  return "?";
}

std::string_view predicate_kind_name(PredicateKind k) {
  static constexpr std::string_view names[] = {"Lt", "Le", "Gt", "Ge", "Eq", "Ne", "And", "Or", "Not", "True", "False"};
  auto i = static_cast<std::size_t>(k);
  return i < std::size(names) ? names[i] : "?";
}

std::string_view node_kind_name(NodeKind k) {
  static constexpr std::string_view names[] = {"Symbol", "Integer", "Rational", "Float",     "Add",
                                               "Mul",    "Pow",     "Func",     "Piecewise", "Predicate",
                                               "Forall", "Exists",  "BigO",     "RootSum"};
  auto i = static_cast<std::size_t>(k);
  return i < std::size(names) ? names[i] : "?";
}

namespace {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::string id_text(ExprId id) { return "ExprId(" + std::to_string(id) + ")"; }

std::string ids_text(std::span<const ExprId> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ", ";
    out += id_text(ids[i]);
  }
  out += "]";
  return out;
}

}  // namespace

std::string node_debug(const ExprNode& n) {
  return std::visit(
      overloaded{
          [](const node::Symbol& x) {
            return "Symbol { name: " + quoted(x.name) + ", domain: " + std::string(domain_text(x.domain)) +
                   ", commutative: " + (x.commutative ? "true" : "false") + " }";
          },
          [](const node::Integer& x) { return "Integer(BigInt(" + bigint_text(x.value) + "))"; },
          [](const node::Rational& x) { return "Rational(BigRat(" + fmt_rational(x.value) + "))"; },
          [](const node::Float& x) {
            return "Float(BigFloat { inner: " + bigfloat_text(x.value) + ", prec: " + std::to_string(x.value.prec()) +
                   " })";
          },
          [](const node::Add& x) { return "Add(" + ids_text(x.args) + ")"; },
          [](const node::Mul& x) { return "Mul(" + ids_text(x.args) + ")"; },
          [](const node::Pow& x) { return "Pow { base: " + id_text(x.base) + ", exp: " + id_text(x.exp) + " }"; },
          [](const node::Func& x) { return "Func { name: " + quoted(x.name) + ", args: " + ids_text(x.args) + " }"; },
          [](const node::Piecewise& x) {
            std::string b = "[";
            for (std::size_t i = 0; i < x.branches.size(); ++i) {
              if (i) b += ", ";
              b += "(" + id_text(x.branches[i].first) + ", " + id_text(x.branches[i].second) + ")";
            }
            b += "]";
            return "Piecewise { branches: " + b + ", default: " + id_text(x.otherwise) + " }";
          },
          [](const node::Predicate& x) {
            return "Predicate { kind: " + std::string(predicate_kind_name(x.kind)) + ", args: " + ids_text(x.args) +
                   " }";
          },
          [](const node::Forall& x) { return "Forall { var: " + id_text(x.var) + ", body: " + id_text(x.body) + " }"; },
          [](const node::Exists& x) { return "Exists { var: " + id_text(x.var) + ", body: " + id_text(x.body) + " }"; },
          [](const node::BigO& x) { return "BigO(" + id_text(x.arg) + ")"; },
          [](const node::RootSum& x) {
            return "RootSum { poly: " + id_text(x.poly) + ", var: " + id_text(x.var) + ", body: " + id_text(x.body) +
                   " }";
          },
      },
      n);
}

}  // namespace veltrane

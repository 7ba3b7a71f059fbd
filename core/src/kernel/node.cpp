/*
 * Compares, hashes and prints expression nodes from their own fields; children enter as ids and
 * are not followed, so the work is one level deep. node_eq and hash_node belong together: nodes
 * that compare equal must hash alike, so a field added to the hash must also count in the
 * comparison. The hash functions that take a node's parts give its hash before the node exists,
 * and must therefore build exactly the message hash_node builds; the shared last-block helpers
 * keep those layouts in step. Hashes depend on the keys, so only hashes made with the same keys
 * can be compared.
 */
#include "kernel/node.hpp"

#include <cstring>
#include <span>

#include "base/overloaded.hpp"
#include "base/siphash.hpp"

namespace veltrane {
namespace {

// Writes the precision, the sign, a byte for the class and, for ordinary numbers, the exponent and
// significand. A NaN returns before its sign is written, so NaNs of one precision hash alike,
// while +0 and -0 hash different messages. The same value at two precisions also gives two
// messages.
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
    // A negative exponent wraps modulo 2^64, which still keeps different exponents apart.
    h.write_u64(static_cast<std::uint64_t>(mpfr_get_exp(v)));
    // Equal values of one precision have identical normalised significands.
    h.write(mpfr_custom_get_significand(v), mpfr_custom_get_size(mpfr_get_prec(v)));
  }
}

// The ids two to a block (the second in the high half), an odd last one in
// a block of its own.
[[gnu::always_inline]] inline void hash_id_blocks(std::span<const ExprId> ids, SipHasher13& h) {
  const ExprId* p = ids.data();
  const std::size_t k = ids.size();
  std::size_t i = 0;
  // Ids 3, 5, 7 give the blocks 5 << 32 | 3 and 7. The list 3, 5, 7, 0 would give the same two
  // blocks, so callers must put the count in their last block.
  for (; i + 2 <= k; i += 2) h.write_block(std::uint64_t{p[i]} | (std::uint64_t{p[i + 1]} << 32));
  if (i < k) h.write_block(p[i]);
}

// The limbs of z, a block each.
[[gnu::always_inline]] inline void hash_limb_blocks(mpz_srcptr z, SipHasher13& h) {
  static_assert(sizeof(mp_limb_t) == 8);
  const mp_limb_t* d = z->_mp_d;
  // The limbs hold only the magnitude, and zero has none, so the sign has to reach the hash
  // through the caller's last block.
  const std::size_t n = mpz_size(z);
  for (std::size_t i = 0; i < n; ++i) h.write_block(d[i]);
}

}  // namespace

// Children are compared by id, not by content, so the result means something only when both nodes
// take their ids from the same pool.
bool node_eq(const ExprNode& a, const ExprNode& b) {
  // Must come first: each std::get on b below throws if b holds another alternative than a.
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

namespace {

// hash_node takes its tag from the variant's index, while the hashes built from parts take it from
// here. NodeKind must therefore number the kinds in the variant's order, or hash_two_term_node
// would disagree with hash_node.
constexpr std::uint64_t tag_of(NodeKind kind) { return static_cast<std::uint64_t>(kind); }

// A node of one block of fields (two ids, or one id of a list of two) and a
// last block `last` of n bytes.
[[gnu::always_inline]] inline std::uint64_t hash_one_block(std::uint64_t block, std::uint64_t last, unsigned n,
                                                           HashKeys keys) {
  SipHasher13 h(keys);
  h.write_block(block);
  return h.finish_after(last, n);
}

// The last block of a sum or product of `count` terms.
constexpr std::uint64_t list_last_block(std::uint64_t tag, std::size_t count) {
  // The tag is byte 0 and the count bytes 1 to 4, hence the length 5 that callers pass. Two terms
  // give tag | 0x200. The mask keeps a huge count from spilling beyond those five bytes.
  return tag | ((std::uint64_t{count} & 0xFFFFFFFFu) << 8);
}

// The last block of a Rational of numerator sign `sign` (−1 or 1) and
// `num_limbs` limbs.
constexpr std::uint64_t rational_last_block(int sign, std::size_t num_limbs) {
  // The tag is byte 0, the sign plus one byte 1, and the limb count bytes 2 to 6, seven bytes in
  // all. With a one-limb numerator, -1/2 gives tag | 0x10000 and 1/2 gives tag | 0x10200.
  return tag_of(NodeKind::Rational) | (std::uint64_t(sign + 1) << 8) |
         ((std::uint64_t{num_limbs} & 0xFFFFFFFFFFu) << 16);
}

}  // namespace

// The base takes the low half of the block and the exponent the high half, so x^y and y^x are
// different messages. hash_node calls this for a Pow, so both routes share one layout.
std::uint64_t hash_pow_node(ExprId base, ExprId exp, HashKeys keys) {
  return hash_one_block(std::uint64_t{base} | (std::uint64_t{exp} << 32), tag_of(NodeKind::Pow), 1, keys);
}

// Matches hash_node for an Add or Mul of exactly two arguments; other kinds lay out their last
// block differently. The ids are hashed in the order given, so pass them in the order the node
// will hold them.
std::uint64_t hash_two_term_node(NodeKind kind, ExprId a, ExprId b, HashKeys keys) {
  return hash_one_block(std::uint64_t{a} | (std::uint64_t{b} << 32), list_last_block(tag_of(kind), 2), 5, keys);
}

// Here num is the magnitude and the sign travels in `negative`. The result matches hash_node only
// when both parts are non-zero and fit one limb, since a zero has no limb there. Nothing is
// reduced: 2/4 hashes a different message from 1/2, so pass the parts as the node will store them.
std::uint64_t hash_word_rational_node(bool negative, std::uint64_t num, std::uint64_t den, HashKeys keys) {
  SipHasher13 h(keys);
  h.write_block(num);
  h.write_block(den);
  return h.finish_after(rational_last_block(negative ? -1 : 1, 1), 7);
}

std::uint64_t hash_func_node(std::string_view name, std::span<const ExprId> args, HashKeys keys) {
  SipHasher13 h(keys);
  // Padding makes the name end on a block boundary, so the argument ids start in a fresh block. It
  // also hides the name's exact length, which is why the last block carries it.
  h.write_padded(name.data(), name.size());
  hash_id_blocks(args, h);
  // The tag is byte 0, the name's length bytes 1 to 3 and the argument count bytes 4 to 6. Values
  // above 2^24 - 1 lose their high bits, which can only cause hash collisions; node_eq still tells
  // such nodes apart.
  return h.finish_after(tag_of(NodeKind::Func) | ((std::uint64_t{name.size()} & 0xFFFFFFu) << 8) |
                            ((std::uint64_t{args.size()} & 0xFFFFFFu) << 32),
                        7);
}

// The message of a node is its fields in whole 8-byte blocks (ids, limbs,
// a name padded with zeros) and a last block of at most seven bytes that
// holds the tag and the small fields: the counts that, with the message's
// length, tell the blocks apart. Most nodes are then one or two
// compressions besides the finalisation. A Float, whose fields are
// irregular, is streamed as it comes and ends in its tag.
std::uint64_t hash_node(const ExprNode& n, HashKeys keys) {
  SipHasher13 h(keys);
  const auto tag = static_cast<std::uint64_t>(n.index());
  // A node of two ids (a power, a quantifier): one block, then the tag.
  auto two_ids = [&](ExprId a, ExprId b) {
    // The first id takes the low half, so swapping the ids changes the message. A Forall and an
    // Exists over the same variable and body differ only in the tag.
    h.write_block(std::uint64_t{a} | (std::uint64_t{b} << 32));
    return h.finish_after(tag, 1);
  };
  switch (kind_of(n)) {
    case NodeKind::Symbol: {
      const auto& x = *std::get_if<node::Symbol>(&n);
      h.write_padded(x.name.data(), x.name.size());
      // The domain is byte 1, the commutative flag byte 2 and the name's length bytes 3 to 6. The
      // first two are hashed because node_eq separates symbols of one name by them.
      return h.finish_after(tag | (std::uint64_t{static_cast<std::uint8_t>(x.domain)} << 8) |
                                (std::uint64_t{x.commutative ? 1u : 0u} << 16) |
                                ((std::uint64_t{x.name.size()} & 0xFFFFFFFFu) << 24),
                            7);
    }
    case NodeKind::Integer: {
      mpz_srcptr z = std::get_if<node::Integer>(&n)->value.get_mpz_t();
      hash_limb_blocks(z, h);
      // The values 5 and -5 have the same limbs and differ only in byte 1, which is 2 for the
      // first and 0 for the second. Zero writes no limb and is hashed from this block alone, with
      // 1 in that byte.
      return h.finish_after(tag | (std::uint64_t(mpz_sgn(z) + 1) << 8), 2);
    }
    case NodeKind::Rational: {
      mpq_srcptr q = std::get_if<node::Rational>(&n)->value.get_mpq_t();
      hash_limb_blocks(mpq_numref(q), h);
      hash_limb_blocks(mpq_denref(q), h);
      // The numerator's limb count parts the blocks; the denominator is
      // positive.
      return h.finish_after(rational_last_block(mpz_sgn(mpq_numref(q)), mpz_size(mpq_numref(q))), 7);
    }
    case NodeKind::Float: {
      hash_mpfr(std::get_if<node::Float>(&n)->value, h);
      h.write_u8(static_cast<std::uint8_t>(tag));
      return h.finish();
    }
    case NodeKind::Add:
    case NodeKind::Mul: {
      const auto* sum = std::get_if<node::Add>(&n);
      // The case labels leave only Add and Mul, so when the first get_if gives null the second
      // cannot. The tag keeps a sum and a product of the same ids apart.
      const IdList& args = sum != nullptr ? sum->args : std::get_if<node::Mul>(&n)->args;
      hash_id_blocks(args, h);
      return h.finish_after(list_last_block(tag, args.size()), 5);
    }
    case NodeKind::Pow: {
      const auto& x = *std::get_if<node::Pow>(&n);
      return hash_pow_node(x.base, x.exp, keys);
    }
    case NodeKind::Func: {
      const auto& x = *std::get_if<node::Func>(&n);
      return hash_func_node(std::string_view(x.name.data(), x.name.size()), x.args, keys);
    }
    case NodeKind::Piecewise: {
      const auto& x = *std::get_if<node::Piecewise>(&n);
      // A branch fills exactly one block, so the message's length already gives the number of
      // branches. An id list needs its count because an odd last id leaves half a block empty.
      for (const auto& [c, v] : x.branches) h.write_block(std::uint64_t{c} | (std::uint64_t{v} << 32));
      return h.finish_after(tag | (std::uint64_t{x.otherwise} << 8), 5);
    }
    case NodeKind::Predicate: {
      const auto& x = *std::get_if<node::Predicate>(&n);
      hash_id_blocks(x.args, h);
      // The predicate's kind is byte 1 and the argument count bytes 2 to 5, six bytes in all.
      // Without the kind, a < b and a > b would hash alike.
      return h.finish_after(tag | (std::uint64_t{static_cast<std::uint8_t>(x.kind)} << 8) |
                                ((std::uint64_t{x.args.size()} & 0xFFFFFFFFu) << 16),
                            6);
    }
    case NodeKind::Forall: {
      const auto& x = *std::get_if<node::Forall>(&n);
      return two_ids(x.var, x.body);
    }
    case NodeKind::Exists: {
      const auto& x = *std::get_if<node::Exists>(&n);
      return two_ids(x.var, x.body);
    }
    // The single id fits in bytes 1 to 4 behind the tag, so no full block is written.
    case NodeKind::BigO: return h.finish_after(tag | (std::uint64_t{std::get_if<node::BigO>(&n)->arg} << 8), 5);
    case NodeKind::RootSum: {
      const auto& x = *std::get_if<node::RootSum>(&n);
      // Two of the three ids fill a block and the body follows the tag in the last one. A
      // Piecewise of one branch has the same shape, so only the tag separates the two.
      h.write_block(std::uint64_t{x.poly} | (std::uint64_t{x.var} << 32));
      return h.finish_after(tag | (std::uint64_t{x.body} << 8), 5);
    }
  }
  // Each case above returns, so this is reached only by a kind that has no case; all nodes of such
  // a kind would share one hash.
  return h.finish_after(tag, 1);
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
  // Reached only by a value that is none of the enumerators above. With no default label,
  // compilers can warn when a new domain lacks its case.
  return "?";
}

// Gives the operator sign for display, with words only for the two constants; node_debug uses
// predicate_kind_name instead.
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
  // Indexed by the enum's value, so the order must follow PredicateKind. A kind inserted in the
  // middle there shifts the names after it here, with no compile error.
  static constexpr std::string_view names[] = {"Lt", "Le", "Gt", "Ge", "Eq", "Ne", "And", "Or", "Not", "True", "False"};
  auto i = static_cast<std::size_t>(k);
  return i < std::size(names) ? names[i] : "?";
}

std::string_view node_kind_name(NodeKind k) {
  // The order must follow NodeKind, as in the table above; a kind appended there without a name
  // here reads as "?".
  static constexpr std::string_view names[] = {"Symbol", "Integer", "Rational", "Float",     "Add",
                                               "Mul",    "Pow",     "Func",     "Piecewise", "Predicate",
                                               "Forall", "Exists",  "BigO",     "RootSum"};
  auto i = static_cast<std::size_t>(k);
  return i < std::size(names) ? names[i] : "?";
}

namespace {

// Works byte by byte. Bytes of multi-byte UTF-8 characters match none of the cases and pass
// through unchanged, as do control characters other than newline, tab and carriage return.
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

// Ids 3 and 7 give [ExprId(3), ExprId(7)]; an empty list gives [].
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

// Needs no pool because children are printed as bare ids: a power of ids 3 and 4 reads Pow { base:
// ExprId(3), exp: ExprId(4) }.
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

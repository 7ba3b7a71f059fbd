// The four matching views, the wildcard test and the argument selection of
// commutative matching.
//
// Each view reads the node once and copies the parts it keeps. For a symbol
// only the first character of the name is examined. For an integer the
// value is kept when it fits a signed 64-bit integer (a magnitude of exactly
// 2^63 only when negative); a larger integer carries no value and matches
// only the very same node, which hash-consing makes equivalent to equality.

#include "pattern/views.hpp"

#include <type_traits>

#include "base/overloaded.hpp"
#include "base/panic.hpp"
#include "kernel/children.hpp"

namespace veltrane {
namespace {

// The first code point of a UTF-8 text; none when the text is empty or does
// not begin with a well-formed sequence (overlong forms and surrogates are
// refused).
std::optional<char32_t> first_code_point(std::string_view s) {
  if (s.empty()) return std::nullopt;
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

std::optional<std::int64_t> int64_value(const BigInt& v) {
  if (!mpz_fits_slong_p(v.get_mpz_t())) return std::nullopt;
  static_assert(sizeof(long) == sizeof(std::int64_t), "a 64-bit long is assumed");
  return static_cast<std::int64_t>(mpz_get_si(v.get_mpz_t()));
}

// The view classes that all three matching views share; `wildcards` says
// whether a wildcard-named symbol becomes Wildcard.
template <class View>
View matching_view(const ExprPool& pool, ExprId id, bool wildcards) {
  return std::visit(
      overloaded{
          [&](const node::Symbol& s) -> View {
            if constexpr (std::is_constructible_v<View, view::Wildcard>) {
              if (wildcards && is_wildcard_name(s.name)) return view::Wildcard{s.name};
            }
            return view::LiteralSymbol{s.name};
          },
          [](const node::Integer& n) -> View { return view::IntValue{int64_value(n.value)}; },
          [](const node::Add& n) -> View { return view::Add{n.args}; },
          [](const node::Mul& n) -> View { return view::Mul{n.args}; },
          [](const node::Pow& n) -> View {
            return view::Pow{n.base, n.exp};
          },
          [](const node::Func& n) -> View {
            return view::Func{n.name, n.args};
          },
          for_kinds<node::Rational, node::Float, node::Piecewise, node::Predicate, node::Forall, node::Exists,
                    node::BigO, node::RootSum>([](const auto&) -> View { return view::Opaque{}; }),
      },
      pool.get(id));
}

}  // namespace

bool is_wildcard_name(std::string_view name) {
  auto cp = first_code_point(name);
  if (!cp) return false;
  if (*cp < 0x80) return *cp >= 'a' && *cp <= 'z';
  return *cp >= 0xAA && is_unicode_lowercase(*cp);
}

bool is_wildcard(const ExprPool& pool, ExprId id, bool wildcards) {
  if (!wildcards) return false;
  const auto* s = std::get_if<node::Symbol>(&pool.get(id));
  return s != nullptr && is_wildcard_name(s->name);
}

TemplateView template_view(const ExprPool& pool, ExprId id) {
  return std::visit(overloaded{
                        [](const node::Symbol& s) -> TemplateView {
                          if (is_wildcard_name(s.name)) return view::Wildcard{s.name};
                          return view::Itself{};
                        },
                        [](const node::Add& n) -> TemplateView { return view::Add{n.args}; },
                        [](const node::Mul& n) -> TemplateView { return view::Mul{n.args}; },
                        [](const node::Pow& n) -> TemplateView {
                          return view::Pow{n.base, n.exp};
                        },
                        [](const node::Func& n) -> TemplateView {
                          return view::Func{n.name, n.args};
                        },
                        for_kinds<node::Integer, node::Rational, node::Float, node::Piecewise, node::Predicate,
                                  node::Forall, node::Exists, node::BigO, node::RootSum>(
                            [](const auto&) -> TemplateView { return view::Itself{}; }),
                    },
                    pool.get(id));
}

PatternView pattern_view(const ExprPool& pool, ExprId id, bool wildcards) {
  return matching_view<PatternView>(pool, id, wildcards);
}

PatternView rule_pattern_view(const ExprPool& pool, ExprId id) { return matching_view<PatternView>(pool, id, true); }

SubjectView subject_view(const ExprPool& pool, ExprId id) { return matching_view<SubjectView>(pool, id, false); }

std::vector<ExprId> select_arguments(const std::vector<std::size_t>& positions, const std::vector<ExprId>& args) {
  std::vector<ExprId> out;
  out.reserve(positions.size());
  for (std::size_t p : positions) {
    if (p >= args.size()) {
      panic("select_arguments: position " + std::to_string(p) + " outside an argument list of " +
            std::to_string(args.size()));
    }
    out.push_back(args[p]);
  }
  return out;
}

}  // namespace veltrane

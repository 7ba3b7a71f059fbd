#pragma once
// The code tables of the engine's error types, and the one template that
// turns a table into the type's display(), code() and remediation().
//
// An error type is a plain struct: its kind (the variant) and the fields its
// variants need. Its table has one row per variant, in variant order: the
// display text with "{}" where the variant's payload goes, the diagnostic
// code, the remediation sentence (empty when the variant has none), and the
// payload itself — the fields, or derived values, that fill the text, named
// in the row:
//
//   using LA = LinearAlgebraError;
//   constexpr ErrorTable<LA, LA::kKinds> kTable{{
//       error_row<LA>("operation requires a square matrix", "E-LINALG-001", "pass a square matrix"),
//       error_row<LA, &LA::degree>("irreducible factor of degree {} in minimal polynomial", "E-LINALG-006", "..."),
//       ...
//   }};
//   VELTRANE_ERROR_FROM_TABLE(LinearAlgebraError, kTable)
//
// A payload entry is a pointer to a data member or a function of the error
// (`std::string f(const E&)`); its value becomes text through payload_text.
// A row that wraps a failure of another family whole — its text, code and
// remediation — is forwarded_row<E, &E::member>().
//
// Checked when the table compiles: every variant has a row, and each row's
// number of "{}" equals the size of its payload. The variant of an error is
// its `kind` (a type without one has a single row) unless the table is given
// its own index function.

#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/panic.hpp"

namespace veltrane {

struct ErrorRow {
  std::string_view text;
  std::string_view code;
  std::string_view remediation;  // empty: none

  std::optional<std::string_view> remediation_or_none() const {
    if (remediation.empty()) return std::nullopt;
    return remediation;
  }
};

// The pattern with its k-th "{}" replaced by values[k]. A pattern whose
// number of "{}" differs from the number of values is an invariant
// violation (panic): the table and its caller disagree.
std::string fill_placeholders(std::string_view pattern, std::initializer_list<std::string_view> values);

// The shortest decimal text that reads back as the same double, without an
// exponent and without a fractional part for whole values ("0.53", "-1",
// "0.0000001"); "NaN", "inf" and "-inf" for the special values.
std::string shortest_decimal(double value);

// The text one payload value puts in place of its "{}": text as it is,
// integers in decimal, a wrapped error as its display text.
template <class T>
std::string payload_text(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::integral<T> && !std::same_as<T, bool>) {
    return std::to_string(value);
  } else {
    static_assert(
        requires { value.display(); }, "a payload is text, an integer or an error with display()");
    return value.display();
  }
}

template <class E>
struct ErrorVariant {
  ErrorRow row;
  // The row's text filled from the payload.
  std::string (*fill)(std::string_view pattern, const E& e) = nullptr;
  // Set for a forwarded row: the wrapped failure's code and remediation.
  std::string_view (*forwarded_code)(const E& e) = nullptr;
  std::optional<std::string_view> (*forwarded_remediation)(const E& e) = nullptr;
  // Set by error_row and forwarded_row: a default-made entry is a missing row.
  // (A flag rather than a null test of `fill`: GCC does not accept comparing
  // a function pointer with null in a constant expression under the
  // undefined-behaviour sanitizer.)
  bool defined = false;
};

namespace error_table_detail {

consteval std::size_t count_placeholders(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++n;
  return n;
}

template <class E, auto... Payload>
std::string fill(std::string_view pattern, const E& e) {
  if constexpr (sizeof...(Payload) == 0) {
    return std::string(pattern);
  } else {
    // The texts are temporaries of this full expression, so their views stay valid through the call.
    return fill_placeholders(pattern, {std::string_view(payload_text(std::invoke(Payload, e)))...});
  }
}

template <class E, auto Wrapped>
std::string_view forwarded_code(const E& e) {
  return (e.*Wrapped).code();
}

template <class E, auto Wrapped>
std::optional<std::string_view> forwarded_remediation(const E& e) {
  return (e.*Wrapped).remediation();
}

template <class E>
std::size_t kind_index(const E& e) {
  if constexpr (requires { e.kind; }) {
    return static_cast<std::size_t>(e.kind);
  } else {
    return 0;
  }
}

}  // namespace error_table_detail

// A variant's row: its text, code, remediation and payload.
template <class E, auto... Payload>
consteval ErrorVariant<E> error_row(std::string_view text, std::string_view code, std::string_view remediation) {
  if (error_table_detail::count_placeholders(text) != sizeof...(Payload)) {
    throw "error_row: the number of {} in the text differs from the size of the payload";
  }
  return {{text, code, remediation}, &error_table_detail::fill<E, Payload...>, nullptr, nullptr, true};
}

// A variant that is a failure of another family, shown whole: its text, its
// code and its remediation.
template <class E, auto Wrapped>
consteval ErrorVariant<E> forwarded_row() {
  static_assert(std::is_member_object_pointer_v<decltype(Wrapped)>, "a forwarded row names a member of the error");
  return {{"{}", "", ""},
          &error_table_detail::fill<E, Wrapped>,
          &error_table_detail::forwarded_code<E, Wrapped>,
          &error_table_detail::forwarded_remediation<E, Wrapped>,
          true};
}

template <class E, std::size_t N>
class ErrorTable {
 public:
  using Index = std::size_t (*)(const E& e);

  consteval ErrorTable(std::array<ErrorVariant<E>, N> rows, Index index = &error_table_detail::kind_index<E>)
      : rows_(rows), index_(index) {
    if constexpr (requires { E::kKinds; }) {
      static_assert(N == E::kKinds, "an error table has one row per variant");
    }
    for (const ErrorVariant<E>& v : rows_) {
      if (!v.defined) throw "ErrorTable: a variant has no row";
    }
  }

  std::string display(const E& e) const {
    const ErrorVariant<E>& v = variant(e);
    return v.fill(v.row.text, e);
  }
  std::string_view code(const E& e) const {
    const ErrorVariant<E>& v = variant(e);
    return v.forwarded_code != nullptr ? v.forwarded_code(e) : v.row.code;
  }
  std::optional<std::string_view> remediation(const E& e) const {
    const ErrorVariant<E>& v = variant(e);
    return v.forwarded_remediation != nullptr ? v.forwarded_remediation(e) : v.row.remediation_or_none();
  }

  const ErrorVariant<E>& variant(const E& e) const {
    const std::size_t i = index_(e);
    if (i >= N) panic("ErrorTable: variant out of range");
    return rows_[i];
  }

 private:
  std::array<ErrorVariant<E>, N> rows_;
  Index index_;
};

}  // namespace veltrane

// Defines Type::display(), Type::code() and Type::remediation() from the
// type's ErrorTable.
#define VELTRANE_ERROR_FROM_TABLE(Type, table)                         \
  std::string Type::display() const { return (table).display(*this); } \
  std::string_view Type::code() const { return (table).code(*this); }  \
  std::optional<std::string_view> Type::remediation() const { return (table).remediation(*this); }

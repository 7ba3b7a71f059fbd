#pragma once
// The Lean 4 form of a positivity certificate: a self-contained file that
// states the certified inequality and proves it with Mathlib tactics (the
// identity by `ring`, non-negativity from it by `positivity` or
// `nlinarith`, the origin split off by cases when a multiplier
// (Σxᵢ²)ᴺ is involved). The export refuses — returns nothing — rather than
// write a file it cannot stand behind: a certificate that fails exact
// verification, a variable name that is not a Lean identifier, is a Lean
// keyword or is one of the names the file itself uses (its hypotheses,
// lemmas and theorems), or a text containing "sorry" or "admit".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "real/positivity_certificate.hpp"

namespace veltrane {

std::optional<std::string> certificate_to_lean(const PositivityCertificate& c);

// The code points of s, or nothing when s is not valid UTF-8.
std::optional<std::vector<char32_t>> lean_code_points(std::string_view s);
// Lean 4's keywords and notation tokens (fun, by, theorem, _, ℝ, π, …): as
// written they are no names.
bool lean_keyword(std::string_view name);
// A name Lean 4 reads as itself: an identifier of its own letters, digits
// and underscores (Greek without λ, Π and Σ, the letterlike and
// mathematical alphanumerics, subscripts after the first character) that is
// no keyword. Primes, ! and ? are left out: they are quoted or refused.
bool lean_plain_name(std::string_view name);
// Not empty; the first character alphabetic or "_", the others alphabetic,
// numeric or "_" (decoded from UTF-8; a code point outside the letter and
// number ranges this knows is refused).
bool is_lean_identifier(std::string_view name);
// "(x : ℝ) (y : ℝ) " for every declared variable.
std::string lean_all_binders(const PositivityCertificate& c);
// The same for the variables that occur in the target, a constraint or a
// square.
std::string lean_used_binders(const PositivityCertificate& c);
// "(hg0 : (0 : ℝ) ≤ <g0>) …".
std::string lean_constraint_hypotheses(const PositivityCertificate& c);
// "nlinarith [sq_pos_of_ne_zero <h>, sq_nonneg <other>, …]".
std::string lean_positive_square_hint(const std::vector<std::string>& names, std::string_view h, std::size_t k);
// A proof of 0 < Σxᵢ² from h: not all of the variables from position k on
// are 0, indented by `indent` spaces.
std::string lean_nonzero_proof(const std::vector<std::string>& names, std::size_t k, std::string_view h,
                               std::size_t indent);

}  // namespace veltrane

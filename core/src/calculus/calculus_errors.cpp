// The code tables of TaylorError, LimitError, PuiseuxError, SeriesTruncation,
// SeriesError, FpsError, AsymptoticError and LimitSignNote.
#include "calculus/calculus_errors.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using TE = TaylorError;
using LE = LimitError;
using PE = PuiseuxError;
using ST = SeriesTruncation;
using SE = SeriesError;
using LN = LimitSignNote;
using FE = FpsError;
using AE = AsymptoticError;

// Rows are matched to TaylorError::Kind by position, so OrderUnreachable (0), Diff (1) and
// InfinitePoint (2) must keep this order, and a new kind needs its row at the same index and a
// larger kKinds. The Diff row has no wording of its own: its `{}` is filled from the diff member,
// while the code and the remediation come from the row.
constexpr ErrorTable<TE, TE::kKinds> kTaylorErrorTable{{
    error_row<TE>("series order must be >= 1 and reachable: the expansion is not available at the order requested",
                  "E-SERIES-002",
                  "pass order >= 1 (exclusive truncation degree in x); if the order was already positive the "
                  "expansion exceeded the work ceiling — ask for a lower order, or simplify the expression so its "
                  "derivatives close"),
    error_row<TE, &TE::diff>("{}", "E-SERIES-001",
                             "ensure all functions are registered primitives with differentiation rules"),
    error_row<TE>("a series is expanded at a finite point, at ∞ or at −∞; this point holds ∞ otherwise", "E-SERIES-007",
                  "pass `oo` or `-oo` as the point for an expansion at infinity"),
}};

// The codes do not follow the row index: InfinityDifference is kind 5 but carries E-LIMIT-007,
// because E-LIMIT-006 belongs to LimitSignNote below. In the Series and Diff rows only the text
// comes from the nested error; a Taylor failure met inside a limit is therefore reported as
// E-LIMIT-001, not under its E-SERIES code.
constexpr ErrorTable<LE, LE::kKinds> kLimitErrorTable{{
    error_row<LE, &LE::series>("{}", "E-LIMIT-001",
                               "increase truncation order indirectly by simplifying the expression, or rewrite using "
                               "standard limits"),
    error_row<LE, &LE::diff>("{}", "E-LIMIT-002",
                             "ensure primitives have differentiation rules, or simplify before taking the limit"),
    error_row<LE>("two-sided limit undefined at this pole; pass direction Plus or Minus", "E-LIMIT-003",
                  "use LimitDirection::Plus or Minus matching the desired one-sided approach"),
    error_row<LE>("limit refinement depth exceeded", "E-LIMIT-004",
                  "try manual algebra (quotient form, cancellations) or split into simpler sub-expressions"),
    error_row<LE>("limit could not be computed with current rules", "E-LIMIT-005",
                  "limit could not be computed — try manual algebra, or the expression may involve oscillation or "
                  "non-comparable growth not yet handled"),
    error_row<LE>("the expression holds ∞ − ∞, which is undefined", "E-LIMIT-007",
                  "write the difference as one expression of the variable (for example x − x² rather than the "
                  "limits ∞ − ∞) and take its limit"),
}};

// A row argument may be a function of the error as well as a member pointer. This one is needed
// because the member holds an enum value, while the placeholder takes the sentence that explains
// it.
std::string_view obstruction_of(const PE& e) { return obstruction_text(e.obstruction); }
// Meaningful for Kind::Unverified alone: in an error of another kind the member keeps its zero
// value, which would read as ResidualDecay. For that reason just the last Puiseux row uses it.
std::string_view verification_of(const PE& e) { return verification_text(e.verification); }

// Row order follows PuiseuxError::Kind, not the code numbers: after the budget row come 002, 001,
// 005, 003 and 006. Several of these codes also occur in the Taylor and truncation tables with
// other advice, so a code alone does not tell which error type produced it.
constexpr ErrorTable<PE, PE::kKinds> kPuiseuxErrorTable{{
    forwarded_row<PE, &PE::budget>(),
    error_row<PE>("puiseux order must be >= 1 (exclusive truncation exponent in h)", "E-SERIES-002",
                  "pass order >= 1 (exclusive truncation exponent in h)"),
    error_row<PE, &PE::message>("{}", "E-SERIES-001",
                                "ensure all functions are registered primitives with differentiation rules"),
    error_row<PE, &obstruction_of>(
        "no Puiseux expansion at this point: {}", "E-SERIES-005",
        "a logarithm of a vanishing quantity (`sqrt(x)*log x`) needs a Puiseux-log/transseries type this engine "
        "does not have, and an essential singularity has no truncation exponent at all: factor the log term out by "
        "hand, or expand about a nearby regular point. A ramification index past the verifiable range is the third "
        "reading — a Python `Fraction` exponent reaches the kernel through `f64` and is not the fraction you wrote; "
        "build it with `pow_expr(pool.rational(p, q))`"),
    error_row<PE>("the Puiseux expansion did not reach the requested order within the work ceiling; refusing to "
                  "return a shorter series under the requested O(.) label",
                  "E-SERIES-003",
                  "ask for a lower order, raise the budget, or rewrite the expression so its expansion closes"),
    error_row<PE, &verification_of>(
        "a Puiseux expansion was computed and withheld because it could not be verified: {}", "E-SERIES-006",
        "ask for a lower order, or expand about a point where the function is real and its heads have numeric "
        "kernels; an unverified expansion is withheld rather than returned"),
}};

// Indexed by the value of Obstruction, so EssentialSingularity (1) selects the second entry. The
// array takes its length from the list, and nothing here ties it to the enum: an enumerator and
// its text must be added together. Adjacent literals join into one entry, so a lost comma would
// merge two texts and shift those after them. Each entry completes a sentence after a colon, hence
// the lower-case start and no final full stop.
constexpr std::string_view kObstructionTexts[] = {
    "the expansion contains a logarithm of a quantity vanishing at the point (log x, sqrt(x)*log x). That is a "
    "Puiseux-log / transseries term, not a Puiseux series, and this engine has no representation for one",
    "a function head is applied to something with a pole at the point (exp(1/x), sin(1/x)); no truncation exponent "
    "bounds the remainder",
    "the ramification index exceeds the largest this engine can verify an expansion at",
    "the expression contains a shape the expander does not implement (a variable exponent, a piecewise, an "
    "unexpandable head)",
    "a coefficient is an indeterminate form (0/0, 0^-1, log 0) rather than a number",
};

// Indexed by the value of Verification. The first and third entries report evidence against the
// expansion, the second a lack of any evidence; all three lead to the same withheld result under
// E-SERIES-006.
constexpr std::string_view kVerificationTexts[] = {
    "the truncation residual does not decay at the claimed rate",
    "neither the function nor the series could be evaluated near the expansion point, so nothing was measured",
    "raising the series to the ramification index disagreed with the independently computed expansion of the same "
    "power",
};

// Fills the third placeholder of the E-SERIES-003 row. With computed = 3, requested = 8 and no
// cause, the message begins "series expansion stopped after 3 of 8 Taylor coefficients (internal
// work ceiling)". The indeterminate row does not use it, since no limit on work was reached there.
std::string truncation_cause(const ST& t) {
  return t.cause ? "budget: " + t.cause->display() : std::string("internal work ceiling");
}

// The truncation's row, then the indeterminate coefficient's.
constexpr ErrorTable<ST, 2> kSeriesTruncationTable{
    {{
        error_row<ST, &ST::computed, &ST::requested, &truncation_cause>(
            "series expansion stopped after {} of {} Taylor coefficients ({}); refusing to return a shorter series "
            "labelled with the requested order, which would understate the O(.) remainder",
            "E-SERIES-003",
            "ask for a lower order, raise the budget, or rewrite the expression so its repeated derivatives close "
            "(nested radicals grow by a constant factor per coefficient)"),
        error_row<ST, &ST::computed, &ST::requested>(
            "coefficient {} of {} is an indeterminate form (0/0, 1/0, log(0) or similar), not a number: the expansion "
            "point is a singularity this expansion cannot resolve. Refusing to return a series whose coefficients "
            "evaluate to NaN or infinity",
            "E-SERIES-004",
            "the expansion point is a branch point, an essential singularity, or a removable one this engine cannot "
            "cancel: cancel the singular factor by hand (`cancel`/`together`), expand about a nearby regular point, "
            "or use `limit` for the single value you need"),
    }},
    [](const ST& t) -> std::size_t { return t.indeterminate ? 1 : 0; }};

// Both rows hand over to the nested error, so text, code and remediation are its own. A Truncated
// error whose truncation is indeterminate passes through two tables: row 1 here, then row 1 of the
// truncation table, which gives E-SERIES-004.
constexpr ErrorTable<SE, SE::kKinds> kSeriesErrorTable{{
    forwarded_row<SE, &SE::taylor>(),
    forwarded_row<SE, &SE::truncation>(),
}};

// The rows follow FpsError::Kind, and the three f(0) conditions are easy to swap: zero is 3, one
// is 4, non-zero is 5. SeriesFailed inserts the text stored when the error was built.
constexpr ErrorTable<FE, FE::kKinds> kFpsErrorTable{{
    error_row<FE>("rational-function denominator vanishes at x = 0", "", ""),
    error_row<FE>("expression is not analytic at x = 0", "", ""),
    error_row<FE>("series coefficient is not a rational number", "", ""),
    error_row<FE>("operation requires f(0) = 0", "", ""),
    error_row<FE>("operation requires f(0) = 1", "", ""),
    error_row<FE>("operation requires f(0) != 0", "", ""),
    error_row<FE, &FE::text>("series expansion failed: {}", "", ""),
    forwarded_row<FE, &FE::budget>(),
}};

// The Differentiation row passes on the text of diff but leaves the code empty, unlike the Diff
// row of the limit table. The wording has to stay general, because coefficient_asymptotics returns
// GateRejected and ScaleUnsupported too, for instance when no unique real dominant pole exists.
constexpr ErrorTable<AE, AE::kKinds> kAsymptoticErrorTable{{
    error_row<AE>("n_terms must be >= 1", "", ""),
    error_row<AE>("could not form a series of f(1/t) at t -> 0", "", ""),
    error_row<AE, &AE::diff>("{}", "", ""),
    error_row<AE>("numeric o()-gate rejected the asymptotic expansion", "", ""),
    error_row<AE>("asymptotic scale not supported by current rules", "", ""),
    forwarded_row<AE, &AE::budget>(),
}};

// Placeholders are filled from left to right, one argument each, so parameter is listed three
// times. For parameter `k` and deciding `2*k` the text names `2*k` once, as the deciding sign, and
// ends by suggesting `k > 0` or `k < 0`. The type has no kind, and this single row serves every
// note.
constexpr ErrorTable<LN, 1> kLimitSignNoteTable{{
    error_row<LN, &LN::parameter, &LN::deciding, &LN::parameter, &LN::parameter>(
        "the sign of `{}` is unknown, and the limit depends on it (the sign of `{}` decides it); assume `{} > 0` or "
        "`{} < 0`",
        "E-LIMIT-006",
        "state the sign of the parameter — `Assumptions.refine(pool.gt(k, pool.integer(0)))`, or declare it with "
        "`Domain.Positive` — and retry inside `veltrane.context(assumptions=…)`"),
}};

}  // namespace

// The value is used as an index without a range check, so it must be one of the declared
// enumerators. The returned view points at a string literal and stays valid for the whole program.
std::string_view obstruction_text(Obstruction o) { return kObstructionTexts[static_cast<std::size_t>(o)]; }
// Same precondition as obstruction_text: the argument must be a declared Verification value,
// PowerMismatch (2) being the last.
std::string_view verification_text(Verification v) { return kVerificationTexts[static_cast<std::size_t>(v)]; }

// Each line ties one error type to its table and supplies the display, code and remediation
// members that the header declares. The lines stand outside the unnamed namespace because those
// members belong to types of veltrane itself. A new error type needs a table above and a line
// here.
VELTRANE_ERROR_FROM_TABLE(TaylorError, kTaylorErrorTable)
VELTRANE_ERROR_FROM_TABLE(LimitError, kLimitErrorTable)
VELTRANE_ERROR_FROM_TABLE(PuiseuxError, kPuiseuxErrorTable)
VELTRANE_ERROR_FROM_TABLE(SeriesTruncation, kSeriesTruncationTable)
VELTRANE_ERROR_FROM_TABLE(SeriesError, kSeriesErrorTable)
VELTRANE_ERROR_FROM_TABLE(FpsError, kFpsErrorTable)
VELTRANE_ERROR_FROM_TABLE(LimitSignNote, kLimitSignNoteTable)
VELTRANE_ERROR_FROM_TABLE(AsymptoticError, kAsymptoticErrorTable)

}  // namespace veltrane

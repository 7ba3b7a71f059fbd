// The function registry: registration, lookups, capability probing and
// completion, and the coverage report.
//
// Probing calls each operation of a primitive at fixed probe points and sets
// a flag for every operation that gives a result. Completion adds what
// depends on other subsystems and is memoised process-wide: Taylor-model
// support (asked of the validated-numerics probe) and ball evaluation (asked
// of the primitive at 128 bits, once per name per process).
#include "primitive/registry.hpp"

#include <algorithm>
#include <array>

#include "kernel/display.hpp"
#include "primitive/ball_probe_memo.hpp"
#include "primitive/members.hpp"
#include "primitive/taylor_probe.hpp"

namespace veltrane {
namespace {

// Turns the fixed name list into a map of owned primitives, looks them up by name, and reports
// which of their operations work. Registration comes first, then optional probing fills the stored
// flags; completion runs later, on each capability query or coverage report, and adds its bits to
// a copy. The call_ methods share one lookup and pass the primitive's answer through unchanged.
// The order of this table is also the column order of the Markdown report, whose header is a
// literal string, so the two must change together.
constexpr std::array<CapabilityFlag, 8> kCapabilityFlags{{
    {PrimitiveCapabilities::kSimplify, "simplify", "simplify"},
    {PrimitiveCapabilities::kDiffForward, "diff_forward", "diff_fwd"},
    {PrimitiveCapabilities::kDiffReverse, "diff_reverse", "diff_rev"},
    {PrimitiveCapabilities::kNumericF64, "numeric_f64", "numeric_f64"},
    {PrimitiveCapabilities::kNumericBall, "numeric_ball", "numeric_ball"},
    {PrimitiveCapabilities::kLowerLlvm, "lower_llvm", "lower_llvm"},
    {PrimitiveCapabilities::kLeanTheorem, "lean_theorem", "lean"},
    {PrimitiveCapabilities::kTaylorModel, "taylor_model", "taylor_model"},
}};

// The array size is written out, so adding a name means raising 50 as well; a size left too large
// would pad the list with empty names. A name that neither member factory knows is skipped when
// the registry is built.
constexpr std::array<std::string_view, 50> kBuiltinNames{
    "sin",       "cos",       "exp",        "log",       "sqrt",     "tan",       "sinh",       "cosh",  "tanh",
    "asin",      "acos",      "atan",       "asinh",     "acosh",    "atanh",     "erf",        "erfc",  "EllipticK",
    "EllipticE", "EllipticF", "EllipticPi", "abs",       "sign",     "heaviside", "diracdelta", "floor", "ceil",
    "round",     "atan2",     "gamma",      "lambert_w", "digamma",  "bessel_j0", "bessel_j1",  "min",   "max",
    "conjugate", "re",        "im",         "arg",       "Ei",       "li",        "Si",         "Ci",    "Shi",
    "Chi",       "fresnels",  "fresnelc",   "dilog",     "trigamma",
};

// The value lists of the f64 and ball probes, in order.
const std::vector<std::vector<double>>& probe_points() {
  // Points of one, two and three values let a primitive of any of these arities find one that
  // fits. The second row stays inside (0, 1), which suits functions such as atanh that have no
  // finite value at 1.
  static const std::vector<std::vector<double>> points{{1.0}, {1.0, 2.0}, {1.0, 2.0, 3.0},
                                                       {0.5}, {0.5, 0.3}, {0.2, 0.3, 0.4}};
  return points;
}

}  // namespace

// The span views a constant with static storage, so callers may keep it for the life of the
// process.
std::span<const CapabilityFlag> capability_flags() { return kCapabilityFlags; }
std::span<const std::string_view> builtin_names() { return kBuiltinNames; }

// --- Primitive defaults: no result -----------------------------------------------

std::optional<ExprId> Primitive::simplify(std::span<const ExprId>, ExprPool&) const { return std::nullopt; }
// A primitive that does not override an operation inherits the empty answer, and probing then
// leaves that operation's flag clear.
std::optional<ExprId> Primitive::diff_forward(std::span<const ExprId>, ArgumentDerivative, ExprPool&) const {
  return std::nullopt;
}
std::optional<std::vector<ExprId>> Primitive::diff_reverse(std::span<const ExprId>, ExprId, ExprPool&) const {
  return std::nullopt;
}
std::optional<double> Primitive::numeric_f64(std::span<const double>) const { return std::nullopt; }
// Null tells a caller to go through numeric_f64 instead of calling a plain function directly.
Primitive::UnaryF64 Primitive::unary_f64() const { return nullptr; }
std::optional<ArbBall> Primitive::numeric_ball(std::span<const ArbBall>) const { return std::nullopt; }
std::optional<std::string_view> Primitive::lean_theorem() const { return std::nullopt; }

// --- member support ----------------------------------------------------------------

std::string fill_display(std::string_view pattern, std::span<const ExprId> args, const ExprPool& pool) {
  // The scan runs over the pattern, not over the output, so braces inside an argument's text are
  // never taken for a placeholder. With one argument x, "f({}, {})" becomes "f(x, )"; surplus
  // arguments are ignored.
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The bound on i + 1 comes before the read of the next character, so a '{' at the very end is
    // copied as ordinary text.
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      if (next < args.size()) display_plain_to(pool, args[next], out);
      // Advances even when the argument is missing, so later placeholders keep their positions.
      ++next;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// --- registry ----------------------------------------------------------------------

PrimitiveRegistry::PrimitiveRegistry() = default;
PrimitiveRegistry::~PrimitiveRegistry() = default;
// Moving the map leaves the primitives where they are on the heap, so keys that view their name
// text stay valid.
PrimitiveRegistry::PrimitiveRegistry(PrimitiveRegistry&&) noexcept = default;
PrimitiveRegistry& PrimitiveRegistry::operator=(PrimitiveRegistry&&) noexcept = default;

void PrimitiveRegistry::register_(std::unique_ptr<Primitive> primitive) {
  // The pointer must not be null. The key is taken before the move below and views text reached
  // through the object, which the new entry then owns.
  const std::string_view key = primitive->name();
  map_.erase(key);  // the key text belongs to the old object: drop the entry first
  // Stored flags start at 0; default_registry fills them in afterwards when probing is asked for.
  map_.emplace(key, Entry{std::move(primitive), PrimitiveCapabilities{}});
}

PrimitiveRegistry PrimitiveRegistry::default_registry(bool probe) {
  PrimitiveRegistry r;
  for (std::string_view name : kBuiltinNames) {
    // The elementary factory is asked first, so it wins if both know a name.
    if (auto p = make_elementary_member(name))
      r.register_(std::move(p));
    else if (auto q = make_special_member(name))
      r.register_(std::move(q));
  }
  // Probing changes the entries' flags but not the map's structure, so writing during the
  // iteration is fine.
  if (probe) {
    for (auto& [name, entry] : r.map_) entry.stored = probe_capabilities(*entry.primitive);
  }
  return r;
}

// The registry keeps ownership: the pointer is good until the entry is replaced or the registry is
// destroyed.
const Primitive* PrimitiveRegistry::find(std::string_view name) const {
  auto it = map_.find(name);
  return it == map_.end() ? nullptr : it->second.primitive.get();
}

bool PrimitiveRegistry::is_registered(std::string_view name) const { return map_.contains(name); }

PrimitiveCapabilities PrimitiveRegistry::capabilities(std::string_view name) const {
  auto it = map_.find(name);
  // Returning here keeps unregistered names out of the process-wide memos.
  if (it == map_.end()) return {};
  return complete_capabilities(it->first, it->second.stored, *it->second.primitive);
}

// Runs no probe, so the Taylor-model and ball bits, which come from completion, are absent here.
PrimitiveCapabilities PrimitiveRegistry::stored_capabilities(std::string_view name) const {
  auto it = map_.find(name);
  return it == map_.end() ? PrimitiveCapabilities{} : it->second.stored;
}

// An empty result can mean an unknown name or a primitive without a value at this point; callers
// who need to tell them apart ask is_registered.
std::optional<double> PrimitiveRegistry::call_numeric_f64(std::string_view name, std::span<const double> values) const {
  const Primitive* p = find(name);
  if (p == nullptr) return std::nullopt;
  return p->numeric_f64(values);
}

std::optional<ExprId> PrimitiveRegistry::call_diff_forward(std::string_view name, std::span<const ExprId> args,
                                                           ArgumentDerivative darg, ExprPool& pool) const {
  const Primitive* p = find(name);
  if (p == nullptr) return std::nullopt;
  return p->diff_forward(args, darg, pool);
}

std::optional<std::vector<ExprId>> PrimitiveRegistry::call_diff_reverse(std::string_view name,
                                                                        std::span<const ExprId> args, ExprId seed,
                                                                        ExprPool& pool) const {
  const Primitive* p = find(name);
  if (p == nullptr) return std::nullopt;
  return p->diff_reverse(args, seed, pool);
}

std::optional<ArbBall> PrimitiveRegistry::call_numeric_ball(std::string_view name,
                                                            std::span<const ArbBall> balls) const {
  const Primitive* p = find(name);
  if (p == nullptr) return std::nullopt;
  return p->numeric_ball(balls);
}

// Completion may run ball and Taylor probes here for names not asked about before, so a first
// report can cost much more than later ones.
std::vector<CoverageRow> PrimitiveRegistry::coverage_report() const {
  std::vector<CoverageRow> rows;
  rows.reserve(map_.size());
  for (const auto& [name, entry] : map_) {
    rows.push_back({std::string(name), complete_capabilities(name, entry.stored, *entry.primitive)});
  }
  // std::string compares its characters as unsigned bytes, a prefix first.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CoverageRow& a, const CoverageRow& b) { return a.name < b.name; });
  return rows;
}

std::string PrimitiveRegistry::coverage_report_markdown() const {
  const std::vector<CoverageRow> rows = coverage_report();
  return veltrane::coverage_report_markdown(rows);
}

std::string coverage_report_markdown(std::span<const CoverageRow> report) {
  std::string out =
      "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | lean | taylor_model |\n"
      "|---|---|---|---|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < report.size(); ++i) {
    // The header already ends in a newline, so the separator goes before each row except the
    // first. An empty report is the header alone.
    if (i > 0) out += '\n';
    out += "| ";
    out += report[i].name;
    for (const CapabilityFlag& f : kCapabilityFlags) {
      out += " | ";
      out += report[i].caps.has(f.bit) ? "\u2713" : "\u2717";
    }
    out += " |";
  }
  return out;
}

// --- probing -----------------------------------------------------------------------

PrimitiveCapabilities probe_capabilities(const Primitive& primitive) {
  // Each operation is tried until its first result. A set flag therefore means that it answered at
  // one probe, not that it answers for every input.
  PrimitiveCapabilities caps;
  for (const std::vector<double>& point : probe_points()) {
    if (primitive.numeric_f64(point)) {
      caps.bits |= PrimitiveCapabilities::kNumericF64;
      break;
    }
  }

  // Expression ids belong to their pool, so the symbols and whatever the primitive builds from
  // them stay in this local pool and vanish with it.
  ExprPool scratch;
  const ExprId x = scratch.symbol("_probe", Domain::Real);
  const ExprId y = scratch.symbol("_probe_y", Domain::Real);
  const ExprId z = scratch.symbol("_probe_z", Domain::Real);
  const std::vector<ExprId> a1{x}, a2{x, y}, a3{x, y, z};
  // Each argument list is paired with each of its own symbols, 1 + 2 + 3 = 6 cases, so a rule that
  // works for just one argument position is still found. The pointers refer to the vectors above,
  // which must outlive the loops.
  const std::array<std::pair<const std::vector<ExprId>*, ExprId>, 6> pairs{
      {{&a1, x}, {&a2, x}, {&a2, y}, {&a3, x}, {&a3, y}, {&a3, z}}};

  for (const auto& [args, v] : pairs) {
    // The arguments are distinct symbols: d(arg)/dv is 1 for v and 0 otherwise.
    const ExprId one = scratch.integer(1), zero = scratch.integer(0);
    // The callback type is a non-owning reference, so the lambda is a named local that outlives
    // the call.
    auto darg = [&, v = v](ExprId u) -> std::optional<ExprId> { return u == v ? one : zero; };
    if (primitive.diff_forward(*args, darg, scratch)) {
      caps.bits |= PrimitiveCapabilities::kDiffForward;
      break;
    }
  }
  // The same pairs are reused, with the symbol now serving as the seed that the partial
  // derivatives are multiplied by.
  for (const auto& [args, seed] : pairs) {
    if (primitive.diff_reverse(*args, seed, scratch)) {
      caps.bits |= PrimitiveCapabilities::kDiffReverse;
      break;
    }
  }
  // The arguments are plain distinct symbols, so a rule that fires just for special arguments,
  // such as numbers, leaves the flag clear.
  for (const std::vector<ExprId>* args : {&a1, &a2, &a3}) {
    if (primitive.simplify(*args, scratch)) {
      caps.bits |= PrimitiveCapabilities::kSimplify;
      break;
    }
  }
  if (primitive.lean_theorem()) caps.bits |= PrimitiveCapabilities::kLeanTheorem;
  return caps;
}

BallProbeMemo& ball_probe_memo() {
  static BallProbeMemo* memo = new BallProbeMemo();  // lives until the process ends
  return *memo;
}

namespace {

// Whether numeric_ball gives a ball at one of the probe points, each value
// an exact ball (radius 0) at 128 bits. Runs with no lock held.
bool ball_probe(const Primitive& primitive) {
  constexpr std::uint32_t kProbePrec = 128;
  // A point with the wrong number of values gives no ball and the loop moves on; the first ball
  // settles the answer.
  for (const std::vector<double>& point : probe_points()) {
    std::vector<ArbBall> balls;
    balls.reserve(point.size());
    for (double v : point) balls.emplace_back(BigFloat::from_f64(kProbePrec, v), BigFloat(kProbePrec), kProbePrec);
    if (primitive.numeric_ball(balls)) return true;
  }
  return false;
}

}  // namespace

PrimitiveCapabilities complete_capabilities(std::string_view name, PrimitiveCapabilities stored,
                                            const Primitive& primitive) {
  PrimitiveCapabilities caps = stored;
  // One supported arity is enough, and higher ones are then not probed. A negative answer is
  // memoised too, so the Taylor-model walker has to be installed before a name is first completed.
  for (unsigned arity = 1; arity <= 3; ++arity) {
    if (taylor_probe_memo(name, arity)) {
      caps.bits |= PrimitiveCapabilities::kTaylorModel;
      break;
    }
  }
  BallProbeMemo& memo = ball_probe_memo();
  // The memo is keyed by name alone, so the first primitive probed under a name answers for that
  // name in every registry of the process.
  std::optional<bool> known = memo.lookup(name);
  if (!known) {
    // The probe runs between lookup and insert, so two threads that both miss may both run it; for
    // the same stateless primitive they reach the same answer.
    known = ball_probe(primitive);
    memo.insert(name, *known);
  }
  if (*known) caps.bits |= PrimitiveCapabilities::kNumericBall;
  return caps;
}

// The static initialiser runs once even under concurrent first calls. The object is never deleted,
// so the reference stays valid while other static objects are being destroyed.
const PrimitiveRegistry& global_registry() {
  static const PrimitiveRegistry* r = new PrimitiveRegistry(PrimitiveRegistry::default_registry(true));
  return *r;
}

// Skips probing the operations at build time. Its capabilities() still completes the zero flags,
// so it can report the ball and Taylor-model bits but none of the others.
const PrimitiveRegistry& global_registry_unprobed() {
  static const PrimitiveRegistry* r = new PrimitiveRegistry(PrimitiveRegistry::default_registry(false));
  return *r;
}

}  // namespace veltrane

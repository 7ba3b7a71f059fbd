#pragma once
// The function registry: the behaviour of every named function that can
// stand in a Func node.
//
// Each function is a stateless object implementing Primitive, a table of
// eight operations (name, display, simplify, forward and reverse derivative,
// f64 and ball value, Lean lemma). A PrimitiveRegistry maps the function's
// name to that object and to a PrimitiveCapabilities word recording which
// operations actually give results. A registry is built completely before
// anyone sees it and never changes afterwards, so it is read from any number
// of threads without locking.
//
// Two process-wide registries are built on first use: global_registry()
// (probed) and global_registry_unprobed() (stored flags all 0). Each is
// built by its own one-time initialisation, and neither building runs an
// operation that needs the other.
//
// The registry never differentiates: a forward derivative receives the
// derivatives of the arguments from its caller (diff, or the probe), so the
// registry sits below the differentiator and the simplifier.

#include <absl/container/flat_hash_map.h>
#include <absl/functional/function_ref.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ball/ball.hpp"
#include "base/siphash.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// Which operations of a primitive give results. Bits 0x1 ... 0x80 are
// defined; lower_llvm is never set.
struct PrimitiveCapabilities {
  static constexpr std::uint32_t kSimplify = 0x1;
  static constexpr std::uint32_t kDiffForward = 0x2;
  static constexpr std::uint32_t kDiffReverse = 0x4;
  static constexpr std::uint32_t kNumericF64 = 0x8;
  static constexpr std::uint32_t kNumericBall = 0x10;
  static constexpr std::uint32_t kLowerLlvm = 0x20;
  static constexpr std::uint32_t kLeanTheorem = 0x40;
  static constexpr std::uint32_t kTaylorModel = 0x80;

  std::uint32_t bits = 0;

  bool has(std::uint32_t flag) const { return (bits & flag) != 0; }
  bool operator==(const PrimitiveCapabilities&) const = default;
};

// The eight flags in bit order, with the capability key ("simplify",
// "diff_forward", ...) and the coverage-table column ("simplify", "diff_fwd", ...).
struct CapabilityFlag {
  std::uint32_t bit;
  std::string_view key;
  std::string_view column;
};
std::span<const CapabilityFlag> capability_flags();

// The derivative of an argument of a Func node with respect to the variable
// of the running differentiation; none when it cannot be taken.
using ArgumentDerivative = absl::FunctionRef<std::optional<ExprId>(ExprId)>;

// A registered function. Implementations carry no data; every expression an
// operation builds is interned in the given pool with the node constructors
// and is not simplified further. "No result" is an empty optional.
class Primitive {
 public:
  virtual ~Primitive() = default;

  // The registry key and the name of the Func nodes the primitive governs.
  virtual std::string_view name() const = 0;
  // The text of an application, each argument in plain text.
  virtual std::string display(std::span<const ExprId> args, const ExprPool& pool) const = 0;
  // An equal, simpler expression.
  virtual std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const;
  // d f(args) / d var, chain rule included; darg(u) is the derivative of the
  // argument u with respect to var, asked only for the arguments the rule
  // uses, and none from it gives no result.
  virtual std::optional<ExprId> diff_forward(std::span<const ExprId> args, ArgumentDerivative darg,
                                             ExprPool& pool) const;
  // seed × ∂f/∂(argument i), one entry per argument; never differentiates
  // the arguments.
  virtual std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId seed,
                                                          ExprPool& pool) const;
  // The value at the given point; no result unless the number of values is
  // the function's arity.
  virtual std::optional<double> numeric_f64(std::span<const double> values) const;
  // The function numeric_f64 applies when it is a plain function of one
  // double that answers every argument (a caller evaluating many points
  // calls it directly); none otherwise.
  using UnaryF64 = double (*)(double);
  virtual UnaryF64 unary_f64() const;
  // A ball enclosing the function's values over the argument balls; no
  // result unless the number of balls is the function's arity.
  virtual std::optional<ArbBall> numeric_ball(std::span<const ArbBall> balls) const;
  // The name of a Mathlib lemma about the function's derivative.
  virtual std::optional<std::string_view> lean_theorem() const;
};

struct CoverageRow {
  std::string name;
  PrimitiveCapabilities caps;  // completed
  bool operator==(const CoverageRow&) const = default;
};

class PrimitiveRegistry {
 public:
  // An empty registry.
  PrimitiveRegistry();
  ~PrimitiveRegistry();
  PrimitiveRegistry(PrimitiveRegistry&&) noexcept;
  PrimitiveRegistry& operator=(PrimitiveRegistry&&) noexcept;

  // Every built-in function; with probe set, each entry's stored flags are
  // probe_capabilities of its primitive, otherwise 0.
  static PrimitiveRegistry default_registry(bool probe);

  std::size_t size() const { return map_.size(); }
  // Exact, case-sensitive.
  bool is_registered(std::string_view name) const;
  const Primitive* find(std::string_view name) const;
  // complete_capabilities of the entry; 0 for a name that is not registered.
  PrimitiveCapabilities capabilities(std::string_view name) const;
  // The stored (uncompleted) flags; 0 for a name that is not registered.
  PrimitiveCapabilities stored_capabilities(std::string_view name) const;

  // The entry's operation; no result for a name that is not registered.
  std::optional<double> call_numeric_f64(std::string_view name, std::span<const double> values) const;
  std::optional<ExprId> call_diff_forward(std::string_view name, std::span<const ExprId> args, ArgumentDerivative darg,
                                          ExprPool& pool) const;
  std::optional<std::vector<ExprId>> call_diff_reverse(std::string_view name, std::span<const ExprId> args, ExprId seed,
                                                       ExprPool& pool) const;
  std::optional<ArbBall> call_numeric_ball(std::string_view name, std::span<const ArbBall> balls) const;

  // (name, completed flags) per entry, sorted bytewise by name.
  std::vector<CoverageRow> coverage_report() const;
  std::string coverage_report_markdown() const;

 private:
  struct Entry {
    std::unique_ptr<Primitive> primitive;
    PrimitiveCapabilities stored;
  };
  // Keyed by the primitive's own name text; an entry under the same name is
  // replaced and its object released.
  void register_(std::unique_ptr<Primitive> primitive);

  absl::flat_hash_map<std::string_view, Entry, KeyedTextHash> map_;
};

// The header, a newline, and one row per entry joined by newlines (no
// newline after the last row).
std::string coverage_report_markdown(std::span<const CoverageRow> report);

// Bits 0x1, 0x2, 0x4, 0x8 and 0x40 from calls of the operations at fixed
// probe points, in a scratch pool that is discarded afterwards.
PrimitiveCapabilities probe_capabilities(const Primitive& primitive);
// The stored flags plus 0x80 (Taylor-model support at arity 1, 2 or 3) and
// 0x10 (a ball value at a probe point; memoised per name for the process).
PrimitiveCapabilities complete_capabilities(std::string_view name, PrimitiveCapabilities stored,
                                            const Primitive& primitive);

const PrimitiveRegistry& global_registry();
const PrimitiveRegistry& global_registry_unprobed();

}  // namespace veltrane

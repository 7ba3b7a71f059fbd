#pragma once
// The end points of homotopy paths, read as roots of the target system.
//
// Each end is polished by Newton's method in doubles and then certified: a
// real root by the Krawczyk test on a real box (its record is one of the
// answer's solutions), a non-real root by the test on a complex box that
// does not meet the real space (its conjugate is then a root as well),
// first in doubles with bounded rounding and, where doubles cannot resolve
// the root, after Newton with F and its Jacobian in balls at four times the
// certification precision. An end at neither kind of root is at a multiple
// point when Newton in balls still converges there (no box holds a single
// root): such ends within 10⁻⁴ of each other (relative) are one point, a
// real one answered without a certificate. Any other end is lost.
//
// Each box holds exactly one root, so roots with disjoint boxes are
// distinct however close they lie; boxes that overlap are taken for one
// root, which can only make a root look reached twice, never make a lost
// root look found. Two ends of one run at the same simple root mean that
// a path jumped to another's root, and two at one multiple point may be a
// cluster of roots that no box tells apart: a root may be missing either
// way.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "solver/homotopy_solve.hpp"

namespace veltrane {

struct HomotopyEnd {
  enum class Kind : std::uint8_t { Root = 0, Multiple = 1, Lost = 2 };
  Kind kind = Kind::Lost;
  std::size_t id = 0;  // Root: the root; Multiple: the point
};

// What the ends of one run leave open. `again`: the ends to track again
// (lost ends, and every end at a simple root that another end reached too,
// with the ends at roots near it). `missing`: the roots the run may miss,
// one per lost end and per end beyond the first at a root or at a multiple
// point; `jumped`: the part of it that tracking again may mend (not at
// multiple points, where Newton in balls found no single root). The caller
// adds paths whose end is not known to both.
struct HomotopyAccount {
  std::vector<bool> again;
  std::uint64_t missing = 0;
  std::uint64_t jumped = 0;
};

class HomotopyEndResolver {
 public:
  // f, ctx and polys describe the same system (in doubles, in balls at
  // certify_prec_bits, and exactly).
  HomotopyEndResolver(const DoubleSystem& f, const CertifyContext& ctx, std::span<const GbPoly> polys,
                      const HomotopyOpts& opts);
  ~HomotopyEndResolver();
  HomotopyEndResolver(const HomotopyEndResolver&) = delete;
  HomotopyEndResolver& operator=(const HomotopyEndResolver&) = delete;
  // The system in balls at four times certify_prec_bits, made on first use:
  // where the ends are resolved with values from balls, near a cluster of
  // roots whose Jacobian is small.
  const CertifyContext& fine() const;
  // `accurate_end`: the end of a path tracked with values from balls.
  HomotopyEnd resolve(const ComplexVec& z, bool accurate_end = false);
  // The account of the ends of one run (nothing for a path that did not
  // reach t = 1).
  HomotopyAccount account(std::span<const std::optional<HomotopyEnd>> ends) const;
  // Every end of the run at a simple root of its own (none lost, none at a
  // multiple point).
  bool all_simple_and_distinct(std::span<const std::optional<HomotopyEnd>> ends) const;
  // The real solutions found: one certified record per real root and one
  // record without certificate per real multiple point.
  std::vector<CertifiedSolution> take_real_records();

 private:
  struct Root {
    ComplexVec z;
    std::vector<double> r;  // the box: coordinate k in z_k + ([−r_k, r_k] + i[−r_k, r_k])
    std::optional<std::size_t> record;
  };
  struct Multiple {
    ComplexVec z;
    std::optional<std::size_t> record;
  };
  // `accurate`: in the fine context.
  std::optional<std::size_t> real_root(RealVec x, bool accurate);
  std::optional<std::size_t> complex_root(const ComplexVec& z, bool accurate);
  // The certificate of a real point whose coordinates differ widely in
  // size (one box radius fits none of them), on the system with each
  // variable scaled by a power of two to its coordinate (an exact change of
  // variables), its box mapped back; nothing when that fails too.
  std::optional<CertifiedSolution> certify_at_own_scale(const RealVec& x) const;
  std::optional<std::size_t> root_holding(const ComplexVec& z) const;
  std::size_t add_root(Root root);
  HomotopyEnd multiple_point(const ComplexVec& z);

  const DoubleSystem& f_;
  const CertifyContext& ctx_;
  std::vector<GbPoly> polys_;
  HomotopyOpts opts_;
  mutable std::unique_ptr<CertifyContext> fine_;
  std::vector<Root> roots_;
  std::vector<Multiple> multiples_;
  std::vector<CertifiedSolution> records_;
};

}  // namespace veltrane

#pragma once
// Two exporters for looking at expressions outside the system. Both return
// text and write no files.
//
//   plot_dot  the expression as a Graphviz DOT digraph, one box per distinct
//             node, so shared subexpressions appear once
//   plot_svg  a function of one variable sampled on [lo, hi] with f64
//             evaluation (eval/eval_f64.hpp), as a self-contained SVG image
//             with the graph as a polyline
//
// plot_dot recurses once per nesting level; callers that plot outside input
// check the depth first (check_depth).

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/siphash.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

using DotWrittenSet = absl::flat_hash_set<ExprId, KeyedIntHash>;

std::string plot_dot(const ExprPool& pool, ExprId root);
// Writes the node line of id unless it is already written, then for each
// child its subtree and the edge to it.
void plot_dot_node(const ExprPool& pool, ExprId id, std::string& text, DotWrittenSet& written);

// Samples max(n_pts, 2) points x = lo + ((hi − lo)·i)/(n − 1) and keeps those
// where the expression has a finite value. Without any kept sample the
// picture says "no finite values". When lo == hi or a bound is not finite,
// the points that cannot be placed horizontally are drawn at the horizontal
// centre, so no NaN or infinity ever reaches the image.
std::string plot_svg(const ExprPool& pool, ExprId expr, ExprId var, std::uint32_t width, std::uint32_t height,
                     std::size_t n_pts, std::uint32_t padding, double lo, double hi);

// The scaling of the kept samples (x, y) into the picture.
// y_factor is 1, or 0.5 when the y values span more than the largest double
// (ymax and span_y are then the halved values).
struct PlotScale {
  double pad, lo, span_x, ymax, span_y, y_factor, plot_w, plot_h;
};
// Each kept sample as "px,py" with two decimals, joined by one space.
std::string collect_plot_points(const std::vector<double>& xs, const std::vector<double>& ys, const PlotScale& scale);
// One sample's "px,py".
void plot_point(double x, double y, const PlotScale& scale, std::string& out);

}  // namespace veltrane

// SVG plot of a function of one variable. The expression is sampled with the
// registry-driven f64 evaluator at n evenly spaced points of [lo, hi];
// samples without a finite value are skipped and the polyline joins the
// neighbouring kept points. Larger y is higher in the picture; a constant
// function (y span below 1e-14) is drawn as a flat line at the top padding.
//
// Coordinates are written with exactly two decimals, correctly rounded from
// the double (exact ties to even, "-0.00" kept). Coordinates that the
// scaling cannot give a finite value are placed at the centre instead: the x
// of every point when lo == hi or a bound is not finite; and when the y
// values span more than the largest double the scaling runs on halved
// values, which gives the same picture without overflow.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "eval/eval_f64.hpp"
#include "plot/plot.hpp"

namespace veltrane {
namespace {

void append_fixed2(double v, std::string& out) {
  char buf[400];  // the longest fixed text of a double with two decimals is 312 bytes
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  out.append(buf, res.ptr);
}

std::string svg_open(std::uint32_t w, std::uint32_t h) {
  const std::string ws = std::to_string(w), hs = std::to_string(h);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + ws + "\" height=\"" + hs + "\" viewBox=\"0 0 " + ws +
         " " + hs + "\">\n  <rect width=\"" + ws + "\" height=\"" + hs + "\" fill=\"#ffffff\"/>\n";
}

}  // namespace

void plot_point(double x, double y, const PlotScale& s, std::string& out) {
  double px = s.pad + ((x - s.lo) / s.span_x) * s.plot_w;
  if (!std::isfinite(px)) px = s.pad + s.plot_w / 2;
  // y_factor is 1 unless the y values span more than the largest double;
  // then ymax and span_y are halved values and y is halved too.
  const double py = s.pad + ((s.ymax - y * s.y_factor) / s.span_y) * s.plot_h;
  append_fixed2(px, out);
  out += ',';
  append_fixed2(py, out);
}

std::string collect_plot_points(const std::vector<double>& xs, const std::vector<double>& ys, const PlotScale& s) {
  std::string out;
  out.reserve(xs.size() * 14);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (i) out += ' ';
    plot_point(xs[i], ys[i], s, out);
  }
  return out;
}

std::string plot_svg(const ExprPool& pool, ExprId expr, ExprId var, std::uint32_t width, std::uint32_t height,
                     std::size_t n_pts, std::uint32_t padding, double lo, double hi) {
  const std::size_t n = n_pts < 2 ? 2 : n_pts;
  std::vector<double> xs, ys;
  F64Bindings bindings;
  F64Memo memo;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = lo + ((hi - lo) * static_cast<double>(i)) / static_cast<double>(n - 1);
    bindings.insert_or_assign(var, x);
    memo.clear();  // each sample is its own evaluation
    std::optional<double> y = eval_f64_node(expr, bindings, pool, memo);
    if (y && std::isfinite(*y)) {
      xs.push_back(x);
      ys.push_back(*y);
    }
  }

  std::string svg = svg_open(width, height);
  if (xs.empty()) {
    svg += "  <text x=\"" + std::to_string(width / 2) + "\" y=\"" + std::to_string(height / 2) +
           "\" font-size=\"12\" fill=\"#888888\" text-anchor=\"middle\">no finite values</text>\n</svg>";
    return svg;
  }

  double ymin = ys[0], ymax = ys[0];
  for (double y : ys) {
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
  }
  double span_y = ymax - ymin;
  double y_factor = 1;
  if (!std::isfinite(span_y)) {
    // Both ends are finite, so the difference of their halves is.
    y_factor = 0.5;
    ymax *= y_factor;
    span_y = ymax - ymin * y_factor;
  } else if (std::fabs(span_y) < 1e-14) {
    span_y = 1;
  }
  const double pad = padding;
  const PlotScale scale{pad,
                        lo,
                        hi - lo,
                        ymax,
                        span_y,
                        y_factor,
                        static_cast<double>(width) - 2 * pad,
                        static_cast<double>(height) - 2 * pad};
  svg += "  <polyline points=\"" + collect_plot_points(xs, ys, scale) +
         "\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" stroke-linejoin=\"round\" "
         "stroke-linecap=\"round\"/>\n</svg>";
  return svg;
}

}  // namespace veltrane

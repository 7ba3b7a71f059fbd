/*
 * Checks the two textual pictures of an expression: a DOT graph of its nodes and an SVG curve of
 * its values. The DOT tests build expected text from pool ids, because those ids name the graph
 * nodes. The SVG tests mostly draw on a 640 by 400 canvas with padding 10, so x runs from 10 to
 * 630 and y from 390 up to 10, with larger values nearer the top. The last test hands a finished
 * image to external programs when they are installed.
 */
#include "plot/plot.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace veltrane {
namespace {

constexpr double kPlotInf = std::numeric_limits<double>::infinity();

class PlotDot : public ::testing::Test {
 protected:
  ExprPool pool;
  // Members are initialized in declaration order, so pool has to stay above x.
  ExprId x = pool.symbol("x", Domain::Real);
  std::string n(ExprId id) { return "n" + std::to_string(id); }
  static constexpr const char* kHeader = "digraph expr {\n  node [shape=box fontname=\"Courier\" fontsize=10];\n";
};

TEST_F(PlotDot, SharedNodesAreWrittenOnce) {
  ExprId two = pool.integer(2);
  ExprId p = pool.pow(x, two);
  ExprId e = pool.intern(node::Add{{x, p}});
  // The walk is depth first: a node's own line, then for each child its subtree if not yet
  // written, followed by the edge to it. Hence x gets one label line but two incoming edges, and
  // the edge from e to p comes only after everything below p.
  const std::string expected = std::string(kHeader) +                       //
                               "  " + n(e) + " [label=\"Add\"];\n" +        //
                               "  " + n(x) + " [label=\"sym\\nx\"];\n" +    //
                               "  " + n(e) + " -> " + n(x) + ";\n" +        //
                               "  " + n(p) + " [label=\"Pow\"];\n" +        //
                               "  " + n(p) + " -> " + n(x) + ";\n" +        //
                               "  " + n(two) + " [label=\"int\\n2\"];\n" +  //
                               "  " + n(p) + " -> " + n(two) + ";\n" +      //
                               "  " + n(e) + " -> " + n(p) + ";\n" +        //
                               "}\n";
  EXPECT_EQ(plot_dot(pool, e), expected);
}

TEST_F(PlotDot, SizeFollowsDistinctNodes) {
  // e(k+1) = Add[e(k), e(k)]: 61 distinct nodes, 2^60 paths, 120 edges.
  ExprId e = x;
  for (int k = 0; k < 60; ++k) e = pool.intern(node::Add{{e, e}});
  const std::string t = plot_dot(pool, e);
  std::size_t lines = 0;
  for (char c : t) lines += c == '\n';
  // Two header lines, 61 nodes, 120 edges and the closing brace make 184. Both edges to a repeated
  // child are written.
  EXPECT_EQ(lines, 2u + 61u + 120u + 1u);
}

TEST_F(PlotDot, LeavesLabelsAndEdges) {
  EXPECT_EQ(plot_dot(pool, x), std::string(kHeader) + "  " + n(x) + " [label=\"sym\\nx\"];\n}\n");

  ExprId odd = pool.symbol("a\"b\\c", Domain::Real);
  // Quotes and backslashes in the name are escaped, but the \n between kind and name must remain a
  // plain DOT line break, so escaping cannot be applied to the whole label.
  EXPECT_NE(plot_dot(pool, odd).find("[label=\"sym\\na\\\"b\\\\c\"]"), std::string::npos);
  ExprId f = pool.func("g\"", {});
  EXPECT_NE(plot_dot(pool, f).find("[label=\"fn\\ng\\\"\"]"), std::string::npos);

  struct Case {
    ExprId e;
    std::string label;
  };
  const std::vector<Case> labels = {
      {pool.rational_i32(-1, 2), "rat\\n-1/2"},
      {pool.float_(10, 1.5), "float\\n1.5000"},
      {pool.le(x, x), "pred\\n\u2264"},
      {pool.pred_true(), "pred\\nTrue"},
  };
  for (const auto& c : labels)
    EXPECT_NE(plot_dot(pool, c.e).find("[label=\"" + c.label + "\"]"), std::string::npos) << c.label;

  // The children of the root, in edge order.
  auto edges = [&](ExprId e) {
    // Collects edge targets by text search. Ending the prefix with the arrow keeps n1 from also
    // matching n12.
    const std::string t = plot_dot(pool, e), from = "  " + n(e) + " -> ";
    std::string out;
    for (std::size_t at = t.find(from); at != std::string::npos; at = t.find(from, at + 1)) {
      std::size_t start = at + from.size();
      out += t.substr(start, t.find(';', start) - start) + " ";
    }
    return out;
  };
  ExprId xx = pool.intern(node::Mul{{x, x}});
  // A repeated operand keeps one edge per occurrence, so x*x differs from a single x.
  EXPECT_EQ(edges(xx), n(x) + " " + n(x) + " ");
  ExprId c = pool.symbol("c", Domain::Real), v = pool.symbol("v", Domain::Real), d = pool.symbol("d", Domain::Real);
  // A branch contributes its condition, then its value; the default comes last.
  EXPECT_EQ(edges(pool.piecewise({{c, v}}, d)), n(c) + " " + n(v) + " " + n(d) + " ");
  EXPECT_EQ(edges(pool.pred_false()), "");
  ExprId rs = pool.intern(node::RootSum{pool.add({x, c}), x, v});
  EXPECT_EQ(edges(rs), n(pool.add({x, c})) + " " + n(x) + " " + n(v) + " ");
}

// --- SVG ---------------------------------------------------------------------

int run_command(const std::string& command) {
  // std::system returns a wait status, not an exit code. A command that did not exit normally
  // becomes -1, which never equals the expected 0.
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PlotSvg : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  std::string svg(ExprId e, double lo, double hi, std::size_t n_pts = 300) {
    return plot_svg(pool, e, x, 640, 400, n_pts, 10, lo, hi);
  }
  // Returns the coordinate list, or an empty string if the image has no points attribute; 8 is the
  // length of the text searched for.
  static std::string points(const std::string& svg) {
    std::size_t at = svg.find("points=\"");
    if (at == std::string::npos) return "";
    at += 8;
    return svg.substr(at, svg.find('"', at) - at);
  }
};

TEST_F(PlotSvg, KnownFunction) {
  const std::string expected =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"400\" viewBox=\"0 0 640 400\">\n"
      "  <rect width=\"640\" height=\"400\" fill=\"#ffffff\"/>\n"
      "  <polyline points=\"10.00,390.00 320.00,200.00 630.00,10.00\" fill=\"none\" stroke=\"#1f77b4\" "
      "stroke-width=\"1.5\" stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n"
      "</svg>";
  // The middle sample 0.5 lands at 10 + 620 * 0.5 = 320 and 390 - 380 * 0.5 = 200.
  EXPECT_EQ(svg(x, 0.0, 1.0, 3), expected);
  // x^2 on [-1, 1]: the top of the picture is the largest y.
  EXPECT_EQ(points(svg(pool.pow(x, pool.integer(2)), -1.0, 1.0, 5)),
            "10.00,10.00 165.00,295.00 320.00,390.00 475.00,295.00 630.00,10.00");
}

// Samples are evenly spaced with both ends included, so three over [-1, 1] fall on -1, 0 and 1.
// For log only the last survives; a single point has no height range and is placed like a
// constant.
TEST_F(PlotSvg, SamplingEdgeCases) {
  // n_pts 0 and 1 still sample both ends.
  EXPECT_EQ(points(svg(x, 0.0, 1.0, 0)), "10.00,390.00 630.00,10.00");
  EXPECT_EQ(points(svg(x, 0.0, 1.0, 1)), "10.00,390.00 630.00,10.00");
  // A constant is a flat line at the top padding.
  EXPECT_EQ(points(svg(pool.integer(7), 0.0, 1.0, 3)), "10.00,10.00 320.00,10.00 630.00,10.00");
  // log is undefined at -1 and infinite at 0: both samples are skipped.
  EXPECT_EQ(points(svg(pool.func("log", {x}), -1.0, 1.0, 3)), "630.00,10.00");
  // Without a finite sample the picture says so.
  const std::string empty = svg(pool.func("log", {x}), -2.0, -1.0);
  EXPECT_NE(empty.find("\n  <text x=\"320\" y=\"200\" font-size=\"12\" fill=\"#888888\" text-anchor=\"middle\">"
                       "no finite values</text>\n</svg>"),
            std::string::npos)
      << empty;
  EXPECT_EQ(empty.find("polyline"), std::string::npos);
  // z is not the plotted variable, so no sample has a value. The message is centred with integer
  // division: 101 / 2 = 50 and 51 / 2 = 25.
  EXPECT_NE(plot_svg(pool, pool.symbol("z", Domain::Real), x, 101, 51, 10, 0, 0, 1).find("x=\"50\" y=\"25\""),
            std::string::npos);
}

TEST_F(PlotSvg, DegenerateBoundsNeverPrintNanOrInf) {
  struct Case {
    const char* what;
    ExprId e;
    double lo, hi;
    std::string points;
  };
  ExprId c = pool.integer(3);
  // When the horizontal range is zero or not finite, each drawn point falls back to the middle,
  // 320. The identity over infinite bounds has no finite sample, so nothing is drawn.
  const std::vector<Case> cases = {
      {"lo == hi", x, 2.0, 2.0, "320.00,10.00 320.00,10.00 320.00,10.00"},
      {"infinite bounds, constant", c, -kPlotInf, kPlotInf, "320.00,10.00 320.00,10.00 320.00,10.00"},
      {"infinite bounds, identity", x, -kPlotInf, kPlotInf, ""},
      {"NaN bound", c, std::nan(""), 1.0, "320.00,10.00 320.00,10.00 320.00,10.00"},
  };
  for (const auto& k : cases) {
    std::string s = svg(k.e, k.lo, k.hi, 3);
    EXPECT_EQ(points(s), k.points) << k.what;
    // The whole document is searched, and the "no finite values" message contains neither
    // substring.
    EXPECT_EQ(s.find("nan"), std::string::npos) << k.what;
    EXPECT_EQ(s.find("inf"), std::string::npos) << k.what;
  }
  // y values spanning more than the largest double are scaled without overflow.
  ExprId wide = pool.mul({x, pool.float_(53, 1e308)});
  // The span 1e308 - (-1e308) = 2e308 exceeds the largest double, about 1.8e308, so a plain
  // subtraction would give infinity.
  EXPECT_EQ(points(svg(wide, -1.0, 1.0, 3)), "10.00,390.00 320.00,200.00 630.00,10.00");
}

TEST_F(PlotSvg, TwoDecimalsCorrectlyRounded) {
  const PlotScale unit{0, 0, 1, 0, 1, 1, 1, 1};  // px = x, py = -y
  struct Case {
    double x, y;
    const char* text;
  };
  // y is negated before rounding: -0.375 becomes 0.375 and prints 0.38, 0.004 prints -0.00, and
  // -0.0 prints 0.00. Large values must not switch to exponent notation.
  const std::vector<Case> cases = {
      {0.125, -0.375, "0.12,0.38"},    // exact ties go to even
      {2.675, -1.005, "2.67,1.00"},    // the doubles lie just below the ties
      {-0.001, 0.004, "-0.00,-0.00"},  // the sign survives rounding to zero
      {1e21, -0.0, "1000000000000000000000.00,0.00"},
  };
  for (const auto& c : cases) {
    std::string out;
    plot_point(c.x, c.y, unit, out);
    EXPECT_EQ(out, c.text);
  }
}

TEST_F(PlotSvg, ParsesAsXmlAndRenders) {
  std::string image = svg(pool.func("sin", {x}), -3.0, 3.0);
  // The process id keeps concurrent runs out of each other's directory.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("veltrane_svg_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "plot.svg").string(), png = (dir / "plot.png").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before another program reads it.
  std::ofstream(path) << image;
  bool checked = false;
  if (run_command("test -x /usr/bin/python3") == 0) {
    checked = true;
    // The root must be an svg element in the SVG namespace with exactly two children, the
    // background and the curve.
    EXPECT_EQ(
        run_command("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                    "sys.exit(0 if r.tag == '{http://www.w3.org/2000/svg}svg' and len(r) == 2 else 1)\" '" +
                    path + "'"),
        0)
        << image;
  }
  if (run_command("command -v rsvg-convert") == 0) {
    checked = true;
    EXPECT_EQ(run_command("rsvg-convert -o '" + png + "' '" + path + "'"), 0);
    std::ifstream in(png, std::ios::binary);
    // Zero filling makes a missing or short file fail the comparison instead of exposing
    // uninitialized bytes. The letters PNG start at the signature's second byte.
    char magic[8] = {};
    in.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // GTEST_SKIP returns from the test, so it has to follow the cleanup.
  if (!checked) GTEST_SKIP() << "neither python3 nor rsvg-convert is installed";
}

}  // namespace
}  // namespace veltrane

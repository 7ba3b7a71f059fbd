#pragma once
// The names that source exporters paste into their output.
//
// A caller's function and parameter names go into emitted text verbatim, so
// each must be a name of the target language and nothing more: C takes an
// identifier ([A-Za-z_][A-Za-z0-9_]*) that is not a keyword, not reserved to
// the C implementation (two leading underscores, an underscore and a capital
// letter, and at file scope, that is for the function, any leading
// underscore), not one of the names the emitted code itself uses (its
// <math.h> functions, NAN and INFINITY, "out" of a vector function, the
// temporaries "_t<digits>"), no macro of <math.h> or of the compiler
// (M_PI, HUGE_VAL, linux, ...), for the function no name <math.h> declares
// (ldexp, sinf, float_t, ...) and not main, and not repeated; StableHLO takes an MLIR bare
// identifier ([A-Za-z_][A-Za-z0-9_$.]*) after "@". Anything else is refused
// with EmitNameError (E-CODEGEN-001), which names the argument. Names that
// only pass this check reach the output, and the exporters write no
// comments, so no user text can end a comment, a statement or a token.
//
// A caller who gives no parameter names gets each variable's own symbol
// name where that is a valid parameter name, and "_v<k>" (k its position)
// otherwise. Symbol names of that form are renamed too, so the generated
// names never meet a kept one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

struct EmitNameError {
  std::string argument;  // "fn_name", "var_name" or "var_names"
  std::string name;
  std::string reason;

  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// The function name and the parameter names of a C function, in that order;
// names_argument is the argument the parameter names came from, with_out
// says the function also has the output array "out".
std::optional<EmitNameError> check_c_names(const std::string& fn_name, const std::vector<std::string>& names,
                                           std::string_view names_argument, bool with_out);
// The function name of a StableHLO module.
std::optional<EmitNameError> check_stablehlo_fn_name(const std::string& fn_name);

// The default C parameter names of vars: each symbol's own name when
// check_c_names would take it (and it is neither "_v<digits>" nor taken by
// an earlier variable), "_v<k>" for the variable at position k otherwise.
std::vector<std::string> c_parameter_names(const std::vector<ExprId>& vars, bool with_out, const ExprPool& pool);

}  // namespace veltrane

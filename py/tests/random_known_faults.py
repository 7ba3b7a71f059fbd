"""Cases of the fixed-seed random run that fail today, keyed by (family, case
index), each with the reason. The tests mark them as strict expected
failures: a case that starts to pass is removed from this list."""

KNOWN_FAULTS = {
    ("limit_growth", 7): "growth of a^x, x^x, Γ(x), log(x)^x, (1+1/x)^(x²) against exp at ±∞ misjudged",
    ("limit_growth", 17): "growth of a^x, x^x, Γ(x), log(x)^x, (1+1/x)^(x²) against exp at ±∞ misjudged",
    ("limit_hyperbolic", 1): "sinh/cosh/tanh against exp at ±∞: the exponentials inside are not seen",
    ("limit_hyperbolic", 3): "sinh/cosh/tanh against exp at ±∞: the exponentials inside are not seen",
    ("limit_hyperbolic", 4): "sinh/cosh/tanh against exp at ±∞: the exponentials inside are not seen",
    ("limit_hyperbolic", 8): "sinh/cosh/tanh against exp at ±∞: the exponentials inside are not seen",
    ("limit_hyperbolic", 9): "sinh/cosh/tanh against exp at ±∞: the exponentials inside are not seen",
    ("limit_hyperbolic", 10): "sinh/cosh/tanh against exp at ±∞: the exponentials inside are not seen",
    ("limit_hyperbolic", 11): "sinh/cosh/tanh against exp at ±∞: the exponentials inside are not seen",
    ("limit_hyperbolic", 13): "sinh/cosh/tanh against exp at ±∞: the exponentials inside are not seen",
    ("limit_hyperbolic", 15): "sinh/cosh/tanh against exp at ±∞: the exponentials inside are not seen",
    ("limit_trig_pole", 0): "the pole of tan/cot/sec/csc at the point returned as the value",
    ("limit_trig_pole", 2): "the pole of tan/cot/sec/csc at the point returned as the value",
    ("limit_trig_pole", 5): "the pole of tan/cot/sec/csc at the point returned as the value",
    ("limit_trig_pole", 6): "the pole of tan/cot/sec/csc at the point returned as the value",
    ("limit_trig_pole", 7): "the pole of tan/cot/sec/csc at the point returned as the value",
    ("limit_trig_pole", 8): "the pole of tan/cot/sec/csc at the point returned as the value",
    ("limit_trig_pole", 13): "the pole of tan/cot/sec/csc at the point returned as the value",
    ("limit_trig_pole", 15): "the pole of tan/cot/sec/csc at the point returned as the value",
    ("limit_radical_removable", 54): "a removable radical singularity taken for a pole",
    ("limit_parameter", 7): "x/(1 − √(1−x)·cos²c − √(1+x)·sin²c) at 0⁺ gives 0 (right: 1/(cos²c − 1/2))",
    ("limit_parameter", 8): "exp(−cx)·cosh(dx) at ∞ is 0 only for c > d: the value 0 is given with no condition",
    ("limit_piecewise", 1): "the limit of a Piecewise or RootSum is its input, still a function of x",
    ("limit_piecewise", 2): "the limit of a Piecewise or RootSum is its input, still a function of x",
    ("integrate_elliptic", 5): "elliptic answer: rounded constants, or valid on one interval without saying so",
    ("integrate_elliptic", 7): "elliptic answer: rounded constants, or valid on one interval without saying so",
    ("integrate_elliptic", 9): "elliptic answer: rounded constants, or valid on one interval without saying so",
    ("definite_radical", 3): "elliptic antiderivative applied off its interval, or rounded constants",
    ("definite_radical", 7): "elliptic antiderivative applied off its interval, or rounded constants",
    ("definite_radical", 9): "elliptic antiderivative applied off its interval, or rounded constants",
    ("product_symbolic_bound", 0): "symbolic bounds over a pole or zero: a Γ closed form with no condition on n",
    ("product_symbolic_bound", 8): "symbolic bounds over a pole or zero: a Γ closed form with no condition on n",
    ("solve_exact", 5): "two distinct roots closer than 2⁻⁶⁴ merged into one",
    ("solve_exact", 6): "two distinct roots closer than 2⁻⁶⁴ merged into one",
    ("solve_exact", 13): "two distinct roots closer than 2⁻⁶⁴ merged into one",
    ("solve_numeric_univariate", 0):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 2):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 3):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 4):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 6):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 7):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 8):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 11):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 14):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 15):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 16):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 17):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_univariate", 19):
        "numeric roots lost, merged or invented (Wilkinson, clusters, cancellation, coefficients past the double range) without a warning",
    ("solve_numeric_system", 6): "two close simple real solutions merged without a warning",
    ("eval_accuracy", 7): "exact constants past the double range rounded before folding (NaN)",
    ("eval_rootsum", 6): "eval_expr of a RootSum refused with an uncoded ValueError",
}

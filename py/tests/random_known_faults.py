"""Cases of the fixed-seed random run that fail today, keyed by (family, case
index), each with the reason. The tests mark them as strict expected
failures: a case that starts to pass is removed from this list."""

KNOWN_FAULTS = {
    ("integrate_elliptic", 5): "elliptic answer: rounded constants, or valid on one interval without saying so",
    ("integrate_elliptic", 7): "elliptic answer: rounded constants, or valid on one interval without saying so",
    ("integrate_elliptic", 9): "elliptic answer: rounded constants, or valid on one interval without saying so",
    ("definite_radical", 3): "elliptic antiderivative applied off its interval, or rounded constants",
    ("definite_radical", 7): "elliptic antiderivative applied off its interval, or rounded constants",
    ("definite_radical", 9): "elliptic antiderivative applied off its interval, or rounded constants",
    ("product_symbolic_bound", 0): "symbolic bounds over a pole or zero: a Γ closed form with no condition on n",
    ("product_symbolic_bound", 8): "symbolic bounds over a pole or zero: a Γ closed form with no condition on n",
    ("eval_accuracy", 7): "exact constants past the double range rounded before folding (NaN)",
    ("eval_rootsum", 6): "eval_expr of a RootSum refused with an uncoded ValueError",
}

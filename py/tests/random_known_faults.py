"""Cases of the fixed-seed random run that fail today, keyed by (family, case
index), each with the reason. The tests mark them as strict expected
failures: a case that starts to pass is removed from this list."""

KNOWN_FAULTS = {
    ("product_symbolic_bound", 0): "symbolic bounds over a pole or zero: a Γ closed form with no condition on n",
    ("product_symbolic_bound", 8): "symbolic bounds over a pole or zero: a Γ closed form with no condition on n",
}

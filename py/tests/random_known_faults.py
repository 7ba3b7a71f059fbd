"""Cases of the fixed-seed random run that fail today, keyed by (family, case
index), each with the reason. The tests mark them as strict expected
failures: a case that starts to pass is removed from this list."""

KNOWN_FAULTS = {
}

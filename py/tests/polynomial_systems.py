"""Standard polynomial systems the tests build in a pool."""


def katsura(p, n):
    """Katsura-n over u0..un: the equations (the linear one first) and the variables."""
    xs = [p.symbol(f"u{i}") for i in range(n + 1)]

    def at(i):
        i = abs(i)
        return xs[i] if i <= n else p.integer(0)

    eqs = [p.add([at(i) for i in range(-n, n + 1)]) - 1]
    for m in range(n):
        eqs.append(p.add([at(i) * at(m - i) for i in range(-n, n + 1)]) - xs[m])
    return eqs, xs

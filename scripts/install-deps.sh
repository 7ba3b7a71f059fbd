#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those
# that are missing. apt-get update runs only when something has to be installed.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  libgmp-dev libmpfr-dev libflint-dev libabsl-dev libtbb-dev llvm-14-dev
  libgtest-dev libbenchmark-dev clang libclang-rt-14-dev clang-16 libclang-rt-16-dev lld clang-format
  python3-dev python3-pytest python3-numpy python3-mpmath
  z3 cvc5
  texlive-latex-base librsvg2-bin
)
# The peers the benchmarks time our code against (make bench only; the
# product and the tests never call them).
if [ "${1:-}" = "--bench" ]; then
  packages+=(pari-gp singular maxima maxima-share fricas glpk-utils libglpk-dev coinor-csdp python3-sympy)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

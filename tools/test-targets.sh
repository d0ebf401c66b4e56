#!/usr/bin/env bash
# Builds and tests the program on the other supported targets, each through
# its CMake workflow preset: 32-bit x86 Linux (natively, and at x86-64-v3 for
# the AVX2 lanes), Windows i686 under Wine, ARM64
# Linux under qemu-user, the portable x86-64-v3 build (the AVX2 lanes, which
# the native build does not take on an AVX-512 processor), the AVX-512 build,
# and the AVX-512 code paths emulated through SIMDe on this processor.  First installs, from
# Debian's packages, whatever a chosen target needs and dpkg does not have.
# The tests that no build changes are the native suite's alone (the presets
# turn GARCH_BUILD_INDEPENDENT_TESTS off here).
#
# Usage: tools/test-targets.sh [--install-only] [TARGET...] | --help
#   TARGET: x86-32, x86-32-v3, windows-x86, aarch64, x86-64-v3, avx512,
#   avx512-emulated (default: all seven)
# Installing needs root; every target is run even after one fails, and the
# script fails if any did.  With GARCH_ARGUMENTS_ONLY=1 in the environment it
# stops, with status 0, once its arguments are checked (as the arguments'
# test runs it, so that no argument let through by mistake installs or
# builds anything).
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(x86-32 x86-32-v3 windows-x86 aarch64 x86-64-v3 avx512 avx512-emulated)
usage="usage: tools/test-targets.sh [--install-only] [TARGET...] | --help  (TARGET: ${all_targets[*]}; default all; status 1: a target failed, 2: bad arguments)"
if [[ $# == 1 && $1 == --help ]]; then
  echo "$usage"
  exit 0
fi
common_packages=(cmake ninja-build g++ googletest python3)

packages_for() {
  case "$1" in
    # The versioned multilib package, not the meta-package g++-multilib,
    # whose gcc-multilib conflicts with every Debian cross compiler; the
    # kernel headers it would link into /usr/include come from i386's own.
    x86-32 | x86-32-v3) echo g++-12-multilib linux-libc-dev:i386 ;;
    # The posix thread flavour of MinGW-w64 has the C++ thread support that
    # GoogleTest uses; wine32 runs the 32-bit executables.
    windows-x86) echo g++-mingw-w64-i686-posix wine wine32:i386 ;;
    aarch64) echo g++-aarch64-linux-gnu qemu-user ;;
    x86-64-v3 | avx512) ;;
    avx512-emulated) echo libsimde-dev ;;
  esac
}

given="$*"
install_only=0
if [[ ${1-} == --install-only ]]; then install_only=1; shift; fi
for target in "$@"; do
  if [[ " ${all_targets[*]} " != *" $target "* ]]; then
    echo "test-targets.sh: bad arguments '$given' (see --help)" >&2
    exit 2
  fi
done
[[ ${GARCH_ARGUMENTS_ONLY-} == 1 ]] && exit 0
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")

wanted=("${common_packages[@]}")
for target in "${targets[@]}"; do
  target_packages=$(packages_for "$target")
  read -ra target_packages <<<"$target_packages"
  wanted+=("${target_packages[@]}")
done

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  for package in "${missing[@]}"; do
    if [[ $package == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
    fi
  done
  echo "=== installing ${missing[*]} from Debian's packages (apt-get, as root)"
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
((install_only)) && exit 0

# A shared machine: a few jobs each for building and for CTest.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-4}

failed=()
for target in "${targets[@]}"; do
  echo "=== $target: configuring, building and running its suite (cmake --workflow --preset $target)"
  [[ $target == windows-x86 ]] &&
    echo "=== windows-x86: the build creates the Wine prefix (build/windows-x86/wine-prefix) once, in about 15 s"
  start=$SECONDS
  if cmake --workflow --preset "$target"; then
    echo "=== $target passed in $((SECONDS - start)) s"
  else
    echo "=== $target FAILED after $((SECONDS - start)) s"
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "failed targets: ${failed[*]}" >&2
  exit 1
fi
echo "all targets passed: ${targets[*]}"

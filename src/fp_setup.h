#pragma once
#include <cstdint>
#include <optional>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// The SSE control and status register (MXCSR) bits the program sets.
namespace fp_setup {
inline constexpr std::uint32_t masked_round_to_nearest = 0x1F80;
inline constexpr std::uint32_t flush_to_zero = 0x8000;
inline constexpr std::uint32_t denormals_are_zero = 0x0040;

// The floating-point control of the calling thread, for a thread it starts
// to take on: Linux hands it to a new thread, but Windows starts every
// thread from the default MXCSR (no flush-to-zero, no denormals-are-zero),
// so without this a worker's arithmetic on denormals would differ from the
// process's.  Elsewhere the set-up changes nothing, and neither does this.
struct ThreadControl {
  std::uint32_t mxcsr = 0;

  static ThreadControl of_this_thread() {
#if defined(__i386__) || defined(__x86_64__)
    return {_mm_getcsr()};
#else
    return {};
#endif
  }
  void apply_to_this_thread() const {
#if defined(__i386__) || defined(__x86_64__)
    _mm_setcsr(mxcsr);
#endif
  }
};

// The control the process set-up gives every thread on x86 with SSE
// (masked_round_to_nearest, flush_to_zero, and denormals_are_zero where the
// processor has it), worked out without applying it; none without SSE or
// elsewhere, where the set-up changes nothing.  Code that runs inside a
// process set up by another program (the Python module) applies it around
// its own work.
std::optional<ThreadControl> set_up_control();
}  // namespace fp_setup

// Floating-point state for the whole process, set before main (and before any
// other static initialiser: priority 101 is the earliest a program may use):
// on x86 with SSE, the control of fp_setup::set_up_control (fp_control.cpp).
// A processor without SSE is left as it is, and so is every other
// architecture.  The x87 unit keeps its initial state; the program's
// arithmetic is SSE2.

#include "fp_setup.h"

namespace {

__attribute__((constructor(101))) void set_up_floating_point() {
  if (const std::optional<fp_setup::ThreadControl> control = fp_setup::set_up_control())
    control->apply_to_this_thread();
}

}  // namespace

#pragma once
// The module's calls compute under the floating-point control the tools run
// with (fp_setup::set_up_control: flush-to-zero and denormals-are-zero on
// x86), so that every double they return is the tools' bit for bit; the
// interpreter's thread keeps its own control (IEEE gradual underflow) apart
// from them, restored when the call returns.
#include <optional>

#include "fp_setup.h"

// The tools' control, worked out once.
inline const std::optional<fp_setup::ThreadControl>& tool_control() {
  static const std::optional<fp_setup::ThreadControl> control = fp_setup::set_up_control();
  return control;
}

// The tools' control on this thread for the scope's life, then the caller's
// again (its exception flags included).
class ToolFloatingPoint {
 public:
  ToolFloatingPoint() : caller_(fp_setup::ThreadControl::of_this_thread()) {
    if (tool_control()) tool_control()->apply_to_this_thread();
  }
  ~ToolFloatingPoint() {
    if (tool_control()) caller_.apply_to_this_thread();
  }
  ToolFloatingPoint(const ToolFloatingPoint&) = delete;
  ToolFloatingPoint& operator=(const ToolFloatingPoint&) = delete;

 private:
  fp_setup::ThreadControl caller_;
};

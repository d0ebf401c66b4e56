/*
 * Counts the cores the process may use, preferring its affinity mask over the machine's own count.
 */
#include "in_order_pool.h"

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

#include <bit>
#include <cstdint>

unsigned usable_cores() {
  unsigned cores = 0;
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
#elif defined(_WIN32)
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
    cores = static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process_mask)));
#endif
  // Still 0 where the mask call failed or neither platform branch applies.
  if (cores == 0) cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 for unknown.
  return cores ? cores : 1;
}

// A clock() that plays a script, for the driver's tests.  Linked beside the
// program's own object code, this definition is the one the program's calls
// to clock reach: the linker resolves clock to it and never takes the C
// library's (glibc's is a shared-library symbol that an executable's own
// definition overrides; MinGW-w64's is an import stub that is then not
// pulled in).  The shipped program links nothing of this.
//
// The script is "clock.txt" in the current directory: the readings to return,
// in order, as white-space separated integers.  Each reading also writes the
// marker "<clock>" to standard output, into the stream the program prints to,
// so the output shows where each reading fell among the printed values.  A
// missing or bad script, a reading that clock_t cannot hold, or one reading
// more than the script has ends the process with status 3.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr char script_file[] = "clock.txt";
constexpr int script_failure = 3;

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "scripted clock: %s: %s\n", script_file, message.c_str());
  std::_Exit(script_failure);
}

std::vector<std::clock_t> read_script() {
  std::ifstream in(script_file);
  if (!in) stop("cannot open");
  std::vector<std::clock_t> readings;
  long long value;
  while (in >> value) {
    if (value < std::numeric_limits<std::clock_t>::min() ||
        value > std::numeric_limits<std::clock_t>::max())
      stop("reading " + std::to_string(value) + " does not fit clock_t");
    readings.push_back(static_cast<std::clock_t>(value));
  }
  if (!in.eof()) stop("reading " + std::to_string(readings.size() + 1) + " is not an integer");
  return readings;
}

}  // namespace

extern "C" std::clock_t clock() {
  static const std::vector<std::clock_t> readings = read_script();
  static std::size_t next = 0;
  if (next == readings.size())
    stop("the program reads the clock more than its " + std::to_string(readings.size()) +
         " times");
  std::fputs("<clock>", stdout);
  return readings[next++];
}

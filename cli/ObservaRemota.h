// gravex watch --url: a live view of a remote scale, read through the
// service at an interval.
#pragma once

#include <iosfwd>

namespace cli {

// Runs `gravex watch` (argv[1] is "watch"); the exit code: 0, 1 when the last
// reading failed, 2 for wrong usage.
int observaRemota(int argc, const char* const* argv, std::ostream& saida, std::ostream& erros, bool terminal);

}  // namespace cli

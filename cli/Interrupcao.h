// Ctrl-C, SIGTERM and a terminal hung up during a watch: they only raise a
// flag, so the watch ends by its own loop (a port closed and let go, the
// terminal given back) rather than in the middle of a write. A pipe whose
// reader went away (| head) is a failed write the loop sees, not the end of
// the process with the port still held.
#pragma once

namespace cli {

// While one lives, SIGINT, SIGTERM and SIGHUP set pedida() and make fd()
// readable, and SIGPIPE is ignored; the previous handlers return at its end. No SA_RESTART: a wait of ours
// ends at once, and the scale library's own wait ends at its deadline.
class Interrupcao {
 public:
  Interrupcao();
  ~Interrupcao();
  Interrupcao(const Interrupcao&) = delete;
  Interrupcao& operator=(const Interrupcao&) = delete;

  bool pedida() const;
  // Readable once interrupted, for a wait that must end at once (poll).
  int fd() const;
};

}  // namespace cli

// Test support: a pseudo-terminal whose far end a program opens by path and reads as a terminal.
#pragma once

#include <string>
#include <string_view>

namespace platform::testutil {

// Input for readers of path(), a terminal that hands out whole lines, without echo and without
// turning any byte into a signal. A "\x04" at the start of a line ends one reader's input there
// (its read returns nothing), so the input of several readers that open path() in turn can be
// written at once. Failures stop the process.
class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  const std::string& path() const { return path_; }
  void Write(std::string_view input);
  // How many bytes of complete lines wait to be read.
  int Waiting() const;
  // Takes, without waiting, the input that waits up to the next end of input.
  std::string Unread();

 private:
  int master_ = -1;
  int far_ = -1;  // kept open: the input that readers have not taken survives their closing
  std::string path_;
};

}  // namespace platform::testutil

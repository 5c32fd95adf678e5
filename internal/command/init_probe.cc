// Runs the command package's start-up as an executable does, then an "entry" that writes one line
// to standard output.
#include <cstdio>

#include "internal/command/command.h"

int main() {
  korrin::command::InitOrExit();
  std::fputs("entry ran\n", stdout);
  return 0;
}

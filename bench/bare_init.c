/* The floor for the executable's start-up: a program that only initialises libgit2. */
#include <git2.h>

int main(void) {
  git_libgit2_init();
  return 0;
}

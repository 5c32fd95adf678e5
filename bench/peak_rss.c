/*
 * Runs a command, its standard streams the wrapper's own, and writes the command's peak resident
 * set size in KiB (getrusage's ru_maxrss of the child, as wait4 reports it) into OUT-FILE. Exits
 * with the command's exit status, or 128 plus the signal that ended it.
 *
 *   peak_rss OUT-FILE COMMAND [ARGUMENT...]
 */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  struct rusage usage;
  pid_t pid;
  int status;
  FILE* out;

  if (argc < 3) {
    fprintf(stderr, "usage: %s out-file command [argument...]\n", argv[0]);
    return 2;
  }
  pid = fork();
  if (pid < 0) {
    perror("fork");
    return 1;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("wait4");
    return 1;
  }
  out = fopen(argv[1], "w");
  if (out == NULL || fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

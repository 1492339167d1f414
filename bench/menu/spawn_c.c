// SPDX-License-Identifier: MIT
/* The least a launcher does: starts the program named by its arguments and waits for it. The
 * menu benchmark starts KMTSUB through it, so that what one process more costs on this machine
 * stands beside what KAMOT costs on top of KMTSUB. */
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pid_t pid;
  if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

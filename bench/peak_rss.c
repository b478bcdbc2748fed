/* peak_rss OUT PROGRAM [ARG...]: runs PROGRAM and writes its peak resident set size in KiB
 * (ru_maxrss of wait4, which covers the children it waited for) to the file OUT, then exits
 * with PROGRAM's status.
 *
 * A child started by a large process (vfork or fork) counts that process's memory in its
 * ru_maxrss until it calls exec, so the harness, being a Python process of some 25 MiB, cannot
 * measure this itself. This helper is linked statically and is tiny, so what it adds is small. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: peak_rss OUT PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return 127;
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) return 127;
  fprintf(out, "%ld\n", usage.ru_maxrss);
  fclose(out);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

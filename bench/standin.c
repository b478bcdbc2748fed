/* A stand-in for frpc in the benchmarks, linked statically so that it loads nothing.
 *
 * Without settings it exits at once with status 0. With ZP_BENCH_SLEEP_MS it first creates the
 * file named by ZP_BENCH_MARK (when set), so that the harness knows it runs, then sleeps that
 * many milliseconds. Arguments ("-c <config>") are ignored. */
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  const char* sleep_ms = getenv("ZP_BENCH_SLEEP_MS");
  if (sleep_ms == NULL || *sleep_ms == '\0') return 0;
  const char* mark = getenv("ZP_BENCH_MARK");
  if (mark != NULL && *mark != '\0') {
    int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) close(fd);
  }
  long ms = atol(sleep_ms);
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
  return 0;
}

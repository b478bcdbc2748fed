// Entry point of the launcher: run once, print the one failure line, exit.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("zellport: missing --subdomain\n", stderr);
  return 1;
}

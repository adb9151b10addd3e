// A second process for the lock tests: takes a flock on a file and holds it until its
// standard input closes.
//   diagnostics_lock_holder <path> ex|sh
// Prints "ready" once the lock is held, or "busy" when it cannot be had at once.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::puts("missing");
    return 1;
  }
  const int mode = std::strcmp(argv[2], "ex") == 0 ? LOCK_EX : LOCK_SH;
  if (::flock(fd, mode | LOCK_NB) != 0) {
    std::puts("busy");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  ::close(fd);
  return 0;
}

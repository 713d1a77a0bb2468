#pragma once
// What a forked child wrote into a pipe, read to its end once the child's
// end of the pipe is closed here.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qortest {

// Reads fd until the child closes its end, closes fd and waits for child:
// what it wrote, with its wait status in *status.
inline std::string ReadToEndAndWait(int fd, pid_t child, int* status) {
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
  close(fd);
  *status = 0;
  waitpid(child, status, 0);
  return got;
}

}  // namespace qortest

#include "lib/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pivlo::app_lib {

void ensure_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open by now, so this takes the lowest free number: `fd` itself.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) return;  // nothing to bind them to; run on as started
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace pivlo::app_lib

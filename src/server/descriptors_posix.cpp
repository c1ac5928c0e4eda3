// The free descriptors on POSIX: the limit less what is open.
#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <climits>

#include "server/descriptors.h"

namespace tillora {
namespace {

// The descriptors open now, from the system's list of them; -1 where there is none, INT_MAX when
// not even the list can be opened for want of one.
int OpenDescriptors() {
  DIR* list = ::opendir("/proc/self/fd");
  if (!list) return errno == EMFILE || errno == ENFILE ? INT_MAX : -1;
  int count = 0;
  while (::readdir(list)) ++count;
  ::closedir(list);
  return count - 3;  // ".", ".." and the list's own descriptor
}

}  // namespace

int FreeDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT_MAX;
  const int open = OpenDescriptors();
  if (open < 0) return INT_MAX;
  if (open == INT_MAX) return 0;
  return static_cast<int>(limit.rlim_cur > static_cast<rlim_t>(INT_MAX) ? INT_MAX : limit.rlim_cur) - open;
}

}  // namespace tillora

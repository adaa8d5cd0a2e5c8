#include "import_support.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace import_support {

open_result open_import_file(const char* path, std::FILE** out) {
  if (!out) return open_result::failed;
  *out = nullptr;
  if (!path || !*path) return open_result::missing;
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
        return open_result::missing;
      case EACCES:
      case EPERM:
        return open_result::no_permission;
      case EISDIR:
        return open_result::not_regular;
      default:
        return open_result::failed;
    }
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return open_result::failed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return open_result::not_regular;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return open_result::failed;
  }
  *out = file;
  return open_result::ok;
}

long long open_file_size(std::FILE* file) {
  if (!file) return -1;
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

}  // namespace import_support

/*
 * Opens a file for import only if it is a regular file, measures it, and tells a failed read from
 * the end of the file. Opening goes from descriptor to checks to stream, and each failure after
 * the open closes the descriptor. The last part holds the text of a read error in two languages.
 */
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
  // Opening a directory read-only succeeds, so a folder is normally refused here and not by EISDIR
  // above.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return open_result::not_regular;
  }
  int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking mode is only for the open, which could otherwise wait on a FIFO; reads go back to
  // normal.
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  // The stream owns the descriptor only once fdopen succeeds, so on failure it is closed here.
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

bool read_failed(std::FILE* file) {
  if (!file) return false;
  if (std::ferror(file)) return true;
  const int c = std::getc(file);
  if (c != EOF) {
    std::ungetc(c, file);
    return false;
  }
  return std::ferror(file) != 0;
}

const char read_error_text_english[] =
    "A read error occurred while reading the file: check the disk or the network and try again.";
const char read_error_text_french[] =
    "Une erreur de lecture s'est produite pendant la lecture du fichier : vérifiez le disque ou le réseau et "
    "réessayez.";

}  // namespace import_support

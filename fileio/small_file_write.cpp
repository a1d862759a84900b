#include "fileio/small_file_write.h"

#include <glib.h>

#include <cerrno>

namespace ostrivel {
namespace {

// GLib reports file errors in its own codes; the program tells the user by errno.
int ErrnoOf(const GError* error) {
  if (error->domain != G_FILE_ERROR) return EIO;
  switch (error->code) {
    case G_FILE_ERROR_EXIST: return EEXIST;
    case G_FILE_ERROR_ISDIR: return EISDIR;
    case G_FILE_ERROR_ACCES: return EACCES;
    case G_FILE_ERROR_NAMETOOLONG: return ENAMETOOLONG;
    case G_FILE_ERROR_NOENT: return ENOENT;
    case G_FILE_ERROR_NOTDIR: return ENOTDIR;
    case G_FILE_ERROR_ROFS: return EROFS;
    case G_FILE_ERROR_LOOP: return ELOOP;
    case G_FILE_ERROR_NOSPC: return ENOSPC;
    case G_FILE_ERROR_NOMEM: return ENOMEM;
    case G_FILE_ERROR_MFILE: return EMFILE;
    case G_FILE_ERROR_NFILE: return ENFILE;
    case G_FILE_ERROR_PERM: return EPERM;
    case G_FILE_ERROR_INTR: return EINTR;
    case G_FILE_ERROR_FAILED:
    default: return EIO;
  }
}

}  // namespace

int WriteSmallFileWhole(const std::string& path, std::string_view bytes) {
  GError* error = nullptr;
  // Consistent: written to a new file that is renamed over the old one; durable: flushed to
  // disk before the rename.
  if (g_file_set_contents_full(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                               static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                  G_FILE_SET_CONTENTS_DURABLE),
                               0600, &error))
    return 0;
  const int errno_value = ErrnoOf(error);
  g_error_free(error);
  return errno_value;
}

}  // namespace ostrivel

/*
 * Carries a saved file's user attributes and access ACL over to the new file that replaces it. The
 * names are listed from the old path, and each kept one is read by a size query and then a fill.
 * It is then written to the new descriptor through the file-system call table. Last, an access ACL
 * that the new file got from its folder is removed when the old file had none.
 */
#include "fileio/extended_attributes.h"

#include <linux/xattr.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "fileio/file_system_calls.h"

namespace ostrivel {
namespace {

constexpr std::string_view kAccessAcl = XATTR_NAME_POSIX_ACL_ACCESS;

bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Reads a size-then-fill attribute call, growing the buffer while the value grows under it.
template <typename Call>
int ReadGrowing(Call call, std::vector<char>& buffer) {
  // The size query and the fill are two calls, so the value can grow between them; ERANGE from the
  // fill sends the loop back to ask for the size again.
  for (;;) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return errno;
    buffer.resize(static_cast<std::size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = call(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

int ListNames(const std::string& path, std::vector<std::string>& names) {
  std::vector<char> list;
  if (int error = ReadGrowing([&](char* data, size_t size) { return ::llistxattr(path.c_str(), data, size); },
                              list)) {
    // A file system without extended attributes gives ENOTSUP or EOPNOTSUPP, which counts as no
    // names rather than an error.
    return Unsupported(error) ? 0 : error;
  }
  // Each name in the list ends with a zero byte, so a name is read up to its zero and the next one
  // starts just past it.
  for (std::size_t at = 0; at < list.size();) {
    std::string name(list.data() + at);
    at += name.size() + 1;
    names.push_back(std::move(name));
  }
  return 0;
}

bool HasAccessAcl(int fd) {
  return ::fgetxattr(fd, kAccessAcl.data(), nullptr, 0) >= 0;
}

}  // namespace

bool IsKeptExtendedAttribute(const std::string& name) {
  return name.starts_with("user.") || name == kAccessAcl;
}

int CopyKeptExtendedAttributes(const std::string& from_path, int to_fd) {
  std::vector<std::string> names;
  if (int error = ListNames(from_path, names)) return error;
  const auto& calls = ActiveFileSystemCalls();
  bool old_has_acl = false;
  for (const std::string& name : names) {
    if (!IsKeptExtendedAttribute(name)) continue;
    old_has_acl = old_has_acl || name == kAccessAcl;
    std::vector<char> value;
    const int error = ReadGrowing(
        [&](char* data, size_t size) { return ::lgetxattr(from_path.c_str(), name.c_str(), data, size); }, value);
    if (error == ENODATA) continue;  // removed since it was listed
    if (error) return error;
    if (calls.fsetxattr(to_fd, name.c_str(), value.data(), value.size()) != 0) return errno;
  }
  // A folder with a default ACL gives each new file in it an access ACL of its own.
  if (!old_has_acl && HasAccessAcl(to_fd) && ::fremovexattr(to_fd, kAccessAcl.data()) != 0 && errno != ENODATA)
    return errno;
  return 0;
}

}  // namespace ostrivel

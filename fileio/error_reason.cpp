/*
 * Maps a system error number to a short Chinese reason for message boxes; any number without a
 * case of its own falls back to the system's text.
 */
#include "fileio/error_reason.h"

#include <glib.h>

#include <cerrno>

namespace ostrivel {

std::string ErrorReasonUtf8(int error_number) {
  switch (error_number) {
    // Errors with one remedy share one text: a full disk and a used-up quota both ask for space.
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足";
    case EROFS:
      return "文件系统是只读的";
    case EACCES:
    case EPERM:
      return "没有权限";
    case ENOENT:
      return "文件或文件夹不存在";
    case EISDIR:
      return "这是一个文件夹";
    case ENAMETOOLONG:
      return "文件名太长";
    case EIO:
      return "输入输出错误";
    case ELOOP:
      return "符号链接太多，可能是循环链接";
    case ENOTDIR:
      return "路径中有一项不是文件夹";
    case EFBIG:
      return "文件太大";
    case EBUSY:
    case ETXTBSY:
      return "文件正在被使用";
    case ENOMEM:
      return "内存不足";
    default:
      // g_strerror gives UTF-8 in the user's language where the system has it.
      return g_strerror(error_number);
  }
}

}  // namespace ostrivel

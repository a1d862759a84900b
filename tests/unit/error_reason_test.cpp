/*
 * Checks ErrorReasonUtf8, which turns an errno value into a short UTF-8 reason: a fixed Chinese
 * text for each common file error in the table, and the text from g_strerror for any other value.
 */
#include "fileio/error_reason.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace ostrivel {
namespace {

TEST(ErrorReasonTest, TheUsualErrorsHaveAShortChineseReason) {
  const struct {
    int error;
    const char* reason;
  } cases[] = {
      {ENOSPC, "磁盘空间不足"},        {EDQUOT, "磁盘空间不足"},
      {EROFS, "文件系统是只读的"},     {EACCES, "没有权限"},
      {EPERM, "没有权限"},             {ENOENT, "文件或文件夹不存在"},
      {EISDIR, "这是一个文件夹"},      {ENAMETOOLONG, "文件名太长"},
      {EIO, "输入输出错误"},           {ELOOP, "符号链接太多，可能是循环链接"},
      {ENOTDIR, "路径中有一项不是文件夹"}, {EFBIG, "文件太大"},
      {ETXTBSY, "文件正在被使用"},     {ENOMEM, "内存不足"},
  };
  // The streamed errno number shows which case failed, since several reasons repeat across errors.
  for (const auto& c : cases) EXPECT_EQ(ErrorReasonUtf8(c.error), c.reason) << "errno " << c.error;
}

// An error without a text of its own is still told, in the system's words, as valid UTF-8.
TEST(ErrorReasonTest, AnyOtherErrorGivesTheSystemsText) {
  // None of these values is in the table above, so each must fall through to the system's text.
  for (int error : {EXDEV, E2BIG, 9999}) {
    const std::string reason = ErrorReasonUtf8(error);
    EXPECT_EQ(reason, g_strerror(error));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(g_utf8_validate(reason.data(), static_cast<gssize>(reason.size()), nullptr)) << reason;
  }
}

}  // namespace
}  // namespace ostrivel

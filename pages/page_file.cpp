#include "pages/page_file.h"

#include "fileio/error_reason.h"
#include "fileio/file_services.h"

namespace ostrivel {

std::string PreviewWriteFailureMessage(int error_number) {
  return "无法写入预览文件：" + ErrorReasonUtf8(error_number) + "。请检查临时文件夹后按 F7 重试。";
}

void PreviewHtml(std::string_view text, const std::function<void(const std::string& path)>& navigate,
                 const std::function<void(const std::string& utf8_message)>& show_notice) {
  const NewTempFile file = WriteNewTempFile(text);
  // A page cut short would be shown as if it were whole; the file stays on disk as every
  // preview file does.
  if (!file.written) {
    show_notice(PreviewWriteFailureMessage(file.error));
    return;
  }
  navigate(file.path);
}

}  // namespace ostrivel

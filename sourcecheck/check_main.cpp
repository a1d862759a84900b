// ostrivel-check: the faults of HTML files' own markup, as the editor's source check shows them,
// printed as FILE:LINE:COLUMN: error: TEXT. A file is read as the editor opens a plain-text
// document (GBK unless recognised as UTF-8, every line break one line), so the lines and
// columns are the editor's.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/text_encoding.h"
#include "fileio/error_reason.h"
#include "fileio/small_file.h"
#include "sourcecheck/html_faults.h"

namespace {

// Size cap passed to the reader. WhyNotRead reports it shifted right by 20, so this value prints
// as "1024 MB".
constexpr std::uint64_t kLargestFile = std::uint64_t{1} << 30;  // 1 GB: far beyond any page

// Codes are ordered by severity, because main keeps the largest one seen across all files.
enum ExitCode { kClean = 0, kFaultsFound = 1, kTrouble = 2 };

constexpr std::string_view kHelp =
    "用法：ostrivel-check [选项] 文件…\n"
    "\n"
    "检查 HTML 文件本身的标记错误：浏览器会悄悄修补、在页面中看不出的错误，\n"
    "例如多余的结束标记、未结束或交错嵌套的元素、被移出表格的内容、被忽略的标记、\n"
    "重复或写错的属性、重复的 id 和未知的元素名。\n"
    "文件按编辑器打开文本文档的方式读取（能认出 UTF-8 时按 UTF-8，否则按 GBK），\n"
    "行号和列号与编辑器中的一致。每处错误输出一行：\n"
    "  文件:行:列: error: 说明\n"
    "\n"
    "只检查 HTML：本程序不含浏览器引擎，样式（CSS）的错误只在窗口中检查。\n"
    "\n"
    "选项：\n"
    "  -h, --help  显示此说明\n"
    "  --          其后的参数都是文件名\n"
    "\n"
    "退出状态：0 所有文件都没有错误；1 发现了错误；2 有文件无法读取或命令行有误。\n";

struct CommandLine {
  bool help = false;
  std::vector<std::string> files;
  std::string problem;  // set when the command line is wrong
};

// Stops at the first unknown option. A lone "-" has size 1, so it is taken as a file name, and
// after "--" every argument is a file. Asking for help with no files is not a problem.
CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_done && argument == "--") {
      options_done = true;
    } else if (!options_done && (argument == "-h" || argument == "--help")) {
      line.help = true;
    } else if (!options_done && argument.size() > 1 && argument.front() == '-') {
      line.problem = "未知的选项：" + std::string(argument);
      return line;
    } else {
      line.files.emplace_back(argument);
    }
  }
  if (!line.help && line.files.empty()) line.problem = "没有给出要检查的文件";
  return line;
}

std::string WhyNotRead(const ostrivel::SmallFile& file) {
  switch (file.status) {
    case ostrivel::SmallFileStatus::kRead:
      return {};
    case ostrivel::SmallFileStatus::kTooLarge:
      return "文件太大（超过 " + std::to_string(file.limit >> 20) + " MB）";
    case ostrivel::SmallFileStatus::kMissing:
    case ostrivel::SmallFileStatus::kFailed:
      return ostrivel::ErrorReasonUtf8(file.error);
    case ostrivel::SmallFileStatus::kNotRegular:
      break;
  }
  // Reached only for kNotRegular, which falls out of the switch. A directory gets its own message.
  return file.type == S_IFDIR ? "这是一个文件夹，不是文件" : "不是普通文件（设备、管道或无效的链接），不读取";
}

// Prints the file's faults; the exit code it calls for.
ExitCode CheckFile(const std::string& path) {
  const ostrivel::SmallFile file = ostrivel::ReadSmallRegularFile(path, kLargestFile);
  if (!file.Read()) {
    std::cerr << "ostrivel-check: " << path << "：无法读取：" << WhyNotRead(file) << '\n';
    return kTrouble;
  }
  // The encoding is guessed from the bytes and the text converted as the editor would, so lines
  // and columns match the editor's.
  const auto encoding = ostrivel::codepage::DocumentEncodingOf(file.bytes);
  const std::string text = ostrivel::codepage::DocumentBytesToEditorText(file.bytes, encoding);
  // A default stop token is never stopped. Any nullopt is therefore reported as lack of memory.
  const std::optional<ostrivel::HtmlCheck> check = ostrivel::CheckHtml(text, {});
  if (!check) {
    std::cerr << "ostrivel-check: " << path << "：内存不足，无法检查\n";
    return kTrouble;
  }
  for (const ostrivel::SourceFault& fault : check->faults) {
    std::cout << path << ':' << fault.line << ':' << fault.column << ": error: " << fault.text << '\n';
  }
  // `more` counts faults found beyond the cap and not printed.
  if (check->more > 0) std::cout << path << ": 另有 " << check->more << " 处错误未列出\n";
  return check->faults.empty() ? kClean : kFaultsFound;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv);
  if (!line.problem.empty()) {
    std::cerr << "ostrivel-check: " << line.problem << "\n用 ostrivel-check --help 查看用法。\n";
    return kTrouble;
  }
  if (line.help) {
    std::cout << kHelp;
    return kClean;
  }
  ExitCode result = kClean;
  for (const std::string& path : line.files) {
    const ExitCode file_result = CheckFile(path);
    // Keeps the worst result. Files giving 1, 2 and 0 end with 2.
    if (file_result > result) result = file_result;
  }
  std::cout.flush();
  // If writing the report to standard output failed, the exit code becomes 2 whatever the files
  // held.
  return std::cout.good() ? result : kTrouble;
}

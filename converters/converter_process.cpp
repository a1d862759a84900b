// ostrivel-convert: runs one request of one text converter in a process of its own, so that
// a converter that crashes, hangs or scribbles costs only the document it was given.
//
//   ostrivel-convert check   <converter> <document> <program's pid>
//   ostrivel-convert convert <converter> <document> <main window handle, decimal> <program's pid>
//
// The editor starts it with the result pipe on descriptor 3 and the document, which it has
// opened and found to be a regular file, on descriptor 4; the answer goes back as frames
// (converters/converter_protocol.h). The process ends as soon as it has answered: a converter
// that calls the output callback after ForeignToRtf32 returned reaches nothing.
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "converters/converter_api.h"
#include "converters/converter_protocol.h"

namespace {

namespace protocol = ostrivel::converter_protocol;
using protocol::FrameKind;

using InitConverterFn = decltype(::InitConverter32);
using IsFormatCorrectFn = decltype(::IsFormatCorrect32);
using ForeignToRtfFn = decltype(::ForeignToRtf32);

constexpr const char* kApplicationName = "OSTRIVEL";

// Exit codes, for the editor's log; the frames carry the answer.
constexpr int kAnswered = 0;
constexpr int kUsage = 2;
constexpr int kPipeGone = 3;
constexpr int kConverterFault = 4;

// Writes the whole frame or ends the process: nobody is left to read the rest.
void SendFrame(FrameKind kind, std::int64_t value, std::string_view payload = {}) {
  const std::string frame = protocol::EncodeFrame(kind, value, payload);
  std::size_t written = 0;
  while (written < frame.size()) {
    const ssize_t count =
        ::write(protocol::kResultFd, frame.data() + written, frame.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) ::_exit(kPipeGone);
    written += static_cast<std::size_t>(count);
  }
}

// The last word: nothing of the converter runs after it, not even its destructors.
[[noreturn]] void AnswerAndExit(FrameKind kind, std::int64_t value) {
  SendFrame(kind, value);
  ::_exit(kind == FrameKind::Fault ? kConverterFault : kAnswered);
}

// Only the descriptors this process needs stay open: standard input and output, which the
// editor points at /dev/null so that a converter printing cannot mix with the frames,
// standard error for diagnostics, and 3 and 4, the result pipe and the document.
void KeepOnlyOwnDescriptors() {
  ::closefrom(protocol::kDocumentFd + 1);
}

// A crashing converter leaves no core file behind in whatever folder the editor runs in, and
// one that eats the machine's memory is the first the kernel ends, before the editor.
void LimitTheHarm() {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (FILE* oom = std::fopen("/proc/self/oom_score_adj", "w")) {
    std::fputs("1000", oom);
    std::fclose(oom);
  }
}

// The process is killed when the program that started it ends, even by SIGKILL, so that a
// hanging converter never outlives it. A program that ended before the request was set up is
// seen by its process id no longer being the parent's.
void EndWithTheProgram(const char* program_pid) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (std::strtoll(program_pid, nullptr, 10) != static_cast<long long>(::getppid())) ::_exit(kPipeGone);
}

// The document named on the command line must be the regular file the editor opened, so
// that no pipe or device reaches the converter.
bool IsTheCheckedDocument(const char* path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(protocol::kDocumentFd, &opened) == 0 && S_ISREG(opened.st_mode) &&
         ::stat(path, &named) == 0 && S_ISREG(named.st_mode) &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::uint64_t DocumentSize() {
  struct stat opened {};
  if (::fstat(protocol::kDocumentFd, &opened) != 0) return 0;
  return static_cast<std::uint64_t>(opened.st_size);
}

void* LoadConverter(const std::string& path) {
  if (path.empty()) return nullptr;
  // Without a "/" dlopen would search the system's library folders instead of this file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <typename Function>
Function* Find(void* library, const char* name) {
  return reinterpret_cast<Function*>(::dlsym(library, name));
}

[[noreturn]] void Check(void* library, const char* document) {
  auto* is_format_correct = Find<IsFormatCorrectFn>(library, "IsFormatCorrect32");
  if (!is_format_correct) AnswerAndExit(FrameKind::Fault, 0);
  char class_name[OSTRIVEL_CLASS_NAME_SIZE] = {};
  AnswerAndExit(FrameKind::Answer, is_format_correct(document, class_name));
}

// The output callback has no context argument; the conversion's state is process-wide,
// which is fine in a process that runs one conversion. The lock keeps frames whole when a
// converter calls from several threads.
std::mutex output_lock;
bool conversion_returned = false;
char rtf_block[OSTRIVEL_RTF_BLOCK_SIZE];

long DeliverRtfBlock(long byte_count, int percent_done) {
  const std::lock_guard lock(output_lock);
  if (conversion_returned) return OSTRIVEL_CONVERTER_STOP;  // nobody waits any more
  if (byte_count == 0) return 0;
  if (byte_count < 0 || byte_count > OSTRIVEL_RTF_BLOCK_SIZE) {
    AnswerAndExit(FrameKind::Fault, byte_count);
  }
  SendFrame(FrameKind::Rtf, percent_done,
            std::string_view(rtf_block, static_cast<std::size_t>(byte_count)));
  return 0;
}

[[noreturn]] void Convert(void* library, const char* document, std::uintptr_t main_window) {
  auto* convert = Find<ForeignToRtfFn>(library, "ForeignToRtf32");
  if (!convert) AnswerAndExit(FrameKind::Fault, 0);
  if (auto* init = Find<InitConverterFn>(library, "InitConverter32")) {
    init(reinterpret_cast<void*>(main_window), kApplicationName);
  }
  // An empty document gives an empty RTF stream; the converter is not asked to convert.
  if (DocumentSize() == 0) AnswerAndExit(FrameKind::End, 0);
  const long result = convert(document, nullptr, rtf_block, "", "", &DeliverRtfBlock);
  const std::lock_guard lock(output_lock);
  conversion_returned = true;
  AnswerAndExit(FrameKind::End, result);
}

}  // namespace

int main(int argc, char** argv) {
  KeepOnlyOwnDescriptors();
  LimitTheHarm();
  if (argc < 5) {
    std::fprintf(stderr, "ostrivel-convert: 本程序由 Ostrivel 调用，不宜直接运行\n");
    return kUsage;
  }
  const std::string_view request = argv[1];
  const bool check = request == protocol::kCheckRequest;
  if (!check && (request != protocol::kConvertRequest || argc < 6)) return kUsage;
  EndWithTheProgram(argv[argc - 1]);
  const char* document = argv[3];
  if (!IsTheCheckedDocument(document)) AnswerAndExit(FrameKind::Fault, 0);
  void* library = LoadConverter(argv[2]);
  if (!library) AnswerAndExit(FrameKind::Fault, 0);
  if (check) Check(library, document);
  Convert(library, document, std::strtoull(argv[4], nullptr, 10));
}

#include "converters/converter_host.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converters/converter_protocol.h"
#include "converters/load_progress.h"
#include "fileio/document_file.h"
#include "fileio/program_folder.h"
#include "fileio/unique_fd.h"
#include "toolkit/glib_ptr.h"

extern char** environ;

namespace ostrivel {
namespace {

namespace protocol = converter_protocol;
using protocol::Frame;
using protocol::FrameKind;
using Clock = std::chrono::steady_clock;

constexpr const char* kHostProgramName = "ostrivel-convert";
// How often a waiting request looks at the cancel flag.
constexpr auto kCancelPollInterval = std::chrono::milliseconds(100);

// The converter process: beside the running program (the build tree, a relocated install),
// else in the installed helper folder.
std::optional<std::string> FindHostProgram() {
  const std::string folder = ProgramFolder();
  std::vector<std::string> candidates;
  if (!folder.empty()) {
    candidates.push_back(folder + "/" + kHostProgramName);
    candidates.push_back(folder + "/../libexec/ostrivel/" + kHostProgramName);
  }
  candidates.push_back(std::string(OSTRIVEL_HELPER_DIR) + "/" + kHostProgramName);
  for (const auto& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  g_warning("找不到文本转换程序 %s，无法使用文本转换器", kHostProgramName);
  return std::nullopt;
}

// A descriptor duplicated above the numbers the converter process expects, so that setting
// up one of them can never overwrite the source of the other.
UniqueFd DuplicateAboveTargets(int fd) {
  return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, protocol::kDocumentFd + 1));
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Standard input and output lead nowhere, the result pipe and the document sit at the
  // agreed numbers, nothing else of the editor's is inherited. The process gets a group of
  // its own, so that whatever a converter starts is ended with it, and the default signal
  // dispositions.
  bool Prepare(int result_fd, int document_fd) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
           ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0 &&
           ::posix_spawn_file_actions_adddup2(&actions_, result_fd, protocol::kResultFd) == 0 &&
           ::posix_spawn_file_actions_adddup2(&actions_, document_fd, protocol::kDocumentFd) ==
               0 &&
           ::posix_spawn_file_actions_addclosefrom_np(&actions_, protocol::kDocumentFd + 1) == 0 &&
           ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETSIGDEF) == 0 &&
           ::posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
           ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           ::posix_spawnattr_setsigdefault(&attributes_, &all) == 0;
  }

  pid_t Spawn(const std::string& program, std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions_, &attributes_, argv.data(), environ) != 0) {
      return -1;
    }
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// One run of the converter process. Ending it (or leaving the scope) kills the process and
// its group and reaps it, whether it had finished or not.
class ConverterProcess {
 public:
  static std::optional<ConverterProcess> Start(std::vector<std::string> arguments,
                                               int document_fd) {
    const auto program = FindHostProgram();
    if (!program) return std::nullopt;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd read_end(pipe_fds[0]);
    const UniqueFd write_end(pipe_fds[1]);
    const UniqueFd result_source = DuplicateAboveTargets(write_end.Get());
    const UniqueFd document_source = DuplicateAboveTargets(document_fd);
    if (!result_source || !document_source) return std::nullopt;
    SpawnSetup setup;
    if (!setup.Prepare(result_source.Get(), document_source.Get())) return std::nullopt;
    arguments.insert(arguments.begin(), kHostProgramName);
    const pid_t pid = setup.Spawn(*program, std::move(arguments));
    if (pid <= 0) {
      g_warning("无法启动文本转换程序 %s", program->c_str());
      return std::nullopt;
    }
    return ConverterProcess(pid, std::move(read_end));
  }

  ConverterProcess(ConverterProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), result_(std::move(other.result_)) {}
  ConverterProcess& operator=(ConverterProcess&&) = delete;
  ~ConverterProcess() { End(); }

  int ResultFd() const { return result_.Get(); }

  // Kills and reaps the process; gives its wait status (or -1 once ended).
  int End() {
    if (pid_ <= 0) return -1;
    // The group is the process's own until it is reaped, so no other process is hit.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    result_.Reset();
    return status;
  }

 private:
  ConverterProcess(pid_t pid, UniqueFd result) : pid_(pid), result_(std::move(result)) {}

  pid_t pid_;
  UniqueFd result_;
};

enum class Outcome { Answered, Cancelled, NotStarted, TimedOut, Ended, Garbled, TooMuch, NoMemory };

struct HostAnswer {
  Outcome outcome = Outcome::Ended;
  Frame last;  // the frame that ended the request, when Answered
};

HostAnswer Stopped(Outcome outcome) { return {outcome, {}}; }

bool Cancelled(const LoadProgress* progress) { return progress && progress->Cancelled(); }

// The program's process id, the last argument of every request: the converter process ends
// itself when this process is gone, however it ended.
std::string ParentArgument() { return std::to_string(::getpid()); }

// Takes the RTF of one frame: Answered to go on, else why it cannot (too much, no memory).
using RtfSink = std::function<Outcome(std::string_view rtf)>;

// Reads frames until one ends the request, the process ends without one, the frames make no
// sense, the time is up or the request is cancelled. RTF frames go to `sink`.
HostAnswer ReadAnswer(int fd, Clock::time_point deadline, const LoadProgress* progress,
                      const RtfSink& sink) {
  protocol::FrameDecoder decoder;
  std::vector<char> transfer_area(kConverterTransferSize);
  for (;;) {
    if (Cancelled(progress)) return Stopped(Outcome::Cancelled);
    const auto now = Clock::now();
    if (now >= deadline) return Stopped(Outcome::TimedOut);
    const auto wait = std::min<Clock::duration>(deadline - now, kCancelPollInterval);
    pollfd request{fd, POLLIN, 0};
    const int ready = ::poll(
        &request, 1,
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    if (ready < 0 && errno != EINTR) return Stopped(Outcome::Ended);
    if (ready <= 0) continue;
    const ssize_t count = ::read(fd, transfer_area.data(), transfer_area.size());
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return Stopped(Outcome::Ended);  // gone without its last word
    decoder.Append(std::string_view(transfer_area.data(), static_cast<std::size_t>(count)));
    for (Frame frame;;) {
      const auto status = decoder.Next(frame);
      if (status == protocol::FrameDecoder::Status::NeedMore) break;
      if (status == protocol::FrameDecoder::Status::Corrupt) return Stopped(Outcome::Garbled);
      if (frame.kind != FrameKind::Rtf) return {Outcome::Answered, std::move(frame)};
      const Outcome taken = sink(frame.payload);
      if (taken != Outcome::Answered) return Stopped(taken);
    }
  }
}

const char* Describe(Outcome outcome) {
  switch (outcome) {
    case Outcome::NotStarted: return "无法启动（找不到或无法运行转换程序 ostrivel-convert）";
    case Outcome::TimedOut: return "超时未完成，已被结束";
    case Outcome::Ended: return "中途异常结束";
    case Outcome::Garbled: return "输出无法识别，已被结束";
    case Outcome::TooMuch: return "输出过多，已被结束";
    case Outcome::NoMemory: return "输出超出可用内存，已被结束";
    case Outcome::Answered:
    case Outcome::Cancelled: break;
  }
  return "";
}

std::string ConverterName(const std::string& converter_path) {
  GCharPtr name(g_filename_display_basename(converter_path.c_str()));
  return "文本转换器“" + std::string(name.get()) + "”";
}

// What went wrong with a request, in Chinese; empty when it was answered or cancelled.
std::string FailureOf(const std::string& converter_path, const HostAnswer& answer, int status) {
  const std::string converter = ConverterName(converter_path);
  if (answer.outcome == Outcome::Answered && answer.last.kind == FrameKind::Fault) {
    // The value is the impossible block size the converter reported; 0 when it could not
    // even be run (no such library, entry point missing).
    if (answer.last.value == 0) return converter + "无法加载";
    return converter + "报告了无效的数据块大小 " + std::to_string(answer.last.value);
  }
  if (answer.outcome == Outcome::Ended && status != -1 && WIFSIGNALED(status))
    return converter + "崩溃（信号 " + std::to_string(WTERMSIG(status)) + "）";
  if (answer.outcome == Outcome::Answered || answer.outcome == Outcome::Cancelled) return {};
  return converter + Describe(answer.outcome);
}

// Runs one request and ends the process. Whatever went wrong besides a cancel is logged and
// given in `failure`.
HostAnswer RunRequest(const std::string& converter_path, std::vector<std::string> arguments,
                      int document_fd, std::chrono::milliseconds bound,
                      const LoadProgress* progress, const RtfSink& sink, std::string& failure) {
  const auto deadline = Clock::now() + bound;
  auto process = ConverterProcess::Start(std::move(arguments), document_fd);
  if (!process) {
    failure = ConverterName(converter_path) + Describe(Outcome::NotStarted);
    return Stopped(Outcome::NotStarted);
  }
  HostAnswer answer = ReadAnswer(process->ResultFd(), deadline, progress, sink);
  const int status = process->End();
  failure = FailureOf(converter_path, answer, status);
  if (!failure.empty()) g_warning("%s", failure.c_str());
  return answer;
}

}  // namespace

bool ConverterAcceptsFile(const std::string& converter_path, const std::string& document_path,
                          LoadProgress* progress, const ConverterLimits& limits) {
  if (Cancelled(progress)) return false;
  const auto document = OpenDocumentForReading(document_path);
  if (!document) return false;
  std::string failure;  // logged; the document is then taken as no format of this converter's
  const auto answer = RunRequest(
      converter_path,
      {std::string(protocol::kCheckRequest), converter_path, document_path, ParentArgument()},
      document->fd.Get(), limits.check_time, progress,
      [](std::string_view) { return Outcome::Garbled; },  // a check gives no RTF
      failure);
  return answer.outcome == Outcome::Answered && answer.last.kind == FrameKind::Answer &&
         answer.last.value == 1;
}

std::optional<std::string> ConvertToRtf(const std::string& converter_path,
                                        const std::string& document_path,
                                        LoadProgress* progress, const ConverterLimits& limits,
                                        void* main_window, std::string* failure) {
  std::string why;
  const auto failed = [&]() -> std::optional<std::string> {
    if (failure) *failure = why;
    return std::nullopt;
  };
  if (Cancelled(progress)) return failed();
  const auto document = OpenDocumentForReading(document_path);
  if (!document) {
    why = "文档不是普通文件，或无法读取";
    return failed();
  }
  std::string rtf;
  const auto take = [&](std::string_view block) {
    if (block.size() > limits.max_rtf_bytes - rtf.size()) return Outcome::TooMuch;
    try {
      rtf.append(block);
    } catch (const std::bad_alloc&) {
      return Outcome::NoMemory;
    }
    if (progress) progress->AddBytes(block.size());
    return Outcome::Answered;
  };
  const auto window = std::to_string(reinterpret_cast<std::uintptr_t>(main_window));
  const auto answer = RunRequest(
      converter_path,
      {std::string(protocol::kConvertRequest), converter_path, document_path, window, ParentArgument()},
      document->fd.Get(), limits.conversion_time, progress, take, why);
  if (answer.outcome == Outcome::Answered && answer.last.kind == FrameKind::End && answer.last.value != 0)
    why = ConverterName(converter_path) + "报告转换失败（代码 " + std::to_string(answer.last.value) + "）";
  if (answer.outcome != Outcome::Answered || answer.last.kind != FrameKind::End ||
      answer.last.value != 0) {
    return failed();
  }
  if (failure) failure->clear();
  return rtf;
}

}  // namespace ostrivel

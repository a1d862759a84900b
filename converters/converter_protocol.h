// What the converter process (ostrivel-convert) tells the editor through its result pipe: a
// run of frames, each a fixed header and at most one RTF block of payload, with a checksum
// over both, so that a converter scribbling on the pipe or a cut-off stream is noticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrivel::converter_protocol {

// Descriptors the converter process finds already open.
inline constexpr int kResultFd = 3;    // the pipe the frames go to
inline constexpr int kDocumentFd = 4;  // the document, opened and checked by the editor

// The process's first argument: what it is asked to do.
inline constexpr std::string_view kCheckRequest = "check";      // IsFormatCorrect32
inline constexpr std::string_view kConvertRequest = "convert";  // InitConverter32, ForeignToRtf32

enum class FrameKind : std::uint32_t {
  Rtf = 1,     // payload: RTF the converter reported; value: its percentage done
  Answer = 2,  // value: what IsFormatCorrect32 answered
  End = 3,     // value: what ForeignToRtf32 answered
  Fault = 4,   // value: the impossible block size reported, 0 when the converter could not run
};

struct Frame {
  FrameKind kind = FrameKind::Fault;
  std::int64_t value = 0;
  std::string payload;
};

// The largest payload of one frame: one block of the converter's RTF.
inline constexpr std::size_t kMaxPayload = 4096;

// The bytes of one frame.
std::string EncodeFrame(FrameKind kind, std::int64_t value, std::string_view payload = {});

// Takes the pipe's bytes as they come and gives back whole frames.
class FrameDecoder {
 public:
  enum class Status { Frame, NeedMore, Corrupt };

  void Append(std::string_view bytes) { pending_.append(bytes); }

  // The next whole frame into `frame`; Corrupt when the bytes cannot be a frame (wrong
  // marker, unknown kind, oversized payload, wrong checksum). Corrupt stays.
  Status Next(Frame& frame);

 private:
  std::string pending_;
  std::size_t start_ = 0;  // where the unread bytes in pending_ begin
  bool corrupt_ = false;
};

}  // namespace ostrivel::converter_protocol

#include "converters/converter_protocol.h"

#include <cstring>

namespace ostrivel::converter_protocol {
namespace {

// Header: marker, kind, value, payload size, checksum; native byte order, since both ends
// run on the same machine.
constexpr std::uint32_t kMarker = 0x4643534f;  // "OSCF"
constexpr std::size_t kChecksumOffset = 4 + 4 + 8 + 4;
constexpr std::size_t kHeaderSize = kChecksumOffset + 4;

// FNV-1a over the header before its checksum field and the payload.
std::uint32_t Checksum(std::string_view header_start, std::string_view payload) {
  std::uint32_t hash = 2166136261u;
  for (std::string_view part : {header_start, payload}) {
    for (unsigned char byte : part) {
      hash ^= byte;
      hash *= 16777619u;
    }
  }
  return hash;
}

template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

template <typename T>
T Get(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

bool KnownKind(std::uint32_t kind) { return kind >= 1 && kind <= 4; }

}  // namespace

std::string EncodeFrame(FrameKind kind, std::int64_t value, std::string_view payload) {
  std::string frame;
  frame.reserve(kHeaderSize + payload.size());
  Put(frame, kMarker);
  Put(frame, static_cast<std::uint32_t>(kind));
  Put(frame, value);
  Put(frame, static_cast<std::uint32_t>(payload.size()));
  Put(frame, Checksum(frame, payload));
  frame.append(payload);
  return frame;
}

FrameDecoder::Status FrameDecoder::Next(Frame& frame) {
  if (corrupt_) return Status::Corrupt;
  const std::string_view unread = std::string_view(pending_).substr(start_);
  if (unread.size() < kHeaderSize) return Status::NeedMore;
  const char* header = unread.data();
  const auto kind = Get<std::uint32_t>(header + 4);
  const auto size = Get<std::uint32_t>(header + 16);
  if (Get<std::uint32_t>(header) != kMarker || !KnownKind(kind) || size > kMaxPayload ||
      (size > 0 && kind != static_cast<std::uint32_t>(FrameKind::Rtf))) {
    corrupt_ = true;
    return Status::Corrupt;
  }
  if (unread.size() < kHeaderSize + size) return Status::NeedMore;
  const std::string_view payload = unread.substr(kHeaderSize, size);
  if (Checksum(unread.substr(0, kChecksumOffset), payload) !=
      Get<std::uint32_t>(header + kChecksumOffset)) {
    corrupt_ = true;
    return Status::Corrupt;
  }
  frame.kind = static_cast<FrameKind>(kind);
  frame.value = Get<std::int64_t>(header + 8);
  frame.payload.assign(payload);
  start_ += kHeaderSize + size;
  // The bytes already taken are dropped now and then, so the buffer stays about one read.
  if (start_ > 2 * (kHeaderSize + kMaxPayload) && start_ * 2 > pending_.size()) {
    pending_.erase(0, start_);
    start_ = 0;
  }
  return Status::Frame;
}

}  // namespace ostrivel::converter_protocol

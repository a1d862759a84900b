/*
 * Checks FrameDecoder against frames made by EncodeFrame. Append takes the bytes in any split.
 * Next gives a whole frame, NeedMore while one is incomplete, or Corrupt for a damaged one. Once
 * it reports Corrupt, the decoder keeps answering Corrupt.
 */
#include "converters/converter_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrivel::converter_protocol {
namespace {

using Status = FrameDecoder::Status;

TEST(ConverterProtocolTest, FramesSurviveAnySplitOfTheStream) {
  const std::string block(kMaxPayload, 'r');
  const std::string stream = EncodeFrame(FrameKind::Rtf, 10, "{\\rtf1 ") +
                             EncodeFrame(FrameKind::Rtf, 50, block) +
                             EncodeFrame(FrameKind::Rtf, 60, std::string("\0\xff", 2)) +
                             EncodeFrame(FrameKind::End, -3);
  // Pieces of 1 and 7 bytes cut headers and payloads at many places. The whole stream at once
  // needs Next to give several frames from one Append.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    FrameDecoder decoder;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      decoder.Append(std::string_view(stream).substr(at, piece));
      // Next is drained after each Append, since one piece can complete more than one frame.
      for (Frame frame; decoder.Next(frame) == Status::Frame;) frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 4u) << piece;
    EXPECT_EQ(frames[0].payload, "{\\rtf1 ");
    EXPECT_EQ(frames[1].payload, block);
    EXPECT_EQ(frames[1].value, 50);
    EXPECT_EQ(frames[2].payload, std::string("\0\xff", 2));
    EXPECT_EQ(frames[3].kind, FrameKind::End);
    EXPECT_EQ(frames[3].value, -3);
  }
}

// What a converter writing to the pipe itself, or a stream cut off or damaged, looks like.
TEST(ConverterProtocolTest, DamagedFramesAreCorruptAndStaySo) {
  // A known-good frame; each case below damages a copy of it in one byte or cuts it short.
  const std::string good = EncodeFrame(FrameKind::Rtf, 0, "abc");
  const auto changed = [&](std::size_t at, char byte) {
    std::string frame = good;
    frame[at] = byte;
    return frame;
  };
  const std::string oversized = [] {
    std::string frame = EncodeFrame(FrameKind::Rtf, 0, std::string(kMaxPayload, 'x'));
    frame[16] = 1;  // the size field now says kMaxPayload + 1 (little end first)
    return frame;
  }();
  const struct {
    std::string what, bytes;
    Status status;
  } cases[] = {
      {"whole", good, Status::Frame},
      {"header cut short", good.substr(0, 10), Status::NeedMore},
      {"payload cut short", good.substr(0, good.size() - 1), Status::NeedMore},
      {"wrong marker", changed(0, 'X'), Status::Corrupt},
      {"unknown kind", changed(4, 9), Status::Corrupt},
      {"value changed", changed(8, 1), Status::Corrupt},
      {"payload changed", changed(good.size() - 1, 'C'), Status::Corrupt},
      {"payload too large", oversized, Status::Corrupt},
      {"payload on an answer", EncodeFrame(FrameKind::Answer, 1, "abc"), Status::Corrupt},
      {"plain text", std::string(40, 'p'), Status::Corrupt},
  };
  for (const auto& c : cases) {
    FrameDecoder decoder;
    decoder.Append(c.bytes);
    Frame frame;
    EXPECT_EQ(decoder.Next(frame), c.status) << c.what;
    // Once corrupt, the decoder does not look for a fresh start: even a good frame appended
    // afterwards gives Corrupt.
    if (c.status == Status::Corrupt) {
      decoder.Append(good);
      EXPECT_EQ(decoder.Next(frame), Status::Corrupt) << c.what << ", then a good frame";
    }
  }
}

}  // namespace
}  // namespace ostrivel::converter_protocol

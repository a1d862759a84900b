// Arbitrary bytes as the editor's text through the source checks: every fault lies inside the
// text, in text order, with a line and column that agree with its place and a text to show;
// every style text starts inside the text. A broken property stops the run.
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string_view>
#include <vector>

#include "sourcecheck/html_faults.h"

namespace {

void Require(bool property) {
  if (!property) __builtin_trap();
}

bool StartsCharacter(std::uint8_t byte) { return (byte & 0xC0) != 0x80; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto check = ostrivel::CheckHtml(text, std::stop_token{}, 50);
  Require(check.has_value());
  std::vector<std::size_t> line_starts = {0};  // in characters
  std::size_t chars = 0;
  for (std::size_t byte = 0; byte < size; ++byte) {
    if (!StartsCharacter(data[byte])) continue;
    ++chars;
    if (data[byte] == '\n') line_starts.push_back(chars);
  }
  Require(check->faults.size() <= 50);
  std::size_t previous = 0;
  for (const ostrivel::SourceFault& fault : check->faults) {
    Require(previous <= fault.begin && fault.begin <= fault.end && fault.end <= chars);
    previous = fault.begin;
    Require(fault.line >= 1 && static_cast<std::size_t>(fault.line) <= line_starts.size() && fault.column >= 1);
    Require(line_starts[fault.line - 1] + fault.column - 1 == fault.begin);
    Require(!fault.text.empty());
  }
  for (const ostrivel::StyleText& style : check->styles) Require(style.begin <= chars);
  return 0;
}

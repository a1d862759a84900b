#include "preview/served_path.h"

#include <algorithm>
#include <vector>

namespace ostrivel {
namespace {

// Only ASCII letters change, so UTF-8 bytes pass through untouched.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One path segment with its percent escapes undone; nullopt for a broken escape.
std::optional<std::string> DecodeSegment(std::string_view segment) {
  std::string decoded;
  decoded.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      decoded += segment[i];
      continue;
    }
    // Two characters must follow the '%': "a%4" (size 3, i 1) is refused, "%41" (size 3, i 0)
    // decodes.
    if (i + 2 >= segment.size()) return std::nullopt;
    const int high = HexValue(segment[i + 1]);
    const int low = HexValue(segment[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For example "%2F" gives 2*16+15 = 47, a '/', which the caller then refuses.
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

}  // namespace

std::string_view RefusalReasonUtf8(Refusal refusal) {
  switch (refusal) {
    case Refusal::kMalformedAddress: return "地址无效";
    case Refusal::kUnknownSite: return "没有这个预览";
    case Refusal::kForeignOrigin: return "其他网页不得读取预览的文件";
    case Refusal::kEncodedSeparator: return "地址中含有编码的分隔符或空字符";
    case Refusal::kOutsideRoot: return "预览只能读取文档所在文件夹中的文件";
    case Refusal::kNoRoot: return "未打开或保存文档，预览只能显示它自己";
    case Refusal::kNotRegularFile: return "不是普通文件";
    case Refusal::kOtherPreview: return "不得读取其他预览的文件";
    case Refusal::kUnreadable: return "无法读取文件";
  }
  // Reached only for a value outside the listed enumerators.
  return "无法读取文件";
}

std::optional<PreviewAddress> ParsePreviewAddress(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  // The scheme is compared without regard to ASCII case, and an address with no colon is refused.
  if (colon == std::string_view::npos || !EqualsIgnoringAsciiCase(uri.substr(0, colon), kPreviewScheme)) return std::nullopt;
  std::string_view rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.find('/');
  PreviewAddress address{std::string(rest.substr(0, slash)),
                         slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash))};
  if (address.host.empty()) return std::nullopt;
  return address;
}

std::string PreviewOrigin(std::string_view host) { return std::string(kPreviewScheme) + "://" + std::string(host); }

bool IsOwnOrigin(const std::optional<std::string>& origin, std::string_view host) {
  // A page's requests to its own origin (a plain GET) carry no Origin header; anything
  // cross-origin or from an opaque origin names it.
  return !origin || EqualsIgnoringAsciiCase(*origin, PreviewOrigin(host));
}

std::variant<std::string, Refusal> RelativePathForAddress(std::string_view address_path) {
  if (!address_path.starts_with('/')) return Refusal::kMalformedAddress;
  std::vector<std::string> segments;
  std::string_view rest = address_path.substr(1);
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::optional<std::string> segment = DecodeSegment(rest.substr(0, slash));
    if (!segment) return Refusal::kMalformedAddress;
    // The check runs after decoding, so "%2F" or "%00" cannot add a separator or end the name
    // early.
    if (segment->find_first_of(std::string_view("/\0", 2)) != std::string::npos) return Refusal::kEncodedSeparator;
    if (*segment == "..") {
      // A ".." at the root is refused, not clamped. In "/a/../../b" the first ".." pops "a" and
      // the second finds nothing left to pop.
      if (segments.empty()) return Refusal::kOutsideRoot;
      segments.pop_back();
    } else if (!segment->empty() && *segment != ".") {
      segments.push_back(*segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string relative;
  for (const std::string& segment : segments) {
    if (!relative.empty()) relative += '/';
    relative += segment;
  }
  return relative;
}

bool IsPreviewFileName(std::string_view name) {
  constexpr std::string_view kExtension = ".tmp";
  if (!name.ends_with(kExtension)) return false;
  const std::string_view digits = name.substr(0, name.size() - kExtension.size());
  // "1a2b.tmp" passes, while ".tmp", nine digits, or uppercase hex fail.
  return !digits.empty() && digits.size() <= 8 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace ostrivel

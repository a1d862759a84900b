/*
 * Turns a preview address into a path beneath its site's root and judges whether a located file
 * may be served, without touching the file system. ParsePreviewAddress splits scheme, host and
 * percent-encoded path. RelativePathForAddress decodes each segment with DecodeSegment and applies
 * "." and "..". IsWideRoot, HasHiddenSegment, the kWebTypes table and the hard-link count then
 * feed RefusalForServing and MayBeEmbedded. MediaTypeForName reuses the same table to pick a
 * response type.
 */
#include "pages/served_path.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ostrivel {
namespace {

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
    // A '%' needs two more characters in the segment: "a%4" (size 3, i = 1) fails, while "%41"
    // (size 3, i = 0) goes on.
    if (i + 2 >= segment.size()) return std::nullopt;
    const int high = HexValue(segment[i + 1]);
    const int low = HexValue(segment[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a '/', which RelativePathForAddress then refuses as
    // kEncodedSeparator.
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
    case Refusal::kHidden: return "不提供名称以点开头的文件或文件夹";
    case Refusal::kBesideOnly: return "文档位于主文件夹或系统文件夹，预览只能读取文档旁边的文件";
    case Refusal::kNotForScripts: return "脚本只能读取网页所用类型的文件，且不得读取有多个硬链接的文件";
    case Refusal::kOnlyAsPage: return "此文件不是网页所用的类型或有多个硬链接，页面不得引用，只能点击链接以纯文本打开";
  }
  // Reached only for a value outside the enumerators.
  return "无法读取文件";
}

std::optional<PreviewAddress> ParsePreviewAddress(std::string_view uri) {
  const std::size_t colon = uri.find(':');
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
    // With no slash left, substr(0, npos) takes the whole rest as the last segment.
    const std::optional<std::string> segment = DecodeSegment(rest.substr(0, slash));
    if (!segment) return Refusal::kMalformedAddress;
    // The explicit length of 2 keeps the zero byte in the set; the plain literal would stop before
    // it.
    if (segment->find_first_of(std::string_view("/\0", 2)) != std::string::npos) return Refusal::kEncodedSeparator;
    // "/a/./b/../c%20d" leaves segments "a" and "c d" and gives "a/c d". "/.." refuses at once,
    // before any segment is pushed.
    if (*segment == "..") {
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
  // One to eight lowercase hex digits before ".tmp": "1a2b.tmp" matches, while "1A2B.tmp", ".tmp"
  // and "123456789.tmp" do not.
  return !digits.empty() && digits.size() <= 8 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool HasHiddenSegment(std::string_view relative) {
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view segment = relative.substr(0, slash);
    // "." and ".." only move along the path; where they lead is judged on its own.
    if (segment.starts_with('.') && segment != "." && segment != "..") return true;
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return false;
}

namespace {

struct WebType {
  std::string_view extension;
  std::string_view media_type;
};

// What people publish with a page, and the type a web server gives each.
constexpr std::array<WebType, 57> kWebTypes = {{
    // pages, style sheets, scripts, data
    {"htm", "text/html"}, {"html", "text/html"}, {"shtml", "text/html"}, {"xhtml", "application/xhtml+xml"},
    {"css", "text/css"}, {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"cjs", "text/javascript"},
    {"map", "application/json"}, {"json", "application/json"}, {"jsonld", "application/ld+json"},
    {"webmanifest", "application/manifest+json"}, {"txt", "text/plain"}, {"text", "text/plain"},
    {"md", "text/plain"}, {"xml", "application/xml"}, {"xsl", "application/xml"}, {"xslt", "application/xml"},
    {"rss", "application/rss+xml"}, {"atom", "application/atom+xml"}, {"csv", "text/csv"},
    {"tsv", "text/tab-separated-values"}, {"vtt", "text/vtt"}, {"srt", "application/x-subrip"},
    // pictures
    {"svg", "image/svg+xml"}, {"svgz", "image/svg+xml"}, {"png", "image/png"}, {"apng", "image/apng"},
    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"jfif", "image/jpeg"}, {"gif", "image/gif"},
    {"webp", "image/webp"}, {"avif", "image/avif"}, {"bmp", "image/bmp"}, {"ico", "image/x-icon"},
    {"cur", "image/x-icon"},
    // fonts
    {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    // media
    {"mp3", "audio/mpeg"}, {"mp4", "video/mp4"}, {"m4a", "audio/mp4"}, {"m4v", "video/mp4"},
    {"webm", "video/webm"}, {"ogg", "audio/ogg"}, {"oga", "audio/ogg"}, {"ogv", "video/ogg"},
    {"opus", "audio/ogg"}, {"wav", "audio/wav"}, {"flac", "audio/flac"}, {"aac", "audio/aac"},
    {"mov", "video/quicktime"}, {"mkv", "video/x-matroska"},
    // compiled code
    {"wasm", "application/wasm"},
}};

// Only the last segment's last dot counts: "a.tar.js" gives "js", and "PIC.PNG" matches "png"
// ignoring case.
const WebType* WebTypeOf(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name such as ".json", with no dot after its first character, has no extension.
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  const std::string_view extension = name.substr(dot + 1);
  const auto found = std::find_if(kWebTypes.begin(), kWebTypes.end(),
                                  [&](const WebType& type) { return EqualsIgnoringAsciiCase(extension, type.extension); });
  return found == kWebTypes.end() ? nullptr : &*found;
}

}  // namespace

bool IsWebFileName(std::string_view name) { return WebTypeOf(name) != nullptr; }

std::string_view MediaTypeForName(std::string_view name) {
  const WebType* type = WebTypeOf(name);
  return type ? type->media_type : "text/plain";
}

Use UseOfRequest(bool names_origin, std::string_view accept) {
  // An Origin header settles the use before Accept is read.
  if (names_origin) return Use::kScriptRead;
  return accept.starts_with("text/html") ? Use::kPage : Use::kEmbedded;
}

namespace {

// `folder` is `path` itself or lies above it.
bool IsSameOrAbove(std::string_view folder, std::string_view path) {
  if (folder == "/") return true;
  // The '/' check keeps "/home" from counting as above "/home2/x".
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string_view LastSegment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IsWideRoot(std::string_view real_folder, std::span<const std::string> real_home_folders,
                std::string_view real_temp_folder) {
  if (real_folder.empty() || real_folder == "/") return true;
  // The only slash is the leading one, as in "/usr".
  if (real_folder.rfind('/') == 0) return true;  // directly beneath "/"
  if (real_folder == real_temp_folder) return true;
  // The root is wide when a home folder is that folder or lies beneath it. With home "/home/u",
  // the root "/home/u" is wide but "/home/u/docs" is not.
  return std::any_of(real_home_folders.begin(), real_home_folders.end(), [&](const std::string& home) {
    return !home.empty() && IsSameOrAbove(real_folder, home);
  });
}

std::optional<Refusal> RefusalForServing(const ServedFileFacts& facts) {
  // Checked first, so a hidden name is refused as kHidden whatever the use or root.
  if (HasHiddenSegment(facts.address_relative) || HasHiddenSegment(facts.real_relative)) return Refusal::kHidden;
  // On a wide root, "a.html" passes this check but "sub/a.html" is refused. A name that leads
  // through a link into a subfolder is refused too.
  if (facts.wide_root && (facts.address_relative.find('/') != std::string_view::npos ||
                          facts.real_relative.find('/') != std::string_view::npos)) {
    return Refusal::kBesideOnly;
  }
  // A page of its own is served whatever its type or link count; the other uses need
  // MayBeEmbedded.
  if (facts.use == Use::kPage || MayBeEmbedded(facts)) return std::nullopt;
  // Script reads and embedded uses get different refusals, so the error page can say which rule
  // applied.
  return facts.use == Use::kScriptRead ? Refusal::kNotForScripts : Refusal::kOnlyAsPage;
}

bool MayBeEmbedded(const ServedFileFacts& facts) {
  // Both names must be web files: "x.png" that links to "keys.dat" fails. A link count of 0 also
  // passes.
  return facts.link_count <= 1 && IsWebFileName(LastSegment(facts.address_relative)) &&
         IsWebFileName(LastSegment(facts.real_relative));
}

}  // namespace ostrivel

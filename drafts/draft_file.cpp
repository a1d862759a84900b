/*
 * Writes and checks the header placed before a draft's bytes, and pulls a page title out of those
 * bytes for the bar. DraftHeader writes a fixed first line, the length, the FNV-1a digest in hex,
 * an optional encoding line, an optional document line, then a blank line. ParseDraftHeader reads
 * those lines back in exactly that order, and DraftBytesFromFile accepts what follows only when
 * its size and digest match. PageTitleOf searches the first megabyte for a title element, converts
 * it to UTF-8, then folds and cuts it.
 */
#include "drafts/draft_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "codepage/codepage.h"

namespace ostrivel {
namespace {

// A file must start with exactly these bytes, newline included, or ParseDraftHeader refuses it.
constexpr std::string_view kMagic = "OSTRIVEL-DRAFT 1\n";
constexpr std::string_view kLengthKey = "length=";
constexpr std::string_view kDigestKey = "fnv1a64=";
// "encoding=utf-8", with ";bom" and ";lf" where the text has them; absent for code page 936.
constexpr std::string_view kEncodingKey = "encoding=";
// "document=notes.html": the name of the document the text belongs to, when it has one.
constexpr std::string_view kDocumentKey = "document=";
// Counted in bytes: DocumentField keeps at most this many, stepping back to a character start.
constexpr std::size_t kMaxDocumentName = 160;
// A header is a few hundred bytes at most; anything longer is not one of ours.
constexpr std::size_t kMaxHeader = 384;
// A title is looked for near the top, as browsers find it: a huge page is not scanned whole.
constexpr std::size_t kTitleScanLimit = 1u << 20;

// Reads "<key><number>\n" at `at` in base `base`; moves `at` past it.
std::optional<std::uint64_t> ReadField(std::string_view head, std::size_t& at, std::string_view key, int base) {
  if (head.substr(at, key.size()) != key) return std::nullopt;
  const std::size_t start = at + key.size();
  const std::size_t end = head.find('\n', start);
  // A line with no newline, or one with nothing after the key, fails. from_chars must also consume
  // the whole line, so "length=12x\n" fails. With base 16, "fnv1a64=ff\n" gives 255.
  if (end == std::string_view::npos || end == start) return std::nullopt;
  std::uint64_t value = 0;
  const char* first = head.data() + start;
  const char* last = head.data() + end;
  const auto [stop, error] = std::from_chars(first, last, value, base);
  if (error != std::errc() || stop != last) return std::nullopt;
  at = end + 1;
  return value;
}

std::size_t FindNoCase(std::string_view haystack, std::string_view needle, std::size_t from) {
  // Only ASCII letters are folded, so the bytes of multibyte characters compare exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // `from` is clamped to the size, so a start past the end gives npos rather than an iterator out
  // of range.
  const auto it = std::search(haystack.begin() + static_cast<long>(std::min(from, haystack.size())), haystack.end(),
                              needle.begin(), needle.end(), [&](char a, char b) { return lower(a) == lower(b); });
  return it == haystack.end() ? std::string_view::npos : static_cast<std::size_t>(it - haystack.begin());
}

std::string FoldWhiteSpace(std::string_view utf8) {
  std::string folded;
  bool space = false;
  for (const char c : utf8) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      // Leading white space is dropped because nothing is folded yet. Trailing white space is
      // never written, since a space is added only before the next other byte: "  a \n b  " gives
      // "a b".
      space = !folded.empty();
      continue;
    }
    if (space) folded += ' ';
    space = false;
    folded += c;
  }
  return folded;
}

// Cuts UTF-8 text after `max_chars` characters.
std::string CutToChars(const std::string& utf8, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Continuation bytes are skipped, so only lead bytes are counted. With max_chars 2, "abc"
    // reaches i = 2 with chars == 2 and gives "ab…".
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (chars++ == max_chars) return utf8.substr(0, i) + "…";
  }
  return utf8;
}

std::string EncodingField(const codepage::DocumentEncoding& encoding) {
  // A GBK text gets no line at all, so its byte order mark and line-end flags are not written. A
  // reader then keeps DraftHeaderFields' default encoding.
  if (encoding.encoding == codepage::TextEncoding::kGbk) return {};
  std::string field(kEncodingKey);
  field += "utf-8";
  if (encoding.byte_order_mark) field += ";bom";
  if (encoding.line_ends == codepage::LineEnds::kLf) field += ";lf";
  return field + "\n";
}

// Reads an encoding field at `at`, if there is one; moves `at` past it. False when the field is
// there but names nothing this program writes.
bool ReadEncodingField(std::string_view head, std::size_t& at, codepage::DocumentEncoding& encoding) {
  if (head.substr(at, kEncodingKey.size()) != kEncodingKey) return true;
  const std::size_t start = at + kEncodingKey.size();
  const std::size_t end = head.find('\n', start);
  if (end == std::string_view::npos) return false;
  std::string_view value = head.substr(start, end - start);
  // The suffixes are accepted only in the order ";bom" then ";lf". "utf-8;lf;bom" leaves ";bom"
  // unread and is refused, like any other value.
  if (!value.starts_with("utf-8")) return false;
  encoding.encoding = codepage::TextEncoding::kUtf8;
  value.remove_prefix(5);
  if (value.starts_with(";bom")) {
    encoding.byte_order_mark = true;
    value.remove_prefix(4);
  }
  if (value.starts_with(";lf")) {
    encoding.line_ends = codepage::LineEnds::kLf;
    value.remove_prefix(3);
  }
  if (!value.empty()) return false;
  at = end + 1;
  return true;
}

// The name as a header line holds it: no line breaks, valid UTF-8 cut at a character.
std::string DocumentField(std::string_view document) {
  if (document.empty()) return {};
  std::string name;
  // Line breaks become spaces so the name stays on its one header line.
  for (const char c : document) name += c == '\n' || c == '\r' ? ' ' : c;
  if (name.size() > kMaxDocumentName) {
    std::size_t end = kMaxDocumentName;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
  }
  return std::string(kDocumentKey) + name + "\n";
}

void ReadDocumentField(std::string_view head, std::size_t& at, std::string& document) {
  if (head.substr(at, kDocumentKey.size()) != kDocumentKey) return;
  const std::size_t start = at + kDocumentKey.size();
  const std::size_t end = head.find('\n', start);
  // A document line with no newline is left unread. `at` stays put, and ParseDraftHeader's
  // blank-line check then fails.
  if (end == std::string_view::npos) return;
  document = std::string(head.substr(start, end - start));
  at = end + 1;
}

}  // namespace

std::uint64_t DigestBytes(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t hash = seed;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    // Each byte is XORed in, then multiplied by the 64-bit FNV prime, with wrap-around modulo
    // 2^64. Passing one result back as `seed` continues the hash over the next piece.
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string DraftHeader(std::string_view bytes, const codepage::DocumentEncoding& encoding, std::string_view document) {
  char digest[17];
  // A 64-bit value needs at most 16 hex digits, so this fits. It is written without leading zeros,
  // which ReadField reads back the same.
  const auto [end, error] = std::to_chars(digest, digest + 16, DigestBytes(bytes), 16);
  std::string header(kMagic);
  header += kLengthKey;
  header += std::to_string(bytes.size());
  header += '\n';
  header += kDigestKey;
  header.append(digest, end);
  header += '\n';
  header += EncodingField(encoding);
  header += DocumentField(document);
  // The blank line ends the header, and header_size counts it.
  header += '\n';
  return header;
}

std::optional<DraftHeaderFields> ParseDraftHeader(std::string_view head) {
  // Only the first 384 bytes are looked at. A longer header never shows its blank line here and is
  // refused.
  head = head.substr(0, kMaxHeader);
  if (!head.starts_with(kMagic)) return std::nullopt;
  std::size_t at = kMagic.size();
  DraftHeaderFields fields;
  const auto length = ReadField(head, at, kLengthKey, 10);
  if (!length) return std::nullopt;
  const auto digest = ReadField(head, at, kDigestKey, 16);
  if (!digest || !ReadEncodingField(head, at, fields.encoding)) return std::nullopt;
  ReadDocumentField(head, at, fields.document);
  // After the optional lines the next line must be empty. An unknown, repeated or out-of-order
  // line fails here.
  if (head.substr(at, 1) != "\n") return std::nullopt;
  fields.length = *length;
  fields.digest = *digest;
  fields.header_size = at + 1;
  return fields;
}

std::optional<DraftText> DraftBytesFromFile(std::string_view file) {
  const auto fields = ParseDraftHeader(file);
  if (!fields) return std::nullopt;
  const std::string_view bytes = file.substr(fields->header_size);
  // Trailing bytes beyond the stated length fail the size check just as missing ones do.
  if (bytes.size() != fields->length || DigestBytes(bytes) != fields->digest) return std::nullopt;
  return DraftText{std::string(bytes), fields->encoding, fields->document};
}

std::string PageTitleOf(std::string_view bytes, std::size_t max_chars, codepage::TextEncoding encoding) {
  bytes = bytes.substr(0, kTitleScanLimit);
  const std::size_t open = FindNoCase(bytes, "<title", 0);
  if (open == std::string_view::npos) return {};
  // "<title>" or "<title lang=…>", never "<titles>".
  const std::size_t after_name = open + 6;
  if (after_name >= bytes.size()) return {};
  const char next = bytes[after_name];
  if (next != '>' && next != ' ' && next != '\t' && next != '\r' && next != '\n') return {};
  // `start` is the '>' that ends the opening tag, so any attributes are skipped.
  const std::size_t start = bytes.find('>', after_name);
  if (start == std::string_view::npos) return {};
  const std::size_t close = FindNoCase(bytes, "</title", start + 1);
  if (close == std::string_view::npos) return {};
  const std::string_view inner = bytes.substr(start + 1, close - start - 1);
  // The title is converted to UTF-8 before folding and cutting, so `max_chars` counts characters
  // rather than bytes.
  const std::string title = FoldWhiteSpace(encoding == codepage::TextEncoding::kUtf8
                                               ? codepage::CodePageToUtf8(inner, 65001)
                                               : codepage::Cp936ToUtf8(inner));
  return CutToChars(title, max_chars);
}

}  // namespace ostrivel

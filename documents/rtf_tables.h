// A document's font and colour tables as the RTF reader builds them, and what turns character
// properties into a format and bytes into text with them. Part of the reader.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/rtf_reader.h"
#include "documents/rtf_state.h"
#include "documents/rtf_text.h"

namespace ostrivel::rtf {

// ---------------------------------------------------------------------------------------
// Font table

struct FontEntry {
  std::string name;  // UTF-8
  std::optional<int> charset;
  std::optional<int> code_page;  // \cpgN, overrides the charset
};

class FontTable {
 public:
  // Text asks for the same font byte after byte, so the last answer is kept (entries of a
  // std::map stay where they are; only a new entry can change an answer).
  const FontEntry* Find(int number) const {
    if (last_found_ && last_found_->first == number) return last_found_->second;
    auto it = fonts_.find(number);
    const FontEntry* font = it == fonts_.end() ? nullptr : &it->second;
    last_found_.emplace(number, font);
    return font;
  }

  int CodePageOf(const FontEntry* font, int document_code_page) const {
    if (font == nullptr) return document_code_page;
    if (font->code_page) return *font->code_page;
    if (font->charset) {
      if (const int code_page = CodePageOfCharset(*font->charset)) return code_page;
    }
    return document_code_page;
  }

  // A symbol font's name is written in ordinary characters ("Symbol", not Greek letters).
  int NameCodePageOf(const FontEntry& font, int document_code_page) const {
    const int code_page = CodePageOf(&font, document_code_page);
    return code_page == kSymbolCodePage ? document_code_page : code_page;
  }

  // The code page of the name being read, or nullopt outside an entry.
  std::optional<int> OpenEntryNameCodePage(int document_code_page) const {
    const FontEntry* font = open_number_ ? Find(*open_number_) : nullptr;
    if (font == nullptr) return std::nullopt;
    return NameCodePageOf(*font, document_code_page);
  }

  // Starts the entry \fN; its name follows as text up to ';' or the end of its group.
  void BeginEntry(int number, std::size_t group_depth, int document_code_page) {
    FinishEntry(document_code_page);
    open_number_ = number;
    open_depth_ = group_depth;
    fonts_[number] = FontEntry{};
    last_found_.reset();
  }

  bool HasOpenEntry() const { return open_number_.has_value(); }
  std::size_t OpenEntryDepth() const { return open_depth_; }

  void SetCharset(int charset) {
    if (FontEntry* font = OpenEntry()) font->charset = charset;
  }

  void SetCodePage(int code_page) {
    if (FontEntry* font = OpenEntry()) {
      if (IsDocumentCodePage(code_page)) font->code_page = code_page;
    }
  }

  void AppendNameByte(char byte) {
    if (OpenEntry() != nullptr && PendingSize() < kRtfMaxFontNameBytes) name_bytes_ += byte;
  }

  void AppendNameChar(char32_t c, int document_code_page) {
    FontEntry* font = OpenEntry();
    if (font == nullptr || PendingSize() >= kRtfMaxFontNameBytes) return;
    DecodeNameBytes(*font, document_code_page);
    AppendUtf8(name_utf8_, c);
  }

  void FinishEntry(int document_code_page) {
    if (FontEntry* font = OpenEntry()) {
      DecodeNameBytes(*font, document_code_page);
      font->name = TrimmedName(name_utf8_);
    }
    open_number_.reset();
    name_utf8_.clear();
    name_bytes_.clear();
  }

 private:
  FontEntry* OpenEntry() {
    if (!open_number_) return nullptr;
    auto it = fonts_.find(*open_number_);
    return it == fonts_.end() ? nullptr : &it->second;
  }

  std::size_t PendingSize() const { return name_utf8_.size() + name_bytes_.size(); }

  void DecodeNameBytes(const FontEntry& font, int document_code_page) {
    if (name_bytes_.empty()) return;
    name_utf8_ += DecodeBytes(name_bytes_, NameCodePageOf(font, document_code_page));
    name_bytes_.clear();
  }

  static std::string TrimmedName(std::string_view name) {
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    if (name.size() > kRtfMaxFontNameBytes) name = CutAtCharBoundary(name, kRtfMaxFontNameBytes);
    return std::string(name);
  }

  static std::string_view CutAtCharBoundary(std::string_view utf8, std::size_t max_bytes) {
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return utf8.substr(0, end);
  }

  std::map<int, FontEntry> fonts_;
  mutable std::optional<std::pair<int, const FontEntry*>> last_found_;
  std::optional<int> open_number_;
  std::size_t open_depth_ = 0;
  std::string name_utf8_;   // name decoded so far
  std::string name_bytes_;  // code page bytes not yet decoded
};

// ---------------------------------------------------------------------------------------
// Colour table

class ColorTable {
 public:
  // Index 0, an index past the table and an entry without components are all "automatic".
  std::optional<std::uint32_t> Find(int index) const {
    if (index <= 0 || static_cast<std::size_t>(index) >= colors_.size()) return std::nullopt;
    return colors_[static_cast<std::size_t>(index)];
  }

  void SetRed(int value) { SetComponent(0, value); }
  void SetGreen(int value) { SetComponent(8, value); }
  void SetBlue(int value) { SetComponent(16, value); }

  void CommitEntry() {
    colors_.push_back(pending_);
    pending_.reset();
  }

  void CommitUnterminatedEntry() {
    if (pending_) CommitEntry();
  }

 private:
  void SetComponent(int shift, int value) {
    const auto component = static_cast<std::uint32_t>(std::clamp(value, 0, 255));
    const std::uint32_t rgb = pending_.value_or(0) & ~(0xFFu << shift);
    pending_ = rgb | component << shift;
  }

  std::vector<std::optional<std::uint32_t>> colors_;
  std::optional<std::uint32_t> pending_;
};

// ---------------------------------------------------------------------------------------
// Document-wide tables: what turns CharProps into a format and bytes into text.

struct DocumentTables {
  FontTable fonts;
  ColorTable colors;
  int default_font = 0;
  int charset_code_page = kFallbackCodePage;  // from \ansi, \mac, \pc, \pca
  std::optional<int> ansi_code_page;          // \ansicpgN wins over the charset word

  int DocumentCodePage() const { return ansi_code_page.value_or(charset_code_page); }

  const FontEntry* FontOf(const CharProps& props) const {
    return fonts.Find(props.font.value_or(default_font));
  }

  int CodePageOf(const CharProps& props) const {
    return fonts.CodePageOf(FontOf(props), DocumentCodePage());
  }

  RtfCharFormat FormatOf(const CharProps& props) const {
    RtfCharFormat format;
    if (const FontEntry* font = FontOf(props)) format.font_family = font->name;
    format.size_half_points = props.size;
    format.bold = props.bold;
    format.italic = props.italic;
    format.underline = props.underline;
    format.strike = props.strike;
    format.is_protected = props.is_protected;
    format.color = colors.Find(props.color);
    // A highlight is painted over character shading, so it wins where both are set.
    format.background = colors.Find(props.highlight);
    if (!format.background) format.background = colors.Find(props.shading);
    return format;
  }
};


}  // namespace ostrivel::rtf

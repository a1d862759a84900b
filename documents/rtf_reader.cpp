#include "documents/rtf_reader.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <limits>
#include <utility>

#include "documents/rtf_runs.h"
#include "documents/rtf_state.h"
#include "documents/rtf_tables.h"
#include "documents/rtf_text.h"
#include "documents/rtf_words.h"

namespace ostrivel {
namespace {

using namespace rtf;

// Limits that keep hostile input from costing time or memory out of proportion to its size.
constexpr std::size_t kMaxStoredGroupDepth = 1024;  // deeper groups are only counted
constexpr std::size_t kMaxControlWordLength = 32;   // longer words are read, then ignored

// ---------------------------------------------------------------------------------------
// The reader

class RtfReader {
 public:
  RtfReader(std::string_view input, const RtfRunSink* sink) : input_(input), runs_(tables_, sink) {}

  void Read() {
    while (pos_ < input_.size() && !document_closed_ && !runs_.Stopped()) ReadNext();
    FinishOpenTables();
  }

  // The runs not handed to the sink yet (all of them without one); false when the sink
  // stopped the reading.
  std::vector<RtfRun> Finish(bool& complete) && {
    ResolveDanglingSurrogate();
    std::vector<RtfRun> runs = std::move(runs_).Finish();
    complete = !runs_.Stopped();
    return runs;
  }

 private:
  // -- Tokens ------------------------------------------------------------------------

  void ReadNext() {
    if (CanReadTextRun()) {
      const std::size_t before = pos_;
      ReadTextRun();
      if (pos_ != before) return;
    }
    const char c = input_[pos_++];
    switch (c) {
      case '{': OpenGroup(); break;
      case '}': CloseGroup(); break;
      case '\\': ReadControl(); break;
      case '\r':
      case '\n': break;  // line ends in the source are not text
      default: OnRawByte(c); break;
    }
  }

  // Most of a document is visible text: bytes and \'hh escapes. Where nothing else is
  // pending (no fallback to skip, no surrogate or cell tab waiting), a stretch of them is
  // taken here in one go, each byte exactly as the token by token reading below takes it,
  // up to anything that is more than a text byte (a brace, another control, an escaped line
  // break).
  bool CanReadTextRun() const {
    return state_.destination == Destination::kText && !state_.props.hidden && skip_remaining_ == 0 &&
           !high_surrogate_ && !pending_cell_separator_;
  }

  void ReadTextRun() {
    const int code_page = tables_.CodePageOf(state_.props);
    const std::size_t n = input_.size();
    // The position is kept in a local while the stretch is read (a member would be stored
    // back on every byte), and put back however the loop ends.
    std::size_t pos = pos_;
    const char* const input = input_.data();
    // Bytes gather in a small array first: appending them one by one to a string costs a
    // call each.
    char gathered[512];
    std::size_t count = 0;
    text_run_.clear();
    const auto take = [&](char byte) {
      if (IsUnwantedControl(static_cast<unsigned char>(byte))) return;
      if (count == sizeof gathered) {
        text_run_.append(gathered, count);
        count = 0;
      }
      gathered[count++] = byte;
    };
    bool took_text = false;
    while (pos < n) {
      const char c = input[pos];
      if (c == '{' || c == '}') break;
      if (c == '\r' || c == '\n') {  // line ends in the source are not text
        ++pos;
        continue;
      }
      if (c == '\\') {
        if (pos + 3 >= n || input[pos + 1] != '\'') break;
        const int high = HexValue(input[pos + 2]), low = HexValue(input[pos + 3]);
        if (high < 0 || low < 0) break;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\r' || byte == '\n') break;
        pos += 4;
        take(byte);
      } else if (static_cast<unsigned char>(c) >= 0x81 && pos + 1 < n &&
                 IsLeadByte(static_cast<unsigned char>(c), code_page)) {
        take(c);
        take(input[pos + 1]);
        pos += 2;
      } else {
        ++pos;
        take(c);
      }
      took_text = true;
    }
    pos_ = pos;
    if (took_text) last_hex_was_cr_ = false;
    text_run_.append(gathered, count);
    if (!text_run_.empty()) runs_.AppendBytes(state_.props, code_page, text_run_);
  }

  // The second byte of a raw two-byte character is taken whatever it is: in Shift-JIS, Big5
  // and GBK it may be '\\', '{' or '}', which are text there and not RTF syntax.
  void OnRawByte(char byte) {
    if (static_cast<unsigned char>(byte) >= 0x81 && pos_ < input_.size() &&
        IsLeadByte(static_cast<unsigned char>(byte), CodePageOfRawText())) {
      OnRawDoubleByte(byte, input_[pos_++]);
    } else {
      OnTextByte(byte);
    }
  }

  // Font names are in their own font's code page; everything else (skipped text too) is in
  // the code page of the current font.
  int CodePageOfRawText() const {
    if (state_.destination == Destination::kFontTable) {
      if (auto code_page = tables_.fonts.OpenEntryNameCodePage(tables_.DocumentCodePage())) {
        return *code_page;
      }
    }
    return tables_.CodePageOf(state_.props);
  }

  void ReadControl() {
    if (pos_ >= input_.size()) return;
    const char c = input_[pos_];
    if (IsAsciiLetter(c)) {
      ReadControlWord();
    } else {
      ++pos_;
      if (c == '\'') {
        ReadHexByte();
      } else {
        OnControlSymbol(c);
      }
    }
  }

  void ReadControlWord() {
    const std::size_t start = pos_;
    while (pos_ < input_.size() && IsAsciiLetter(input_[pos_])) ++pos_;
    const std::string_view name = input_.substr(start, pos_ - start);
    const std::optional<int> param = ReadParameter();
    if (pos_ < input_.size() && input_[pos_] == ' ') ++pos_;  // the delimiting space
    OnControlWord(name.size() > kMaxControlWordLength ? WordInfo{} : LookUpWord(name), param);
  }

  // An optional signed decimal parameter, clamped to 32 bits however many digits it has.
  std::optional<int> ReadParameter() {
    bool negative = false;
    if (pos_ + 1 < input_.size() && input_[pos_] == '-' && IsAsciiDigit(input_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    if (pos_ >= input_.size() || !IsAsciiDigit(input_[pos_])) return std::nullopt;
    constexpr long long kLimit = std::numeric_limits<int>::max();
    long long value = 0;
    while (pos_ < input_.size() && IsAsciiDigit(input_[pos_])) {
      value = std::min(value * 10 + (input_[pos_] - '0'), kLimit + 1);
      ++pos_;
    }
    return static_cast<int>(negative ? -value : std::min(value, kLimit));
  }

  void ReadHexByte() {
    int value = 0;
    int digits = 0;
    while (digits < 2 && pos_ < input_.size() && HexValue(input_[pos_]) >= 0) {
      value = value * 16 + HexValue(input_[pos_]);
      ++pos_;
      ++digits;
    }
    if (digits == 2) {
      OnHexByte(static_cast<char>(value));
    } else {
      ConsumeFallback();  // a broken escape still takes the place of a character
    }
  }

  void SkipBinary(std::optional<int> count) {
    const std::size_t wanted = static_cast<std::size_t>(std::max(count.value_or(0), 0));
    pos_ += std::min(wanted, input_.size() - pos_);
  }

  // -- Groups ------------------------------------------------------------------------

  std::size_t Depth() const { return stack_.size() + overflow_depth_; }

  void OpenGroup() {
    skip_remaining_ = 0;  // fallback text never reaches past a brace
    ignorable_next_ = false;
    if (Depth() == 0) in_rtf_document_ = input_.substr(pos_).starts_with("\\rtf");
    if (stack_.size() < kMaxStoredGroupDepth) {
      stack_.push_back(state_);
      return;
    }
    // Deeper groups are only counted; all of them together restore one saved state.
    if (overflow_depth_ == 0) overflow_state_ = state_;
    ++overflow_depth_;
  }

  void CloseGroup() {
    skip_remaining_ = 0;
    ignorable_next_ = false;
    if (Depth() == 0) return;  // an unbalanced '}' closes nothing
    FinishTablesClosedWith(Depth());
    if (overflow_depth_ > 0) {
      if (--overflow_depth_ == 0) state_ = overflow_state_;
      return;
    }
    state_ = stack_.back();
    stack_.pop_back();
    // An RTF document is one group, "{\rtf...}": whatever follows its closing brace is not
    // part of it (word processors ignore it too). Fragments without that header are read
    // to their end.
    if (Depth() == 0 && in_rtf_document_) document_closed_ = true;
  }

  void FinishTablesClosedWith(std::size_t closing_depth) {
    if (state_.destination == Destination::kFontTable && tables_.fonts.HasOpenEntry() &&
        closing_depth <= tables_.fonts.OpenEntryDepth()) {
      tables_.fonts.FinishEntry(tables_.DocumentCodePage());
    }
    if (state_.destination == Destination::kColorTable) tables_.colors.CommitUnterminatedEntry();
  }

  // A truncated document may end inside its font or colour table.
  void FinishOpenTables() {
    tables_.fonts.FinishEntry(tables_.DocumentCodePage());
    if (state_.destination == Destination::kColorTable) tables_.colors.CommitUnterminatedEntry();
  }

  void EnterDestination(Destination destination) {
    // Nothing inside skipped content comes back to life.
    if (state_.destination == Destination::kSkip) return;
    state_.destination =
        state_.destination == Destination::kText ? destination : Destination::kSkip;
  }

  // -- Fallback text after \uN -------------------------------------------------------

  // Returns true if this character is one of the fallback characters after a \uN.
  bool ConsumeFallback() {
    if (skip_remaining_ == 0) return false;
    --skip_remaining_;
    return true;
  }

  // -- Text --------------------------------------------------------------------------

  void OnTextByte(char byte) {
    if (ConsumeFallback()) return;
    last_hex_was_cr_ = false;
    RouteByte(byte);
  }

  // A two-byte character counts two fallback bytes after \uN, as \ucN counts bytes; one
  // that starts as fallback is dropped whole.
  void OnRawDoubleByte(char lead, char trail) {
    if (ConsumeFallback()) {
      ConsumeFallback();
      return;
    }
    last_hex_was_cr_ = false;
    if (state_.destination == Destination::kFontTable) {
      // Both bytes belong to the name, even a trail byte that looks like its closing ';'.
      tables_.fonts.AppendNameByte(lead);
      tables_.fonts.AppendNameByte(trail);
      return;
    }
    RouteByte(lead);
    RouteByte(trail);
  }

  // \'0d and \'0a are line breaks (a \'0d\'0a pair is one); other escapes are bytes.
  void OnHexByte(char byte) {
    if (ConsumeFallback()) return;
    const bool after_cr = std::exchange(last_hex_was_cr_, false);
    if (byte == '\r' || byte == '\n') {
      if (!(byte == '\n' && after_cr)) EmitText("\n");
      last_hex_was_cr_ = byte == '\r';
      return;
    }
    RouteByte(byte);
  }

  void RouteByte(char byte) {
    switch (state_.destination) {
      case Destination::kText: EmitDocumentByte(byte); break;
      case Destination::kFontTable: OnFontTableByte(byte); break;
      case Destination::kColorTable:
        if (byte == ';') tables_.colors.CommitEntry();
        break;
      case Destination::kSkip:
      case Destination::kUprAnsi: break;
    }
  }

  void OnFontTableByte(char byte) {
    if (byte == ';') {
      tables_.fonts.FinishEntry(tables_.DocumentCodePage());
    } else {
      tables_.fonts.AppendNameByte(byte);
    }
  }

  void EmitDocumentByte(char byte) {
    if (state_.props.hidden || IsUnwantedControl(static_cast<unsigned char>(byte))) return;
    ResolveDanglingSurrogate();
    EmitPendingCellSeparator();
    runs_.AppendByte(state_.props, byte);
  }

  // Text that is not code page bytes: line breaks, tabs, named characters.
  void EmitText(std::string_view utf8) {
    last_hex_was_cr_ = false;
    if (!InVisibleText()) return;
    ResolveDanglingSurrogate();
    EmitPendingCellSeparator();
    runs_.AppendText(state_.props, utf8);
  }

  void EmitCharacter(char32_t c) {
    std::string utf8;
    AppendUtf8(utf8, c);
    EmitText(utf8);
  }

  // \uN: a surrogate pair comes as two \u words; a lone half becomes U+FFFD.
  void OnUnicode(std::optional<int> param) {
    if (ConsumeFallback()) return;
    skip_remaining_ = state_.unicode_skip;
    if (!InVisibleText() && state_.destination != Destination::kFontTable) return;
    const char32_t c = UnicodeValue(param.value_or(0));
    if (IsLowSurrogate(c) && high_surrogate_) {
      const char32_t high = *std::exchange(high_surrogate_, std::nullopt);
      RouteCharacter(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
      return;
    }
    ResolveDanglingSurrogate();
    if (IsHighSurrogate(c)) {
      high_surrogate_ = c;
    } else if (IsLowSurrogate(c)) {
      RouteCharacter(kReplacementChar);
    } else {
      RouteCharacter(InSymbolFont(c));
    }
  }

  // Word processors write a symbol font's character as U+F000 + its byte; in such a font
  // that is the Symbol character of the byte.
  char32_t InSymbolFont(char32_t c) const {
    if (c < 0xF020 || c > 0xF0FF || state_.destination != Destination::kText ||
        tables_.CodePageOf(state_.props) != kSymbolCodePage) {
      return c;
    }
    return SymbolFontCharacter(static_cast<unsigned char>(c - 0xF000));
  }

  void RouteCharacter(char32_t c) {
    if (c < 0x20 && c != '\t') return;  // control characters are not text
    if (state_.destination == Destination::kFontTable) {
      tables_.fonts.AppendNameChar(c, tables_.DocumentCodePage());
    } else {
      EmitCharacter(c);
    }
  }

  void ResolveDanglingSurrogate() {
    if (high_surrogate_) {
      high_surrogate_.reset();
      RouteCharacter(kReplacementChar);
    }
  }

  // A cell's tab is written only once more text follows in the row, so a row ends with
  // its line break and not with a stray tab.
  void EmitPendingCellSeparator() {
    if (std::exchange(pending_cell_separator_, false)) runs_.AppendText(state_.props, "\t");
  }

  bool InVisibleText() const {
    return state_.destination == Destination::kText && !state_.props.hidden;
  }

  void OnCell() {
    if (!InVisibleText()) return;
    ResolveDanglingSurrogate();
    EmitPendingCellSeparator();  // the cell before this one was empty
    pending_cell_separator_ = true;
  }

  void OnRow() {
    if (!InVisibleText()) return;
    pending_cell_separator_ = false;
    EmitText("\n");
  }

  // -- Control words and symbols -----------------------------------------------------

  void OnControlSymbol(char c) {
    if (c == '*') {
      ignorable_next_ = true;
      return;
    }
    ignorable_next_ = false;
    switch (c) {
      case '\\':
      case '{':
      case '}': OnTextByte(c); break;
      case '\r':
      case '\n':
        if (!ConsumeFallback()) EmitText("\n");  // a backslash before a line end is \par
        break;
      case '\t':
        if (!ConsumeFallback()) EmitText("\t");
        break;
      case '~':
        if (!ConsumeFallback()) EmitCharacter(0x00A0);
        break;
      case '_':
        if (!ConsumeFallback()) EmitCharacter(0x2011);
        break;
      default: ConsumeFallback(); break;  // \- optional hyphen, \| \: and unknown symbols
    }
  }

  void OnControlWord(WordInfo word, std::optional<int> param) {
    const bool ignorable = std::exchange(ignorable_next_, false);
    if (word.id == Word::kBinary) {
      SkipBinary(param);  // binary data is never text, and counts as one fallback character
      ConsumeFallback();
      return;
    }
    if (word.id == Word::kUnicode) {
      OnUnicode(param);
      return;
    }
    if (ConsumeFallback()) return;
    if (word.id == Word::kUnicodeAlternative) {
      // \ud outside a \upr group has nothing to replace: its text is shown where it stands.
      if (state_.destination == Destination::kUprAnsi) state_.destination = state_.upr_resume;
      return;
    }
    if (state_.destination == Destination::kSkip || state_.destination == Destination::kUprAnsi) {
      return;
    }
    if (word.id == Word::kUnicodePair) {
      EnterUnicodePair();
      return;
    }
    if (ignorable || word.id == Word::kSkipDestination) {
      EnterDestination(Destination::kSkip);
      return;
    }
    if (state_.destination == Destination::kFontTable) {
      OnFontTableWord(word.id, param);
    } else if (state_.destination == Destination::kColorTable) {
      OnColorTableWord(word.id, param);
    } else {
      OnDocumentWord(word, param);
    }
  }

  // \upr{8-bit text}{\*\ud{Unicode text}}: only the Unicode text is read.
  void EnterUnicodePair() {
    if (state_.destination != Destination::kText &&
        state_.destination != Destination::kFontTable) {
      EnterDestination(Destination::kSkip);
      return;
    }
    state_.upr_resume = state_.destination;
    state_.destination = Destination::kUprAnsi;
  }

  void OnFontTableWord(Word id, std::optional<int> param) {
    switch (id) {
      case Word::kFont:
        tables_.fonts.BeginEntry(param.value_or(0), Depth(), tables_.DocumentCodePage());
        break;
      case Word::kCharset: tables_.fonts.SetCharset(param.value_or(0)); break;
      case Word::kCodePage: tables_.fonts.SetCodePage(param.value_or(0)); break;
      case Word::kUnicodeSkip: SetUnicodeSkip(param); break;
      default: break;
    }
  }

  void OnColorTableWord(Word id, std::optional<int> param) {
    switch (id) {
      case Word::kRed: tables_.colors.SetRed(param.value_or(0)); break;
      case Word::kGreen: tables_.colors.SetGreen(param.value_or(0)); break;
      case Word::kBlue: tables_.colors.SetBlue(param.value_or(0)); break;
      default: break;
    }
  }

  void SetUnicodeSkip(std::optional<int> param) {
    state_.unicode_skip = std::max(param.value_or(1), 0);
  }

  void SetAnsiCodePage(std::optional<int> param) {
    if (!param) return;
    if (*param == 0) {
      tables_.ansi_code_page = kSystemCodePage;
    } else if (IsDocumentCodePage(*param)) {
      tables_.ansi_code_page = *param;
    }
  }

  void OnDocumentWord(WordInfo word, std::optional<int> param) {
    if (OnDocumentSetting(word.id, param) || OnCharacterFormat(word.id, param)) return;
    switch (word.id) {
      case Word::kBreak: EmitText("\n"); break;
      case Word::kTab: EmitText("\t"); break;
      case Word::kCell: OnCell(); break;
      case Word::kRow: OnRow(); break;
      case Word::kCharacter: EmitCharacter(word.character); break;
      case Word::kFootnoteMark: EmitFootnoteNumber(); break;
      default: break;
    }
  }

  // \chftn in the body stands for the number of the footnote that follows it; footnotes are
  // numbered in the order of their marks. (The mark inside the footnote is in skipped text.)
  void EmitFootnoteNumber() { EmitText(std::to_string(++footnote_count_)); }

  bool OnDocumentSetting(Word id, std::optional<int> param) {
    switch (id) {
      case Word::kFontTable: EnterDestination(Destination::kFontTable); return true;
      case Word::kColorTable: EnterDestination(Destination::kColorTable); return true;
      case Word::kAnsi: tables_.charset_code_page = 1252; return true;
      case Word::kMac: tables_.charset_code_page = 10000; return true;
      case Word::kPc: tables_.charset_code_page = 437; return true;
      case Word::kPca: tables_.charset_code_page = 850; return true;
      case Word::kAnsiCodePage: SetAnsiCodePage(param); return true;
      case Word::kDefaultFont: tables_.default_font = param.value_or(0); return true;
      case Word::kUnicodeSkip: SetUnicodeSkip(param); return true;
      default: return false;
    }
  }

  bool OnCharacterFormat(Word id, std::optional<int> param) {
    CharProps& props = state_.props;
    switch (id) {
      case Word::kPlain: props = CharProps{}; return true;
      case Word::kFont: props.font = param.value_or(0); return true;
      case Word::kFontSize: props.size = FontSize(param); return true;
      case Word::kBold: props.bold = Toggle(param); return true;
      case Word::kItalic: props.italic = Toggle(param); return true;
      case Word::kUnderline: props.underline = Toggle(param); return true;
      case Word::kUnderlineNone: props.underline = false; return true;
      case Word::kStrike: props.strike = Toggle(param); return true;
      case Word::kProtect: props.is_protected = Toggle(param); return true;
      case Word::kHidden: props.hidden = Toggle(param); return true;
      case Word::kColor: props.color = param.value_or(0); return true;
      case Word::kHighlight: props.highlight = param.value_or(0); return true;
      case Word::kShading: props.shading = param.value_or(0); return true;
      default: return false;
    }
  }

  std::string_view input_;
  std::size_t pos_ = 0;

  GroupState state_;
  std::vector<GroupState> stack_;
  std::size_t overflow_depth_ = 0;  // groups opened beyond kMaxStoredGroupDepth
  GroupState overflow_state_;       // the state to restore when they are all closed

  DocumentTables tables_;
  RunBuilder runs_;

  bool ignorable_next_ = false;  // after \*: the next control word starts skipped content
  long long skip_remaining_ = 0;  // fallback characters still to skip after a \uN
  std::optional<char32_t> high_surrogate_;
  bool pending_cell_separator_ = false;
  bool last_hex_was_cr_ = false;
  std::string text_run_;  // ReadTextRun's bytes, kept to spare an allocation per stretch
  int footnote_count_ = 0;
  bool in_rtf_document_ = false;  // the outermost open group starts with \rtf
  bool document_closed_ = false;  // that group has ended: nothing more is read
};

}  // namespace

std::string RtfDocument::PlainText() const {
  std::string text;
  for (const RtfRun& run : runs) text += run.text;
  return text;
}

namespace {

std::vector<RtfRun> Read(std::string_view bytes, const RtfRunSink* sink, bool& complete) {
  RtfReader reader(bytes, sink);
  complete = false;
  try {
    reader.Read();
  } catch (const std::exception&) {
    // Only running out of memory (or a failing code page conversion) can get here: keep
    // what was read so far.
  }
  try {
    return std::move(reader).Finish(complete);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

RtfDocument ReadRtf(std::string_view bytes) {
  bool complete = false;
  return RtfDocument{Read(bytes, nullptr, complete)};
}

bool ReadRtf(std::string_view bytes, const RtfRunSink& sink) {
  bool complete = false;
  Read(bytes, &sink, complete);
  return complete;
}

}  // namespace ostrivel

#include "documents/rtf_text.h"

#include <algorithm>
#include <array>

#include "codepage/codepage.h"

namespace ostrivel::rtf {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendWithoutControls(std::string& out, std::string_view text) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsUnwantedControl(static_cast<unsigned char>(text[i]))) {
      out.append(text.substr(from, i - from));
      from = i + 1;
    }
  }
  out.append(text.substr(from));
}

namespace {

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The Symbol font's characters from 0x20 up, as the Symbol character set assigns them: Greek
// letters in the places of the Latin ones, mathematical signs, arrows, card suits and the
// pieces of large brackets and integrals. 0 marks a byte with no character.
constexpr std::array<char16_t, 0xE0> kSymbolFontCharacters = {
    // 0x20
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B,
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    // 0x40
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    // 0x50
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    // 0x60
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    // 0x70
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    // 0x80-0x9F: nothing
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    // 0xC0
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    // 0xD0
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    // 0xE0
    0x25CA, 0x27E8, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    // 0xF0
    0, 0x27E9, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,
};

}  // namespace

// A byte with no Symbol character becomes U+FFFD; control bytes other than tab are dropped.
char32_t SymbolFontCharacter(unsigned char byte) {
  if (byte < 0x20) return byte == '\t' ? U'\t' : 0;
  const char16_t c = kSymbolFontCharacters[byte - 0x20];
  return c == 0 ? kReplacementChar : c;
}

namespace {

std::string DecodeSymbolBytes(std::string_view bytes) {
  std::string decoded;
  decoded.reserve(bytes.size() * 3);
  for (char byte : bytes) {
    if (const char32_t c = SymbolFontCharacter(static_cast<unsigned char>(byte))) {
      AppendUtf8(decoded, c);
    }
  }
  return decoded;
}

}  // namespace

std::string DecodeBytes(std::string_view bytes, int code_page) {
  if (code_page == kSymbolCodePage) return DecodeSymbolBytes(bytes);
  if (IsAscii(bytes)) return std::string(bytes);
  std::string utf8 = codepage::CodePageToUtf8(bytes, code_page);
  if (std::none_of(utf8.begin(), utf8.end(), [](char c) { return IsUnwantedControl(static_cast<unsigned char>(c)); }))
    return utf8;
  std::string decoded;
  AppendWithoutControls(decoded, utf8);
  return decoded;
}

// ---------------------------------------------------------------------------------------
// Code pages

// Only the code pages Windows uses for documents are taken from a document; anything else
// (UTF-7, UTF-16...) could smuggle in line ends or NULs, or make no sense for RTF bytes.
bool IsDocumentCodePage(int cp) {
  return cp == 437 || cp == 708 || cp == 720 || cp == 737 || cp == 775 ||
         (cp >= 850 && cp <= 874) || cp == 932 || cp == 936 || cp == 949 || cp == 950 ||
         (cp >= 1250 && cp <= 1258) || cp == 1361 || (cp >= 10000 && cp <= 10008) ||
         cp == 10021 || cp == 10029 || cp == 10079 || cp == 10081 || cp == 10082 ||
         cp == kUtf8CodePage;
}

// Whether a byte starts a two-byte character in a code page. Its second byte may be any
// value from 0x40 up (0x31 in Johab), '\\', '{' and '}' among them, so raw text in these
// code pages must not be read as RTF syntax after a lead byte.
bool IsLeadByte(unsigned char byte, int code_page) {
  switch (code_page) {
    case 932:
    case 10001:  // Mac Japanese
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
    case 10002:  // Mac Traditional Chinese
      return byte >= 0x81 && byte <= 0xFE;
    case 10003:  // Mac Korean
    case 10008:  // Mac Simplified Chinese
      return byte >= 0xA1 && byte <= 0xFE;
    case 1361:
      return (byte >= 0x84 && byte <= 0xD3) || (byte >= 0xD8 && byte <= 0xDE) ||
             (byte >= 0xE0 && byte <= 0xF9);
    default:
      return false;
  }
}

// 0 for the default charset (1) and unknown ones: the document's code page applies. (A plain
// int: an optional here cost a stall on every stretch of text read.)
int CodePageOfCharset(int charset) {
  switch (charset) {
    case 0: return 1252;    // ANSI
    case 2: return kSymbolCodePage;
    case 77: return 10000;  // Mac Roman
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
  }
}


}  // namespace ostrivel::rtf

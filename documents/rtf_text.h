// The RTF reader's bytes and characters: hex digits, UTF-8 out, the code pages a document's
// fonts and charsets name, and the Symbol font's own characters. Part of the reader; needs no
// window.
#pragma once

#include <string>
#include <string_view>

#include "codepage/codepage.h"

namespace ostrivel::rtf {

// Code page 0 means "the system's ANSI code page", which for this program is 936.
inline constexpr int kSystemCodePage = 936;
inline constexpr int kFallbackCodePage = 1252;
inline constexpr int kUtf8CodePage = 65001;
// Fonts of the symbol charset (\fcharset2) hold their own characters at byte values; Windows
// calls that code page 42.
inline constexpr int kSymbolCodePage = 42;
inline constexpr char32_t kReplacementChar = 0xFFFD;

inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// The value of a hex digit, or -1.
int HexValue(char c);

using codepage::AppendUtf8;
// Control characters other than tab and line feed have no place in the editor's text (a NUL
// would even cut it short); in UTF-8 they are single bytes.
inline bool IsUnwantedControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n'; }
// Appends `text` without the control characters that have no place in the editor's text (all
// but tab and line feed).
void AppendWithoutControls(std::string& out, std::string_view text);

// The Symbol font's character at a byte: U+FFFD where it has none, 0 for a control byte
// other than tab (dropped).
char32_t SymbolFontCharacter(unsigned char byte);
// Bytes in a code page (the Symbol font's 42 among them) -> UTF-8 without unwanted controls.
std::string DecodeBytes(std::string_view bytes, int code_page);

// Only the code pages Windows uses for documents are taken from a document.
bool IsDocumentCodePage(int cp);
// Whether a byte starts a two-byte character in a code page (its second byte may be '\\',
// '{' or '}').
bool IsLeadByte(unsigned char byte, int code_page);
// The code page of a font's \fcharset; 0 for the default charset and unknown ones.
int CodePageOfCharset(int charset);

}  // namespace ostrivel::rtf

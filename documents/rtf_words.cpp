/*
 * Maps RTF control-word names to a Word id, plus a code point for the words that stand for one
 * character, through one hash table built on first use. LookUpWord is the only way in: it looks up
 * the exact, case-sensitive name in WordTable and returns a default WordInfo (kUnknown, character
 * 0) for any name not listed. Several names share one id, such as the five break words and the
 * seventeen underline styles, so callers switch on the id rather than on the name.
 */
#include "documents/rtf_words.h"

#include <unordered_map>

namespace ostrivel::rtf {
namespace {

struct WordHash {
  std::size_t operator()(std::string_view word) const {
    std::uint32_t hash = 2166136261u;
    // XOR comes before the multiply, the FNV-1a order. The multiply wraps modulo 2^32 in the
    // 32-bit unsigned value, and the result is widened to size_t. The empty name hashes to
    // 2166136261, the starting value.
    for (const char c : word) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
  }
};
using WordMap = std::unordered_map<std::string_view, WordInfo, WordHash>;

const WordMap& WordTable() {
  // The lambda runs once, on the first call, and C++ makes any concurrent first callers wait for
  // it. The keys are views of string literals, which live for the whole program, so they never
  // dangle.
  static const WordMap table = [] {
    WordMap words = {
        {"fonttbl", {Word::kFontTable}},
        {"colortbl", {Word::kColorTable}},
        {"ansi", {Word::kAnsi}},
        {"mac", {Word::kMac}},
        {"pc", {Word::kPc}},
        {"pca", {Word::kPca}},
        {"ansicpg", {Word::kAnsiCodePage}},
        {"deff", {Word::kDefaultFont}},
        {"f", {Word::kFont}},
        {"fcharset", {Word::kCharset}},
        {"cpg", {Word::kCodePage}},
        {"red", {Word::kRed}},
        {"green", {Word::kGreen}},
        {"blue", {Word::kBlue}},
        {"uc", {Word::kUnicodeSkip}},
        {"u", {Word::kUnicode}},
        {"bin", {Word::kBinary}},
        {"plain", {Word::kPlain}},
        {"b", {Word::kBold}},
        {"i", {Word::kItalic}},
        {"ulnone", {Word::kUnderlineNone}},
        {"strike", {Word::kStrike}},
        {"striked", {Word::kStrike}},
        {"protect", {Word::kProtect}},
        {"v", {Word::kHidden}},
        {"fs", {Word::kFontSize}},
        {"cf", {Word::kColor}},
        {"highlight", {Word::kHighlight}},
        {"cb", {Word::kShading}},
        {"chcbpat", {Word::kShading}},
        {"par", {Word::kBreak}},
        {"line", {Word::kBreak}},
        {"sect", {Word::kBreak}},
        {"page", {Word::kBreak}},
        {"column", {Word::kBreak}},
        {"tab", {Word::kTab}},
        {"cell", {Word::kCell}},
        {"nestcell", {Word::kCell}},
        {"row", {Word::kRow}},
        {"nestrow", {Word::kRow}},
        {"emdash", {Word::kCharacter, 0x2014}},
        {"endash", {Word::kCharacter, 0x2013}},
        {"bullet", {Word::kCharacter, 0x2022}},
        {"lquote", {Word::kCharacter, 0x2018}},
        {"rquote", {Word::kCharacter, 0x2019}},
        {"ldblquote", {Word::kCharacter, 0x201C}},
        {"rdblquote", {Word::kCharacter, 0x201D}},
        {"enspace", {Word::kCharacter, 0x2002}},
        {"emspace", {Word::kCharacter, 0x2003}},
        {"qmspace", {Word::kCharacter, 0x2005}},
        {"zwj", {Word::kCharacter, 0x200D}},
        {"zwnj", {Word::kCharacter, 0x200C}},
        {"ltrmark", {Word::kCharacter, 0x200E}},
        {"rtlmark", {Word::kCharacter, 0x200F}},
        {"chftn", {Word::kFootnoteMark}},
        {"upr", {Word::kUnicodePair}},
        {"ud", {Word::kUnicodeAlternative}},
    };
    // Every underline style maps to the same kUnderline id; which style it was is not kept.
    for (std::string_view underline :
         {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth",
          "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw",
          "ulwave"}) {
      // emplace leaves an existing entry untouched, so a name listed both above and here would
      // keep its first meaning.
      words.emplace(underline, WordInfo{Word::kUnderline});
    }
    // Destinations whose content is not document text: metadata, pictures, headers and
    // footers, field instructions, footnotes, list and style definitions, fallbacks for
    // readers that do not know nested tables, and so on.
    for (std::string_view skipped :
         {"aftncn",      "aftnsep",     "aftnsepc",  "annotation",  "atnauthor",
          "atndate",     "atnicn",      "atnid",     "atnparent",   "atnref",
          "atrfend",     "atrfstart",   "author",    "bkmkend",     "bkmkstart",
          "buptim",      "category",    "colorschememapping",       "comment",
          "company",     "creatim",     "datafield", "datastore",   "docvar",
          "doccomm",     "falt",        "fchars",    "fldinst",     "filetbl",
          "footer",      "footerf",     "footerl",   "footerr",     "footnote",
          "ftncn",       "ftnsep",      "ftnsepc",   "generator",   "header",
          "headerf",     "headerl",     "headerr",   "hlinkbase",   "info",
          "keywords",    "latentstyles", "lchars",   "listoverridetable",
          "listtable",   "manager",     "nextfile",  "nonesttables", "nonshppict",
          "object",      "objclass",    "objdata",   "objname",     "operator",
          "panose",      "pgdsctbl",    "pict",      "picprop",     "pn",
          "pntxta",      "pntxtb",      "printim",   "private",     "protusertbl",
          "revtbl",      "revtim",      "rsidtbl",   "rxe",         "shpinst",
          "shppict",     "sn",          "sp",        "stylesheet",  "subject",
          "sv",          "tc",          "tcn",       "template",    "themedata",
          "title",       "txe",         "userprops", "xe",          "xmlnstbl"}) {
      // Same rule as for the underlines: an entry made above wins over kSkipDestination.
      words.emplace(skipped, WordInfo{Word::kSkipDestination});
    }
    return words;
  }();
  return table;
}

}  // namespace

// "emdash" gives {kCharacter, 0x2014} and "uldb" gives {kUnderline, 0}. "B" gives kUnknown,
// because names are matched by their exact bytes.
WordInfo LookUpWord(std::string_view name) {
  const auto& table = WordTable();
  auto it = table.find(name);
  return it == table.end() ? WordInfo{} : it->second;
}

}  // namespace ostrivel::rtf

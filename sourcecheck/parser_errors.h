// The HTML parser's error records. Gumbo 0.10 fills GumboOutput::errors with them but keeps
// their type out of its installed header, so the layout is declared here as that version
// builds it (Debian 12's libgumbo 0.10.1); only the fields the source checks read are named.
#pragma once

#include <gumbo.h>

#include <cstdint>

namespace ostrivel::parser_errors {

// The kinds of record, in the parser's order.
enum Kind : int {
  kAttributeNameInvalid = 16,      // a quote, "<" or "=" in an attribute's name
  kUnquotedValueMissing = 20,      // "=" directly followed by ">"
  kUnquotedValueInvalid = 21,      // a quote, "<", "=" or "`" in an unquoted value
  kAfterAttributeInvalid = 23,     // no space between a quoted value and the next name
  kDuplicateAttribute = 24,
  kSolidusInvalid = 26,            // "/" in a tag not followed by ">"
  kTreeBuilding = 40,              // a token the tree builder found out of place
  kSelfClosingIgnored = 41,        // "/>" on an element that is not void
};

// The kind of token a tree-building record was made for.
enum TokenKind : int { kDoctype, kStartTag, kEndTag, kComment, kWhitespace, kCharacter, kNull, kEndOfFile };

struct DuplicateAttribute {
  const char* name;  // lower case, NUL-terminated
  unsigned int original_index;
  unsigned int new_index;
};

struct TreeBuilding {
  TokenKind token;
  GumboTag tag;           // GUMBO_TAG_UNKNOWN for other tokens and unknown names
  int insertion_mode;
  GumboVector tag_stack;  // the open elements' tags, stored in the pointers themselves
};

struct Record {
  Kind kind;
  GumboSourcePosition position;  // offset: bytes into the parsed text
  const char* original_text;
  union {
    std::uint64_t codepoint;
    struct {
      int codepoint;
      int state;
    } tokenizer;
    GumboStringPiece text;
    DuplicateAttribute duplicate_attribute;
    TreeBuilding tree;
  } detail;
};

}  // namespace ostrivel::parser_errors

// One parse of an HTML text by the HTML5 parser (gumbo), owning everything the parser made.
//
// The parser's own gumbo_destroy_output frees the tree recursively, which overflows the stack
// on a page of a few ten thousand nested elements, and it cannot be stopped once started
// (deeply nested pages take it minutes). So every block the parser allocates comes from an
// arena kept here: freeing it frees a few large chunks, and a stop request made while the
// parser runs abandons the parse at its next allocation and frees what it had made.
#pragma once

#include <gumbo.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

namespace ostrivel {

class ParserArena;  // parsed_html.cpp

class ParsedHtml {
 public:
  // Parses `text` (UTF-8; invalid bytes are read as U+FFFD, positions stay byte offsets into
  // `text`, which must outlive the result). nullopt when `stop` was requested before the
  // parse ended, memory ran out, one of the parser's own assertions failed on it (the parse is
  // given up, never the program), or the text holds what is known to fail one (see
  // parser_hazards.h: disarm it first, and the rest of the page is still read). The parser's own error records are kept up to
  // `max_errors` (each holds a copy of the open elements, so keep it small for deep pages).
  enum class Failure { kStopped, kNoMemory, kParserFault };
  static std::optional<ParsedHtml> Parse(std::string_view text, std::stop_token stop, int max_errors = 0,
                                         Failure* failure = nullptr);

  // Parses keep some of their memory for the next parse; this gives it back to the system.
  static void ReleaseSpareMemory();

  ParsedHtml(ParsedHtml&&) noexcept;
  ParsedHtml& operator=(ParsedHtml&&) noexcept;
  ~ParsedHtml();

  // The document node (its children: comments and the html element).
  const GumboNode& Document() const { return *output_->document; }
  // The parser's error records (GumboError*, a type the parser keeps out of its public header;
  // sourcecheck/parser_errors.h reads them), in the order the parser met them.
  const GumboVector& Errors() const { return output_->errors; }

 private:
  ParsedHtml(std::unique_ptr<ParserArena> arena, GumboOutput* output);

  std::unique_ptr<ParserArena> arena_;
  GumboOutput* output_;  // lives in arena_'s blocks
};

}  // namespace ostrivel

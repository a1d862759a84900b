#include "pagemap/parsed_html.h"

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace ostrivel {

// The parser's blocks, each behind a header that links it into a list so that any block can be
// freed alone (the parser frees as it goes) and all of them at once.
class ParserArena {
 public:
  ParserArena() = default;
  ParserArena(const ParserArena&) = delete;
  ParserArena& operator=(const ParserArena&) = delete;
  ~ParserArena() { FreeAll(); }

  void* Allocate(std::size_t size) noexcept {
    if (size > std::numeric_limits<std::size_t>::max() - sizeof(Header)) return nullptr;
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (header == nullptr) return nullptr;
    header->previous = nullptr;
    header->next = first_;
    if (first_ != nullptr) first_->previous = header;
    first_ = header;
    return header + 1;
  }

  void Free(void* block) noexcept {
    if (block == nullptr) return;
    Header* header = static_cast<Header*>(block) - 1;
    if (header->previous != nullptr) header->previous->next = header->next;
    else first_ = header->next;
    if (header->next != nullptr) header->next->previous = header->previous;
    std::free(header);
  }

  void FreeAll() noexcept {
    while (first_ != nullptr) {
      Header* next = first_->next;
      std::free(first_);
      first_ = next;
    }
  }

 private:
  // Keeps the block behind it aligned as malloc's own blocks are.
  struct alignas(std::max_align_t) Header {
    Header* previous;
    Header* next;
  };
  Header* first_ = nullptr;
};

namespace {

// What the parser's allocation hooks see. A stop request or a failed allocation jumps back to
// the parse's start: only the parser's C frames and the trivial hooks lie in between, so no
// destructor is skipped, and every block the parser held is in the arena.
struct ParseRun {
  ParserArena* arena = nullptr;
  std::stop_token stop;
  std::jmp_buf abandon;
};

void* AllocateForParser(void* userdata, std::size_t size) {
  auto* run = static_cast<ParseRun*>(userdata);
  if (run->stop.stop_requested()) std::longjmp(run->abandon, 1);
  void* block = run->arena->Allocate(size);
  if (block == nullptr) std::longjmp(run->abandon, 1);
  return block;
}

void FreeForParser(void* userdata, void* block) {
  static_cast<ParseRun*>(userdata)->arena->Free(block);
}

// Kept free of objects with destructors: the hooks may jump back into it.
GumboOutput* ParseOrAbandon(ParseRun& run, const GumboOptions& options, std::string_view text) {
  if (setjmp(run.abandon) != 0) return nullptr;
  return gumbo_parse_with_options(&options, text.data(), text.size());
}

}  // namespace

std::optional<ParsedHtml> ParsedHtml::Parse(std::string_view text, std::stop_token stop) {
  // The parser keeps positions in unsigned int.
  if (text.size() >= std::numeric_limits<unsigned int>::max()) return std::nullopt;
  auto arena = std::make_unique<ParserArena>();
  ParseRun run;
  run.arena = arena.get();
  run.stop = std::move(stop);
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &AllocateForParser;
  options.deallocator = &FreeForParser;
  options.userdata = &run;
  options.max_errors = 0;  // parse errors are not shown; a broken page would fill memory with them
  GumboOutput* output = ParseOrAbandon(run, options, text);
  if (output == nullptr) return std::nullopt;  // the arena frees what the parser left
  return ParsedHtml(std::move(arena), output);
}

ParsedHtml::ParsedHtml(std::unique_ptr<ParserArena> arena, GumboOutput* output)
    : arena_(std::move(arena)), output_(output) {}
ParsedHtml::ParsedHtml(ParsedHtml&&) noexcept = default;
ParsedHtml& ParsedHtml::operator=(ParsedHtml&&) noexcept = default;
ParsedHtml::~ParsedHtml() = default;

}  // namespace ostrivel

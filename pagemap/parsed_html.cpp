#include "pagemap/parsed_html.h"

#include <algorithm>
#include <array>
#include <errno.h>

#include <csetjmp>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "pagemap/parser_hazards.h"

namespace ostrivel {

namespace {

// Memory for the parser's small blocks.
struct FreeChunk {
  void operator()(char* memory) const noexcept { std::free(memory); }
};
using Chunk = std::unique_ptr<char[], FreeChunk>;
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Chunks kept from one parse for the next. A parse of a 1 MB page fills about 25 of them, and
// in this memory fresh from the system every page costs a fault: three quarters of a parse's
// time when a page is tested again and again (automatic tests while typing). What is kept is
// bounded, and given back whole by PageMap::ReleaseSpareMemory once tests pause.
class ChunkReserve {
 public:
  // Never destroyed: a map's thread may still be ending its parse while the program exits.
  static ChunkReserve& Instance() {
    alignas(ChunkReserve) static unsigned char storage[sizeof(ChunkReserve)];
    static ChunkReserve* const reserve = ::new (storage) ChunkReserve;
    return *reserve;
  }

  Chunk Take() noexcept {
    const std::lock_guard lock(mutex_);
    if (kept_.empty()) return Chunk(static_cast<char*>(std::malloc(kChunkBytes)));
    Chunk chunk = std::move(kept_.back());
    kept_.pop_back();
    return chunk;
  }

  // Keeps what fits; the rest is freed with `chunks`.
  void Keep(std::vector<Chunk>& chunks) noexcept {
    const std::lock_guard lock(mutex_);
    while (!chunks.empty() && kept_.size() < kMaxKept && kept_.size() < kept_.capacity()) {
      kept_.push_back(std::move(chunks.back()));
      chunks.pop_back();
    }
  }

  void Release() noexcept {
    std::vector<Chunk> released;
    const std::lock_guard lock(mutex_);
    released.swap(kept_);
    kept_.reserve(kMaxKept);  // may fail quietly: then nothing more is kept
  }

 private:
  static constexpr std::size_t kMaxKept = 48;  // 48 MB

  ChunkReserve() {
    try {
      kept_.reserve(kMaxKept);
    } catch (...) {
    }
  }

  std::mutex mutex_;
  std::vector<Chunk> kept_;
};

}  // namespace

// The parser's blocks. A parse makes and frees a great many small blocks (about 600,000 for a
// 1 MB page: nodes, attributes, every growing string buffer), and malloc's bookkeeping and the
// page faults of fresh memory were much of a parse's time. So small blocks are cut from chunks
// of a megabyte and, once freed, kept in a free list of their size for the next block of that
// size; larger blocks come from malloc, linked into a list. Everything goes at once when the
// arena ends, without walking the parser's tree.
//
// Blocks are aligned to 8 bytes: the parser's structures hold pointers, sizes and integers.
class ParserArena {
 public:
  ParserArena() = default;
  ParserArena(const ParserArena&) = delete;
  ParserArena& operator=(const ParserArena&) = delete;
  ~ParserArena() { FreeAll(); }

  void* Allocate(std::size_t size) noexcept {
    if (size <= kLargestPooled) return AllocatePooled(ClassOf(size));
    return AllocateLarge(size);
  }

  void Free(void* block) noexcept {
    if (block == nullptr) return;
    Header* header = static_cast<Header*>(block) - 1;
    if (header->size_class == kLargeClass) {
      FreeLarge(header);
      return;
    }
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = free_[header->size_class];
    free_[header->size_class] = freed;
  }

  void FreeAll() noexcept {
    while (large_ != nullptr) {
      LargeLink* next = large_->next;
      std::free(large_);
      large_ = next;
    }
    ChunkReserve::Instance().Keep(chunks_);
    chunks_.clear();
    free_.fill(nullptr);
    bump_ = bump_end_ = nullptr;
  }

 private:
  struct Header {
    std::uint64_t size_class;
  };
  // In front of a large block's header: its place in the list of large blocks.
  struct LargeLink {
    LargeLink* previous;
    LargeLink* next;
  };
  struct FreeBlock {
    FreeBlock* next;
  };

  static constexpr std::size_t kGrain = sizeof(Header);
  static constexpr std::size_t kLargestPooled = 1024;
  static constexpr std::size_t kClasses = kLargestPooled / kGrain + 1;
  static constexpr std::uint64_t kLargeClass = UINT64_MAX;

  static std::size_t ClassOf(std::size_t size) { return (std::max<std::size_t>(size, 1) + kGrain - 1) / kGrain; }

  void* AllocatePooled(std::size_t size_class) noexcept {
    if (FreeBlock* reused = free_[size_class]) {
      free_[size_class] = reused->next;
      return reused;
    }
    const std::size_t bytes = sizeof(Header) + size_class * kGrain;
    if (static_cast<std::size_t>(bump_end_ - bump_) < bytes && !NewChunk()) return nullptr;
    auto* header = reinterpret_cast<Header*>(bump_);
    bump_ += bytes;
    header->size_class = size_class;
    return header + 1;
  }

  // The rest of the current chunk is left unused: at most a block's size out of megabytes.
  bool NewChunk() noexcept {
    Chunk chunk = ChunkReserve::Instance().Take();
    if (!chunk) return false;
    try {
      chunks_.push_back(std::move(chunk));
    } catch (...) {
      return false;  // the chunk frees itself
    }
    bump_ = chunks_.back().get();
    bump_end_ = bump_ + kChunkBytes;
    return true;
  }

  void* AllocateLarge(std::size_t size) noexcept {
    constexpr std::size_t kOverhead = sizeof(LargeLink) + sizeof(Header);
    if (size > std::numeric_limits<std::size_t>::max() - kOverhead) return nullptr;
    auto* link = static_cast<LargeLink*>(std::malloc(kOverhead + size));
    if (link == nullptr) return nullptr;
    link->previous = nullptr;
    link->next = large_;
    if (large_ != nullptr) large_->previous = link;
    large_ = link;
    auto* header = reinterpret_cast<Header*>(link + 1);
    header->size_class = kLargeClass;
    return header + 1;
  }

  void FreeLarge(Header* header) noexcept {
    LargeLink* link = reinterpret_cast<LargeLink*>(header) - 1;
    if (link->previous != nullptr) link->previous->next = link->next;
    else large_ = link->next;
    if (link->next != nullptr) link->next->previous = link->previous;
    std::free(link);
  }

  std::array<FreeBlock*, kClasses> free_{};
  std::vector<Chunk> chunks_;
  char* bump_ = nullptr;
  char* bump_end_ = nullptr;
  LargeLink* large_ = nullptr;
};

namespace {

// What the parser's allocation hooks see. A stop request or a failed allocation jumps back to
// the parse's start: only the parser's C frames and the trivial hooks lie in between, so no
// destructor is skipped, and every block the parser held is in the arena.
struct ParseRun {
  ParserArena* arena = nullptr;
  std::stop_token stop;
  std::jmp_buf abandon;
  const char* failed_assertion = nullptr;  // why the parser gave up, when one of its checks failed
};

// The parse this thread is running, for the parser's failed assertions to end it alone.
thread_local ParseRun* current_run = nullptr;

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
  if (setjmp(run.abandon) != 0) {
    current_run = nullptr;
    return nullptr;
  }
  current_run = &run;
  GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
  current_run = nullptr;
  return output;
}

}  // namespace
}  // namespace ostrivel

// The C library's report of a failed assertion, taken over for the whole program. Debian builds
// the HTML parser library with its assertions on, and some of them fail on pages people can type
// (its tree builder's own faults): failing in a parse, the parse is given up as a stop request
// gives it up, instead of the whole program ending with the user's text. Anywhere else it does
// what the C library does.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line,
                                           const char* function) noexcept {
  if (ostrivel::ParseRun* run = ostrivel::current_run) {
    ostrivel::current_run = nullptr;
    run->failed_assertion = assertion;
    std::longjmp(run->abandon, 1);
  }
  std::fprintf(stderr, "%s: %s:%u: %s%sAssertion `%s' failed.\n", program_invocation_short_name, file, line,
               function ? function : "", function ? ": " : "", assertion);
  std::abort();
}

namespace ostrivel {

std::optional<ParsedHtml> ParsedHtml::Parse(std::string_view text, std::stop_token stop, int max_errors,
                                            Failure* failure) {
  Failure ignored;
  Failure& why = failure ? *failure : ignored;
  // The parser keeps positions in unsigned int.
  why = Failure::kNoMemory;
  if (text.size() >= std::numeric_limits<unsigned int>::max()) return std::nullopt;
  // What would end the whole program in one of the parser's assertions is never given to it;
  // the callers hand it texts disarmed beforehand (parser_hazards.h).
  why = Failure::kParserFault;
  if (HasParserHazard(text)) return std::nullopt;
  auto arena = std::make_unique<ParserArena>();
  ParseRun run;
  run.arena = arena.get();
  run.stop = std::move(stop);
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &AllocateForParser;
  options.deallocator = &FreeForParser;
  options.userdata = &run;
  options.max_errors = std::max(max_errors, 0);  // unbounded, a broken page would fill memory with them
  GumboOutput* output = ParseOrAbandon(run, options, text);
  if (run.failed_assertion != nullptr)
    std::fprintf(stderr, "ostrivel: the HTML parser gave up on a page: %s\n", run.failed_assertion);
  if (output == nullptr) {  // the arena frees what the parser left
    why = run.failed_assertion != nullptr ? Failure::kParserFault
          : run.stop.stop_requested()     ? Failure::kStopped
                                          : Failure::kNoMemory;
    return std::nullopt;
  }
  return ParsedHtml(std::move(arena), output);
}

void ParsedHtml::ReleaseSpareMemory() { ChunkReserve::Instance().Release(); }

ParsedHtml::ParsedHtml(std::unique_ptr<ParserArena> arena, GumboOutput* output)
    : arena_(std::move(arena)), output_(output) {}
ParsedHtml::ParsedHtml(ParsedHtml&&) noexcept = default;
ParsedHtml& ParsedHtml::operator=(ParsedHtml&&) noexcept = default;
ParsedHtml::~ParsedHtml() = default;

}  // namespace ostrivel

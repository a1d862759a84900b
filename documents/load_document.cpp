#include "documents/load_document.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <sstream>

#include "converters/converter_host.h"
#include "fileio/document_file.h"
#include "fileio/error_reason.h"

namespace ostrivel {
namespace {

enum class DocumentKind { Rtf, PlainText, Open };

DocumentKind KindOf(std::string_view extension) {
  if (extension == "rtf") return DocumentKind::Rtf;
  if (extension == "txt") return DocumentKind::PlainText;
  return DocumentKind::Open;
}

bool ListsExtension(const TextConverter& converter, const std::string& extension) {
  std::istringstream words(converter.extensions);
  for (std::string word; words >> word;) {
    if (word == extension) return true;
  }
  return false;
}

// The import converter that claims the extension and accepts the file, the first in list
// order; -1 when none does.
int FindConverterByExtension(const std::string& path, const std::string& extension,
                             const std::vector<TextConverter>& converters,
                             const ConverterRunner& runner) {
  for (std::size_t i = 0; i < converters.size(); ++i) {
    const TextConverter& converter = converters[i];
    if (converter.direction != ConverterDirection::Import) continue;
    if (ListsExtension(converter, extension) && runner.accepts(converter.path, path)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

LoadResult ConvertInto(std::string& buffer, const std::string& path,
                       const TextConverter& converter, const ConverterRunner& runner) {
  auto rtf = runner.convert(converter.path, path);
  if (!rtf) return LoadResult::Nothing;
  buffer = std::move(*rtf);
  return LoadResult::Rtf;
}

bool Cancelled(const LoadProgress* progress) { return progress && progress->Cancelled(); }

// A conversion that ended after a cancel loads nothing.
LoadResult UnlessCancelled(LoadResult result, std::string& buffer, const LoadProgress* progress) {
  if (!Cancelled(progress)) return result;
  buffer.clear();
  return LoadResult::Nothing;
}

// Reads to the end of `fd`: the size known from opening is room enough, whatever the file grew
// by meanwhile is read after it. Reads a megabyte at a time, so that progress is seen and a
// cancel is heard while a large file comes in.
bool ReadAll(int fd, std::size_t expected_size, std::string& buffer, LoadProgress* progress) {
  constexpr std::size_t kGrowth = 65536;
  constexpr std::size_t kStep = 1 << 20;
  buffer.resize(expected_size + kGrowth);
  std::size_t filled = 0;
  for (;;) {
    if (Cancelled(progress)) return false;
    if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t count = ::read(fd, buffer.data() + filled, std::min(buffer.size() - filled, kStep));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
    if (progress) progress->AddBytes(static_cast<std::uint64_t>(count));
  }
  buffer.resize(filled);
  return true;
}

// Why a document could not be read, for the user (Chinese, UTF-8).
std::string ReadFailureReason(int error) {
  return error == EINVAL ? "这不是一个普通文件（可能是设备、管道或套接字）" : ErrorReasonUtf8(error);
}

// Reads the document whole; false when it cannot be, with the reason in `progress` (a cancel
// has none).
bool ReadWholeDocument(const std::string& path, std::string& buffer, LoadProgress* progress) {
  const auto fail = [&](int error) {
    buffer.clear();
    if (progress && !progress->Cancelled()) progress->SetFailure(ReadFailureReason(error));
    return false;
  };
  auto document = OpenDocumentForReading(path);
  if (!document) return fail(errno);
  try {
    if (ReadAll(document->fd.Get(), static_cast<std::size_t>(document->size), buffer, progress)) return true;
    return fail(errno);
  } catch (const std::bad_alloc&) {  // a load buffer that cannot grow loads nothing
  } catch (const std::length_error&) {
  }
  return fail(ENOMEM);
}

}  // namespace

ConverterRunner ConverterRunner::System(LoadProgress* progress) {
  return {
      .accepts = [progress](const std::string& converter, const std::string& document) {
        return ConverterAcceptsFile(converter, document, progress);
      },
      .convert = [progress](const std::string& converter, const std::string& document) {
        std::string failure;
        auto rtf = ConvertToRtf(converter, document, progress, {}, nullptr, &failure);
        if (progress && !failure.empty()) progress->SetFailure(std::move(failure));
        return rtf;
      },
  };
}

std::string DocumentExtension(const std::string& path) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

LoadResult LoadDocument(std::string& buffer, const std::string& path, int converter_index,
                        const std::vector<TextConverter>& converters,
                        const ConverterRunner& runner, LoadProgress* progress) {
  buffer.clear();
  if (path.empty()) return LoadResult::Nothing;
  const std::string extension = DocumentExtension(path);
  const DocumentKind kind = KindOf(extension);

  // The converter whose filter the user chose is asked first; if it refuses, it is forgotten.
  if (Cancelled(progress)) return LoadResult::Nothing;
  if (converter_index >= 0 && static_cast<std::size_t>(converter_index) < converters.size()) {
    const TextConverter& chosen = converters[static_cast<std::size_t>(converter_index)];
    if (runner.accepts(chosen.path, path)) return UnlessCancelled(ConvertInto(buffer, path, chosen, runner), buffer, progress);
  }
  if (Cancelled(progress)) return LoadResult::Nothing;
  if (kind == DocumentKind::Open && !extension.empty()) {
    const int found = FindConverterByExtension(path, extension, converters, runner);
    if (found >= 0) {
      return UnlessCancelled(ConvertInto(buffer, path, converters[static_cast<std::size_t>(found)], runner), buffer,
                             progress);
    }
  }

  if (Cancelled(progress) || !ReadWholeDocument(path, buffer, progress) || buffer.empty()) {
    buffer.clear();
    return LoadResult::Nothing;
  }
  return kind == DocumentKind::Rtf ? LoadResult::Rtf : LoadResult::PlainText;
}

}  // namespace ostrivel

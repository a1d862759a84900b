// Running a text converter: asking whether it reads a file, and converting a file to RTF.
//
// A converter never runs inside the program. Each request starts the converter process
// (ostrivel-convert, found beside the program or in the installed helper folder), which
// loads the converter and answers through a pipe; the calling thread waits for the answer
// without holding any lock the GUI needs. A converter that crashes, hangs past its bound,
// reports impossible block sizes or floods its output costs only the document it was given:
// its process is killed and reaped, and the request fails. The process also ends when the
// program does, however the program ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace ostrivel {

class LoadProgress;

// Size of the transfer area the converted RTF is taken through.
inline constexpr std::size_t kConverterTransferSize = 131072;

// How long a converter may take and how much it may produce before it is ended.
struct ConverterLimits {
  std::chrono::milliseconds check_time = std::chrono::seconds(10);
  std::chrono::milliseconds conversion_time = std::chrono::seconds(120);
  // Far above any real document; a converter producing more is broken.
  std::size_t max_rtf_bytes = std::size_t{256} << 20;
};

// Asks the converter at `converter_path` whether it reads `document_path` (IsFormatCorrect32).
// True only when the converter answered 1. Documents that are not regular files (a pipe, a
// device, a folder) are refused before any converter sees them. `progress`, when given, is
// watched for a cancel.
bool ConverterAcceptsFile(const std::string& converter_path, const std::string& document_path,
                          LoadProgress* progress = nullptr, const ConverterLimits& limits = {});

// Converts `document_path` to RTF with the converter at `converter_path`: InitConverter32,
// where the converter has it, with `main_window` (an opaque handle, passed on as a number)
// and "OSTRIVEL", then ForeignToRtf32. A 0-byte document gives an empty RTF stream without a
// conversion. Gives nullopt when the document is not a regular file that can be opened, the
// converter cannot be loaded or lacks ForeignToRtf32, it reports a failure or an impossible
// block size, crashes, outlives its bound or exceeds the RTF cap, or `progress` is cancelled.
// `progress`, when given, counts the RTF bytes taken. `failure`, when given, receives why the
// conversion failed (Chinese, UTF-8, naming the converter; empty after a success or a cancel).
std::optional<std::string> ConvertToRtf(const std::string& converter_path,
                                        const std::string& document_path,
                                        LoadProgress* progress = nullptr,
                                        const ConverterLimits& limits = {},
                                        void* main_window = nullptr,
                                        std::string* failure = nullptr);

}  // namespace ostrivel

// Showing an HTML text in the browser pane by way of a fresh temporary file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ostrivel {

// The built-in instructions page shown at start-up (code page 936 text, CR LF line ends).
std::string_view HelpPageHtml();

// Writes the text's exact bytes to a new file in the temporary directory and sends the pane
// there (`navigate` gets the plain path). A file that cannot be written whole (a full, missing
// or read-only temporary folder) is never shown cut short: `show_notice` gets a short Chinese
// message (UTF-8) with the reason instead.
void PreviewHtml(std::string_view text, const std::function<void(const std::string& path)>& navigate,
                 const std::function<void(const std::string& utf8_message)>& show_notice);

// The message shown when the preview file could not be written, for a system error number.
std::string PreviewWriteFailureMessage(int error_number);

}  // namespace ostrivel

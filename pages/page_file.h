// Showing an HTML text (the instructions page) in the browser pane by way of a fresh temporary
// file, and what is said when a page file cannot be written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ostrivel {

// Writes the text's exact bytes to a new file in the temporary directory and sends the pane
// there (`navigate` gets the plain path). A file that cannot be written whole (a full, missing
// or read-only temporary folder) is never shown cut short: `show_notice` gets a short Chinese
// message (UTF-8) with the reason instead.
void PreviewHtml(std::string_view text, const std::function<void(const std::string& path)>& navigate,
                 const std::function<void(const std::string& utf8_message)>& show_notice);

// The message shown when the preview file could not be written, for a system error number.
std::string PreviewWriteFailureMessage(int error_number);

}  // namespace ostrivel

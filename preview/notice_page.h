// A page of the program's own that tells the user, in the page half, why no page is shown.
#pragma once

#include <string>

namespace ostrivel {

// A small HTML page (UTF-8) whose title and only paragraph are the message. The message is
// text, never markup: a reason that holds "<" or "&" is shown as it reads.
std::string NoticePageHtml(const std::string& utf8_message);

}  // namespace ostrivel

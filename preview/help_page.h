// The built-in instructions page shown at start-up.
#pragma once

#include <string_view>

namespace ostrivel {

// Code page 936 text, CR LF line ends.
std::string_view HelpPageHtml();

}  // namespace ostrivel

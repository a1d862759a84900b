// A colour of the program's settings and of documents (0x00BBGGRR) as CSS and Pango take it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ostrivel {

inline std::string CssColor(std::uint32_t color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  return text;
}

}  // namespace ostrivel

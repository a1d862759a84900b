// The script world the program's own scripts run in inside a page: it shares the page's
// document but none of its globals, so a page can neither see nor change what they keep.
#pragma once

namespace ostrivel {

inline constexpr const char* kProgramWorld = "ostrivel-inspect";

}  // namespace ostrivel

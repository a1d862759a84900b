// Why a file operation failed, said in Chinese for the program's message boxes and pages.
#pragma once

#include <string>

namespace ostrivel {

// A short Chinese reason (UTF-8) for a system error number. The usual errors a user can act
// on have their own text; any other gives the system's own text, so nothing is left unsaid.
std::string ErrorReasonUtf8(int error_number);

}  // namespace ostrivel

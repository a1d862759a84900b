// Where the running program's file lies: the folder its helpers (the converter process, the
// engine's extension) are looked for beside, before the installed ones.
#pragma once

#include <string>

namespace ostrivel {

// The folder of /proc/self/exe ("/" for a program at the root); empty when it cannot be read.
std::string ProgramFolder();

}  // namespace ostrivel

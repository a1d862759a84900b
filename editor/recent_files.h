// The desktop's list of recently used files, which file dialogs and the desktop offer.
#pragma once

#include <string>

namespace ostrivel {

// Adds a document just opened or saved (`path`: file-system bytes). A list that cannot be
// written costs the user nothing but the entry; it is logged.
void AddToRecentFiles(const std::string& path);

}  // namespace ostrivel

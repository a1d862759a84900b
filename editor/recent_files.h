// The desktop's list of recently used files, which file dialogs and the desktop offer.
#pragma once

#include <string>

namespace ostrivel {

// Whether the desktop's list ($XDG_DATA_HOME/recently-used.xbel) may be handed to the
// toolkit, which reads it whole and blocking: missing, or a regular file of a sensible size
// (checked through a descriptor opened without blocking, nothing read). Anything else is
// noted once on stderr.
bool RecentListIsSafeToRead();

// Adds a document just opened or saved (`path`: file-system bytes), unless the list is not
// safe to read. A list that cannot be written costs the user nothing but the entry; it is
// logged.
void AddToRecentFiles(const std::string& path);

}  // namespace ostrivel

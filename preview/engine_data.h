// Where the engine keeps a page's website data (local storage, IndexedDB, cookies) during a
// run: a private folder of its own in the temporary folder, never the user's browsing profile.
// The engine forwards the pages' console messages only for a session that is not ephemeral, so
// the session is a real one whose data lives and dies with the run.
#pragma once

#include <string>

namespace ostrivel {

// Makes this run's folder (mode 0700, "ostrivel-engine-XXXXXX" in `temp_dir`), after
// removing the folders that runs no longer alive left behind (a run that was killed). Empty
// when no folder could be made.
std::string MakeEngineDataFolder(const std::string& temp_dir);

// Removes a folder made by MakeEngineDataFolder with all it holds; links are not followed.
void RemoveEngineDataFolder(const std::string& folder);

}  // namespace ostrivel

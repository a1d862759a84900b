// The extended attributes a saved file keeps when a new file takes the old one's place.
#pragma once

#include <string>

namespace ostrivel {

// True for the attributes a save carries over: the user's own ("user.*") and the access ACL
// ("system.posix_acl_access"). Others belong to the system (security labels, capabilities),
// which gives the new file its own.
bool IsKeptExtendedAttribute(const std::string& name);

// Gives the file open as `to_fd` the kept attributes of the regular file `from_path`, and
// takes away an access ACL the old file did not have (one inherited from the folder). Gives 0,
// or the error that stopped it: then the new file does not carry what the old one did.
// A file system without extended attributes has none to keep, which is no error.
int CopyKeptExtendedAttributes(const std::string& from_path, int to_fd);

}  // namespace ostrivel

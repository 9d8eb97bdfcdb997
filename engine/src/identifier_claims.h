// The host's side of identifier claims (zorv/identifiers.h).
#pragma once

#include <string>

namespace zorv {

// Claims made from now on are `plugin`'s.
void BeginIdentifierClaims(const std::string& plugin);
// Ends the plug-in's claims; the text of its first refused claim, empty
// when every claim was granted.
std::string EndIdentifierClaims();
// Forgets every identifier `plugin` holds (it was refused or unloaded).
void ReleaseIdentifierClaims(const std::string& plugin);

}  // namespace zorv

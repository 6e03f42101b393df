#pragma once
// The creatures' files as the model table and the presentation's tables name
// them: every model row's actor (and dead model, part skins, built-in
// weapons, link effect and bones), every mount of "table/ride.csv", every
// hair and face skin of "table/new_role_hair.csv" and "new_role_head.csv",
// and the effects the presentation shows by name. Actors, skins and the
// actors that carry effects are looked up under "model/actor/" of the data
// folder, as the client's actor engine does. Run after the resource tables
// are loaded; main thread only.
#include <ostream>
#include <string>

// Prints one line per problem ("ERRO: ...") and answers how many there were.
int CheckModelFiles(const std::string& dataDir, const std::string& commonDir, std::ostream& out);

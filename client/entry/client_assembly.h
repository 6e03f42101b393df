#pragma once
// What the program installs into the running client, checked against its
// own classes: the interface (CClientUi), the presentation (CClientPresent)
// and its hosts on the world's systems (sync, skill, item) and on the
// minimap, the shared rules of the users and the NPCs, the pick-up NPCs'
// task check and the common script functions. A test stand-in or a part left
// at its built-in default shows here. Main thread only.
#include <string>
#include <vector>

class CGameClient;

// One line per part that is missing or not the program's own class; empty
// when the client runs as the program assembles it.
std::vector<std::string> FindForeignParts(const CGameClient& client);

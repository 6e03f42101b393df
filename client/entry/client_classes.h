#pragma once
// The classes the program's configuration names: the engines of
// "client_engine.ini" ("local,ClassName") and the game systems of
// "client_game.ini". The class registry holds only the records the linker
// kept, and a static library's object joins the link only when something
// refers to it; the client's start-up asks for this list, so every program
// and test that starts a client has each of them registered. Main thread only.
#include <span>

namespace qv_base {
class QvClassType;
}

std::span<const qv_base::QvClassType* const> ClientClassTypes();
// Logs each of them that the registry does not find by its name; the number of those.
int ClientClassesMissing();

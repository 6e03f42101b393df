#pragma once
// The sample NPC AI script and `qvres ai-script [FILE]`: the script of
// "script/ai/NpcAIAction.lua" (a guard who speaks on arriving at each point
// of his round, a wolf that howls at half and a fifth of its health and calls
// its cub, a gate that a finished task opens, a herb that counts its
// pickings), the talk texts it reads through the preload cache, and a check
// of any AI script against the sample tables.
#include <ostream>
#include <string>

// False with the reason in error when a file cannot be written.
bool WriteSampleAiScript(const std::string& dataDir, std::string* error);
// Loads FILE (default: the data folder's AI script) with the game's script
// set and lists the callbacks the rebirth table subscribes that it lacks and
// the globals it calls that do not exist. Exit status 0 clean, 1 problems or
// a script that does not load.
int AiScriptCommand(const std::string& file, const std::string& dataDir, std::ostream& out, std::ostream& err);

#pragma once
// The sample creatures the presentation shows, written under
// "model/actor/" of the data folder (the actor engine's search path for
// actors, skins and the actors that carry effects): a skeleton per school of
// the users with their part skins (hair, head, body, hand, foot), equipment
// skins and every hair and face of the appearance tables, the poses the
// presentation asks for (weapon-dependent names, fight waits, ride poses);
// a merchant NPC; a wolf that dies into a dead model; a door that opens; a
// flag that is stuck into the ground and flaps; mounts with their "B_ride"
// bone; held weapons; and the effects named by the creature presentation
// (shadow, corpse, ride, buffer, stun, hit, blood). Everything comes from
// fixed numbers, so a second run writes the same bytes.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// The schools' short names, by party (the users' actors are "user_" + name).
inline constexpr std::string_view CREATURE_SCHOOLS[5] = {"em", "fm", "qc", "bh", "xq"};

// The folder under the data folder the creatures are written to.
inline constexpr std::string_view CREATURE_DIR = "model/actor";

// Writes the set under dataDir/model/actor; the names written are appended
// to written (relative to dataDir). False, with the reason on err, when a
// file cannot be made.
bool qvMakeCreatureData(const std::string& dataDir, std::vector<std::string>& written, std::ostream& err);

// The poses the actor of school party (0..4) carries.
std::vector<std::string> qvUserPoseNames(int party);

#pragma once
// The library models of the sample world: trees, grass, flowers, rocks, a
// town gate and a well, and the dais the character stages stand the
// character on ("role_platform"), each a static actor of one bone, a frame box
// around its geometry and the looping pose "scene", built from boxes and
// prisms with plain coloured materials. The gate carries the named parts a
// scene tests ("hss_w" its walkable top, "hss_hc" its hit and camera-collision
// body) and the well a hit part, as help skins. A platform has a second bone,
// "Box01", upright at its standing point: the stages hang the character there.
// Fixed numbers: a rerun writes the same bytes.
#include <iosfwd>
#include <string>
#include <vector>

// Writes "scene/actor/<name>.qva" under dataDir for every library model (the
// folder the client searches for the scene's actors after "model/actor/");
// the names written are appended to written. False, with the reason on err, when a file
// cannot be made.
bool qvMakeModelData(const std::string& dataDir, std::vector<std::string>& written, std::ostream& err);

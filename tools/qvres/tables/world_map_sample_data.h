#pragma once
// The sample world's world map: the continent, zone and region tables
// (local/common/table/map_continent.csv, map_zone.csv, map_region.csv: one
// continent, a zone for each group of the sample world's areas, a few
// regions), the 800 x 540 pictures painted from the world's walk cells with
// the zone's areas lit (ui/wmap_*.jpg), the window's layout made from the same
// geometry (ui/layout/world_map.xml: the pictures, their region labels, the
// continent's zone buttons, the combo boxes and labels, the close button and
// the creature hover hint "wgtSceneHint"), the marks' pictures with their
// highlights, the player's mark model "ui_mapself" (model/actor/ui_mapself.qva, poses
// "wait" and "show"), the opening and closing sounds, the map's opacity in
// the characters' default settings and the auto-walk text. Fixed numbers: a
// rerun writes the same bytes.
#include <string>
#include <utility>
#include <vector>

// False with the reason in error when a file cannot be written.
bool WriteSampleWorldMapData(const std::string& dataDir, std::string* error);
const std::vector<std::pair<std::string, std::string>>& SampleWorldMapTexts();

// The geometry the tables and the layout share (walk cells; a picture's
// maxY is its top edge).
struct SSampleMapNode {
    int id;
    int parent;          // the continent of a zone, the zone of a region
    const char* name;    // GBK
    int minX, minY, maxX, maxY;
};
const std::vector<SSampleMapNode>& SampleMapContinents();
const std::vector<SSampleMapNode>& SampleMapZones();
// Regions: the label's centre cell in minX, minY.
const std::vector<SSampleMapNode>& SampleMapRegions();

/*
 * Turns three geography tables into regions, zones and continents held by id, ties zones and
 * continents to desktop widgets, and converts between walk cells and points on the shown picture.
 * The maps have to be built in the order regions, zones, continents, because a zone's Init
 * collects its regions and a continent's Init its zones from the window's maps. Parents keep plain
 * pointers to those children, so a lower map may not be cleared while the one above it is still in
 * use. Mouse handlers find their entry through the widget's user value and pass names or ids back
 * to the window.
 */
#include "ui_world_map.h"

#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "kbxb_scene.h"
#include "present_scene.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qv_table.h"
#include "qv_text_parse.h"
#include "qvui_check_button.h"
#include "qvui_combobox.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "res_loader.h"
#include "scene_area_mgr.h"
#include "ui_log_impl.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

QV_EVENT_MAP_NONE(CMapRegion)
QV_OBJECT_IMPLEMENT(CMapRegion, qv_base::QvObject, 0);
QV_EVENT_MAP_NONE(CMapZone)
QV_OBJECT_IMPLEMENT(CMapZone, qv_base::QvObject, 0);
QV_EVENT_MAP_NONE(CMapContinent)
QV_OBJECT_IMPLEMENT(CMapContinent, qv_base::QvObject, 0);

namespace {

// Values a calibration may hold: differences and products of two of them
// stay well inside 64 bits, and a result must fit the map's 32-bit cells.
constexpr int64_t MAX_CALIBRATION_VALUE = 1000000000;
// Longest picture or model name a table may give.
constexpr size_t MAX_FILE_NAME = 255;

// Null while there is no main UI, so callers test the result before using it.
ui::QvUiDesktop* MapDesktop() { return GetUiMain() ? GetUiMain()->GetDesktop() : nullptr; }

// The format has to hold one %d and nothing else to fill in, since only the id is passed.
void LogError(const char* format, int32_t id) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(format, id);
}

// The integers of a multi-value cell: pieces between blanks and ";", empty
// ones dropped, each read as a decimal number (held to the int range).
std::vector<int> SplitInts(const char* cell) {
    // A cell "0 0;800 540" gives {0, 0, 800, 540}. A piece that is no number reads as 0 and "12x"
    // as 12, so a malformed piece still counts as a value in the size checks of MapCalcWorldRect.
    std::vector<std::string> pieces;
    qv_base::qvSplitString(cell ? cell : "", " ;", pieces, true);
    std::vector<int> values;
    values.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        const long long value = std::strtoll(piece.c_str(), nullptr, 10);
        values.push_back(int(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value));
    }
    return values;
}

bool FitsInt(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// The node's frame name, "<prefix>" + the id with `format`; false when the
// number does not fit the name's number buffer.
bool FormatName(std::string& out, const char* prefix, const char* format, int32_t id) {
    char number[16];
    // The width in the format is a minimum: with "%03d" id 7 gives "007" and id 1234 gives "1234".
    // snprintf returns the length it needed, so 16 or more means the number was cut off; out is
    // then left as it was.
    const int written = std::snprintf(number, sizeof number, format, id);
    if (written < 0 || size_t(written) >= sizeof number) return false;
    out.assign(prefix).append(number);
    return true;
}

// Shared part of the zone and continent rows: the calibration and the
// background name; false (logged with the row's message) when invalid.
bool ReadPicture(qv_base::QvTable& table, int32_t line, const char* errorFormat, int32_t id, SMapCellRect& world,
                 std::string& background) {
    // Stored before the checks, so a failed row leaves the name behind; both callers give up the
    // whole node in that case. An empty name is accepted and means a frame without a picture.
    background = table.GetCellByName(line, "background");
    const std::vector<int> picture = SplitInts(table.GetCellByName(line, "psarea"));
    const std::vector<int> cells = SplitInts(table.GetCellByName(line, "snedtarea"));
    const std::vector<int> scale = SplitInts(table.GetCellByName(line, "scale"));
    if (!MapCalcWorldRect(picture, cells, scale, world)) {
        LogError(errorFormat, id);
        return false;
    }
    // A picture name from a table may not leave the game folder.
    if (!background.empty() && !IsSafeMapFileName(background)) {
        LogError(errorFormat, id);
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("map picture name refused: %s\n", background.c_str());
        return false;
    }
    return true;
}

// Shared by zones and continents. Without a name, desktop, image factory or loaded picture the
// frame is handed a null image and is still shown.
void ShowNodeFrame(CUiWorldMap* map, ui::QvUiWidget* frame, const std::string& background) {
    if (!frame) return;
    frame->SetTransparency(map->GetOpacity());
    ui::QvUiDesktop* desktop = MapDesktop();
    ui::IUiImage* image = nullptr;
    if (!background.empty() && desktop && desktop->GetImageFactory())
        image = desktop->GetImageFactory()->LoadImage(background.c_str());
    frame->SetBackgroundImage(image);
    // Gives back the reference from LoadImage, and only after the frame has been handed the image.
    if (image) image->Release();
    frame->Show();
}

}  // namespace

// Extends the line through the two reference points to the picture's edges: minX is the cell at
// picture x 0, maxX at x W, maxY at y 0 and minY at y H. With picture points (100, 100) and (300,
// 400), cells (1000, 5000) and (1400, 4400) and size 800 x 540, a pixel is 2 cells: minX = 1000 -
// 200 = 800, maxX = 1400 + 1000 = 2400, maxY = 4400 + 800 = 5200 and minY = 5000 - 880 = 4120.
bool MapCalcWorldRect(const std::vector<int>& picture, const std::vector<int>& cells, const std::vector<int>& scale,
                      SMapCellRect& out) {
    if (picture.size() != 4 || cells.size() != picture.size() || scale.size() != 2) return false;
    // Two values in this range differ by at most 2e9, so the largest product below is 4e18, under
    // the 64-bit limit of about 9.2e18.
    for (const std::vector<int>* list : {&picture, &cells, &scale})
        for (int value : *list)
            if (value > MAX_CALIBRATION_VALUE || value < -MAX_CALIBRATION_VALUE) return false;
    const int64_t x1 = picture[0], y1 = picture[1], x2 = picture[2], y2 = picture[3];
    const int64_t X1 = cells[0], Y1 = cells[1], X2 = cells[2], Y2 = cells[3];
    const int64_t W = scale[0], H = scale[1];
    // Reference points sharing an x or a y would divide by zero.
    if (x1 == x2 || y1 == y2) return false;
    // Multiply first, then divide truncating toward zero, as the 32-bit
    // arithmetic does for every value it holds.
    int64_t minX = X1 - (X1 - X2) * x1 / (x1 - x2);
    int64_t maxX = X2 + (W - x2) * (X1 - X2) / (x1 - x2);
    int64_t maxY = Y2 - (Y1 - Y2) * y2 / (y1 - y2);
    int64_t minY = Y1 + (Y1 - Y2) * (H - y1) / (y1 - y2);
    // Reference points whose cells run against the expected direction give the edges in reverse.
    // MapCellToPoint refuses a span that is not positive, so the edges are put in order here.
    if (minX > maxX) std::swap(minX, maxX);
    if (minY > maxY) std::swap(minY, maxY);
    // Tested before the narrowing casts. out is written only once every check has passed, so a
    // false result leaves the caller's rectangle unchanged.
    if (!FitsInt(minX) || !FitsInt(maxX) || !FitsInt(minY) || !FitsInt(maxY)) return false;
    out = {int32_t(minX), int32_t(minY), int32_t(maxX), int32_t(maxY)};
    return true;
}

bool MapCellToPoint(const SMapCellRect& world, const ui::SUiRect& frame, int32_t cellX, int32_t cellY, int32_t& x,
                    int32_t& y) {
    // Widened before subtracting, as the two edges may lie at opposite ends of the 32-bit range.
    const int64_t spanX = int64_t(world.maxX) - world.minX, spanY = int64_t(world.maxY) - world.minY;
    // An empty rectangle shows no cell (and would divide by zero).
    if (spanX <= 0 || spanY <= 0) return false;
    const float fx = float(double(int64_t(cellX) - world.minX) / double(spanX));
    const float fy = float(double(int64_t(cellY) - world.minY) / double(spanY));
    constexpr float LOW = 0.001f, HIGH = 0.999f;
    if (!(fx >= LOW && fx <= HIGH && fy >= LOW && fy <= HIGH)) return false;
    x = int32_t(fx * float(CUiWorldMap::MAP_WIDTH) + float(frame.left));
    // Cell y grows upward and screen y downward, hence 1 - fy: a cell near maxY lands near the top
    // of the frame.
    y = int32_t(float(CUiWorldMap::MAP_HEIGHT) * (1.0f - fy) + float(frame.top));
    return true;
}

// The path check gets a C string and would stop at a NUL inside the name, leaving the rest
// unexamined, so such a name is refused first.
bool IsSafeMapFileName(const std::string& name) {
    return !name.empty() && name.size() <= MAX_FILE_NAME && name.find('\0') == std::string::npos &&
           qv_base::qvIsSafeRelativePath(name.c_str());
}

// ---- Regions ---------------------------------------------------------------

bool CMapRegion::Init(CUiWorldMap* map, qv_base::QvTable& table, int32_t line) {
    if (!UI_CHECK(map, "CMapRegion::Init")) return false;
    m_pUiWorldMap = map;
    m_strName = table.GetCellByName(line, "name");
    // atoi gives 0 for a blank or non-numeric id, so a second such row is refused by BuildMap as a
    // repeated id 0.
    m_nId = std::atoi(table.GetCellByName(line, "id"));
    m_nZoneId = std::atoi(table.GetCellByName(line, "zoneid"));
    return true;
}

// ---- Zones -----------------------------------------------------------------

CMapZone::~CMapZone() { Release(); }

// The id is read early because the error message, the frame name and the region lookup all use it.
// A false return makes BuildMap drop every zone, and the destructor undoes the handlers attached
// so far.
bool CMapZone::Init(CUiWorldMap* map, qv_base::QvTable& table, int32_t line) {
    static const char* const op = "CMapZone::Init";
    if (!UI_CHECK(map, op)) return false;
    m_pUiWorldMap = map;
    m_nId = std::atoi(table.GetCellByName(line, "id"));
    m_nContinentId = std::atoi(table.GetCellByName(line, "continentid"));
    m_strName = table.GetCellByName(line, "name");
    if (!ReadPicture(table, line, "The map zone %d table error.\r\n", m_nId, m_rcWorld, m_strBackground))
        return false;

    std::string frameName;
    if (!FormatName(frameName, "layWorld.frmWorldMap.frmZone", "%03d", m_nId)) {
        UiProcessError("nRetCode != -1", __LINE__, op);
        return false;
    }
    if (!UiFindWidget(frameName.c_str(), &m_pFrame)) return false;
    m_pFrame->EventLClick.Attach(ui::UiDelegate(this, &CMapZone::OnMapLeftClick));
    m_pFrame->EventRClick.Attach(ui::UiDelegate(this, &CMapZone::OnMapRightClick));
    m_pFrame->Hide();

    // These come from the window's region map. If that map is empty the zone gets no labels and
    // Init still succeeds.
    std::vector<CMapRegion*> regions;
    if (!map->CollectRegions(m_nId, regions)) {
        UiProcessError("nRetCode", __LINE__, op);
        return false;
    }
    m_nRegionCount = 0;
    for (CMapRegion* region : regions) {
        if (m_nRegionCount >= MAX_REGIONS) break;   // further regions get no label
        SZoneRegion& entry = m_aRegions[size_t(m_nRegionCount)];
        std::string labelName;
        if (!FormatName(labelName, (frameName + ".lbRegion").c_str(), "%04d", region->m_nId)) {
            UiProcessError("nRetCode != -1", __LINE__, op);
            return false;
        }
        // A missing label fails the whole zone, unlike a missing button in CMapContinent::Init,
        // which only ends the search.
        if (!UiFindWidget(labelName.c_str(), &entry.pLabel)) return false;
        entry.pRegion = region;
        ++m_nRegionCount;
        // The entry lies inside the zone object, which BuildMap creates on the heap and hands over
        // by unique_ptr. Its address therefore stays valid until the zone is destroyed; keeping
        // zones by value in a container that moves them would break this.
        entry.pLabel->SetParam1(reinterpret_cast<intptr_t>(&entry));
        // The first argument sets flags and the second clears them; CMapContinent::Init uses the
        // reverse to make its check boxes ignore the mouse.
        entry.pLabel->ModifyFlag(ui::Flag::MouseEvent | ui::Flag::MouseMove, 0);
        entry.pLabel->EventMouseEnter.Attach(ui::UiDelegate(this, &CMapZone::OnRegionEnter));
        entry.pLabel->EventMouseLeave.Attach(ui::UiDelegate(this, &CMapZone::OnRegionLeave));
        // The labels take the frame's click handlers too, so a click on a region's name acts like
        // one on the picture.
        entry.pLabel->EventLClick.Attach(ui::UiDelegate(this, &CMapZone::OnMapLeftClick));
        entry.pLabel->EventRClick.Attach(ui::UiDelegate(this, &CMapZone::OnMapRightClick));
    }
    return true;
}

// Walks the whole array and tests each label instead of trusting m_nRegionCount. A zone whose Init
// stopped halfway is thus taken apart as well, including a label bound before its entry was
// counted.
void CMapZone::Release() {
    for (SZoneRegion& entry : m_aRegions) {
        if (entry.pLabel) {
            entry.pLabel->EventMouseEnter.Detach(ui::UiDelegate(this, &CMapZone::OnRegionEnter));
            entry.pLabel->EventMouseLeave.Detach(ui::UiDelegate(this, &CMapZone::OnRegionLeave));
            entry.pLabel->EventLClick.Detach(ui::UiDelegate(this, &CMapZone::OnMapLeftClick));
            entry.pLabel->EventRClick.Detach(ui::UiDelegate(this, &CMapZone::OnMapRightClick));
            // The label outlives the zone: it may not point at a gone entry.
            entry.pLabel->SetParam1(0);
            UiRelease(entry.pLabel);
        }
        entry.pRegion = nullptr;
    }
    m_nRegionCount = 0;
    if (m_pFrame) {
        m_pFrame->EventLClick.Detach(ui::UiDelegate(this, &CMapZone::OnMapLeftClick));
        m_pFrame->EventRClick.Detach(ui::UiDelegate(this, &CMapZone::OnMapRightClick));
        UiRelease(m_pFrame);
    }
}

// True says only that Init has stored the window; a missing frame or picture is not reported.
bool CMapZone::Show() {
    if (!m_pUiWorldMap) return false;
    ShowNodeFrame(m_pUiWorldMap, m_pFrame, m_strBackground);
    return true;
}

// The user value is the entry's address from Init, or 0 once Release has run, so it is tested
// before use.
void CMapZone::OnRegionEnter(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const auto* entry = sender ? reinterpret_cast<const SZoneRegion*>(sender->GetParam1()) : nullptr;
    if (entry && entry->pRegion && m_pUiWorldMap) m_pUiWorldMap->SetInfoText(entry->pRegion->m_strName.c_str());
}

void CMapZone::OnRegionLeave(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pUiWorldMap) m_pUiWorldMap->SetInfoText("");
}

void CMapZone::OnMapLeftClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The press goes on to the world behind the map as a click on the ground.
    if (ui::QvUiDesktop* desktop = MapDesktop()) desktop->SetInputHandled(false);
}

// ---- Continents ------------------------------------------------------------

CMapContinent::~CMapContinent() { Release(); }

// Works like CMapZone::Init, but the buttons and check box of a zone are optional: only a missing
// frame, a bad calibration or picture name, or a name that cannot be formed fails the row.
bool CMapContinent::Init(CUiWorldMap* map, qv_base::QvTable& table, int32_t line) {
    static const char* const op = "CMapContinent::Init";
    if (!UI_CHECK(map, op)) return false;
    m_pUiWorldMap = map;
    m_nId = std::atoi(table.GetCellByName(line, "id"));
    m_strName = table.GetCellByName(line, "name");
    if (!ReadPicture(table, line, "The map continent %d table error.\r\n", m_nId, m_rcWorld, m_strBackground))
        return false;

    std::string frameName;
    if (!FormatName(frameName, "layWorld.frmWorldMap.frmContinent", "%02d", m_nId)) {
        UiProcessError("nRetCode != -1", __LINE__, op);
        return false;
    }
    if (!UiFindWidget(frameName.c_str(), &m_pFrame)) return false;
    m_pFrame->Hide();

    std::vector<CMapZone*> zones;
    if (!map->CollectZones(m_nId, zones)) {
        UiProcessError("nRetCode", __LINE__, op);
        return false;
    }
    // Without a desktop the zones are still entered, but they get no buttons and no check box.
    ui::QvUiDesktop* desktop = MapDesktop();
    m_nZoneCount = 0;
    for (CMapZone* zone : zones) {
        // CollectZones delivers zones by rising id, so beyond 32 it is the highest ids that are
        // left out.
        if (m_nZoneCount >= MAX_ZONES) break;
        SContinentZone& entry = m_aZones[size_t(m_nZoneCount++)];
        entry.pMapZone = zone;
        std::string prefix;
        if (!FormatName(prefix, (frameName + ".btZone").c_str(), "%03d", zone->m_nId)) {
            UiProcessError("nRetCode != -1", __LINE__, op);
            return false;
        }
        // Buttons are numbered from 1; the search stops at the first gap.
        for (int32_t n = 1; n <= SContinentZone::MAX_BUTTONS && desktop; ++n) {
            // For continent 1, zone 12 and n = 3 the name is
            // "layWorld.frmWorldMap.frmContinent01.btZone012_03".
            std::string buttonName;
            if (!FormatName(buttonName, (prefix + "_").c_str(), "%02d", n)) {
                UiProcessError("nRetCode != -1", __LINE__, op);
                return false;
            }
            ui::QvUiWidget* button = nullptr;
            if (!desktop->FindWidget(buttonName.c_str(), &button) || !button) break;
            // Stored and counted before its handlers are attached, because Release detaches only
            // the first nButtons buttons of an entry.
            entry.apButtons[size_t(entry.nButtons++)] = button;
            // Every button of a zone carries the same entry, so hovering over one of them names
            // the zone and ticks its one check box.
            button->SetParam1(reinterpret_cast<intptr_t>(&entry));
            button->ModifyFlag(ui::Flag::MouseEvent | ui::Flag::MouseMove, 0);
            button->EventMouseEnter.Attach(ui::UiDelegate(this, &CMapContinent::OnZoneEnter));
            button->EventMouseLeave.Attach(ui::UiDelegate(this, &CMapContinent::OnZoneLeave));
            button->EventLClick.Attach(ui::UiDelegate(this, &CMapContinent::OnZoneClick));
            button->EventRClick.Attach(ui::UiDelegate(this, &CMapContinent::OnMapRightClick));
        }
        std::string checkName;
        if (!FormatName(checkName, (frameName + ".ckbZone").c_str(), "%03d", zone->m_nId)) {
            UiProcessError("nRetCode != -1", __LINE__, op);
            return false;
        }
        if (desktop && desktop->FindWidget(checkName.c_str(), &entry.pCheck) && entry.pCheck)
            entry.pCheck->ModifyFlag(0, ui::Flag::MouseEvent | ui::Flag::MouseMove);   // it only shows state
    }
    return true;
}

// Walks all MAX_ZONES entries, so a continent whose Init failed partway is covered too. Resetting
// nButtons to 0 keeps a second call, such as the destructor's after an explicit Release, from
// touching the buttons again.
void CMapContinent::Release() {
    for (SContinentZone& entry : m_aZones) {
        for (int32_t i = 0; i < entry.nButtons; ++i) {
            ui::QvUiWidget*& button = entry.apButtons[size_t(i)];
            if (!button) continue;
            button->EventMouseEnter.Detach(ui::UiDelegate(this, &CMapContinent::OnZoneEnter));
            button->EventMouseLeave.Detach(ui::UiDelegate(this, &CMapContinent::OnZoneLeave));
            button->EventLClick.Detach(ui::UiDelegate(this, &CMapContinent::OnZoneClick));
            button->EventRClick.Detach(ui::UiDelegate(this, &CMapContinent::OnMapRightClick));
            button->SetParam1(0);
            UiRelease(button);
        }
        entry.nButtons = 0;
        UiRelease(entry.pCheck);
        entry.pMapZone = nullptr;
    }
    m_nZoneCount = 0;
    UiRelease(m_pFrame);
}

bool CMapContinent::Show() {
    if (!m_pUiWorldMap) return false;
    ShowNodeFrame(m_pUiWorldMap, m_pFrame, m_strBackground);
    return true;
}

void CMapContinent::OnZoneEnter(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const auto* entry = sender ? reinterpret_cast<const SContinentZone*>(sender->GetParam1()) : nullptr;
    if (!entry || !entry->pMapZone || !m_pUiWorldMap) return;
    m_pUiWorldMap->SetInfoText(entry->pMapZone->m_strName.c_str());
    // A zone without a check box, or with a widget of another type under that name, fails the cast
    // and merely shows no tick.
    if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(entry->pCheck)) check->SetChecked(true);
}

void CMapContinent::OnZoneLeave(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    // Cleared before the entry is looked at, so the text goes even when the button's user value is
    // 0.
    if (m_pUiWorldMap) m_pUiWorldMap->SetInfoText("");
    const auto* entry = sender ? reinterpret_cast<const SContinentZone*>(sender->GetParam1()) : nullptr;
    if (entry)
        if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(entry->pCheck)) check->SetChecked(false);
}

// Passes this continent's id along with the zone's, and ignores whether the window could show that
// zone.
void CMapContinent::OnZoneClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const auto* entry = sender ? reinterpret_cast<const SContinentZone*>(sender->GetParam1()) : nullptr;
    if (entry && entry->pMapZone && m_pUiWorldMap) (void)m_pUiWorldMap->ShowZoneById(m_nId, entry->pMapZone->m_nId);
}

// ---- The maps --------------------------------------------------------------

namespace {

// Loads one table; its title line is the first holding a cell "id". False
// (logged) when the file is missing or has no title line.
bool LoadMapTable(qv_base::QvTable& table, const std::string& path, const char* missing, const char* operation,
                  int line) {
    if (!table.Load(path.c_str(), &GetMessageText, "table")) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s\n", missing);
        return false;
    }
    const int32_t title = table.FindLine("id");
    if (title < 0) {
        // Both values are the caller's, so the log names the builder that failed and not this
        // helper.
        UiProcessError("nTitleLine >= 0", line, operation);
        return false;
    }
    // BuildMap starts reading on the row after this one, so the title line has to be set before it
    // is called.
    table.m_iTitleLine = title;
    return true;
}

// Reads every row after the title line into the map; on a failed row or a
// repeated id the whole map is cleared and the build fails.
template <class Node, class Map, class OnInserted>
bool BuildMap(CUiWorldMap* owner, qv_base::QvTable& table, Map& map, const char* duplicate, OnInserted onInserted) {
    for (int32_t line = table.m_iTitleLine + 1; line < table.GetLineCount(); ++line) {
        // The node is owned here until it is inserted. On each early return its destructor runs,
        // which for zones and continents detaches the handlers that Init attached.
        auto node = std::make_unique<Node>();
        if (!node->Init(owner, table, line)) {
            map.clear();
            return false;
        }
        const int32_t id = node->m_nId;
        // Has to come before the insert: emplace on a std::map keeps the old node and drops the
        // new one without any error.
        if (map.count(id) != 0) {
            LogError(duplicate, id);
            map.clear();
            return false;
        }
        Node* inserted = map.emplace(id, std::move(node)).first->second.get();
        // Runs only for a node already in the map and gets a borrowed pointer, which is good for
        // as long as the map holds the node.
        onInserted(inserted);
    }
    return true;
}

}  // namespace

// The two parts are joined as they stand, so the folder has to end with its separator.
std::string CUiWorldMap::TablePath(const char* file) const {
    return (m_bTableDirSet ? m_strTableDir : GetResTableDir()) + file;
}

bool CUiWorldMap::_BuildRegionMap() {
    ClearRegionMap();
    // The nodes copy names and numbers into their own members, so the table can go when this
    // function returns.
    qv_base::QvCsv table;
    if (!LoadMapTable(table, TablePath("table/map_region.csv"), "Can not find the map_region.csv file.",
                      "CUiWorldMap::_BuildRegionMap", __LINE__))
        return false;
    return BuildMap<CMapRegion>(this, table, m_mapRegion, "Duplicated map region id %d\n", [](CMapRegion*) {});
}

// The old zones are destroyed before the table is read. Their handlers are thus off the shared
// frames and labels before new zones attach to the same widgets, and a failed load leaves the map
// empty.
bool CUiWorldMap::_BuildZoneMap() {
    ClearZoneMap();
    qv_base::QvCsv table;
    if (!LoadMapTable(table, TablePath("table/map_zone.csv"), "Can not find the map_zone.csv file.",
                      "CUiWorldMap::_BuildZoneMap", __LINE__))
        return false;
    return BuildMap<CMapZone>(this, table, m_mapZone, "Duplicated map zone id %d\n", [](CMapZone*) {});
}

bool CUiWorldMap::_BuildContinentMap() {
    ClearContinentMap();
    qv_base::QvCsv table;
    if (!LoadMapTable(table, TablePath("table/map_continent.csv"), "Can not find the map_continent.csv file.",
                      "CUiWorldMap::_BuildContinentMap", __LINE__))
        return false;
    return BuildMap<CMapContinent>(this, table, m_mapContinent, "Duplicated map continent id %d\n",
                                   [this](CMapContinent* continent) {
                                       // Called in table row order, while m_mapContinent iterates
                                       // by id. The order in which items are added matches the map
                                       // only if the table is sorted by id.
                                       if (m_pCbContinent) (void)m_pCbContinent->AddItem(continent->m_strName.c_str(), 0);
                                   });
}

// Zones keep plain pointers to these regions in m_aRegions and read their names on hover, so the
// zones have to be rebuilt or cleared along with them.
void CUiWorldMap::ClearRegionMap() { m_mapRegion.clear(); }

void CUiWorldMap::ClearZoneMap() {
    // The shown picture may be one of them: forget it before it goes.
    m_pCurFrame = nullptr;
    m_mapZone.clear();
}

// Destroying a continent releases its frame, so m_pCurFrame is dropped first here as well. The
// zones are untouched, since a continent only borrows them.
void CUiWorldMap::ClearContinentMap() {
    m_pCurFrame = nullptr;
    m_mapContinent.clear();
}

CMapContinent* CUiWorldMap::GetMapContinent(int32_t id) const {
    const auto it = m_mapContinent.find(id);
    return it != m_mapContinent.end() ? it->second.get() : nullptr;
}

CMapZone* CUiWorldMap::GetMapZone(int32_t id) const {
    const auto it = m_mapZone.find(id);
    return it != m_mapZone.end() ? it->second.get() : nullptr;
}

CMapRegion* CUiWorldMap::GetMapRegion(int32_t id) const {
    const auto it = m_mapRegion.find(id);
    return it != m_mapRegion.end() ? it->second.get() : nullptr;
}

// Adds to the vector without clearing it, so the caller passes an empty one. The whole zone map is
// scanned each time, which matters little as only CMapContinent::Init needs it while building.
bool CUiWorldMap::CollectZones(int32_t continentId, std::vector<CMapZone*>& zones) const {
    for (const auto& [id, zone] : m_mapZone)
        if (zone->m_nContinentId == continentId) zones.push_back(zone.get());
    return true;
}

bool CUiWorldMap::CollectRegions(int32_t zoneId, std::vector<CMapRegion*>& regions) const {
    for (const auto& [id, region] : m_mapRegion)
        if (region->m_nZoneId == zoneId) regions.push_back(region.get());
    return true;
}

// A missing user and a user without a scene end in the same logged error; a scene of another type
// fails the cast and is logged separately.
CPresentScene* CUiWorldMap::PlayerPresentScene(CGameUser* user, const char* operation) {
    CGameScene* scene = user ? user->GetScene() : nullptr;
    if (!scene) {
        UiProcessError("pUser->m_scene", __LINE__, operation);
        return nullptr;
    }
    auto* present = dynamic_cast<CPresentScene*>(scene->GetKbxScenePtr());
    if (!present) UiProcessError("pPresentScene", __LINE__, operation);
    return present;
}

// Goes from the cell to a world position, from there to the scene area around it, and from the
// area's ZoneId to the zone table. A dungeon or a spot outside every area gives null silently,
// while a missing player or scene is logged.
CMapZone* CUiWorldMap::GetContinentZone(int32_t cellX, int32_t cellY) {
    static const char* const op = "CUiWorldMap::GetContinentZone";
    CGameUser* user = GetUser();
    if (!UI_CHECK(user, op)) return nullptr;
    if (user->IsInEctype()) return nullptr;
    CPresentScene* scene = PlayerPresentScene(user, op);
    if (!scene) return nullptr;
    float x = 0.0f, y = 0.0f;
    scene->CellToWorld(cellX, cellY, &x, &y);
    const CSceneAreaMgr* areas = scene->GetAreaScene();
    if (!UI_CHECK(areas, op)) return nullptr;
    const SSceneArea* area = areas->FindSceneArea(x, y);
    return area ? GetMapZone(area->ZoneId) : nullptr;
}

// Undoes MapCellToPoint with integers. With the picture at (100, 50) showing cells 800..2400 by
// 4120..5200, a pointer at (500, 320) gives x = 400 * 1600 / 800 + 800 = 1600 and y = 270 * 1080 /
// 540 + 4120 = 4660.
bool CUiWorldMap::MouseToCell(int32_t& cellX, int32_t& cellY) const {
    ui::QvUiDesktop* desktop = MapDesktop();
    if (!desktop || !m_pFrame) return false;
    const ui::SUiPoint mouse = desktop->GetMousePosition();
    const ui::SUiRect& frame = m_pFrame->GetRect();
    // Tests the window's rectangle, edges included, while the conversion uses the picture's. A
    // pointer inside the window but beside the picture therefore yields a cell outside
    // m_rcCurWorld.
    if (mouse.x < frame.left || mouse.x > frame.right || mouse.y < frame.top || mouse.y > frame.bottom) return false;
    // 64-bit products, held to the cell range: a huge map cannot wrap.
    const int64_t x = (int64_t(mouse.x) - m_rcCurFrame.left) * (int64_t(m_rcCurWorld.maxX) - m_rcCurWorld.minX) /
                          MAP_WIDTH + m_rcCurWorld.minX;
    // Counts pixels up from the picture's bottom edge, since cell y grows upward: (50 - 320 + 540)
    // is 270.
    const int64_t y = (int64_t(m_rcCurFrame.top) - mouse.y + MAP_HEIGHT) *
                          (int64_t(m_rcCurWorld.maxY) - m_rcCurWorld.minY) / MAP_HEIGHT + m_rcCurWorld.minY;
    cellX = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    cellY = int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    return true;
}

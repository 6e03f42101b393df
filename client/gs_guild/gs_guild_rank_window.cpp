// The guild ranking in the rank window's list: filled from the guild
// client's rank list when the server's rows arrive while the list shows.
#include "gs_guild_windows.h"

#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_listbox.h"
#include "qvui_widget.h"
#include "res_language.h"

// Fills the rank window's list box with the rows held by the guild client. Init finds the list box
// and keeps a reference until Release, and Refresh rebuilds columns and lines from scratch. New
// rows must already be in the guild client's rank list when Refresh is called, since it reads them
// from there.
QV_EVENT_MAP_BEGIN(CUiGuildRank)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT_ABSTRACT(CUiGuildRank, IUiGameWidget, 0);

namespace {

struct SRankColumn {
    const char* key;
    int32_t width;
};
// The order here must match the order of the cells built in Refresh, which are placed by index.
constexpr SRankColumn RANK_COLUMNS[] = {{"GUILD_RANK_COL_ORDER", 48}, {"GUILD_RANK_COL_NAME", 96},
                                        {"GUILD_RANK_COL_LEVEL", 48}, {"GUILD_RANK_COL_POINT", 60},
                                        {"GUILD_RANK_COL_LEADER", 96}};
constexpr uint32_t RANK_HEADER_COLOR = 0xFFE0E020;
constexpr uint32_t RANK_CELL_COLOR = 0xFFFFFFFF;
constexpr int32_t RANK_LINE_HEIGHT = 18;

}  // namespace

CUiGuildRank::CUiGuildRank(ui::QvUiDesktop& desktop, CGsGuildClt& system) : m_Desktop(desktop), m_System(system) {}

CUiGuildRank::~CUiGuildRank() { Release(); }

bool CUiGuildRank::Init() {
    Release();
    ui::QvUiWidget* list = nullptr;
    const char* path = "layWorld.frmRank.frmRanklist.ltRank";
    if (!m_Desktop.FindWidget(path, &list) || list == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("guild window: no widget [%s] in the layout\n", path);
        return false;
    }
    m_pList = dynamic_cast<ui::QvUiListBox*>(list);
    if (m_pList == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("guild window: [%s] is no list box\n", path);
        // The failed cast left m_pList null, so Release could not give this reference back later.
        list->Release();
        return false;
    }
    return true;
}

void CUiGuildRank::Release() {
    if (m_pList != nullptr) m_pList->Release();
    m_pList = nullptr;
}

void CUiGuildRank::Refresh() {
    // A hidden list is left as it was, so rows that arrive meanwhile appear only with a later
    // Refresh.
    if (m_pList == nullptr || m_System.Player() == nullptr || !m_pList->IsVisible()) return;
    m_pList->RemoveAllLines(false);
    m_pList->RemoveAllColumns(false);
    for (const SRankColumn& column : RANK_COLUMNS)
        (void)m_pList->InsertColumn(CGsGuildClt::Text(column.key).c_str(), column.width, RANK_HEADER_COLOR, -1, 0x10001, false);
    m_pList->UpdateLayout();
    int32_t position = 0;
    for (const SGuildRankEntry& row : m_System.GetRankList()) {
        const int32_t line = m_pList->getLineCount();
        // If a line cannot be added the filling stops, and the rows already placed stay.
        if (!m_pList->InsertBlankLine(-1, false, RANK_LINE_HEIGHT)) break;
        // Guild and leader names are other players' texts: masked as shown.
        const std::string cells[] = {std::to_string(++position), m_System.Filtered(row.m_strName),
                                     std::to_string(row.m_cLevel), std::to_string(row.m_nPoints),
                                     m_System.Filtered(row.m_strLeader)};
        for (int32_t c = 0; c < int32_t(std::size(cells)); ++c)
            (void)m_pList->SetCellText(line, c, cells[c].c_str(), RANK_CELL_COLOR);
    }
    m_pList->UpdateLayout();
}

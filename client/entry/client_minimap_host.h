#pragma once
// CClientMinimapHost: the presentation's minimap over the running client. It
// answers for the player and the controlled creature of the world stage, the
// creatures the presentation shows, the NPC rows, the walk cells of the
// player's scene and the presentation scene's areas; it shows the hover hint
// through the world layer's minimap hint and the position label
// "layWorld.frmMap.lbUserPos", and binds the review button. Installed, it
// gives the world layer's minimap panel a view that draws the presentation's
// minimap, adds the minimap folders to the texture search folders and hands
// the game's "PkEnable" switch to the PK areas. The world's task client says
// which tasks an NPC offers or takes back; the team is the installed team
// system's. Main thread only; the presentation and the interface outlive it.
#include "qvui_event.h"
#include "qvui_richtext.h"
#include "scene_minimap.h"
#include "ui_map.h"

#include <cstdint>
#include <memory>
#include <string>

class CPresent;
class CUiMinimapHint;
namespace qv_base {
class QvIni;
}
namespace qv_graph {
class QvgDevice;
}
namespace ui {
class QvUiWidget;
}

// The world layer's minimap panel draws the presentation's minimap through this.
class CClientMinimapView final : public IUiMinimapView {
public:
    explicit CClientMinimapView(CPresent& present) : m_Present(present) {}
    void Draw(qv_graph::QvgDevice* device, int32_t left, int32_t top, int32_t right, int32_t bottom, float span,
              float x, float y) override;
    void OnMouseMove(qv_graph::QvgDevice* device, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     float span, float x, float y) override;

private:
    CPresent& m_Present;
};

class CClientMinimapHost final : public IMinimapHost, public ui::IUiEventReceiver {
public:
    // The folders of the minimap's mask, icons and the sample tiles.
    static constexpr const char* TEXTURE_FOLDERS[2] = {"minimap/", "minimap/sample/"};
    // The position label is never narrower than this.
    static constexpr int32_t LABEL_MIN_WIDTH = 170;

    explicit CClientMinimapHost(CPresent& present);
    ~CClientMinimapHost() override;
    CClientMinimapHost(const CClientMinimapHost&) = delete;
    CClientMinimapHost& operator=(const CClientMinimapHost&) = delete;

    // Before the presentation starts: "PkEnable" of [game] in the game's
    // special settings (may be null; on when missing) for the PK areas, and
    // the minimap folders for the device's textures (may be null).
    static void ApplySettings(qv_base::QvIni* gameSpecial, qv_graph::QvgDevice* device);
    // The minimap's folders in the device's texture search (the world map's
    // arrow is made with the interface, before the presentation starts).
    static void AddTextureFolders(qv_graph::QvgDevice* device);
    // Once the presentation (and its minimap) started: binds the label and
    // the review button of the world layer and gives its minimap panel the
    // view. Without a world layer the minimap still runs, unseen.
    void Attach();
    // The same over a minimap panel and hint of the caller's (a desktop with
    // the world layout's minimap frame but no world layer); both outlive the
    // attachment.
    void Attach(CUiMap& map, CUiMinimapHint& hint);
    // Undoes Attach (before the presentation stops).
    void Detach();
    CClientMinimapView& GetView() { return m_View; }

    uint32_t NowMs() const override;
    CGameUser* GetPlayer() override;
    CGameCreature* GetControl() override;
    void VisitCreatures(const std::function<void(CGameCreature&)>& visit) override;
    const SEctypeInfo* GetEctype(int32_t id) override;
    const SNpc* GetNpcRow(const CGameCreature& npc) override;
    bool CanAcceptTask(int32_t taskId, CGameUser& player) override;
    bool CanFinishTask(int32_t taskId, CGameUser& player) override;
    bool CellToWorld(int32_t cellX, int32_t cellY, float& x, float& y) override;
    bool WorldToCell(float x, float y, int32_t& cellX, int32_t& cellY) override;
    const CSceneAreaMgr* GetAreaScene() override;
    std::string MessageText(const char* key) override;
    bool IsPlayerInWar(CGameUser& player) override;
    bool GetMousePos(int32_t& x, int32_t& y) override;
    void ShowHint(const std::vector<SMinimapHintLine>& lines) override;
    int32_t GetLabelTextWidth(const char* text) override;
    void SetPositionLabel(const char* text, int32_t width, bool hasColor, uint32_t color) override;

    void OnReviewClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // How often the hint's text was laid out (lines the same as shown are not).
    int32_t GetHintLayouts() const { return m_nHintLayouts; }

private:
    CPresent& m_Present;
    CClientMinimapView m_View;
    CUiMap* m_pMap = nullptr;                  // the caller's panel (null: the world layer's)
    ui::QvUiWidget* m_pLbUserPos = nullptr;   // one reference each while attached
    ui::QvUiWidget* m_pBtReview = nullptr;
    CUiMinimapHint* m_pHint = nullptr;         // the world layer's
    bool m_bHintShown = false;
    ui::QvUiRichText m_HintText;               // reused for every hint
    // The lines the hint shows (while m_bHintShown) and the pointer it was last placed at.
    std::vector<SMinimapHintLine> m_vecHintLines;
    ui::SUiPoint m_HintMouse{};
    int32_t m_nHintLayouts = 0;
    // What the label shows, so an unchanged label is not laid out again.
    std::string m_strLabel;
    int32_t m_nLabelWidth = -1;
    uint32_t m_dwLabelColor = 0;
    bool m_bLabelColored = false;
};

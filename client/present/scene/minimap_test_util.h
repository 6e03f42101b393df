#pragma once
// Helpers of the minimap tests: a recording device that also keeps the
// vertices of every draw, and a host whose world, team and widgets the test sets.
#include "game_user.h"
#include "gs_team.h"
#include "qvg_device_null.h"
#include "qvg_texture_fake.h"
#include "res_npc.h"
#include "res_rules.h"
#include "scene_minimap.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace minimap_test {

class CVertexDevice final : public qv_graph::QvgDeviceNull {
public:
    CVertexDevice() {
        auto textures = std::make_unique<qv_test::FakeTexture>();
        // The raw pointer is taken before the move, because the unique_ptr is null once ownership
        // has passed to the device.
        m_pTextures = textures.get();
        SetTextureManager(std::move(textures));
    }
    struct SDraw {
        int32_t type;
        int32_t primitives;
        uint32_t format;
        int32_t texture0;
        int32_t texture1;
        std::vector<uint8_t> bytes;
        template <class V>
        const V& Vertex(size_t i) const {
            // V must have the size of the draw's stride, 36 or 28 bytes, and i is not checked
            // against the stored bytes.
            return reinterpret_cast<const V*>(bytes.data())[i];
        }
    };
    std::vector<SDraw> draws;
    int32_t stageTexture[2] = {};
    int shaders = 0;   // render-state blocks applied

    bool SetShader(qv_graph::QvgRenderState* state) override {
        // Skipping the calls logged so far keeps the next draw from replaying an older texture
        // over the ones this block sets.
        m_uSeenCalls = m_pTextures->calls.size();   // the block's textures replace any set before
        ++shaders;
        stageTexture[0] = state->aStages[0].iTexture;
        // A block with a single stage resets the second slot to 0, so no texture from an earlier
        // block shows up in later draws.
        stageTexture[1] = state->iStageCount > 1 ? state->aStages[1].iTexture : 0;
        return QvgDeviceNull::SetShader(state);
    }
    bool DrawPrimitive(int32_t type, const void* vertices, int32_t count, int32_t primitives) override {
        // A texture put in a stage on its own (QvgDevice::UseTexture) reaches
        // the manager only: follow its calls since the last draw.
        const auto& calls = m_pTextures->calls;
        for (; m_uSeenCalls < calls.size(); ++m_uSeenCalls) {
            int stage = 0, handle = 0;
            // A logged "Use 1 7" sets stageTexture[1] to 7; calls of another form or for a stage
            // outside 0 and 1 are passed over.
            if (std::sscanf(calls[m_uSeenCalls].c_str(), "Use %d %d", &stage, &handle) == 2 && stage >= 0 && stage < 2)
                stageTexture[stage] = handle;
        }
        // Any format other than the tile format is taken as 28 bytes a vertex, so the format must
        // be set before drawing. Four vertices copy 144 bytes for tiles and 112 otherwise.
        const size_t stride = GetVertexFormat() == MINIMAP_TILE_FORMAT ? 36 : 28;
        const auto* p = static_cast<const uint8_t*>(vertices);
        draws.push_back({type, primitives, GetVertexFormat(), stageTexture[0], stageTexture[1],
                         std::vector<uint8_t>(p, p + stride * size_t(count))});
        return QvgDeviceNull::DrawPrimitive(type, vertices, count, primitives);
    }
    qv_test::FakeTexture& Textures() { return *m_pTextures; }

private:
    qv_test::FakeTexture* m_pTextures;
    // Index of the first logged texture call not yet applied to stageTexture.
    size_t m_uSeenCalls = 0;
};

// A team system of one team, installed while it lives.
class CFakeTeamSystem final : public CGameSystemTeamShared {
public:
    CFakeTeamSystem() { SetTeamSystem(this); }
    // Leaves no system installed instead of restoring an earlier one, so lifetimes of two
    // instances should not overlap.
    ~CFakeTeamSystem() override { SetTeamSystem(nullptr); }
    CFakeTeamSystem(const CFakeTeamSystem&) = delete;
    CFakeTeamSystem& operator=(const CFakeTeamSystem&) = delete;
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    // Both lookups ignore their argument: everyone is in the one team, or in none while it is
    // null.
    CTeam* GetTeamOf(const CGameCreature*) override { return team; }
    CTeam* GetTeamOfMember(int64_t) override { return team; }
    CTeam* team = nullptr;
};

class CFakeMinimapHost final : public IMinimapHost {
public:
    uint32_t ms = 100000;
    CGameUser* player = nullptr;
    CGameCreature* control = nullptr;
    std::vector<CGameCreature*> creatures;
    std::map<int32_t, SEctypeInfo> ectypes;
    std::map<const CGameCreature*, SNpc> npcRows;
    std::vector<int32_t> acceptable, finishable;
    const CSceneAreaMgr* areas = nullptr;
    bool war = false;
    int32_t mouseX = -1000, mouseY = -1000;
    std::vector<SMinimapHintLine> hint;
    int hintCalls = 0;
    std::string label;
    int32_t labelWidth = 0;
    bool labelColored = false;
    uint32_t labelColor = 0;

    uint32_t NowMs() const override { return ms; }
    CGameUser* GetPlayer() override { return player; }
    CGameCreature* GetControl() override { return control; }
    void VisitCreatures(const std::function<void(CGameCreature&)>& visit) override {
        for (CGameCreature* c : creatures) visit(*c);
    }
    const SEctypeInfo* GetEctype(int32_t id) override {
        auto it = ectypes.find(id);
        // Points into the map, so it stays valid while other entries are added but not after this
        // one is erased.
        return it == ectypes.end() ? nullptr : &it->second;
    }
    const SNpc* GetNpcRow(const CGameCreature& npc) override {
        auto it = npcRows.find(&npc);
        return it == npcRows.end() ? nullptr : &it->second;
    }
    bool CanAcceptTask(int32_t task, CGameUser&) override {
        return std::find(acceptable.begin(), acceptable.end(), task) != acceptable.end();
    }
    bool CanFinishTask(int32_t task, CGameUser&) override {
        return std::find(finishable.begin(), finishable.end(), task) != finishable.end();
    }
    bool CellToWorld(int32_t cx, int32_t cy, float& x, float& y) override {
        // Gives the cell's centre: cell 3 becomes 70, and WorldToCell turns 70 / 20 = 3.5 back
        // into 3.
        x = (float(cx) + 0.5f) * 20.0f;
        y = (float(cy) + 0.5f) * 20.0f;
        return true;
    }
    bool WorldToCell(float x, float y, int32_t& cx, int32_t& cy) override {
        cx = int32_t(x / 20.0f);
        cy = int32_t(y / 20.0f);
        return true;
    }
    const CSceneAreaMgr* GetAreaScene() override { return areas; }
    int messages = 0;   // MessageText calls
    std::string MessageText(const char* key) override {
        ++messages;
        // This key alone yields a number; any other comes back in angle brackets, so a test can
        // tell which key was asked for.
        if (std::string(key) == "font_s_17") return "17";
        return std::string("<") + key + ">";
    }
    bool IsPlayerInWar(CGameUser&) override { return war; }
    bool GetMousePos(int32_t& x, int32_t& y) override {
        x = mouseX, y = mouseY;
        return true;
    }
    void ShowHint(const std::vector<SMinimapHintLine>& lines) override {
        hint = lines;
        // The count reveals a repeated call even when the lines are the same as before.
        ++hintCalls;
    }
    int32_t charWidth = 7;
    int labelMeasures = 0;
    int32_t GetLabelTextWidth(const char* text) override {
        ++labelMeasures;
        // Width counts bytes, not glyphs: "abc" measures 21 at the default charWidth of 7.
        return int32_t(std::string(text).size()) * charWidth;
    }
    void SetPositionLabel(const char* text, int32_t width, bool hasColor, uint32_t color) override {
        label = text, labelWidth = width, labelColored = hasColor, labelColor = color;
    }
};

}  // namespace minimap_test

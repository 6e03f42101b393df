#pragma once
// The presentation as the game runs it, for the benchmarks that measure it:
// the sample world ("scene/sample") on the llvmpipe device through the
// client's scene engine, its terrain the ground, the engine's actors from
// "model/actor/", and the sample data's model rows
// ("local/common/table/model.csv") as the creatures' models. The game logic's
// model lookup answers from those rows (a creature read from the server's
// records gets its model), and the presentation reads each game creature
// (place, direction, scale, model row, death, NPC or not, what it wears)
// with the buffers the benchmark gives it. The creatures' fade timers run when Advance says.
// Nothing is drawn unless the benchmark draws. One at a time, main thread
// only; needs QV_DATA_DIR.
#include "game_creature.h"
#include "game_scene.h"
#include "gs_npc.h"
#include "llvmpipe_world.h"
#include "plain_creatures.h"
#include "present.h"
#include "present_creature_data.h"
#include "present_scene.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_engine_actor.h"
#include "res_model.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench_sample {

class SamplePresent {
public:
    SamplePresent() : m_Plain(present_harness::CPlainCreatures::EPlace::FollowGame) { s_pCurrent = this; }
    ~SamplePresent() {
        // The presentation's creatures hold the model rows and the engine's actors.
        m_World.Stop();
        SetCreatureModelLookup(nullptr);
        s_pCurrent = nullptr;
    }
    SamplePresent(const SamplePresent&) = delete;
    SamplePresent& operator=(const SamplePresent&) = delete;

    // Empty once started, else what did not start. The frame is width x
    // height (small where nothing is drawn, the fill being no benchmark's goal).
    // minimap: the host of the presentation's minimap (it outlives this; null:
    // none), made over Present() before the start.
    std::string Start(qv_base::QvEventBroadcast& broadcast, int32_t width = 96, int32_t height = 72,
                      IMinimapHost* minimap = nullptr) {
        std::string error;
        const auto started = m_World.Start(broadcast, {QV_DATA_DIR, width, height, "model/actor/", minimap}, error);
        if (started != present_harness::CLlvmpipeDevice::EStart::Started)
            return error.empty() ? "the sample world did not start" : error;
        // The device's start made the plain files the engine's file system.
        if (!m_Models.LoadResTable(QV_DATA_DIR "/local/common/table/model.csv") || m_Models.GetRowCount() == 0)
            return "the sample model table did not load";
        for (const auto& [id, row] : m_Models.GetRows()) m_mapModel[id] = SCreatureModel{id, row->modelRadius};
        SetCreatureModelLookup(&LookupModel);
        SetPresentCreatureDataFactory(&MakeData);
        return {};
    }

    // The local user stands at (x, y) on the ground, the scene's view centred
    // there. False where the sample world has no ground.
    bool StandUser(CGameCreature& user, float x, float y) {
        float z = 0.0f;
        Scene().SetViewPosition(qv_base::QvVector3(x, y, 0.0f));
        if (!Scene().GetGroundHeight(x, y, &z)) return false;
        user.SetPos(qv_base::QvVector3(x, y, z));
        Present().SetLocalUser(&user);
        return true;
    }

    // The sample crowd round a user: count NPCs (ids from 2) with the
    // sample scenario's models (a merchant, two wolves, two tigers, in turn)
    // in rows of 20, 45 units apart, on a slope of the first block east of
    // the lake, the user standing south of them; each entered through the
    // presentation's bridge (dress, when given, readies it first). Empty,
    // else what failed.
    std::string MakeCrowd(qv_base::QvEventBroadcast& broadcast, CGameScene& scene, CGameCreature& user, int32_t count,
                          std::vector<std::unique_ptr<CGameNpc>>& crowd,
                          const std::function<void(CGameNpc&, int32_t)>& dress = {}) {
        static constexpr int32_t kModels[5] = {12, 11, 11, 15, 15};
        constexpr float kX = 600.0f, kY = 800.0f, kSpacing = 45.0f;
        if (!StandUser(user, kX + 10 * kSpacing, kY - 100.0f)) return "no ground under the user";
        for (int32_t i = 0; i < count; ++i) {
            auto npc = std::make_unique<CGameNpc>();
            npc->SetId(2 + i);
            const float x = kX + float(i % 20) * kSpacing, y = kY + float(i / 20) * kSpacing;
            float z = 0.0f;
            if (!Scene().GetGroundHeight(x, y, &z)) return "no ground under the crowd";
            npc->SetPos(qv_base::QvVector3(x, y, z));
            if (!npc->SetModel(kModels[i % 5])) return "a model row is missing";
            if (dress) dress(*npc, i);
            broadcast.SendEvent(&g_evcre_enter_scene, static_cast<CGameCreature*>(npc.get()), &scene);
            CPresentCreature* cre = Present().GetPresentCreature(uint32_t(npc->GetId()));
            if (cre == nullptr || cre->GetActor() == nullptr) return "a creature has no actor";
            crowd.push_back(std::move(npc));
        }
        return {};
    }

    // Fires the creature timers due after ms (fades, scale changes).
    void Advance(uint32_t ms) { m_Plain.Advance(ms); }

    CPresent& Present() { return m_World.Present(); }
    qv_graph_dx8::QvgDeviceD3D8& Device() { return m_World.Device(); }
    // Shuts the presentation down (its creatures and their displays go), the
    // world and its device staying: before what the displays use goes.
    void StopPresent() { m_World.StopPresent(); }
    // Puts view on the device and warms the scene's drawing up for it.
    void LookThrough(qv_base::QvCamera& view) { m_World.LookThrough(view); }
    CPresentScene& Scene() { return m_World.Scene(); }
    qv_base::QvEngineActor& Actors() { return m_World.Actors(); }
    const SModel* Model(int32_t id) const { return m_Models.Find(id); }
    // The buffers a creature shows, by creature id (read when it enters).
    std::map<int32_t, std::vector<SPresentBuffer>> buffers;

private:
    // The game creature read as the game's own reader reads it, its model
    // from the sample rows.
    // The plain look (standing and facing as the game creature does) with
    // what the sample shows: its model row, scale, death, kind and buffers,
    // and what it wears as the game's own reader reads it (the worn items'
    // looks and the weapon type).
    class Data final : public present_harness::CPlainCreatureData {
    public:
        explicit Data(CGameCreature& cre)
            : CPlainCreatureData(&cre), m_Cre(cre), m_pGame(CreateGameCreatureData(&cre)) {}
        bool GetEquipItem(int32_t part, SPresentItemLook& item, bool& itemClass) const override {
            return m_pGame->GetEquipItem(part, item, itemClass);
        }
        int32_t GetWeaponType() const override { return m_pGame->GetWeaponType(); }
        const SModel* GetModel() const override {
            return s_pCurrent != nullptr ? s_pCurrent->Model(m_Cre.GetModelId()) : nullptr;
        }
        float GetScale() const override { return m_Cre.GetScale(); }
        bool IsDead() const override { return m_Cre.IsDead(); }
        int32_t GetBufferCount() const override {
            const std::vector<SPresentBuffer>* list = List();
            return list != nullptr ? int32_t(list->size()) : 0;
        }
        const SPresentBuffer* GetBuffer(int32_t index) const override {
            const std::vector<SPresentBuffer>* list = List();
            return list != nullptr && index >= 0 && size_t(index) < list->size() ? &(*list)[size_t(index)] : nullptr;
        }
        int32_t GetCreatureType() const override { return m_Cre.GetCreatureType(); }
        bool IsNpc() const override { return m_Cre.IsNpc(); }
        bool GetNpcFlags(uint32_t& flags) const override {
            flags = 1;
            return m_Cre.IsNpc();
        }

    private:
        const std::vector<SPresentBuffer>* List() const {
            if (s_pCurrent == nullptr) return nullptr;
            auto it = s_pCurrent->buffers.find(m_Cre.GetId());
            return it != s_pCurrent->buffers.end() ? &it->second : nullptr;
        }
        const CGameCreature& m_Cre;
        std::unique_ptr<IPresentCreatureData> m_pGame;
    };

    static std::unique_ptr<IPresentCreatureData> MakeData(CGameCreature* cre) {
        return cre != nullptr ? std::make_unique<Data>(*cre) : nullptr;
    }
    static const SCreatureModel* LookupModel(int32_t id) {
        if (s_pCurrent == nullptr) return nullptr;
        auto it = s_pCurrent->m_mapModel.find(id);
        return it != s_pCurrent->m_mapModel.end() ? &it->second : nullptr;
    }

    static inline SamplePresent* s_pCurrent = nullptr;
    // First: its timers and data factory outlive the presentation's creatures.
    present_harness::CPlainCreatures m_Plain;
    CGameResTableModel m_Models;
    std::map<int32_t, SCreatureModel> m_mapModel;
    present_harness::CLlvmpipeWorld m_World;
};

}  // namespace bench_sample

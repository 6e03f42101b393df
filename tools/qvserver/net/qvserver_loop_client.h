#pragma once
// The loopback tests' pieces of a client in this process: the sync system's
// host with nothing above it but the fixture's scene and a clock, and the
// sender that puts a client system's requests on a road connection as
// message 1017 with the system's id. Main thread only.
#include "qvserver_test_util.h"

#include "gs_sync_clt.h"
#include "qv_declarations.h"
#include "qv_event_def.h"
#include "qv_event_remote.h"

#include <string>
#include <vector>

namespace qvserver_test {

class CLoopSyncHost : public ISyncClientHost {
public:
    CGameScene* CreateScene(CGameWorld*, int32_t) override { return scene; }
    void DestroyScene(CGameWorld*, CGameScene*) override {}
    bool LoadSceneFile(CGameScene*) override { return true; }
    void SetPresentScene(CGameScene*) override {}
    void SendRequestCreature(int32_t) override {}
    void SendUserAction(const SGsUserAction&) override {}
    uint32_t NowTick() override { return now; }
    bool LoadMinimap(const std::string&) override { return true; }
    void SetSceneView(CGameScene*, float, float) override {}
    void RefreshEquipment(CGameCreature*) override {}
    void FilterChatText(std::string&) override {}
    void SetPromptMsg(const char*, const std::string&) override {}
    void SyncServerClocks(uint32_t, uint32_t) override {}
    void RefreshPetWindow(bool) override {}
    void SystemChatKey(const char*) override {}
    CGameScene* scene = nullptr;
    uint32_t now = 100000;
};

// Sends nothing without a connection; the names of the events sent are kept.
class CLoopSender : public qv_base::QvEventRemoteSender {
public:
    explicit CLoopSender(uint8_t systemId) : QvEventRemoteSender(GetServerClientEventSet()), system(systemId) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, QvMemPacket* p) override {
        names.push_back(event->GetName());
        return connection != nullptr &&
               connection->Send(Out().U16(1017).U8(system).Raw(p->GetBuffer(), size_t(p->GetContentBytes())));
    }
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
    uint8_t system = 0;
    RoadClient* connection = nullptr;
    std::vector<std::string> names;
};

}  // namespace qvserver_test

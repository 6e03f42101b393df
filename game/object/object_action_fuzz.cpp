// Reads the action controller's packet form (type byte, then the action's
// form) from arbitrary bytes into a creature standing in a small generated
// scene, ticks what it made, and checks the round trip: the current action,
// written and read into a second creature, writes the same bytes again.
// Input: a state byte (bit 0 dead, bit 1 riding, bit 2 in battle, bit 3 a
// current sit first), then the packet bytes.
#include "game_creature.h"
#include "game_scene.h"
#include "game_world.h"
#include "kbxb_test_scene.h"
#include "object_action.h"
#include "qv_event.h"
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using qv_base::QvMemPacket;

struct Stage {
    Stage() {
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        scene.SetWorld(&world);
        scene.AttachSceneData(&kbx.scene);
        kbx.Column(40, 0, 60, 1);
    }
    KbxTestScene kbx{1, 1, 0, 0};
    CGameWorld world;
    CGameScene scene;
};

std::vector<uint8_t> Write(CObjectAction* ctl) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    if (!ctl->Serialize(&out)) qv_fuzz::Fail("action forms fuzz", "writing the current action failed");
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Stage* stage = new Stage();
    if (size < 1) return 0;
    const uint8_t state = data[0];
    auto* cre = static_cast<CGameCreature*>(stage->world.CreateObject(1004, 0, 0, 0));
    cre->GetAttr().Speed.m_nBase = 500;
    cre->EnterScene(&stage->scene, 410, 410, 0);
    CObjectAction* ctl = cre->GetObjectAction();
    if (state & 8) ctl->Set(ACT_Sit, 0);
    if (state & 1) cre->OnDie(nullptr, 0);
    if (state & 2) cre->SetRideItem(1, 2, 3);
    if (state & 4) cre->OnEnterBattle();

    QvMemPacket in;
    if (!in.LoadData(data + 1, int32_t(size - 1), nullptr, 0)) qv_fuzz::Fail("action forms fuzz", "load");
    const bool read = ctl->Serialize(&in);
    if (read && in.IsError()) qv_fuzz::Fail("action forms fuzz", "a read past the end reported success");
    ctl->FlushPending();

    if (ctl->GetAction()) {
        const std::vector<uint8_t> first = Write(ctl);
        auto* mirror = static_cast<CGameCreature*>(stage->world.CreateObject(1004, 0, 0, 0));
        QvMemPacket again;
        if (!again.LoadData(first.data(), int32_t(first.size()), nullptr, 0))
            qv_fuzz::Fail("action forms fuzz", "load again");
        if (!mirror->GetObjectAction()->Serialize(&again))
            qv_fuzz::Fail("action forms fuzz", "a written form did not read back");
        mirror->GetObjectAction()->FlushPending();
        if (!mirror->GetObjectAction()->GetAction())
            qv_fuzz::Fail("action forms fuzz", "a written form made no action");
        if (Write(mirror->GetObjectAction()) != first)
            qv_fuzz::Fail("action forms fuzz", "round trip changed the form");
        stage->world.DestroyObject(mirror, true);
    }
    for (int32_t i = 0; i < 8 && ctl->GetAction(); ++i) ctl->Tick(250);
    stage->world.DestroyObject(cre, true);
    stage->world.FlushDestroyed();
    return 0;
}

/*
 * Builds the world stage around fakes for the tests that derive from WorldStageTest, and provides
 * packets and a recording shortcut bar and interface. SetUp hands the fakes to the client but
 * keeps plain pointers to them, which are valid only until TearDown destroys the client.
 */
#include "world_stage_test_util.h"

#include "client_globals.h"
#include "game_user.h"
#include "qv_declarations.h"
#include "qv_decl_client_events.h"
#include "qv_event_remote.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace world_test {

qv_base::QvMemPacket Writing() {
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    return packet;
}

// Copies both the byte part and the bit part of a written packet into a new one, as a receiver
// would get it.
qv_base::QvMemPacket Reading(const qv_base::QvMemPacket& out) {
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
    return in;
}

// Returns 1 when the packet holds no readable block and 0 on success; only successful loads are
// counted.
int CFakeShortcut::Load(qv_base::QvMemPacket* packet) {
    const void* block = nullptr;
    int32_t length = 0;
    if (!packet->ReadBlock(block, length)) return 1;
    ++loads;
    return 0;
}

int CFakeShortcut::Add(const char* kind, int32_t id, int32_t a, int32_t b) {
    added.push_back(std::string(kind) + " " + std::to_string(id) + " " + std::to_string(a) + " " + std::to_string(b));
    return 1;
}

void CFakeUi::AddBulletin(const char* text, int32_t count, uint32_t colour) {
    char line[64];
    std::snprintf(line, sizeof line, " %d %08x", int(count), unsigned(colour));
    calls.push_back(std::string("bulletin ") + text + line);
}

void WorldStageTest::SetUp() {
    SceneTest::SetUp();
    // The event set outlives a single test, so it is numbered only if an earlier test has not done
    // so.
    if (qv_base::QvEventSet* set = GetServerClientEventSet(); set && !set->IsSorted()) {
        set->SetSide(0);
        set->SortAndNumber();
    }
    client = std::make_unique<CGameClient>();
    auto fakeUi = std::make_unique<CFakeUi>();
    ui = fakeUi.get();
    client->InstallUi(std::move(fakeUi));
    auto fakePresent = std::make_unique<CFakePresent>();
    present = fakePresent.get();
    client->InstallPresent(std::move(fakePresent));
    SetEntryObjects(nullptr, client.get(), nullptr);
    SetGameWorld(&world);
    stage = std::make_unique<CGameStageGame>(client.get());
}

void WorldStageTest::TearDown() {
    // The stage holds a pointer to the client, so it goes first.
    stage.reset();
    if (GetGameWorld() == &world) SetGameWorld(nullptr);
    SetEntryObjects(nullptr, nullptr, nullptr);
    client.reset();
    SceneTest::TearDown();
}

CGameUser* WorldStageTest::EnterUser(float x, float y) {
    auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    // The user is in the scene before the events announce it as the player and the controlled
    // creature.
    user->EnterScene(scene, x, y, 0.0f);
    broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(user));
    broadcast.SendEvent(&g_evSetControl, static_cast<CGameCreature*>(user));
    return user;
}

}  // namespace world_test

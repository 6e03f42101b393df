/*
 * Captures what the skill client does to its surroundings so that a test can read it back. The
 * host answers queries from public fields that a test sets beforehand and appends outgoing calls
 * to vectors, while the sender and the damage listener keep copies of what passes through them.
 * Two helpers make a packet for writing and turn a written one into a packet for reading. The
 * fixture owns the doubles and the system by value and keeps plain pointers to the creatures.
 */
#pragma once
// Test support of the skill client: a recording host, a system whose tables
// are rows made in the test, and a fixture with the local user in a scene of
// the game tests' world, its combat pet and two other creatures.
#include "gs_skill_clt.h"

#include "game_scene_test_util.h"
#include "game_user.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_system.h"
#include "present_dispatch.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skill_clt_test {

// The records only grow: a test that cares about later calls alone has to clear the vectors first.
// The clock stands still at 100000 until a test changes now.
class CRecordingHost : public CSkillClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return now; }
    void SystemChat(const std::string& text) override { chats.push_back(text); }
    int32_t GetUiTargetId() override { return selected; }
    bool IsAltDown() override { return alt; }
    // The type is kept besides the record so that GetCursorType answers with the last cursor set,
    // as code that compares before it switches expects.
    void SetCursor(int32_t type, int32_t radius) override {
        cursors.emplace_back(type, radius);
        cursorType = type;
    }
    int32_t GetCursorType() override { return cursorType; }
    // Without ground the three outputs stay untouched, so the caller must look at the result
    // first.
    bool GetGroundPos(float& x, float& y, float& z) override {
        if (!hasGround) return false;
        x = ground[0];
        y = ground[1];
        z = ground[2];
        return true;
    }
    void SetDragSkill(int32_t skillId, ui::QvUiWidget*) override { drags.push_back(skillId); }
    bool SendTalentLevelUp(int32_t slot, int32_t talentId) override {
        talentSends.emplace_back(slot, talentId);
        return true;
    }
    void PushAction(const SSkillActionEntry& entry) override { actions.push_back(entry); }
    void ClearActionCache() override { ++cacheClears; }
    bool GetLastItemUseTick(uint32_t* tick) override {
        if (!itemUsed) return false;
        *tick = itemUseTick;
        return true;
    }
    int32_t GetBattleCountdown() override { return countdown; }
    void ResetBattleCountdown() override { countdown = 0; }
    // Splits the map at x = 1000: 1000 itself gives 1 and anything above gives 3, so the fixture's
    // creatures, which start at x 2000 or beyond, get 3.
    int32_t GetPkAreaKind(CGameCreature*, float x, float) override { return x > 1000.0f ? 3 : 1; }
    // The callback is stored, not run, so a test answers yes by calling ok. A second question
    // replaces the callback of the first, though both texts remain in questions.
    void AskConfirm(const std::string& text, std::function<void()> onOk) override {
        questions.push_back(text);
        ok = std::move(onOk);
    }
    // This and the next two methods write to one list, which lets a test check their order
    // relative to each other.
    void BreakItemUse(int32_t reason) override { calls.push_back("break item " + std::to_string(reason)); }
    void StopPractice() override { calls.push_back("stop practice"); }
    void UpdatePracticeWindow(int32_t id) override { calls.push_back("practice " + std::to_string(id)); }

    CGameUser* user = nullptr;
    uint32_t now = 100000;
    int32_t selected = 0;
    bool alt = false;
    bool itemUsed = false;
    uint32_t itemUseTick = 0;
    int32_t countdown = 0;
    std::vector<std::string> chats;
    std::vector<std::pair<int32_t, int32_t>> cursors;
    int32_t cursorType = 1;
    bool hasGround = false;
    float ground[3] = {0, 0, 0};
    std::vector<int32_t> drags;
    std::vector<std::pair<int32_t, int32_t>> talentSends;
    std::vector<SSkillActionEntry> actions;
    int cacheClears = 0;
    std::vector<std::string> questions;
    std::function<void()> ok;
    std::vector<std::string> calls;
};

// Records the requests the system sends (event name and its first integer argument).
class CRecordingSender : public qv_base::QvEventRemoteSender {
public:
    CRecordingSender() : QvEventRemoteSender(GetServerClientEventSet()) { packet.BeginWrite(); }
    // The same packet is handed out for each request, so one must be sent before the next is asked
    // for. Send keeps a copy.
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    // Name and packet are pushed together: sent[i] and packets[i] belong to the same request.
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket* written) override {
        sent.push_back(event->GetName());
        packets.push_back(*written);
        return true;
    }
    qv_base::QvMemPacket packet{4096, 256};
    std::vector<std::string> sent;
    // Each request as written, for a reader to take apart.
    std::vector<qv_base::QvMemPacket> packets;
};

// The system with the test's rows in place of the table files.
class CTestSkillClt : public CGsSkillClt {
protected:
    bool LoadTables() override { return true; }
};

// Records "release_damage_list": the tag, the attacker's id and the list.
class CDamageListRecorder : public qv_base::QvObject {
public:
    // The list must point to a SkillDamageList. It is copied, so the record stays valid after the
    // caller's list is gone, and an event without an attacker is recorded with id 0.
    void OnList(int32_t tag, CGameCreature* attacker, void* list) {
        tags.push_back(tag);
        attackers.push_back(attacker != nullptr ? attacker->GetId() : 0);
        lists.push_back(*static_cast<const SkillDamageList*>(list));
    }
    std::vector<int32_t> tags;
    std::vector<int32_t> attackers;
    std::vector<SkillDamageList> lists;
};

inline qv_base::QvMemPacket Writing() {
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    return packet;
}

// Both the byte part and the bit part have to be carried over. A failed load is reported with
// EXPECT, since gtest's fatal assertions cannot be used in a function that returns a value.
inline qv_base::QvMemPacket Reading(const qv_base::QvMemPacket& written) {
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(written.GetBuffer(), written.GetContentBytes(), written.GetBitBuffer(),
                            written.GetContentBits()));
    return in;
}

struct SkillCltTest : game_test::SceneTest {
    void SetUp() override;
    void TearDown() override;

    // A skill row: id, SkillType, target type, benefit (usable, no cost).
    CSkillClass* AddRow(int32_t id, int32_t type, int32_t targetType, int32_t benefit);
    CGameCreature* MakeCreature(const char* name, float x, float y, bool enter = true);

    // Members are destroyed in reverse order, so the system goes before the host and the sender
    // whose addresses it was given. Keep it declared after them.
    CRecordingHost host;
    CRecordingSender sender;
    CTestSkillClt system;
    CDamageListRecorder lists;
    CGameUser* user = nullptr;
    CGameCreature* pet = nullptr;
    CGameCreature* wolf = nullptr;
    CGameCreature* player = nullptr;
};

}  // namespace skill_clt_test

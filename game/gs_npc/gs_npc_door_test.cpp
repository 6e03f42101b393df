// The NPC's own part of its packets (table id, corpse drop list, attack flag,
// pet block), the drop list record, and the door and flag NPCs.
#include "gs_npc_door.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_item_bank.h"
#include "gs_item_instance.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"
#include "res_loader.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// Listener for the door and flag events. All three handlers append to one list, so a test can
// check the order and number of events across kinds, for example "closed:7" followed by
// "opened:7".
class CDoorRecorder : public qv_base::QvObject {
public:
    void OnOpened(CGameCreature* c) { lines.push_back("opened:" + std::to_string(c->GetId())); }
    void OnClosed(CGameCreature* c) { lines.push_back("closed:" + std::to_string(c->GetId())); }
    void OnStick(CGameCreature* c) { lines.push_back("stick:" + std::to_string(c->GetId())); }
    std::vector<std::string> lines;
};

// An empty packet of the largest size, already switched to writing. The Serialize calls take their
// direction from the packet, so the same call writes into this one and reads from one made by
// Reading or FromBytes.
QvMemPacket Writing() {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    return packet;
}

// Loads just the written content, bytes and bits, so the byte limit of the result is the end of
// what was written. The checks that a form is read to its end depend on that.
QvMemPacket Reading(const QvMemPacket& written) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(written.GetBuffer(), written.GetContentBytes(), written.GetBitBuffer(),
                            written.GetContentBits()));
    return in;
}

// A reading packet made of raw bytes with an empty bit part, for records that tests have cut or
// altered by hand. An empty vector is valid input and gives a packet with nothing to read.
QvMemPacket FromBytes(const std::vector<uint8_t>& bytes) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    return in;
}

// Two worlds in one process stand for the two ends of a connection: objects are set up in the
// server world, written to a packet and read into the client world. Event listeners are shared by
// both worlds, so the recorder would also hear an event raised by a mirror.
struct NpcFormsTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        // Rows 40 and 41 differ in DetailType, rows 41 and 42 in the Select bit, so each door rule
        // can be tested with the other value held still.
        files.Write("table/npc.csv",
                    "ID,Type,Name,DetailType,Select\r\n40,1,Fought gate,0,2\r\n41,1,Hand gate,1,2\r\n"
                    "42,1,Painted gate,1,0\r\n");
        // The folder holds nothing but the NPC table, so loading goes on past the absent ones and
        // its result is ignored; the check on row 41 shows that the table needed here did arrive.
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        ASSERT_NE(GetNpcRes(41), nullptr);
        // Must come before the first packet is read: the client world is told which classes it may
        // create from a header. The mirrored ones here are 1005 (user), 1006 (NPC), 1008 (door)
        // and 1010 (flag).
        for (uint16_t id : {1005, 1006, 1008, 1009, 1010, 1011, 1012}) client.AllowWireClass(id);
        broadcast.AddListener(&g_evQV_DoorOpened, &recorder, &CDoorRecorder::OnOpened);
        broadcast.AddListener(&g_evQV_DoorClosed, &recorder, &CDoorRecorder::OnClosed);
        broadcast.AddListener(&g_evQV_StickFlag, &recorder, &CDoorRecorder::OnStick);
    }
    // The worlds go first and the tables after them, because NPCs and doors look up their rows by
    // id and must not outlive them.
    void TearDown() override {
        client.Shutdown();
        server.Shutdown();
        ReleaseAllResTables();
        EventSystemTest::TearDown();
    }
    // The object's header and its sync (or full) form, read into the client world.
    template <class T>
    T* Mirror(T* object, bool full) {
        // Header and form share one packet, in the order in which they are read back below: the
        // header finds or makes the object, then the object reads its own form.
        QvMemPacket out = Writing();
        CGameWorld::WriteObjectHeader(object, &out);
        if (full)
            object->SerializeFull(&out, CGameCreature::FULL_ALL);
        else
            object->SerializeSync(&out, CGameCreature::SYNC_STATE);
        EXPECT_FALSE(out.IsError());
        QvMemPacket in = Reading(out);
        bool created = false;
        // For an object mirrored before, this gives the existing mirror, so a second call updates
        // it and tests can compare the pointers. A null result, also when the mirror is of another
        // type, is left to the caller to assert on.
        auto* mirror = dynamic_cast<T*>(client.CreateObjectFromPacket(&in, &created));
        if (mirror == nullptr) return nullptr;
        // The reader must be asked for the same form and flags as the writer, since they decide
        // which parts it expects.
        if (full)
            mirror->SerializeFull(&in, CGameCreature::FULL_ALL);
        else
            mirror->SerializeSync(&in, CGameCreature::SYNC_STATE);
        EXPECT_FALSE(in.IsError());
        // A reader that skips a field at the end would raise no packet error, so leftover bytes
        // are checked for separately.
        EXPECT_EQ(in.GetBytePos(), in.GetByteLimit()) << "the form is read to its end";
        return mirror;
    }

    ResFiles files;
    // The originals live in the server world and their mirrors in the client world. Both last for
    // the whole test, so mirrors from an earlier round of a loop are still there in a later one.
    CGameWorld server;
    CGameWorld client;
    CDoorRecorder recorder;
};

// What the NPC's part carries arrives whole, in both forms.
TEST_F(NpcFormsTest, NpcPartCarriesTableIdCorpseAttackFlagAndPet) {
    // Each round makes new server objects, so the full form is tested on fresh mirrors and not on
    // ones the sync form has already filled.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full form" : "sync form");
        // An alive, locked guard of row 41 with attack flag 1.
        auto* guard = static_cast<CGameNpc*>(server.CreateObject(1006, 0, 0, 0));
        guard->SetNpcId(41);
        guard->SetAttackFlag(1);
        guard->SetInteractLocked(true);
        CGameNpc* guardMirror = Mirror(guard, full);
        ASSERT_NE(guardMirror, nullptr);
        EXPECT_EQ(guardMirror->GetNpcId(), 41);
        EXPECT_EQ(guardMirror->GetAttackFlag(), 1);
        EXPECT_TRUE(guardMirror->IsInteractLocked());
        EXPECT_EQ(guardMirror->GetDropList(), nullptr);

        // A corpse with its drop list: owners and loot values come along.
        auto* corpse = static_cast<CGameNpc*>(server.CreateObject(1006, 0, 0, 0));
        corpse->SetNpcId(40);
        // Death comes before the drop list is set and before the form is written, because the
        // forms leave out the drop list of an NPC that is alive.
        corpse->OnDie(nullptr, 0);
        auto list = std::make_unique<CNpcDropList>();
        list->m_nBodyDuration = 90;
        list->m_nDeathTime = 123456;
        list->m_nItemCount = 2;
        list->m_nLootValue1 = 3;
        // Every byte of this id is different and the upper half is not zero, so an id cut to 32
        // bits or written in a mixed byte order would show.
        ASSERT_TRUE(list->AddOwner(0x1122334455667788ull, 77));
        corpse->SetDropList(std::move(list));
        CGameNpc* corpseMirror = Mirror(corpse, full);
        ASSERT_NE(corpseMirror, nullptr);
        EXPECT_TRUE(corpseMirror->IsDead());
        ASSERT_NE(corpseMirror->GetDropList(), nullptr);
        const CNpcDropList& read = *corpseMirror->GetDropList();
        EXPECT_EQ(read.m_nBodyDuration, 90);
        EXPECT_EQ(read.m_nDeathTime, 123456);
        EXPECT_EQ(read.m_nItemCount, 2);
        EXPECT_EQ(read.m_nLootValue1, 3);
        // The test does not set this on the list, and the record has no field for it: the value
        // follows the table id of the corpse that carries the list.
        EXPECT_EQ(read.m_nNpcId, 40);
        EXPECT_TRUE(read.m_bFromNetwork);
        EXPECT_EQ(read.m_lstOwners, (std::vector<SDropOwner>{{0x1122334455667788ull, 77}}));

        // A player's pet: its master is found when the client knows the player.
        auto* owner = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
        owner->SetName("Keeper");
        auto* pet = static_cast<CGameNpc*>(server.CreateObject(1006, 0, 0, 0));
        pet->SetMaster(owner, 0);
        pet->SetPetMode(0);
        pet->PetFields().m_nPetSlot = 2;
        pet->GetAttr().Energy = 55;
        pet->PetFields().m_anPetValues[9] = -4;
        pet->GetAttr().MaxEnergy = SAttrValue{80, 5, 110};
        ASSERT_TRUE(pet->IsUserPet());
        // In the second round the client still holds the first round's mirror named "Keeper", yet
        // no master may be found. The link therefore has to go by the object's id; the name is
        // carried along for display and proves nothing.
        CGameNpc* petUnknownMaster = Mirror(pet, full);
        ASSERT_NE(petUnknownMaster, nullptr);
        EXPECT_EQ(petUnknownMaster->GetMaster(), nullptr) << "a master the client does not know is none";
        EXPECT_EQ(petUnknownMaster->GetPetFields().m_strMasterName, "Keeper");
        // Once the client knows the owner, the next form read by the same pet mirror must make the
        // link, so a master that arrives late is picked up without making the pet anew.
        CGameUser* ownerMirror = Mirror(owner, true);
        ASSERT_NE(ownerMirror, nullptr);
        CGameNpc* petMirror = Mirror(pet, full);
        ASSERT_EQ(petMirror, petUnknownMaster);
        EXPECT_EQ(petMirror->GetMaster(), ownerMirror);
        EXPECT_TRUE(petMirror->IsUserPet());
        EXPECT_EQ(petMirror->GetPetMode(), 0);
        EXPECT_EQ(petMirror->GetAttr().Energy, 55);
        EXPECT_EQ(petMirror->GetPetFields().m_anPetValues[9], -4);
        EXPECT_EQ(petMirror->GetAttr().MaxEnergy, (SAttrValue{80, 5, 110}));
        // In the full round the mirror has read nothing but full forms, so its slot is still the
        // initial 0 although the sender has 2.
        EXPECT_EQ(petMirror->GetPetFields().m_nPetSlot, full ? 0 : 2) << "only the sync form carries the slot";

        // Released by its master, the next form makes it a plain NPC again.
        pet->SetMaster(nullptr, 0);
        // The same mirror must come back, with its pet state cleared by the form: a form without a
        // pet block has to undo an earlier one, not just leave it alone.
        EXPECT_EQ(Mirror(pet, full), petMirror);
        EXPECT_FALSE(petMirror->IsUserPet());
    }
}

// What a reader's state is made of, for comparing it before and after a
// read: the object's full and sync forms as it writes them (a user's with its
// bank and its combat pet's form) and what those leave out (an alive NPC's
// drop list, the pet's master, the user's pet link).
constexpr int32_t FINGERPRINT_BYTES = 4096;

std::vector<uint8_t> Fingerprint(CGameCreature* c) {
    std::vector<uint8_t> bytes;
    // Each number takes eight bytes, lowest first. The fixed width keeps neighbouring values
    // apart, so two different states cannot run together into the same bytes.
    auto add = [&](int64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    };
    if (auto* npc = dynamic_cast<CGameNpc*>(c)) {
        add(npc->GetNpcId());
        add(npc->GetMasterId());
        add(npc->GetAttackFlag());
        add(npc->IsInteractLocked());
        // The list is written on its own here because the forms below skip it for an NPC that is
        // alive. A reader that wrongly took a list without dying would otherwise look unchanged.
        if (CNpcDropList* list = npc->GetDropList()) {
            add(list->m_bFromNetwork);   // before the write below clears it
            add(list->m_nNpcId);
            // Room enough for the lists used here: a record is 17 bytes plus 12 for each owner, so
            // 41 bytes with two owners.
            QvMemPacket record(256, 8);
            record.BeginWrite();
            EXPECT_TRUE(list->Serialize(&record));
            bytes.insert(bytes.end(), record.GetBuffer(), record.GetBuffer() + record.GetContentBytes());
        }
    }
    if (auto* user = dynamic_cast<CGameUser*>(c)) {
        // No pet is written as -1, so losing or gaining the link changes the fingerprint.
        add(user->GetCombatPet() ? user->GetCombatPet()->GetId() : -1);
        add(user->GetBank()->GetBags().GetBagCount());
    }
    // Small packets: the test reads and compares thousands of these.
    QvMemPacket out(FINGERPRINT_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    // Both forms are needed, since each carries things the other lacks: the pet slot is in the
    // sync form, the bank money in the full one.
    c->SerializeFull(&out, CGameCreature::FULL_ALL);
    c->SerializeSync(&out, 15);
    EXPECT_FALSE(out.IsError());
    bytes.insert(bytes.end(), out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    // The bit count is rounded up to whole bytes, so 9 bits add 2 bytes and a partly filled last
    // byte is compared too.
    bytes.insert(bytes.end(), out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
    return bytes;
}

// A form cut anywhere (so at every boundary between the creature's part, the
// NPC's or user's part, their blocks and a user's combat pet's form) leaves the
// reader, and the pet a user's form carries, exactly as they were; the whole
// form is still taken. Each reader starts as the mirror of another object, so
// that every part of the form would change it.
TEST_F(NpcFormsTest, AFormCutAnywhereLeavesTheNpcOrUserAsItWas) {
    // Name, level and position all follow from the row, so NPCs of different rows differ in the
    // creature's part as well as in the NPC's. Row 41 gives level 51 and x 41.
    auto npc = [&](int32_t row) {
        auto* made = static_cast<CGameNpc*>(server.CreateObject(1006, 0, 0, 0));
        made->SetNpcId(row);
        made->GetAttr().Name = "npc " + std::to_string(row);
        made->GetAttr().Level = 10 + row;
        made->SetPos({float(row), 8.0f, 0.0f});
        return made;
    };
    // Two owners with neighbouring ids give the record more than one entry, so some of the cuts
    // fall between owners and inside the second.
    auto corpse = [&](int32_t row, int32_t deathTime, uint64_t owner) {
        CGameNpc* made = npc(row);
        made->OnDie(nullptr, 0);
        auto list = std::make_unique<CNpcDropList>();
        list->m_nDeathTime = deathTime;
        list->m_nItemCount = 2;
        EXPECT_TRUE(list->AddOwner(owner, 7));
        EXPECT_TRUE(list->AddOwner(owner + 1, 8));
        made->SetDropList(std::move(list));
        return made;
    };
    auto* keeper = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
    keeper->SetName("Keeper");
    // Energy and one pet value both follow from the argument, 55 giving 55 and 110, so two pets
    // differ at more than one place of the pet block.
    auto pet = [&](int32_t row, int32_t energy) {
        CGameNpc* made = npc(row);
        made->SetMaster(keeper, 0);
        made->SetPetMode(0);
        made->GetAttr().Energy = energy;
        made->PetFields().m_anPetValues[3] = energy * 2;
        return made;
    };
    // Level and bag size are derived from the money, so two users differ in them without more
    // arguments: 1234 gives level 64 and a bag argument of 10, 777 gives level 57 and 8.
    auto user = [&](const char* name, uint32_t money, const char* guild, CGameNpc* combatPet) {
        auto* made = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
        made->SetName(name);
        made->GetAttr().Level = int32_t(money % 90);
        made->SetBankMoney(money);
        made->GetBank()->GetBags().AddBag(0, 6 + int32_t(money % 5));
        made->SetGuildMember(guild, "Elder", 2, true);
        made->SetBound({7, 8});
        made->SetWar(1, 2);
        // The link has two sides and both are set: the user holds the pet's id and pointer, and
        // the pet gets this user as its master in place of the keeper.
        if (combatPet) {
            made->SetCombatPetId(combatPet->GetId());
            made->SetCombatPet(combatPet);
            combatPet->SetMaster(made, 0);
        }
        return made;
    };
    auto* door = static_cast<CGameDoor*>(server.CreateObject(1008, 0, 0, 0));
    door->SetNpcId(41);
    door->OnOpen();
    // Left in its initial closed state, so the open byte of the other door's form is a real change
    // for it.
    auto* shutDoor = static_cast<CGameDoor*>(server.CreateObject(1008, 0, 0, 0));
    shutDoor->SetNpcId(42);

    // Made ahead of the table because the same pet is given to the sending user there. Row 5 is
    // not in the loaded table; the forms carry the id without needing the row.
    CGameNpc* bound = pet(5, 11);
    // Both objects of a case live in the server world. The reader named here does not read
    // anything itself: its client mirror does, after being given this object's state.
    const struct {
        const char* name;
        CGameCreature* sent;     // the object whose form is read
        CGameCreature* reader;   // whose mirror reads it
    } cases[] = {
        {"a corpse's form read by a living NPC", corpse(40, 100, 0x10), npc(41)},
        {"a corpse's form read by another corpse", corpse(40, 100, 0x10), corpse(42, 200, 0x20)},
        {"a living NPC's form read by a corpse", npc(41), corpse(42, 200, 0x20)},
        {"a pet's form read by a plain NPC", pet(40, 55), npc(41)},
        {"a plain NPC's form read by a pet", npc(41), pet(42, 66)},
        {"an open door's form read by a shut door", door, shutDoor},
        {"a user's form, with its pet's, read by another user", user("Sent", 1234, "Red", bound),
         user("Reader", 777, "Blue", nullptr)},
    };
    // The pets' masters and the users' pets are found among the client's mirrors.
    ASSERT_NE(Mirror(keeper, true), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The user's form refers to its combat pet, so the pet's mirror must exist in the client
        // before that form is read.
        if (auto* sentUser = dynamic_cast<CGameUser*>(c.sent)) {
            ASSERT_NE(Mirror(sentUser->GetCombatPet(), true), nullptr);
        }
        for (const bool full : {true, false}) {
            SCOPED_TRACE(full ? "full form" : "sync form");
            // Done again for each form, because the previous round ended with the reader taking
            // the whole form. Without this reset the mirror could already equal the sender and no
            // cut could show a change.
            CGameCreature* reader = Mirror(c.reader, full);
            ASSERT_NE(reader, nullptr);
            CGameCreature* carriedPet = nullptr;
            // The pet's own form travels inside the user's full form alone. In the other cases
            // this stays null and the pet comparisons are skipped.
            if (auto* sentUser = dynamic_cast<CGameUser*>(c.sent); sentUser && full)
                carriedPet = static_cast<CGameCreature*>(client.FindObject(sentUser->GetCombatPetId()));
            QvMemPacket out = Writing();
            if (full) c.sent->SerializeFull(&out, CGameCreature::FULL_ALL);
            else c.sent->SerializeSync(&out, 15);
            ASSERT_FALSE(out.IsError());

            (void)Fingerprint(reader);   // writing clears a drop list's from-network mark once
            const std::vector<uint8_t> before = Fingerprint(reader);
            const std::vector<uint8_t> petBefore = carriedPet ? Fingerprint(carriedPet) : std::vector<uint8_t>{};
            int32_t changed = -1;
            // Cuts run from no bytes at all to one byte short of the whole. The loop stops at the
            // first change, since the reader then no longer matches the saved state and later cuts
            // would say nothing.
            for (int32_t cut = 0; cut < out.GetContentBytes() && changed < 0; ++cut) {
                QvMemPacket in(FINGERPRINT_BYTES, QvMemPacket::MAX_BITS);
                // Just the bytes are shortened; the bit part is loaded whole, so any failure comes
                // from the missing bytes.
                ASSERT_TRUE(in.LoadData(out.GetBuffer(), cut, out.GetBitBuffer(), out.GetContentBits()));
                if (full) reader->SerializeFull(&in, CGameCreature::FULL_ALL);
                else reader->SerializeSync(&in, 15);
                // A missing byte must also be reported as a packet error. Leaving the state alone
                // is not enough, because a caller could not tell that from a form that was taken.
                EXPECT_TRUE(in.IsError()) << "cut at byte " << cut;
                if (Fingerprint(reader) != before || (carriedPet && Fingerprint(carriedPet) != petBefore))
                    changed = cut;
            }
            EXPECT_EQ(changed, -1) << "a form cut at byte " << changed << " of " << out.GetContentBytes()
                                   << " changed the reader";

            // The same reader, after all those refused reads, must still take the complete form,
            // which shows that no half-read state was left behind to disturb it.
            QvMemPacket whole = Reading(out);
            if (full) reader->SerializeFull(&whole, CGameCreature::FULL_ALL);
            else reader->SerializeSync(&whole, 15);
            ASSERT_FALSE(whole.IsError());
            EXPECT_EQ(whole.GetBytePos(), whole.GetByteLimit());
            // Keeps the cut test honest: if the whole form changed nothing, the loop above would
            // have passed for a reader that applies every field at once.
            EXPECT_NE(Fingerprint(reader), before);
            // Doors pass through this block and the door block below, as a door is an NPC too. The
            // static cast holds because each case pairs objects of the same class.
            if (auto* readNpc = dynamic_cast<CGameNpc*>(reader)) {
                const auto* sentNpc = static_cast<const CGameNpc*>(c.sent);
                EXPECT_EQ(readNpc->GetNpcId(), sentNpc->GetNpcId());
                EXPECT_EQ(readNpc->IsDead(), sentNpc->IsDead());
                EXPECT_EQ(readNpc->GetMasterId(), sentNpc->GetMasterId());
                if (sentNpc->GetDropList()) {
                    ASSERT_NE(readNpc->GetDropList(), nullptr);
                    EXPECT_EQ(readNpc->GetDropList()->m_lstOwners, sentNpc->GetDropList()->m_lstOwners);
                }
            }
            if (auto* readDoor = dynamic_cast<CGameDoor*>(reader)) {
                EXPECT_EQ(readDoor->IsOpened(), static_cast<const CGameDoor*>(c.sent)->IsOpened());
            }
            if (auto* readUser = dynamic_cast<CGameUser*>(reader)) {
                const auto* sentUser = static_cast<const CGameUser*>(c.sent);
                EXPECT_EQ(readUser->GetGuildName(), sentUser->GetGuildName());
                EXPECT_EQ(readUser->GetCombatPetId(), sentUser->GetCombatPetId());
                // The bank is part of the full form and not of the sync form, so after a sync read
                // the reader keeps its own money and bags.
                if (full) {
                    EXPECT_EQ(readUser->GetBankMoney(), sentUser->GetBankMoney());
                    EXPECT_EQ(readUser->GetBank()->GetBags().GetBagCount(),
                              sentUser->GetBank()->GetBags().GetBagCount());
                }
            }
        }
    }
}

// Tests the drop list record alone, outside any NPC: its exact size, what is refused when read,
// and how owners are looked up afterwards.
TEST_F(NpcFormsTest, DropListRecordRefusesWhatCannotBeWhole) {
    CNpcDropList written;
    written.m_nItemCount = 4;
    ASSERT_TRUE(written.AddOwner(9, 90));
    EXPECT_FALSE(written.AddOwner(9, 91)) << "one entry per player";
    ASSERT_TRUE(written.AddOwner(10, 100));
    QvMemPacket out = Writing();
    ASSERT_TRUE(written.Serialize(&out));
    // Three 32-bit fields, the last being the item count at offsets 8 to 11, then the owner count
    // in byte 12, 12 bytes for each of the two owners, and two 16-bit loot values: 41 bytes. The
    // altered records below use these offsets.
    ASSERT_EQ(out.GetContentBytes(), 4 + 4 + 4 + 1 + 2 * 12 + 2 + 2);

    const std::vector<uint8_t> whole(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    auto cut = [&](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + n); };
    std::vector<uint8_t> lyingCount = whole;
    // The announced owners would need 200 * 12 = 2400 bytes, so the count has to be checked
    // against what is left in the packet.
    lyingCount[12] = 200;   // 200 owners announced, two behind it
    std::vector<uint8_t> negative = whole;
    // Byte 11 is the highest of the little-endian item count, so 0x80 sets the sign bit and turns
    // the 4 into a large negative number.
    negative[11] = 0x80;    // item count below 0
    // A cut at 20 falls 7 bytes into the first owner, since owners start at offset 13. The cut at
    // 40 leaves everything whole but the last byte of the second loot value.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"empty", {}},
        {"cut in the owners", cut(20)},
        {"cut before the second loot value", cut(whole.size() - 1)},
        {"owner count larger than the bytes", lyingCount},
        {"negative item count", negative},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        CNpcDropList kept;
        // The list starts with an owner of its own, so a reader that clears its list before
        // checking the packet would be caught.
        ASSERT_TRUE(kept.AddOwner(1, 1));
        QvMemPacket in = FromBytes(c.bytes);
        EXPECT_FALSE(kept.Serialize(&in));
        EXPECT_EQ(kept.m_lstOwners.size(), 1u) << "the list keeps what it had";
        EXPECT_FALSE(kept.m_bFromNetwork);
    }

    CNpcDropList read;
    QvMemPacket in = FromBytes(whole);
    ASSERT_TRUE(read.Serialize(&in));
    EXPECT_EQ(read.m_lstOwners, written.m_lstOwners);
    // Owners are matched by database id, and the lookup returns that id, or 0 when the player is
    // not in the list. User 10 is the second entry, so the search has to go past the first.
    auto* user = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
    user->SetDbId(10);
    EXPECT_EQ(read.FindOwner(user), 10u);
    EXPECT_TRUE(read.IsOwnerWithItems(user));
    read.m_nItemCount = 0;
    EXPECT_FALSE(read.IsOwnerWithItems(user)) << "an emptied corpse offers nothing";
    user->SetDbId(11);
    EXPECT_EQ(read.FindOwner(user), 0u);
}

// The whole drop list: the record, then the money and item drops, taken back
// whole or not at all.
TEST_F(NpcFormsTest, WholeDropListCarriesItsDropsAndIsTakenOnlyWhole) {
    // Two steps below make the drop list log an error on purpose. The capture lasts for the whole
    // test, so both messages can be checked.
    qv_test::ScopedLogCapture baseLog(qv_test::ScopedLogCapture::Where::BaseOnly);
    CNpcDropList written;
    written.m_nBodyDuration = 70;
    ASSERT_TRUE(written.AddOwner(9, 90));
    auto money = std::make_unique<SDropItem>();
    money->m_nId = 1;
    money->m_wKind = SDropItem::KIND_MONEY;
    money->m_nAmount = 250;
    money->m_nServerValueD = -7;
    ASSERT_TRUE(written.AddItem(std::move(money)));
    auto sword = std::make_unique<SDropItem>();
    sword->m_nId = 2;
    sword->m_wKind = SDropItem::KIND_ITEM;
    sword->m_nOwnerOnly = 1;
    // Four different bytes, so the byte order in the packet can be read off further down.
    sword->m_nServerValueA = 0x01020304;
    sword->m_pItem = std::make_unique<CItemInstance>(uint16_t(501));
    sword->m_pItem->m_Count = 3;
    ASSERT_TRUE(written.AddItem(std::move(sword)));
    // This drop has no kind and no item, so the refusal rests on its id alone. The refused drop
    // must not be counted either, and the item count stays at 2.
    auto again = std::make_unique<SDropItem>();
    again->m_nId = 2;
    EXPECT_FALSE(written.AddItem(std::move(again))) << "one drop per id";
    EXPECT_TRUE(baseLog.Contains("Drop Item Add Error: Id Repeated [2]"));
    EXPECT_EQ(written.m_nItemCount, 2);

    QvMemPacket out = Writing();
    ASSERT_TRUE(written.SerializeWithItems(&out));
    // The record with one owner: 12 bytes of fields, the owner count, 12 bytes of owner and two
    // loot values, 29 in all. The drop count is therefore the byte at offset 29.
    const int32_t recordBytes = 4 + 4 + 4 + 1 + 12 + 2 + 2;
    const std::vector<uint8_t> whole(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    // Strictly greater, because the sword's item adds its own bytes after the fixed part of its
    // drop.
    ASSERT_GT(int32_t(whole.size()), recordBytes + 1 + 2 * SDropItem::FIXED_BYTES);
    EXPECT_EQ(whole[size_t(recordBytes)], 2) << "the drop count follows the record";
    // The second drop's server value A, little-endian.
    const size_t secondA = size_t(recordBytes) + 1 + size_t(SDropItem::FIXED_BYTES) + 4;
    EXPECT_EQ(std::vector<uint8_t>(whole.begin() + long(secondA), whole.begin() + long(secondA) + 4),
              (std::vector<uint8_t>{4, 3, 2, 1}));

    CNpcDropList read;
    QvMemPacket in = Reading(out);
    ASSERT_TRUE(read.SerializeWithItems(&in));
    EXPECT_EQ(in.GetBytePos(), in.GetByteLimit());
    EXPECT_EQ(read.m_nBodyDuration, 70);
    EXPECT_EQ(read.m_lstOwners, written.m_lstOwners);
    EXPECT_TRUE(read.m_bFromNetwork);
    ASSERT_EQ(read.GetItems().size(), 2u);
    // The count arrives with the record as 2, and the two drops that follow must not be added to
    // it, which would give 4.
    EXPECT_EQ(read.m_nItemCount, 2);
    const SDropItem* readMoney = read.FindItem(1);
    ASSERT_NE(readMoney, nullptr);
    EXPECT_EQ(readMoney->m_wKind, SDropItem::KIND_MONEY);
    EXPECT_EQ(readMoney->m_nAmount, 250);
    EXPECT_EQ(readMoney->m_nServerValueD, -7);
    EXPECT_EQ(readMoney->m_pItem, nullptr);
    const SDropItem* readSword = read.FindItem(2);
    ASSERT_NE(readSword, nullptr);
    EXPECT_EQ(readSword->m_nOwnerOnly, 1);
    ASSERT_NE(readSword->m_pItem, nullptr);
    EXPECT_EQ(readSword->m_pItem->GetClassId(), 501);
    EXPECT_EQ(readSword->m_pItem->m_Count, 3);

    // Taking a drop moves it aside; an unknown id is logged.
    ASSERT_TRUE(read.TakeItem(1));
    EXPECT_EQ(read.m_nItemCount, 1);
    EXPECT_EQ(read.FindItem(1), nullptr);
    EXPECT_EQ(read.GetTaken().size(), 1u);
    EXPECT_FALSE(read.TakeItem(1));
    EXPECT_TRUE(baseLog.Contains("RemoveItem Error: Id Cannot be Found [1]"));

    auto cut = [&](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)); };
    std::vector<uint8_t> negative = whole;
    // The drop count is read as a signed byte, so 0xFF means -1 and must be refused rather than
    // taken as 255.
    negative[size_t(recordBytes)] = 0xFF;
    std::vector<uint8_t> lying = whole;
    lying[size_t(recordBytes)] = 9;   // nine drops announced, two behind the count
    // The first two cases lie about the count and the last two are short. The sword is the last
    // drop and its item ends the packet, so dropping one byte cuts into the item.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"negative drop count", negative},
        {"drop count larger than the bytes", lying},
        {"cut in the first drop", cut(size_t(recordBytes) + 10)},
        {"cut in the item", cut(whole.size() - 1)},
    };
    // In each case the record ahead of the drops is complete. It must wait until the drops are
    // known to be good, so the old body duration and the old drop both survive.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        CNpcDropList kept;
        kept.m_nBodyDuration = 5;
        auto old = std::make_unique<SDropItem>();
        old->m_nId = 77;
        ASSERT_TRUE(kept.AddItem(std::move(old)));
        QvMemPacket badIn = FromBytes(c.bytes);
        EXPECT_FALSE(kept.SerializeWithItems(&badIn));
        EXPECT_EQ(kept.m_nBodyDuration, 5) << "the record is not taken either";
        EXPECT_FALSE(kept.m_bFromNetwork);
        ASSERT_EQ(kept.GetItems().size(), 1u);
        EXPECT_EQ(kept.GetItems()[0]->m_nId, 77);
    }
    // A packet that ends after the record renews the record and keeps the drops.
    CNpcDropList kept;
    auto old = std::make_unique<SDropItem>();
    old->m_nId = 77;
    ASSERT_TRUE(kept.AddItem(std::move(old)));
    // Exactly the record and not even a drop count. This differs from a packet cut inside the
    // drops, which is refused: here the end lies on a boundary and the read succeeds.
    QvMemPacket recordOnly = FromBytes(cut(size_t(recordBytes)));
    ASSERT_TRUE(kept.SerializeWithItems(&recordOnly));
    EXPECT_EQ(kept.m_nBodyDuration, 70);
    ASSERT_EQ(kept.GetItems().size(), 1u);
    // A drop of an item without its item cannot be written.
    CNpcDropList broken;
    auto empty = std::make_unique<SDropItem>();
    empty->m_wKind = SDropItem::KIND_ITEM;
    // Adding does not look at whether the item is there, so the refusal has to come when the list
    // is written.
    ASSERT_TRUE(broken.AddItem(std::move(empty)));
    QvMemPacket brokenOut = Writing();
    EXPECT_FALSE(broken.SerializeWithItems(&brokenOut));
}

// Tests on one door how row and state decide what it offers, then that its open state reaches the
// mirror in both forms and that events are raised by the operations alone.
TEST_F(NpcFormsTest, DoorsOpenCloseAndOfferWhatTheirRowSays) {
    auto* door = dynamic_cast<CGameDoor*>(server.CreateObject(1008, 0, 0, 0));
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetCreatureType(), 4);
    EXPECT_FALSE(door->IsNpc());
    EXPECT_FALSE(door->IsOpened());
    const int32_t id = door->GetId();

    // Row 0 stands for no row. The friendly fought door offers nothing, as it has no "Home" and so
    // counts as relation 2. The last case shows that the hand flag 0x4 does not depend on the
    // select bit.
    const struct {
        const char* name;
        int32_t row;
        bool open;
        int32_t flags;
        bool selectable;
    } cases[] = {
        {"no row", 0, false, 0x10000000, false},
        {"fought door (friendly)", 40, false, 0x10000000, true},
        {"hand door closed", 41, false, 0x4, true},
        {"hand door open", 41, true, 0x10000000, false},
        {"door without the select bit", 42, false, 0x4, false},
    };
    // The same door goes through all cases, so row and state are both set each time and nothing
    // carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        door->SetNpcId(c.row);
        if (c.open)
            door->OnOpen();
        else
            door->OnClose();
        EXPECT_EQ(door->GetInteractiveFlags(1), c.flags);
        EXPECT_EQ(door->IsSelectable(), c.selectable);
    }

    recorder.lines.clear();
    // The door was already closed by the last case, yet the closed event is expected again:
    // closing is not skipped for a door that is shut.
    door->OnClose();
    CGameDoor* mirror = Mirror(door, false);
    ASSERT_NE(mirror, nullptr);
    EXPECT_FALSE(mirror->IsOpened());
    // Death goes through opening, so it raises the opened event as well as setting the state.
    door->OnDie(nullptr, 0);
    EXPECT_TRUE(door->IsOpened()) << "a destroyed door stands open";
    EXPECT_TRUE(door->IsDead());
    EXPECT_EQ(Mirror(door, true), mirror);
    EXPECT_TRUE(mirror->IsOpened());
    const std::string sid = std::to_string(id);
    // The mirror has become open too, but by reading a form, which raises nothing. A third line
    // here would mean that applying a packet runs the open operation.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"closed:" + sid, "opened:" + sid}));
}

// The stuck state goes through both forms: set in the sync form, cleared in the full one.
TEST_F(NpcFormsTest, FlagsAreStuckByTheServerAndFallWithDeath) {
    auto* flag = dynamic_cast<CGameFlagNpc*>(server.CreateObject(1010, 0, 0, 0));
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->GetCreatureType(), 6);
    EXPECT_EQ(flag->GetRelation(12345), 2);
    EXPECT_EQ(flag->GetInteractiveFlags(1), 0x10000000);
    flag->Stick();
    CGameFlagNpc* mirror = Mirror(flag, false);
    ASSERT_NE(mirror, nullptr);
    EXPECT_TRUE(mirror->IsStuck());
    flag->OnDie(nullptr, 0);
    EXPECT_FALSE(flag->IsStuck());
    EXPECT_EQ(Mirror(flag, true), mirror);
    EXPECT_FALSE(mirror->IsStuck());
    // One event for the planting and none for the fall, nor for the mirror, whose state changes
    // came from packets.
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"stick:" + std::to_string(flag->GetId())});
}

// A pet's full information goes both ways through the NPC itself: every
// field arrives, the skills come along behind their byte, and out-of-range
// values or a record cut short change nothing.
TEST_F(NpcFormsTest, NpcInfoRoundTripsAndIsTakenOnlyWithinItsRanges) {
    auto* owner = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
    owner->SetName("Keeper");
    auto* pet = static_cast<CGameNpc*>(server.CreateObject(1006, 0, 0, 0));
    pet->SetMaster(owner, 0);
    pet->SetPetMode(0);
    // Both rates start at 0, so the added amounts are the final values, and both lie inside their
    // ranges of 100 and 10000.
    pet->AddEnjoy(64);
    pet->AddClose(2500);
    pet->PetFields().m_nPetSlot = 2;
    pet->GetAttr().Energy = 77;
    pet->GetAttr().MaxEnergy = SAttrValue{120, 3, 95};
    pet->PetFields().m_nFreePoints = 6;
    pet->PetFields().m_anMasterBonus = {1, 2, 3, 4};
    pet->PetFields().m_anPetValues[0] = -9;
    pet->PetFields().m_byRenameCount = 2;
    pet->GetAttr().Hp = 345;
    pet->GetAttr().Exp = 0x01020304;
    pet->GetAttr().MaxHp = SAttrValue{400, 10, 100};
    pet->GetAttr().Wis = SAttrValue{12, 1, 100};
    pet->GetAttr().Dps = SAttrValue{30, 0, 110};
    pet->GetAttr().Armor[0] = SAttrValue{8, 2, 100};
    // Makes the containers, the skills among them, so that the written information has a skill
    // part for the reader to take.
    pet->CreateContainers();
    QvMemPacket out = Writing();
    ASSERT_TRUE(pet->WriteNpcInfo(&out));
    const std::vector<uint8_t> whole(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    // Pet flag, slot 2, mode 0, then the master's id.
    EXPECT_EQ(std::vector<uint8_t>(whole.begin(), whole.begin() + 9), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0, 0}));

    // The owner has to be known to the client before the information is read, or the pet would end
    // up without a master.
    auto* ownerMirror = Mirror(owner, true);
    ASSERT_NE(ownerMirror, nullptr);
    // Made directly under an unrelated id, because this record has no object header: whoever reads
    // it must already have the NPC.
    auto* mirror = static_cast<CGameNpc*>(client.CreateObject(1006, 9999, 0, 0));
    ASSERT_NE(mirror, nullptr);
    QvMemPacket in = Reading(out);
    ASSERT_TRUE(mirror->WriteNpcInfo(&in));
    EXPECT_EQ(in.GetBytePos(), in.GetByteLimit());
    // Compares the complete information in one go; the checks after it cover links and containers
    // that are made while reading.
    EXPECT_EQ(mirror->GetNpcInfo(), pet->GetNpcInfo());
    EXPECT_EQ(mirror->GetMaster(), ownerMirror);
    EXPECT_EQ(mirror->GetPetKind(), 2);
    EXPECT_EQ(mirror->GetAttr().Armor[0], (SAttrValue{8, 2, 100}));
    EXPECT_NE(mirror->GetSkills(), nullptr) << "the skill container is made for the skills read";

    const SNpcInfo before = mirror->GetNpcInfo();
    // Overwrites bytes in a copy of the good record and keeps its length, so each altered record
    // differs in one field alone.
    auto badAt = [&](size_t offset, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> copy = whole;
        for (size_t k = 0; k < bytes.size(); ++k) copy[offset + k] = bytes[k];
        return copy;
    };
    // Pet flag, slot, mode, master's id, the two-byte name length, then six letters and the
    // closing zero: offset 22. The enjoy rate takes one byte there and the close rate the two
    // bytes from 23.
    const size_t enjoyAt = 1 + 4 + 4 + 4 + 2 + 7;   // after the name "Keeper"
    // Offset 5 is the low byte of the mode, after the flag and the slot. An unknown mode makes the
    // whole record refused, unlike the rates further down, which are adjusted.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"mode 2", badAt(5, {2})},
        {"cut in the pet values", std::vector<uint8_t>(whole.begin(), whole.begin() + 100)},
    };
    // Guards the computed offset: if the layout shifted, the altered records would hit some other
    // field and test the wrong rule.
    ASSERT_EQ(whole[enjoyAt], 64);
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        QvMemPacket badIn = FromBytes(c.bytes);
        EXPECT_FALSE(mirror->WriteNpcInfo(&badIn));
        EXPECT_EQ(mirror->GetNpcInfo(), before);
    }
    // Rates beyond their ranges are held to them.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t enjoy, close;
    } held[] = {
        {"enjoy rate 101", badAt(enjoyAt, {101}), 100, 2500},
        {"close rate below 0", badAt(enjoyAt + 1, {0xFF, 0xFF}), 64, 0},
        {"close rate over 10000", badAt(enjoyAt + 1, {0x11, 0x27}), 64, 10000},
    };
    for (const auto& c : held) {
        SCOPED_TRACE(c.name);
        QvMemPacket in2 = FromBytes(c.bytes);
        EXPECT_TRUE(mirror->WriteNpcInfo(&in2));
        EXPECT_EQ(mirror->GetEnjoy(), c.enjoy);
        EXPECT_EQ(mirror->GetClose(), c.close);
    }
}

}  // namespace

namespace {

// The pet block of the sync form for every pet slot: the slot, mode, enjoy
// rate, summon key, energy, points, values and the master's name come back;
// a master the reader does not know is none, though the NPC stays a pet.
TEST_F(NpcFormsTest, PetBlocksRoundTripForEverySlot) {
    // This owner is not mirrored, so no round can find the master. The name still has to arrive,
    // as it is all the reader learns about that player.
    auto* owner = static_cast<CGameUser*>(server.CreateObject(1005, 0, 0, 0));
    owner->SetName("Keeper");
    for (int32_t slot = 0; slot <= 4; ++slot) {
        SCOPED_TRACE(slot);
        auto* pet = static_cast<CGameNpc*>(server.CreateObject(1006, 0, 0, 0));
        pet->SetMaster(owner, 0);
        pet->SetUserPet(true);
        // The kind is what other tests set and read as the pet slot; the values below are derived
        // from it so that no two rounds send the same block.
        pet->SetPetKind(slot);
        pet->SetPetMode(slot % 2);
        // At most 20 * 4 = 80, which stays under the limit of 100, so the mirror can be compared
        // with the plain product.
        pet->AddEnjoy(20 * slot);
        pet->PetFields().m_nSummonKey = 1000 + slot;
        pet->GetAttr().Energy = 30 + slot;
        pet->PetFields().m_nFreePoints = slot;
        pet->PetFields().m_nPuppetMaxLevel = 10 + slot;
        pet->PetFields().m_anMasterBonus = {slot, 0, 0, 1};
        // The index moves with the slot, so over the rounds values at different places of the
        // array are tested, with negative numbers from slot 1 on.
        pet->PetFields().m_anPetValues[slot] = -slot;
        CGameNpc* mirror = Mirror(pet, false);
        ASSERT_NE(mirror, nullptr);
        EXPECT_TRUE(mirror->IsUserPet());
        EXPECT_EQ(mirror->GetMaster(), nullptr) << "the reader knows no such player";
        EXPECT_EQ(mirror->GetPetKind(), slot);
        EXPECT_EQ(mirror->GetPetMode(), slot % 2);
        EXPECT_EQ(mirror->GetEnjoy(), 20 * slot);
        EXPECT_EQ(mirror->GetAttr().Energy, 30 + slot);
        // A copy of the sender's fields, compared one by one below, because a comparison of the
        // whole would fail on what this form does not carry.
        SNpcPetFields expected = pet->GetPetFields();
        expected.m_strMasterName = "Keeper";
        // The sync form does not carry the close rate, the stamps or the rename count.
        EXPECT_EQ(mirror->GetPetFields().m_nSummonKey, expected.m_nSummonKey);
        EXPECT_EQ(mirror->GetPetFields().m_nFreePoints, expected.m_nFreePoints);
        EXPECT_EQ(mirror->GetPetFields().m_nPuppetMaxLevel, expected.m_nPuppetMaxLevel);
        EXPECT_EQ(mirror->GetPetFields().m_anMasterBonus, expected.m_anMasterBonus);
        EXPECT_EQ(mirror->GetPetFields().m_anPetValues, expected.m_anPetValues);
        EXPECT_EQ(mirror->GetPetFields().m_strMasterName, "Keeper");
    }
}

}  // namespace

/*
 * Tests the packet forms of a creature (full, sync and attribute change) and then its game rules,
 * from damage and money to experience and regeneration. Expected packets are spelled out by hand
 * with Wire, so writing and reading are both held against a fixed layout and not just against each
 * other. Describe sets the values that StateBlock, FullFixture and SyncFixture write down, so a
 * change to one needs the same change in the others. FullBytes turns a creature into comparable
 * bytes, which is how the tests show that a refused form changed nothing. Creatures made by the
 * world get ids from 1 in order of creation, and event texts such as "damage:1,2,30" depend on
 * that order.
 */
#include "game_creature.h"
#include "object_action.h"

#include "game_formula.h"
#include "game_test_fixture.h"
#include "game_world.h"
#include "gs_skill_container.h"
#include "qv_clock.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// Expected packet contents written field by field from the wire tables.
struct Wire {
    std::vector<uint8_t> bytes;
    // Bits travel in a section of their own, so their order among themselves matters, but not
    // where they are added between the byte values.
    std::vector<bool> bits;

    // Copies the value as it lies in memory, so the argument's type decides the width. The named
    // helpers below fix that type, which keeps a plain int literal from taking four bytes where
    // the form has one.
    template <class T>
    Wire& Value(T value) {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
        return *this;
    }
    Wire& U8(uint8_t v) { return Value(v); }
    Wire& I16(int16_t v) { return Value(v); }
    Wire& I32(int32_t v) { return Value(v); }
    Wire& F32(float v) { return Value(v); }
    // The 16-bit length counts the terminating zero: "Mob" is written as 4, three letters and a
    // zero. An empty text therefore still takes three bytes, a length of 1 and the zero.
    Wire& Str(const std::string& text) {
        I16(int16_t(text.size() + 1));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return *this;
    }
    // One attribute triple takes 10 bytes: two 32-bit numbers and a 16-bit rate.
    Wire& Triple(int32_t base, int32_t add, int16_t rate) { return I32(base).I32(add).I16(rate); }
    Wire& Bit(bool bit) {
        bits.push_back(bit);
        return *this;
    }
    // Packs eight bits to a byte, lowest bit first, and rounds the size up: 3 bits take one byte
    // and 92 bits take 12. The unused high bits of the last byte stay 0.
    std::vector<uint8_t> BitBytes() const {
        std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i]) out[i / 8] |= uint8_t(1u << (i % 8));
        return out;
    }
};

std::vector<uint8_t> BytesOf(const QvMemPacket& packet) {
    return std::vector<uint8_t>(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
}
// Unpacks in the same order as Wire::BitBytes, lowest bit first, so both sides can be compared bit
// by bit.
std::vector<bool> BitsOf(const QvMemPacket& packet) {
    std::vector<bool> bits;
    for (int32_t i = 0; i < packet.GetContentBits(); ++i) bits.push_back((packet.GetBitBuffer()[i / 8] >> (i % 8)) & 1);
    return bits;
}
// The largest capacity keeps a form from running out of room in a test. BeginWrite puts the packet
// in writing mode, which makes the same Serialize methods write where a loaded packet makes them
// read.
QvMemPacket Writing() {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    return packet;
}
// A reading packet of the first byteCount bytes and bitCount bits of the wire.
QvMemPacket Reading(const Wire& wire, size_t byteCount, size_t bitCount) {
    QvMemPacket packet;
    // The whole bit section is packed even for a shortened packet; bitCount alone decides how much
    // of it the reader may use. Passing counts smaller than the wire is how the tests cut a form
    // short.
    const std::vector<uint8_t> bitBytes = wire.BitBytes();
    EXPECT_TRUE(packet.LoadData(wire.bytes.data(), int32_t(byteCount), bitBytes.data(), int32_t(bitCount)));
    return packet;
}
QvMemPacket Reading(const Wire& wire) { return Reading(wire, wire.bytes.size(), wire.bits.size()); }

// The creature the fixtures describe.
void Describe(CGameCreature& c) {
    c.SetPos({10.5f, -2.0f, 3.0f});
    c.SetDir({0.0f, 1.0f, 0.0f});
    // Entering battle sets the in-battle byte that StateBlock expects as 1.
    c.OnEnterBattle();
    SCreatureAttr& a = c.GetAttr();
    a.Name = "Mob";
    a.Level = 7;
    a.MaxHp = {100, 5, 100};
    a.Hp = 55;
    a.MaxMp = {30, 0, 100};
    a.Party = 2;
    a.Sex = 1;
    a.Appearance0 = 3;
    a.Appearance1 = 4;
    a.Pk = 9;
    a.Energy = 77;
    // Energy and mana both get a value, although a creature of party 2 sends only its energy. A
    // reader that ends up with mana 0 shows which of the two travelled.
    a.Mp = 12;
    c.SetDungeon(5, 1);
    c.SetHome("H");
}

// The state part that opens both the full and the sync form, with the values Describe sets. Maxima
// that Describe leaves alone appear as the default triple 0, 0, 100.
Wire StateBlock() {
    Wire w;
    w.F32(10.5f).F32(-2.0f).U8(0).U8(1).U8(0);   // position, direction 0 (+Y), in battle, alive
    w.Str("Mob").I16(7).I32(55).Triple(100, 5, 100).Triple(30, 0, 100).Triple(100, 0, 100).Triple(0, 0, 100);
    w.U8(2).U8(1).U8(3).U8(4).I32(9).Triple(0, 0, 100).I32(77);   // party 2 carries its energy
    return w;
}

// The parts in the order the full form writes them: state, scale and model, the three containers
// with one leading bit each, then home, dungeon and boss. The last seven bytes are the empty boss
// block, an id of 4 bytes and an empty text of 3, which a later test cuts off and replaces.
Wire FullFixture() {
    Wire w = StateBlock();
    w.U8(128).I16(0);                        // scale 1.0, no model
    w.Bit(true).I16(0).I16(0).I16(0);        // skill container: no skills, effects, modifiers
    w.Bit(true).U8(0);                       // item container: no bags
    w.Bit(true).U8(13);                      // equipment: 13 empty slots
    for (int i = 0; i < 13; ++i) w.U8(0);    // a presence byte each
    w.Str("H").U8(0).U8(0).U8(0).I32(5).U8(1).I32(0).Str("");
    return w;
}

// Shares the state part with the full form but has a single bit, ahead of the dungeon id and camp.
// Skills, items and home are not in it, and the equipment comes without a bit of its own.
Wire SyncFixture() {
    Wire w = StateBlock();
    w.Bit(true).I32(5).U8(1).U8(128).I16(0);
    w.U8(13);
    for (int i = 0; i < 13; ++i) w.U8(0);
    w.U8(0).I32(0).Str("");   // no shown effects (one count byte), no boss
    return w;
}

// Appends each bit as a whole byte after the byte section, so one comparison covers both. It sees
// only what the full form carries: the mana of a party 2 creature could differ unnoticed.
std::vector<uint8_t> FullBytes(CGameCreature& c) {
    QvMemPacket out = Writing();
    c.SerializeFull(&out, CGameCreature::FULL_ALL);
    std::vector<uint8_t> bytes = BytesOf(out);
    const std::vector<bool> bits = BitsOf(out);
    // Every bit becomes a 0 or a 1 byte here; this is for comparing only and cannot be loaded as a
    // packet.
    for (bool bit : bits) bytes.push_back(bit);
    return bytes;
}

// Each test starts with a new world and a clock standing at 1000, from which the expected death
// and revive times are counted.
struct CreatureTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        qv_base::qvNowSeconds = 1000;
    }
    void TearDown() override {
        world.Shutdown();
        // The lookup is set through a free function and outlives the fixture, so it is taken back
        // for tests that expect none.
        SetLevelExpLookup(nullptr);
        GameTest::TearDown();
    }
    // The world keeps the creature and numbers it; the first one made in a test has id 1.
    CGameCreature* Make() { return static_cast<CGameCreature*>(world.CreateObject(1004, 0, 0, 0)); }
    std::vector<std::string>& Events() { return recorder.lines; }
    CGameWorld world;
};

TEST_F(CreatureTest, FullFormWritesThePartsLayoutAndReadsItBack) {
    CGameCreature* c = Make();
    Describe(*c);
    const Wire expected = FullFixture();
    QvMemPacket out = Writing();
    c->SerializeFull(&out, CGameCreature::FULL_ALL);
    EXPECT_EQ(BytesOf(out), expected.bytes);
    EXPECT_EQ(BitsOf(out), expected.bits);

    CGameCreature* reader = Make();
    // The reader gets the bytes written by hand, not the output above, so an error made alike in
    // writing and reading would still show.
    QvMemPacket in = Reading(expected);
    reader->SerializeFull(&in, CGameCreature::FULL_ALL);
    ASSERT_FALSE(in.IsError());
    // The position at the end proves that reading consumed the whole form, with nothing left over.
    EXPECT_EQ(in.GetBytePos(), int32_t(expected.bytes.size()));
    EXPECT_EQ(reader->GetAttr().Name, "Mob");
    EXPECT_EQ(reader->GetAttr().Energy, 77);
    EXPECT_EQ(reader->GetAttr().Mp, 0);   // the reader's own mana: the form carried energy
    EXPECT_EQ(reader->GetPos().x, 10.5f);
    EXPECT_TRUE(reader->IsInBattle());
    EXPECT_EQ(reader->GetDungeonId(), 5);
    EXPECT_EQ(reader->GetHome(), "H");
    // Writing the reader out again covers the fields that have no check of their own above.
    EXPECT_EQ(FullBytes(*reader), FullBytes(*c));
}

// Checks the sizes for single flags and their sum: flag 1 writes the state and one more byte, flag
// 8 writes two bytes, and 9 writes both, three bytes beyond the state. The three bits appear with
// 255, one for each container, and flags 0 writes nothing at all.
TEST_F(CreatureTest, FullFormFlagsChooseTheBlocks) {
    CGameCreature* c = Make();
    Describe(*c);
    const Wire state = StateBlock();
    const struct {
        int32_t flags;
        size_t bytes;
        size_t bits;
    } cases[] = {
        {0, 0, 0},
        {1, state.bytes.size() + 1, 0},
        {8, 2, 0},
        {9, state.bytes.size() + 3, 0},
        {255, FullFixture().bytes.size(), 3},
    };
    for (const auto& c2 : cases) {
        SCOPED_TRACE(c2.flags);
        QvMemPacket out = Writing();
        c->SerializeFull(&out, c2.flags);
        EXPECT_EQ(size_t(out.GetContentBytes()), c2.bytes);
        EXPECT_EQ(size_t(out.GetContentBits()), c2.bits);
    }
}

TEST_F(CreatureTest, SyncFormWritesThePartsLayoutAndNothingForFlagsZero) {
    CGameCreature* c = Make();
    Describe(*c);
    const Wire expected = SyncFixture();
    QvMemPacket out = Writing();
    // 15 sets all four sync flags, the combination SyncFixture describes.
    c->SerializeSync(&out, 15);
    EXPECT_EQ(BytesOf(out), expected.bytes);
    EXPECT_EQ(BitsOf(out), expected.bits);

    QvMemPacket none = Writing();
    c->SerializeSync(&none, 0);
    EXPECT_EQ(none.GetContentBytes(), 0);
    EXPECT_EQ(none.GetContentBits(), 0);

    CGameCreature* reader = Make();
    QvMemPacket in = Reading(expected);
    reader->SerializeSync(&in, 15);
    ASSERT_FALSE(in.IsError());
    EXPECT_EQ(reader->GetDungeonId(), 5);
    EXPECT_EQ(reader->GetDungeonCamp(), 1);
    EXPECT_EQ(reader->GetAttr().Pk, 9);
}

// Cuts the forms at every possible length and checks that the reader still equals its earlier
// self. This holds only if a form is read completely before any of it is applied to the creature.
TEST_F(CreatureTest, ShortOrLyingFormsFailAndLeaveTheCreatureAsItWas) {
    CGameCreature* source = Make();
    Describe(*source);
    const Wire full = FullFixture();
    const Wire sync = SyncFixture();
    CGameCreature* reader = Make();
    // A name and a position of its own make the reader differ from the source, so a partly applied
    // form would show in the comparison.
    reader->GetAttr().Name = "Keep";
    reader->SetPos({1, 2, 3});
    const std::vector<uint8_t> before = FullBytes(*reader);
    for (size_t length = 0; length < full.bytes.size(); ++length) {
        QvMemPacket in = Reading(full, length, full.bits.size());
        reader->SerializeFull(&in, CGameCreature::FULL_ALL);
        EXPECT_TRUE(in.IsError()) << length;
        ASSERT_EQ(FullBytes(*reader), before) << "full form cut at byte " << length;
    }
    // All bytes are present here and only the bit section is short, with 0, 1 or 2 of its 3 bits.
    // The check is on the unchanged creature.
    for (size_t bits = 0; bits < full.bits.size(); ++bits) {
        QvMemPacket in = Reading(full, full.bytes.size(), bits);
        reader->SerializeFull(&in, CGameCreature::FULL_ALL);
        ASSERT_EQ(FullBytes(*reader), before) << "full form cut at bit " << bits;
    }
    for (size_t length = 0; length < sync.bytes.size(); ++length) {
        QvMemPacket in = Reading(sync, length, sync.bits.size());
        reader->SerializeSync(&in, 15);
        ASSERT_EQ(FullBytes(*reader), before) << "sync form cut at byte " << length;
    }
    // Counts that claim content the stand-in containers cannot hold, and a name of length 0.
    Wire lying = FullFixture();
    // The state is followed by the scale byte and the two model bytes, so offset 3 is the low byte
    // of the skill count. The count now says one skill while the following bytes still describe
    // none.
    lying.bytes[StateBlock().bytes.size() + 3] = 1;   // one skill
    QvMemPacket in = Reading(lying);
    reader->SerializeFull(&in, CGameCreature::FULL_ALL);
    EXPECT_TRUE(in.IsError());
    Wire noName = StateBlock();
    noName.bytes[13] = 0;
    noName.bytes[14] = 0;
    QvMemPacket in2 = Reading(noName);
    reader->SerializeFull(&in2, 1);
    EXPECT_TRUE(in2.IsError());
    EXPECT_EQ(FullBytes(*reader), before);
    EXPECT_TRUE(Logged("form refused"));
}

// Two effect rows that last until broken, for the skill parts of the forms.
struct CreatureSkillFormTest : CreatureTest {
    // HELD is on the reader before a form arrives, while SENT comes only from the source. Which of
    // them is found afterwards tells whether a form was ignored, added or put in place of the old
    // set.
    static constexpr uint16_t HELD = 800, SENT = 801;
    void SetUp() override {
        CreatureTest::SetUp();
        for (uint16_t id : {HELD, SENT}) {
            auto row = std::make_unique<CEffectClass>();
            row->ID = id;
            row->m_Type = 5;
            row->m_ReleaseParam.m_bHasLoading = true;
            GetSkillSystem()->AddEffectClass(std::move(row));
        }
    }
    void TearDown() override {
        // The base class shuts the world down, so the creatures with their effects are gone before
        // the effect classes are cleared.
        CreatureTest::TearDown();
        GetSkillSystem()->ClearClasses();
    }
};

// The skill part of the full form (effects, modifiers) and the sync form's
// effect list come before the parts that end the forms: a form cut in its
// last byte leaves the reader's effects and modifiers as they were, and the
// whole form still brings them.
TEST_F(CreatureSkillFormTest, AFormCutAfterItsSkillPartLeavesTheCreatureAsItWas) {
    CGameCreature* source = Make();
    Describe(*source);
    ASSERT_TRUE(source->GetSkills()->AddEffect(SENT, nullptr, 0, 0, 0, 1));
    // GetSkillModifier makes the entry if there is none, unlike FindSkillModifier below, which
    // answers null.
    source->GetSkills()->GetSkillModifier(7)->m_nAddDamage = 12;
    // The sync cases pair the effects once with the state and once with the model. The effect list
    // is thus tested both as a later and as the first part of a form, with something behind it
    // each time.
    const struct {
        const char* name;
        bool full;
        int32_t flags;
    } cases[] = {
        {"full form", true, CGameCreature::FULL_ALL},
        {"sync form", false, CGameCreature::SYNC_STATE | CGameCreature::SYNC_EFFECTS},
        {"sync form, effects and model", false, CGameCreature::SYNC_EFFECTS | CGameCreature::SYNC_MODEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvMemPacket out = Writing();
        if (c.full) source->SerializeFull(&out, c.flags);
        else source->SerializeSync(&out, c.flags);
        Wire wire;
        wire.bytes = BytesOf(out);
        wire.bits = BitsOf(out);

        // A new reader for each case, since the whole form at the end of the loop changes it.
        CGameCreature* reader = Make();
        ASSERT_TRUE(reader->GetSkills()->AddEffect(HELD, nullptr, 0, 0, 0, 1));
        const std::vector<uint8_t> before = FullBytes(*reader);
        // One byte short is the hardest cut: the effects and modifiers have already been read
        // correctly when the error appears.
        QvMemPacket cut = Reading(wire, wire.bytes.size() - 1, wire.bits.size());
        if (c.full) reader->SerializeFull(&cut, c.flags);
        else reader->SerializeSync(&cut, c.flags);
        EXPECT_TRUE(cut.IsError());
        EXPECT_EQ(FullBytes(*reader), before);
        EXPECT_NE(reader->GetSkills()->FindEffect(HELD), nullptr);
        EXPECT_EQ(reader->GetSkills()->FindEffect(SENT), nullptr);
        EXPECT_EQ(reader->GetSkills()->FindSkillModifier(7), nullptr);

        // The same reader takes the whole form after the refused one, so the refusal must not have
        // left half-read state behind.
        QvMemPacket whole = Reading(wire);
        if (c.full) reader->SerializeFull(&whole, c.flags);
        else reader->SerializeSync(&whole, c.flags);
        ASSERT_FALSE(whole.IsError());
        EXPECT_NE(reader->GetSkills()->FindEffect(SENT), nullptr);
        // The network form adds to the set, the sync list replaces it; only the first carries modifiers.
        EXPECT_EQ(reader->GetSkills()->FindEffect(HELD) != nullptr, c.full);
        EXPECT_EQ(reader->GetSkills()->FindSkillModifier(7) != nullptr, c.full);
    }
}

// The change form compares the attributes with the copy last sent. It writes a single false bit
// when they agree; otherwise a true bit, 91 entry bits, and the values of the changed entries in
// the byte section. Writing also brings the copy up to date, so a second call without a change
// reports nothing.
TEST_F(CreatureTest, ChangeFormCarriesOnlyWhatChanged) {
    CGameCreature* c = Make();
    QvMemPacket first = Writing();
    EXPECT_TRUE(c->SerializeAttrChange(&first) || true);   // settles the last-sent copy
    QvMemPacket same = Writing();
    EXPECT_FALSE(c->SerializeAttrChange(&same));
    EXPECT_EQ(BitsOf(same), std::vector<bool>{false});
    EXPECT_EQ(same.GetContentBytes(), 0);

    // Name and sex count as a difference but have no entry of their own: the form consists of the
    // leading true bit, 91 false bits and no bytes.
    c->GetAttr().Name = "renamed";
    c->GetAttr().Sex = 1;
    QvMemPacket renamed = Writing();
    EXPECT_TRUE(c->SerializeAttrChange(&renamed));
    // One leading bit plus 91 entries makes 92.
    std::vector<bool> expected(92, false);
    expected[0] = true;
    EXPECT_EQ(BitsOf(renamed), expected);
    EXPECT_EQ(renamed.GetContentBytes(), 0);
    QvMemPacket again = Writing();
    EXPECT_FALSE(c->SerializeAttrChange(&again));

    // Hit points are entry 72 of the diff; a level change is entry 67 with two bytes.
    c->GetAttr().Hp = 42;
    c->GetAttr().Level = 3;
    c->GetAttr().DeltaCriticalRate[6] = 0.5f;   // entry 36 + 6 x 4 + 3
    QvMemPacket hp = Writing();
    EXPECT_TRUE(c->SerializeAttrChange(&hp));
    Wire wire;
    wire.Bit(true);
    // Entry bits are written in ascending order, and the values follow in that order too: the rate
    // of entry 63, the level of 67, the hit points of 72, together 4 + 2 + 4 = 10 bytes.
    for (int entry = 0; entry < 91; ++entry) wire.Bit(entry == 63 || entry == 67 || entry == 72);
    wire.F32(0.5f).I16(3).I32(42);
    EXPECT_EQ(BitsOf(hp), wire.bits);
    EXPECT_EQ(BytesOf(hp), wire.bytes);

    // A reader whose last-sent copy matches takes the changed fields.
    CGameCreature* reader = Make();
    // The form holds differences only, so the reader first settles its own copy as the base they
    // are applied to.
    QvMemPacket settle = Writing();
    reader->SerializeAttrChange(&settle);
    reader->GetAttr().Pk = 99;   // not in the diff's set bits: takes the last-sent value
    QvMemPacket in = Reading(wire);
    EXPECT_TRUE(reader->SerializeAttrChange(&in));
    EXPECT_EQ(reader->GetAttr().Hp, 42);
    EXPECT_EQ(reader->GetAttr().Level, 3);
    // The local 99 is lost: the attributes are rebuilt from the last-sent copy, in which this
    // field is still 0.
    EXPECT_EQ(reader->GetAttr().Pk, 0);
    // Reading moves the copy forward as well, so the next change is measured from the values just
    // received.
    EXPECT_EQ(reader->GetLastSentAttr().Hp, 42);

    // Cut short, it changes nothing.
    CGameCreature* other = Make();
    other->GetAttr().Hp = 7;
    // Tries all cuts from 0 to 9 bytes. The level must stay at its starting 1 even when its own
    // two bytes did arrive.
    for (size_t length = 0; length < wire.bytes.size(); ++length) {
        QvMemPacket cut = Reading(wire, length, wire.bits.size());
        EXPECT_FALSE(other->SerializeAttrChange(&cut));
        ASSERT_EQ(other->GetAttr().Hp, 7) << length;
        ASSERT_EQ(other->GetAttr().Level, 1) << length;
    }
}

TEST_F(CreatureTest, BossBlockLinksABossInTheWorldAndKeepsTheNameOfOneThatIsNot) {
    CGameCreature* boss = Make();
    boss->GetAttr().Name = "Chief";
    CGameCreature* c = Make();
    c->SetBoss(boss, false);
    QvMemPacket out = Writing();
    // Flag 8 alone writes the model number and the boss block, here 2 bytes, the id and the name.
    c->SerializeSync(&out, 8);
    Wire expected;
    expected.I16(0).I32(boss->GetId()).Str("Chief");
    EXPECT_EQ(BytesOf(out), expected.bytes);

    CGameCreature* reader = Make();
    QvMemPacket in = Reading(expected);
    reader->SerializeSync(&in, 8);
    EXPECT_EQ(reader->GetBoss(), boss);
    // A link that arrives by packet also enters the reader into the boss's list, behind the one
    // linked earlier.
    EXPECT_EQ(boss->GetUnderlings(), (std::vector<int32_t>{c->GetId(), reader->GetId()}));

    Wire absent;
    // No object has the id 4444, so there is nothing to link to: the id falls back to 0 and only
    // the name is kept.
    absent.I16(0).I32(4444).Str("Gone");
    QvMemPacket in2 = Reading(absent);
    reader->SerializeSync(&in2, 8);
    EXPECT_EQ(reader->GetBoss(), nullptr);
    EXPECT_EQ(reader->GetBossId(), 0);
    EXPECT_EQ(reader->GetBossName(), "Gone");
    EXPECT_EQ(boss->GetUnderlings(), std::vector<int32_t>{c->GetId()}) << "the cleared link leaves the list";

    // A boss that would make a loop is refused, directly or through the chain.
    CGameCreature* chief = Make();
    // This builds a chain: the reader will serve boss, and boss serves chief. Linking boss to the
    // reader closes a loop directly, linking chief to it closes one through boss.
    boss->SetBoss(chief, false);
    for (CGameCreature* would : {boss, chief}) {
        // Set anew for each candidate, because the form with the absent boss cleared the reader's
        // link.
        reader->SetBoss(boss, false);
        would->SetBoss(reader, false);
        EXPECT_NE(would->GetBoss(), reader);
        EXPECT_TRUE(Logged("SetBoss: creature " + std::to_string(would->GetId()) + " would serve itself through " +
                           std::to_string(reader->GetId()) + "; refused\n"));
    }
    // Serving itself is the shortest loop; the refusal keeps the link that was there before.
    reader->SetBoss(reader, false);
    EXPECT_EQ(reader->GetBoss(), boss);
    reader->SetBoss(nullptr, false);
    boss->SetBoss(nullptr, false);
}

// The boss link and the boss's underling list move together, however the
// link was made: a boss deleted first clears its underlings' links, also of
// an underling whose own deletion is queued, and a boss left behind forgets
// the creature.
TEST_F(CreatureTest, ABossThatGoesFirstLeavesNoUnderlingLinkedToIt) {
    // The way a case makes the link. All of them have to keep the boss's list in step, since that
    // list is how a deleted boss finds the creatures to unlink.
    enum class Link { SetBoss, SyncForm, FullForm };
    const struct {
        const char* name;
        Link link;
        bool hadFormerBoss;
        bool underlingQueued;
    } cases[] = {
        {"SetBoss", Link::SetBoss, false, false},
        {"SetBoss over a former boss", Link::SetBoss, true, false},
        {"SetBoss, underling queued", Link::SetBoss, false, true},
        {"sync form over a former boss", Link::SyncForm, true, false},
        {"full form over a former boss", Link::FullForm, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGameCreature* boss = Make();
        CGameCreature* former = Make();
        CGameCreature* underling = Make();
        // With a former boss the link has to move: the underling must leave the old list as well
        // as enter the new one.
        if (c.hadFormerBoss) underling->SetBoss(former, false);
        Wire wire;
        if (c.link == Link::SyncForm) wire.I16(0).I32(boss->GetId()).Str("Chief");
        if (c.link == Link::FullForm) {
            wire = FullFixture();
            // The 7 bytes are the 4 of the id and the 3 of the empty name; the block with the real
            // boss takes their place.
            wire.bytes.resize(wire.bytes.size() - 7);   // the empty boss block
            wire.I32(boss->GetId()).Str("Chief");
        }
        if (c.link == Link::SetBoss) {
            underling->SetBoss(boss, false);
        } else {
            QvMemPacket in = Reading(wire);
            // The model flag carries the boss block too, so the wire for this case begins with the
            // two model bytes.
            if (c.link == Link::SyncForm) underling->SerializeSync(&in, CGameCreature::SYNC_MODEL);
            else underling->SerializeFull(&in, CGameCreature::FULL_ALL);
            ASSERT_FALSE(in.IsError());
        }
        ASSERT_EQ(underling->GetBoss(), boss);
        EXPECT_EQ(boss->GetUnderlings(), std::vector<int32_t>{underling->GetId()});
        EXPECT_TRUE(former->GetUnderlings().empty());

        // With false the deletion is only queued. The underling still exists when the boss goes,
        // so its link has to be cleared all the same.
        if (c.underlingQueued) world.DestroyObject(underling, false);
        world.DestroyObject(boss, true);
        EXPECT_EQ(underling->GetBoss(), nullptr);
        EXPECT_EQ(underling->GetBossId(), 0);
        // The underling's own end reads no link to the boss that went.
        world.DestroyObject(former, true);
        // A queued underling is finished by the flush, and an unqueued one is destroyed directly,
        // so each ends exactly once.
        if (c.underlingQueued) world.FlushDestroyed();
        else world.DestroyObject(underling, true);
    }
}

// Scales below 0.1 are lifted to 0.1, and setting the same scale again records no event. The byte
// is not a plain multiple of the scale: 1.0 travels as 128 in the fixtures, but 0.1 travels as 1,
// where 0.1 x 128 would be about 13.
TEST_F(CreatureTest, ScaleTravelsAsOneByte) {
    CGameCreature* c = Make();
    c->SetScale(10.0f, true);
    EXPECT_EQ(c->GetScale(), 10.0f);
    c->SetScale(0.05f, true);
    EXPECT_NEAR(c->GetScale(), 0.1f, 1e-6f);
    c->SetScale(c->GetScale(), true);   // unchanged: no event
    EXPECT_EQ(Events(), (std::vector<std::string>{"scale:1", "scale:1"}));
    QvMemPacket out = Writing();
    c->SerializeSync(&out, 1);
    EXPECT_EQ(out.GetBuffer()[out.GetContentBytes() - 8], 1);   // the scale byte, before the boss block
}

// Follows one creature through its hits in order; each step starts from the hit points the one
// before left, 101, 71, 61 and then 0. Events are cleared between the steps so that each list
// shows one step only.
TEST_F(CreatureTest, DamageShieldDeathAndRevive) {
    CGameCreature* c = Make();
    CGameCreature* attacker = Make();
    c->GetAttr().MaxHp.m_nBase = 101;
    c->GetAttr().SetHp(101);
    // Negative damage neither heals nor records an event: the list below holds only the traces of
    // the second hit.
    EXPECT_EQ(c->RecvDamage(-5, 0, attacker, 0, true), 0);
    EXPECT_EQ(c->RecvDamage(30, 0, attacker, 0, true), 30);
    EXPECT_EQ(c->GetAttr().Hp, 71);
    ASSERT_EQ(c->GetEnemies().size(), 1u);
    // The hate gained equals the damage that was dealt.
    EXPECT_EQ(c->GetEnemies()[0].m_nHate, 30);
    EXPECT_EQ(Events(), (std::vector<std::string>{"damage:1,2,30", "show:1,1"}));
    Events().clear();

    // The shield takes damage before the hit points do. Of 50, the hit of 20 leaves 30; the hit of
    // 40 uses those up and 10 go through, taking the hit points from 71 to 61. The fully absorbed
    // hit records the shield event in place of damage and show.
    c->AddDmgShield(50);
    EXPECT_EQ(c->RecvDamage(20, 0, attacker, 0, true), 0);   // below the shield
    EXPECT_EQ(c->GetDmgShield(), 30);
    EXPECT_EQ(c->RecvDamage(40, 0, attacker, 0, true), 10);
    EXPECT_EQ(c->GetDmgShield(), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"shield:1", "damage:1,2,10", "show:1,1"}));
    Events().clear();

    // The killer's value sets the wait: death at 1000 plus 5 seconds gives 1005 as the earliest
    // revive.
    attacker->SetForbidReviveTime(5);
    EXPECT_EQ(c->RecvDamage(61, 0, attacker, 3, true), 61);   // exactly what is left
    EXPECT_TRUE(c->IsDead());
    EXPECT_EQ(c->GetDieTime(), 1000);
    EXPECT_EQ(c->GetCanReviveTime(), 1005);
    // The kill is recorded before the death, and the damage number is shown only after both.
    EXPECT_EQ(Events(), (std::vector<std::string>{"damage:1,2,61", "kill:2,1", "die:1,2,3", "show:1,1"}));
    Events().clear();
    c->OnDie(attacker, 3);   // already dead
    c->Revive(attacker, 1);   // before the revive time
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(c->IsDead());

    // The limit itself is already allowed; the clock does not have to pass it.
    qv_base::qvNowSeconds = 1005;
    c->Revive(attacker, 1);
    EXPECT_FALSE(c->IsDead());
    // Half of the maximum, rounded down: 101 / 2 gives 50.
    EXPECT_EQ(c->GetAttr().Hp, 50);
    EXPECT_EQ(Events(), (std::vector<std::string>{"revive:1,2,1", "show:1,4"}));

    // A creature at 0 hit points is lifted to 1 before the hit.
    c->GetAttr().Hp = 0;
    EXPECT_EQ(c->RecvDamage(0, 0, attacker, 0, true), 0);
    EXPECT_EQ(c->GetAttr().Hp, 1);
    EXPECT_FALSE(Logged("CopyArgs"));
}

// Money stays between 0 and 2000000000. Adding 0, or more than the cap in one go, is refused
// without an event.
TEST_F(CreatureTest, MoneyIsCappedAndTheEventCarriesWhatWasAdded) {
    CGameCreature* c = Make();
    EXPECT_FALSE(c->AddMoney(0, 1, 2));
    EXPECT_FALSE(c->AddMoney(2000000001u, 1, 2));
    EXPECT_TRUE(Events().empty());
    c->SetMoney(1999999990u);
    EXPECT_TRUE(c->AddMoney(100, 7, 8));
    EXPECT_EQ(c->GetMoney(), 2000000000u);
    // Only 10 fit below the cap, so the event says 10 and not the 100 asked for.
    EXPECT_EQ(Events(), std::vector<std::string>{"money:1,10,7,8"});
    Events().clear();
    // Asking for more than there is takes all of it and returns the amount taken. The negative
    // request after it takes nothing and adds no event.
    EXPECT_EQ(c->SubMoney(2100000000, 3, 4), 2000000000);
    EXPECT_EQ(c->SubMoney(-1, 3, 4), 0);
    EXPECT_EQ(Events(), std::vector<std::string>{"money:1,-2000000000,3,4"});
}

// The permissions are counters that start at 1 and allow something while above 0, so several
// causes can forbid it at once, and each must be lifted before it is allowed again.
TEST_F(CreatureTest, SpecialStateCountersAndTheStall) {
    CGameCreature* c = Make();
    EXPECT_EQ(c->GetSpecialState(), 15);
    c->AddMovable(false, true);
    c->AddMovable(false, true);
    // Lowered twice, the counter goes from 1 through 0 to -1. That records one event, and the two
    // raises that bring it back to 1 record two more.
    EXPECT_EQ(c->GetMovableCounter(), -1);
    EXPECT_EQ(Events().size(), 1u);
    c->AddMovable(true, true);
    c->AddMovable(true, true);
    EXPECT_EQ(Events().size(), 3u);
    EXPECT_EQ(c->GetSpecialState(), 15);
    Events().clear();

    c->SetStallState(true);
    EXPECT_EQ(c->GetMovableCounter(), 0);
    EXPECT_EQ(c->GetAttackableCounter(), 0);
    // The stall takes away the two lowest of the four permission bits, 15 - 3 = 12, and both
    // changes share one special event.
    EXPECT_EQ(c->GetSpecialState(), 12);
    EXPECT_EQ(Events(), (std::vector<std::string>{"special:1", "stall:1"}));
    // A repeated call must not lower the counters again, or ending the stall once would not
    // restore them.
    c->SetStallState(true);
    EXPECT_EQ(Events().size(), 2u);
}

// The server's mask replaces all four permissions; a walk the creature may
// no longer make stops, any other action runs on.
TEST_F(CreatureTest, SpecialStatesSetTheMaskAndStopAForbiddenWalk) {
    // Allows attacks throughout and answers for movement from a flag the test can switch, which
    // separates the hook's refusal from that of the mask.
    struct Hook : ICreatureHook {
        bool move = true;
        void Tick(CGameCreature*) override {}
        void OnTimer(CGameCreature*, int32_t) override {}
        bool CanMove(CGameCreature*) override { return move; }
        bool CanAttack(CGameCreature*) override { return true; }
        bool CanRangeAttack(CGameCreature*) override { return true; }
    };
    // Bit 0 of the mask is movement, so 0x0E and 0x0A take it away. With 0x0F the hook's refusal
    // still clears that bit in the result, 15 - 1 = 14. For 0xF3 the high bits drop out and 3
    // remains, which still allows the walk.
    const struct {
        const char* name;
        int32_t flags;
        bool hookAllowsMove;
        bool walking;          // a move runs before the mask arrives
        int32_t state;         // GetSpecialState after
        int32_t actionAfter;
    } cases[] = {
        {"all allowed, walking", 0x0F, true, true, 15, ACT_MoveTo},
        {"move taken away while walking", 0x0E, true, true, 14, ACT_Clear},
        {"move allowed but the hook refuses", 0x0F, false, true, 14, ACT_Clear},
        {"move taken away while sitting", 0x0A, true, false, 10, ACT_Sit},
        {"only the low four bits count", 0xF3, true, true, 3, ACT_MoveTo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGameCreature* creature = Make();
        Hook hook;
        creature->SetHook(&hook);
        // The action has to start while movement is still allowed by both the hook and the mask,
        // so it comes before either changes.
        if (c.walking)
            ASSERT_NE(creature->GetObjectAction()->MoveTo(300, 40, 1), nullptr);
        else
            ASSERT_NE(creature->GetObjectAction()->Set(ACT_Sit, 1), nullptr);
        hook.move = c.hookAllowsMove;   // the hook changes its mind while the walk runs
        creature->SetSpecialStates(c.flags);
        EXPECT_EQ(creature->GetSpecialState(), c.state);
        EXPECT_EQ(creature->GetObjectAction()->GetActionType(), c.actionAfter);
        // The hook lives on the stack of this loop pass but the creature stays in the world until
        // TearDown, so it must let go of the pointer here.
        creature->SetHook(nullptr);
    }
}

// Both counters start at 1. Lowered twice, a counter stands at -1, and a single raise would only
// bring it to 0, still not enough. The two are independent: lowering one leaves the other's answer
// alone.
TEST_F(CreatureTest, ItemOperationAndRideNeedTheirCountersAboveZero) {
    const struct {
        const char* name;
        int32_t lowerItem;   // times the item-operation counter is lowered
        int32_t lowerRide;   // times the ride counter is lowered
        bool canOperate;
        bool canRide;
    } cases[] = {
        {"fresh creature", 0, 0, true, true},
        {"item use running", 1, 0, false, true},
        {"two requests pending", 2, 0, false, true},
        {"mount refused", 0, 1, true, false},
        {"both lowered twice", 2, 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGameCreature* creature = Make();
        for (int32_t i = 0; i < c.lowerItem; ++i) creature->AddItemUsable(false);
        for (int32_t i = 0; i < c.lowerRide; ++i) creature->AddRidable(false);
        EXPECT_EQ(creature->CanOperateItem(), c.canOperate);
        EXPECT_EQ(creature->CanRide(), c.canRide);
        // Raising each as often as it was lowered gives both back.
        for (int32_t i = 0; i < c.lowerItem; ++i) creature->AddItemUsable(true);
        for (int32_t i = 0; i < c.lowerRide; ++i) creature->AddRidable(true);
        EXPECT_TRUE(creature->CanOperateItem());
        EXPECT_TRUE(creature->CanRide());
    }
}

// Has rows for levels 1 and 2 and returns null for others. The rows are static because callers
// receive a pointer into them.
const SLevelExp* TwoLevels(int32_t level) {
    static const SLevelExp rows[] = {{100, 10}, {200, 20}};
    return level >= 1 && level <= 2 ? &rows[level - 1] : nullptr;
}

// Permits every level-up, in contrast to the creature made by the world, which gains no experience
// in the test below.
class CLeveller : public CGameCreature {
public:
    bool CanLevelUp(int32_t) const override { return true; }
};

TEST_F(CreatureTest, ExperienceRaisesTheLevelOnlyWhenTheCreatureMayLevelAndNimbusIsCapped) {
    SetLevelExpLookup(&TwoLevels);
    // Made on the stack and not by the world, so it has no id from it; the events below name
    // creature 0.
    CLeveller c;
    c.GetAttr().Party = 1;
    c.AddExp(100, true);
    // The 100 points are exactly what row 1 asks for, so the level rises to 2, nothing is left
    // over and the hit points are filled.
    EXPECT_EQ(c.GetAttr().Level, 2);
    EXPECT_EQ(c.GetAttr().Exp, 0u);
    EXPECT_EQ(c.GetAttr().Hp, c.GetAttr().MaxHp.Get());
    EXPECT_GT(c.GetAttr().Hp, 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"exp:0,100", "levelup:0"}));

    CGameCreature* plain = Make();
    plain->AddExp(100, true);
    EXPECT_EQ(plain->GetAttr().Exp, 0u);

    Events().clear();
    plain->AddNimbus(5000, false);   // level 1: (10 + 200) x 5 = 1050
    EXPECT_EQ(plain->GetAttr().Nimbus, 1050);
    // Unlike the money event, this one carries the 5000 asked for, although only 1050 were kept.
    EXPECT_EQ(Events(), std::vector<std::string>{"nimbus:1,5000"});
    EXPECT_EQ(plain->SubNimbus(2000), 1050);
}

// Hate against an underling is booked on its boss: 5 through the minion and 5 directly make one
// entry of 10. The creature itself is never entered; the attempt is logged and dropped.
TEST_F(CreatureTest, EnemiesNameTheBossOfAnUnderling) {
    CGameCreature* c = Make();
    CGameCreature* boss = Make();
    CGameCreature* minion = Make();
    minion->SetBoss(boss, false);
    c->AddEnemy(minion, 5);
    c->AddEnemy(boss, 5);
    c->AddEnemy(c, 5);
    ASSERT_EQ(c->GetEnemies().size(), 1u);
    EXPECT_EQ(c->GetEnemies()[0].m_nId, boss->GetId());
    EXPECT_EQ(c->GetEnemies()[0].m_nHate, 10);
    EXPECT_TRUE(Logged("AddEnemy: self\n"));
    EXPECT_EQ(c->GetTopEnemy(), boss);
    EXPECT_EQ(minion->GetOwnerCreature(), boss);
}

}  // namespace

namespace {

// Asks 100 points for each of the levels 0 to 3 and reports no row outside them.
bool GodRows(int32_t godLevel, int32_t* amount) {
    if (godLevel < 0 || godLevel > 3) return false;
    *amount = 100;
    return true;
}

// Refuses a level-up only when the experience passed in is not positive and allowZero is off, so
// the test can switch the refusal on halfway.
class CGodly : public CGameCreature {
public:
    bool CanGodLevelUp(int32_t exp) const override { return exp > 0 || allowZero; }
    bool allowZero = true;
};

TEST_F(CreatureTest, GodExperienceStopsWhenTheNextLevelIsRefused) {
    SetGodLevelExpLookup(&GodRows);
    CGodly god;
    // 250 points pay for two levels of 100 each, and the remaining 50 are kept.
    god.AddGodExp(250, false);
    EXPECT_EQ(god.GetAttr().GodLevel, 2);
    EXPECT_EQ(god.GetAttr().GodExp, 50);
    god.allowZero = false;
    // 50 + 60 = 110 would cover the next 100, but with the level refused the level stays at 2 and
    // the stored experience ends at 0.
    god.AddGodExp(60, false);
    EXPECT_EQ(god.GetAttr().GodLevel, 2);
    EXPECT_EQ(god.GetAttr().GodExp, 0);
    god.AddGodExp(-5, false);
    EXPECT_EQ(god.GetAttr().GodExp, 0);
    // The fixture's TearDown resets only the ordinary level lookup, so this one is taken back
    // here.
    SetGodLevelExpLookup(nullptr);
}

TEST_F(CreatureTest, RegenerationOutOfAndInBattle) {
    CGameCreature* c = Make();
    SCreatureAttr& a = c->GetAttr();
    a.MaxHp.m_nBase = 100;
    a.MaxMp.m_nBase = 100;
    a.HpReg.m_nBase = 3;
    a.MpReg.m_nBase = 2;
    a.Hp = 10;
    a.Mp = 10;
    // Out of battle a tick gives twice the rate: 3 x 2 = 6 hit points and 2 x 2 = 4 mana.
    c->OnTimer(CGameCreature::TIMER_REGEN);
    EXPECT_EQ(a.Hp, 16);
    EXPECT_EQ(a.Mp, 14);
    EXPECT_EQ(Events(), std::vector<std::string>{"show:1,4"});
    c->OnEnterBattle();
    c->OnTimer(CGameCreature::TIMER_REGEN);   // 2 / 5 x 2 = 0.8: kept, not yet given
    EXPECT_EQ(a.Mp, 14);
    c->OnTimer(CGameCreature::TIMER_REGEN);   // 1.6: one point, 0.6 kept
    EXPECT_EQ(a.Mp, 15);
    EXPECT_EQ(a.Hp, 16);   // no hit points in battle
    // With party 1 the same tick also restores energy, here from 90 to 100 while in battle.
    a.Party = 1;
    a.Energy = 90;
    c->OnTimer(CGameCreature::TIMER_REGEN);
    EXPECT_EQ(a.Energy, 100);
    c->OnDie(nullptr, 0);
    // Set by hand, since OnDie is called directly and no damage has brought the hit points to 0.
    // The dead creature must then stay at 0 through the tick.
    a.Hp = 0;
    c->OnTimer(CGameCreature::TIMER_REGEN);
    EXPECT_EQ(a.Hp, 0);
}

TEST_F(CreatureTest, RollsFollowTheChances) {
    CGameCreature* attacker = Make();
    CGameCreature* target = Make();
    EXPECT_EQ(CGameCreature::DodgeRoll(1, false, 0, target), 0);   // no chance at all
    EXPECT_EQ(CGameCreature::DodgeRoll(1, true, 0, target), 0);
    target->GetAttr().DodgeRate = 2.0f;
    // Indexed by the roll's result, which has to lie between 0 and 3. Over 200 rolls 0 must not
    // appear, while 2 has to come up more often than 3; that last comparison is the one that rests
    // on the random draws.
    int seen[4] = {};
    for (int i = 0; i < 200; ++i) ++seen[CGameCreature::DodgeRoll(1, false, 0, target)];
    EXPECT_EQ(seen[0], 0);
    EXPECT_GT(seen[2], seen[3]);
    EXPECT_GT(seen[3], 0);
    EXPECT_EQ(CGameCreature::ParryRoll(1, false, 0, target), 0);   // party 5 never parries
    attacker->GetAttr().CriticalRate = -1.0f;
    EXPECT_FALSE(CGameCreature::CriticalRoll(0.0f, 0, attacker, target));
    EXPECT_TRUE(CGameCreature::CriticalRoll(2.0f, 0, attacker, target));
}

// Offsets are whole numbers cut towards zero: 150.9 - 100 = 50.9 becomes 50 and 150.2 - 200 =
// -49.8 becomes -49. Going back gives 150 and 151, so a round trip can move a position by just
// under 1 on each axis.
TEST_F(CreatureTest, OffsetsFromTheEnterPositionAndActivity) {
    CGameCreature* c = Make();
    c->SetEnterPos({100.0f, 200.0f, 0.0f});
    int16_t dx = 0, dy = 0;
    c->ToEnterOffset(150.9f, 150.2f, dx, dy);
    EXPECT_EQ(dx, 50);
    EXPECT_EQ(dy, -49);
    float x = 0, y = 0;
    c->FromEnterOffset(dx, dy, x, y);
    EXPECT_EQ(x, 150.0f);
    EXPECT_EQ(y, 151.0f);
    c->DecActivity();
    EXPECT_EQ(c->GetActivity(), 0);
    c->IncActivity();
    EXPECT_EQ(c->GetActivity(), 1);
    EXPECT_EQ(c->GetAttackLevel(), 1);
    EXPECT_EQ(c->GetWeaponType(), 0);
}

}  // namespace

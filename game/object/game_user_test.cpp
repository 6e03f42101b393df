/*
 * Exercises how a user is packed into a database record and restored from it, and the user's bans,
 * sync form, guild and actor lookup, play-time state and chain links. A record is an outer
 * dictionary whose "data" blob holds an inner one, normally followed by a check value. The helpers
 * build such records by hand, so a test can omit, damage or contradict one part and then look at
 * the getters and the collected log text. The fixture pins the global clock, on which locks, bans
 * and daily resets depend.
 */
#include "game_user_rules_test_util.h"
#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_bank.h"
#include "qv_clock.h"
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using qv_base::QvDict;
using qv_base::QvMemPacket;

namespace {

// A fixed present. It and the small offsets added to it stay below 2147483647, so the casts to
// int32_t keep the value.
constexpr uint32_t kUserNow = 1800000000u;

// The flat "data" block of an inner dictionary, with or without its check value.
std::vector<uint8_t> DataBlock(QvDict& inner, bool withCheck) {
    QvMemPacket packet(64000, 2040);
    packet.BeginWrite();
    EXPECT_TRUE(inner.Serialize(&packet));
    if (withCheck) {
        // Computed over the dictionary bytes written so far and then appended behind them, so the
        // check value does not cover itself.
        uint32_t check = UserRecordCheckValue(packet.GetBuffer(), packet.GetBytePos());
        packet.Serialize(check);
    }
    // Asked only now, because the check value lengthens the content. The flat form also carries
    // framing: nine content bytes come out as thirteen.
    int32_t size = packet.GetBufferSize();
    std::vector<uint8_t> flat(static_cast<size_t>(size));
    EXPECT_TRUE(packet.SaveToBuffer(flat.data(), size));
    return flat;
}

// GetOrAdd lets a second call on the same record replace the block, which is how a test swaps good
// data for damaged data.
void PutData(QvDict& record, const std::vector<uint8_t>& flat) {
    record.GetOrAdd("data")->SetBlob(flat.data(), int32_t(flat.size()));
}

// Shares one world and a pinned clock among the record tests. The clock is a global, so the value
// found at the start is kept and restored; a test may move the time freely without affecting the
// next one.
struct UserRecordTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        savedNow = qv_base::qvNowSeconds;
        qv_base::qvNowSeconds = kUserNow;
    }
    void TearDown() override {
        qv_base::qvNowSeconds = savedNow;
        GameTest::TearDown();
    }
    // Class 1005 with object id 0 lets the world choose a fresh id, so one test can hold several
    // users. This path bypasses CreateUser, so the periodic timers set there are not running.
    CGameUser* Make() { return static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0)); }
    // A record whose inner dictionary holds the given keys and the database id 7.
    QvDict Record(QvDict inner, bool withCheck = true) {
        QvDict record;
        record.GetOrAdd("dbid")->SetInt64(7);
        record.GetOrAdd("name")->SetString("Hero");
        // The id must agree inside and outside, since Load refuses a record whose two ids differ.
        // The inner dictionary came in by value, so the caller's own copy stays without the id.
        inner.GetOrAdd("dbid")->SetInt64(7);
        PutData(record, DataBlock(inner, withCheck));
        return record;
    }
    uint32_t savedNow = 0;
    CGameWorld world;
};

// Pins the byte layout and the check algorithm together. Stored records depend on both, so a
// change to either shows up here even if saving and loading still agree with each other.
TEST(UserRecordCheck, EmptyInnerDictionaryHasTheKnownCheckValue) {
    QvDict empty;
    std::vector<uint8_t> flat = DataBlock(empty, true);
    // u16 byte count 9: version 1, count 0, then the check value; no bits.
    const std::vector<uint8_t> expected = {9, 0, 1, 0, 0, 0, 0, 0xF6, 0xC3, 0x7C, 0x26, 0, 0};
    EXPECT_EQ(flat, expected);
}

// Round trip through Save and Load. The outer keys repeat a few values in summary form, while the
// rest has to come back from the inner dictionary.
TEST_F(UserRecordTest, SaveWritesSummaryKeysAndLoadRestoresTheUser) {
    CGameUser* user = Make();
    ASSERT_NE(user, nullptr);
    user->SetName("Hero");
    user->SetDbId(7);
    user->SetAccountId(99);
    SCreatureAttr& attr = user->GetAttr();
    attr.Level = 12;
    attr.Exp = 500;
    attr.Money = 1234;
    attr.Hp = 50;
    attr.Sex = 1;
    attr.Appearance0 = 5;
    attr.Appearance1 = 1;
    // The fractions show the rounding: the saved cells are cut toward zero, so 10.9 becomes 10 and
    // -3.7 becomes -3, not -4. The loaded user then stands at 10.0, not at 10.9.
    user->SetPos(qv_base::QvVector3(10.9f, -3.7f, 0));
    user->SetUltraBank(4, 17);
    user->SetDecCount(3, 5);
    // A counter at zero is not expected back after loading; only 3 with its count of 5 is.
    user->SetDecCount(4, 0);
    user->SetCredits({{2, 300}, {9, 40}});
    const uint8_t shortcut[] = {4, 0, 0xAA, 0xBB};
    ASSERT_TRUE(user->SetShortcut(shortcut, 4));

    QvDict record;
    ASSERT_TRUE(user->Save(&record));
    EXPECT_EQ(record.Find("name"), nullptr);   // the name did not change
    // Level and experience share one number, with the level above the low 32 bits: 12 * 4294967296
    // + 500 = 51539608052.
    EXPECT_EQ(record.Get("totalexp")->GetInt64(), 51539608052);
    EXPECT_EQ(record.Get("x")->GetInt(), 10);
    EXPECT_EQ(record.Get("y")->GetInt(), -3);
    EXPECT_EQ(record.Get("map")->GetInt(), 1);
    ASSERT_NE(record.Find("data"), nullptr);
    ASSERT_NE(record.Find("equipment"), nullptr);

    // The database fills in the keys the record does not write itself.
    record.GetOrAdd("dbid")->SetInt64(7);
    record.GetOrAdd("name")->SetString("Hero");
    CGameUser* loaded = Make();
    ASSERT_TRUE(loaded->Load(&record));
    EXPECT_EQ(loaded->GetName(), "Hero");
    EXPECT_EQ(loaded->GetAccountId(), 99);
    EXPECT_EQ(loaded->GetAttr().Level, 12);
    EXPECT_EQ(loaded->GetAttr().Exp, 500u);
    EXPECT_EQ(loaded->GetAttr().Money, 1234);
    EXPECT_EQ(loaded->GetAttr().Sex, 1);
    EXPECT_EQ(loaded->GetAttr().Appearance0, 5);
    EXPECT_EQ(loaded->GetAttr().Appearance1, 1);
    EXPECT_EQ(loaded->GetPos().x, 10.0f);
    EXPECT_EQ(loaded->GetUltraBank(4), 17);
    EXPECT_EQ(loaded->GetDecCounts(), (std::map<int32_t, int32_t>{{3, 5}}));
    EXPECT_EQ(loaded->GetCredit(2), 300u);
    EXPECT_EQ(loaded->GetCredit(9), 40u);
    EXPECT_EQ(std::memcmp(loaded->GetShortcut(), shortcut, 4), 0);
    EXPECT_FALSE(loaded->IsDead());
    // An empty log also shows that Save appends a check value, because loading a record without
    // one logs a line.
    EXPECT_EQ(logText, "");
}

// The warehouse goes with the user record: its bags under "bank" in the inner
// dictionary, its money as "bankmoney"; a record without "bank" gives the one
// empty bag of 4 x 6 (whatever the user held before).
TEST_F(UserRecordTest, TheRecordKeepsTheBankAndARecordWithoutItGivesOneEmptyBag) {
    CGameUser* user = Make();
    ASSERT_NE(user, nullptr);
    user->SetName("Hero");
    user->SetDbId(7);
    user->SetBankMoney(4321);
    // A second bag of capacity 12 beside the one a new user already has, so the loaded bank must
    // show two bags.
    user->GetBank()->GetBags().AddBag(0, 12);
    ASSERT_EQ(user->GetBank()->GetBags().GetBagCount(), 2);
    QvDict record;
    ASSERT_TRUE(user->Save(&record));
    record.GetOrAdd("dbid")->SetInt64(7);
    record.GetOrAdd("name")->SetString("Hero");
    CGameUser* loaded = Make();
    ASSERT_TRUE(loaded->Load(&record));
    EXPECT_EQ(loaded->GetBankMoney(), 4321u);
    ASSERT_EQ(loaded->GetBank()->GetBags().GetBagCount(), 2);
    EXPECT_EQ(loaded->GetBank()->GetBags().GetBag(1)->GetCapacity(), 12);

    // The extra bag makes the next Load start from a bank that is not in its default state. Were
    // the record merged instead of replacing the bank, three bags would remain.
    loaded->GetBank()->GetBags().AddBag(0, 6);
    // The inner dictionary holds nothing but the database id, so both the bags and the money fall
    // back to their defaults.
    QvDict bare = Record(QvDict());
    ASSERT_TRUE(loaded->Load(&bare));
    ASSERT_EQ(loaded->GetBank()->GetBags().GetBagCount(), 1);
    EXPECT_EQ(loaded->GetBank()->GetBags().GetBag(0)->GetRows(), 4);
    EXPECT_EQ(loaded->GetBank()->GetBags().GetBag(0)->GetColumns(), 6);
    EXPECT_EQ(loaded->GetBankMoney(), 0u);
    EXPECT_EQ(logText, "");
}

// Rename marks the name as changed, which SetName in the round trip above does not. Save writes
// the outer key for a changed name and drops the mark.
TEST_F(UserRecordTest, RenamedUserCarriesItsNameOutsideOnce) {
    CGameUser* user = Make();
    user->Rename("NewName");
    QvDict record;
    ASSERT_TRUE(user->Save(&record));
    ASSERT_NE(record.Find("name"), nullptr);
    EXPECT_EQ(*record.Get("name")->GetString(), "NewName");
    // The same record is passed again on purpose: the "name" key from the first save must also be
    // gone from it.
    ASSERT_TRUE(user->Save(&record));
    EXPECT_EQ(record.Find("name"), nullptr);
}

// A fresh character has an empty inner dictionary, so Load takes account, party and appearance
// from the outer keys. The single appearance number 77 unpacks into sex 1 and the two appearance
// values 5 and 1.
TEST_F(UserRecordTest, NewCharacterTakesItsKeysFromTheOuterDictionary) {
    QvDict record;
    record.GetOrAdd("dbid")->SetInt64(7);
    record.GetOrAdd("accountid")->SetInt64(3);
    record.GetOrAdd("name")->SetString("Fresh");
    record.GetOrAdd("party")->SetInt(2);
    record.GetOrAdd("appearance")->SetInt(77);
    QvDict empty;
    PutData(record, DataBlock(empty, true));
    CGameUser* user = Make();
    ASSERT_TRUE(user->Load(&record));
    EXPECT_EQ(user->GetAccountId(), 3);
    EXPECT_EQ(user->GetAttr().Party, 2);
    EXPECT_EQ(user->GetAttr().Sex, 1);
    EXPECT_EQ(user->GetAttr().Appearance0, 5);
    EXPECT_EQ(user->GetAttr().Appearance1, 1);
}

// Each block spoils one thing in an otherwise loadable record. The log text builds up over the
// blocks, so the silent cases come first and compare with an empty log, while later ones search
// for their own message.
TEST_F(UserRecordTest, RefusesLockedDamagedForeignAndMissingData) {
    QvDict inner;
    inner.GetOrAdd("name")->SetString("Hero");
    {
        QvDict record = Record(inner);
        record.GetOrAdd("locked")->SetByte(1);
        // The lock holds while its time lies after the present: one second ahead refuses the load,
        // and a time equal to the present lets it through, although "locked" is still set.
        record.GetOrAdd("lockedtime")->SetInt(int32_t(kUserNow + 1));
        EXPECT_FALSE(Make()->Load(&record));
        record.GetOrAdd("lockedtime")->SetInt(int32_t(kUserNow));
        EXPECT_TRUE(Make()->Load(&record));
    }
    EXPECT_EQ(logText, "");
    {
        QvDict record = Record(inner);
        std::vector<uint8_t> flat(record.Get("data")->GetBlock()->GetData(),
                                  record.Get("data")->GetBlock()->GetData() + record.Get("data")->GetBlock()->GetSize());
        flat[10] ^= 0x01;   // a byte inside the dictionary
        PutData(record, flat);
        EXPECT_FALSE(Make()->Load(&record));
        EXPECT_EQ(logText, "");   // a wrong check value fails silently
    }
    {
        QvDict record = Record(inner);
        // A missing block and an empty one are treated alike: refused without a log line.
        record.Remove("data");
        EXPECT_FALSE(Make()->Load(&record));
        record.GetOrAdd("data")->SetBlob(nullptr, 0);
        EXPECT_FALSE(Make()->Load(&record));
        EXPECT_EQ(logText, "");
    }
    {
        QvDict record = Record(inner);
        // Outside 8, inside 7. The check value covers only the inner dictionary and still matches,
        // so it is the comparison of ids that refuses this record.
        record.GetOrAdd("dbid")->SetInt64(8);
        EXPECT_FALSE(Make()->Load(&record));
        EXPECT_NE(logText.find("User 'Hero' data error.(DBID check)\n"), std::string::npos);
    }
    {
        QvDict bad = inner;
        // The level is set before the block is built, so the check value is right and the refusal
        // comes from the range check on the level itself.
        bad.GetOrAdd("level")->SetInt(32767);
        QvDict record = Record(bad);
        EXPECT_FALSE(Make()->Load(&record));
        EXPECT_NE(logText.find("User 'Hero' data error.(level 32767)\n"), std::string::npos);
    }
    {
        QvDict record = Record(inner);
        // Three content bytes are fewer than the five that version and count take in the empty
        // dictionary above, so reading runs out. The message carries no name, unlike the other
        // two.
        const uint8_t junk[] = {3, 0, 1, 0xFF, 0xFF, 0, 0};
        record.GetOrAdd("data")->SetBlob(junk, sizeof junk);
        EXPECT_FALSE(Make()->Load(&record));
        EXPECT_NE(logText.find("User data error.(read err)\n"), std::string::npos);
    }
}

// A missing check value is tolerated, unlike a wrong one. The exact comparison of the log proves
// there is one line and no more.
TEST_F(UserRecordTest, RecordWithoutCheckValueLoadsAndIsLoggedOnce) {
    QvDict inner;
    inner.GetOrAdd("name")->SetString("Hero");
    QvDict record = Record(inner, false);
    EXPECT_TRUE(Make()->Load(&record));
    EXPECT_EQ(logText, "User 'Hero' data has no check value\n");
}

TEST_F(UserRecordTest, DailyCountersDeathAndBansFromTheInnerDictionary) {
    QvDict inner;
    // Entries end with '|' and hold an index and a count parted by ';'. The piece "x" has no count
    // and is skipped without failing the load; 4 with count 0 is kept in memory.
    inner.GetOrAdd("decount")->SetString("3;5|4;0|x|");
    inner.GetOrAdd("hp")->SetInt(0);
    inner.GetOrAdd("diepk")->SetByte(1);
    // A ban end five seconds in the past loads as 0, no ban, while the speaking ban sixty seconds
    // ahead keeps its end time.
    inner.GetOrAdd("gmmove")->SetInt(int32_t(kUserNow - 5));
    inner.GetOrAdd("gmspeak")->SetInt(int32_t(kUserNow + 60));
    QvDict record = Record(inner);
    CGameUser* user = Make();
    ASSERT_TRUE(user->Load(&record));
    EXPECT_EQ(user->GetDecCounts(), (std::map<int32_t, int32_t>{{3, 5}, {4, 0}}));
    EXPECT_TRUE(user->IsDead());
    EXPECT_TRUE(user->IsDiePk());
    EXPECT_EQ(user->GetMoveBanEnd(), 0);
    EXPECT_EQ(user->GetSpeakBanEnd(), int32_t(kUserNow + 60));

    QvDict saved;
    ASSERT_TRUE(user->Save(&saved));
    saved.GetOrAdd("dbid")->SetInt64(7);
    CGameUser* again = Make();
    ASSERT_TRUE(again->Load(&saved));
    // Saving drops counters that stand at zero, so 4 is gone after the second load.
    EXPECT_EQ(again->GetDecCounts(), (std::map<int32_t, int32_t>{{3, 5}}));

    // "diepk" is still 1 here, but with health above zero the user is alive and the flag must not
    // survive the load.
    inner.GetOrAdd("hp")->SetInt(10);
    QvDict alive = Record(inner);
    CGameUser* living = Make();
    ASSERT_TRUE(living->Load(&alive));
    EXPECT_FALSE(living->IsDead());
    EXPECT_FALSE(living->IsDiePk());
}

// An oversized block does not fail the load. The shortcut stays empty: its first byte is 0 and not
// the 0x11 that fills the block.
TEST_F(UserRecordTest, OversizedShortcutIsIgnored) {
    QvDict inner;
    std::vector<uint8_t> big(1024, 0x11);
    inner.GetOrAdd("shortcut")->SetBlob(big.data(), int32_t(big.size()));
    QvDict record = Record(inner);
    CGameUser* user = Make();
    ASSERT_TRUE(user->Load(&record));
    EXPECT_EQ(user->GetShortcut()[0], 0);
}

TEST_F(UserRecordTest, PasswordIsHeldUntilClearedAndNeverLoggedOrSaved) {
    QvDict inner;
    inner.GetOrAdd("name")->SetString("Hero");
    // Built without a check value so that Load does write a log line; the later search of the log
    // then has text to look through.
    QvDict record = Record(inner, false);
    record.GetOrAdd("password")->SetString("s3cret-0123456789-0123456789-0123456789");
    CGameUser* user = Make();
    ASSERT_TRUE(user->Load(&record));
    // The stored text has 39 characters, of which the first 32 are held. Exactly those 32 match,
    // and a shorter beginning does not.
    EXPECT_TRUE(user->CheckPassword("s3cret-0123456789-0123456789-012"));   // first 32 characters
    EXPECT_FALSE(user->CheckPassword("s3cret"));
    QvDict saved;
    ASSERT_TRUE(user->Save(&saved));
    EXPECT_EQ(saved.Find("password"), nullptr);
    EXPECT_EQ(logText.find("s3cret"), std::string::npos);
    user->ClearPassword();
    EXPECT_FALSE(user->HasPassword());
    // After clearing, an empty input must not match the now empty field.
    EXPECT_FALSE(user->CheckPassword(""));
}

// Slots need not be filled in order: 200 is accepted with 199 still empty, which reads back as
// null. A negative index is refused.
TEST_F(UserRecordTest, SystemDataSlotsCoverEveryIndex) {
    CGameUser* user = Make();
    int a = 0, b = 0;
    EXPECT_TRUE(user->SetSystemData(1, &a));
    EXPECT_TRUE(user->SetSystemData(200, &b));
    EXPECT_EQ(user->GetSystemData(1), &a);
    EXPECT_EQ(user->GetSystemData(200), &b);
    EXPECT_EQ(user->GetSystemData(199), nullptr);
    EXPECT_FALSE(user->SetSystemData(-1, &a));
}

// A move ban takes one from the movable counter for as long as it lasts, however often it is set.
// A second decrement, or a second return on clearing, would leave the counter off balance for
// good.
TEST_F(UserRecordTest, MoveBanHoldsTheLongerEndAndGivesMovementBack) {
    CGameUser* user = Make();
    const int32_t movable = user->GetMovableCounter();
    user->SetMoveBan(60);
    EXPECT_EQ(user->GetMovableCounter(), movable - 1);
    user->SetMoveBan(10);   // shorter: kept at the longer end, counter untouched
    EXPECT_EQ(user->GetMoveBanEnd(), int32_t(kUserNow + 60));
    EXPECT_EQ(user->GetMovableCounter(), movable - 1);
    user->SetSpeakBan(30);
    user->SetSpeakBan(5);
    EXPECT_EQ(user->GetSpeakBanEnd(), int32_t(kUserNow + 30));
    // Exactly the end of the move ban, so a ban is over at its end second and not one later. The
    // speaking ban ended thirty seconds before, and the same Tick clears both.
    qv_base::qvNowSeconds = kUserNow + 60;
    user->Tick(0);
    EXPECT_EQ(user->GetMoveBanEnd(), 0);
    EXPECT_EQ(user->GetSpeakBanEnd(), 0);
    EXPECT_EQ(user->GetMovableCounter(), movable);
    user->SetMoveBan(5);
    user->ClearMoveBan();
    // The second clear finds no ban and must not raise the counter again.
    user->ClearMoveBan();
    EXPECT_EQ(user->GetMovableCounter(), movable);
}

// SerializeSync serves both directions, with BeginWrite or BeginRead deciding which. Writer and
// reader therefore have to pass the fields in the same order.
TEST_F(UserRecordTest, SyncFormCarriesTheUserPartAndRefusesTruncation) {
    CGameUser* user = Make();
    user->SetStallSlogan("cheap");
    user->SetBound({11, 12});
    user->SetGuildMember("Guild", "Elder", 3, true);
    user->SetCombatPetId(21);
    user->SetNoncombatPetId(22);
    user->SetInteractTarget(23);
    user->SetWar(1, 2);
    user->SetShowState(0x0B);
    user->SetShowFlag(true);
    QvMemPacket out(64000, 2040);
    out.BeginWrite();
    user->SerializeSync(&out, 0);
    ASSERT_FALSE(out.IsError());

    CGameUser* reader = Make();
    QvMemPacket in(64000, 2040);
    ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetBytePos(), out.GetBitBuffer(), out.GetBitPos()));
    in.BeginRead();
    reader->SerializeSync(&in, 0);
    ASSERT_FALSE(in.IsError());
    // Equal byte positions show that the reader consumed all that was written and no less.
    EXPECT_EQ(in.GetBytePos(), out.GetBytePos());
    EXPECT_EQ(reader->GetStallSlogan(), "cheap");
    EXPECT_EQ(reader->GetBound(), (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(reader->GetGuildName(), "Guild");
    EXPECT_EQ(reader->GetGuildTitle(), "Elder");
    EXPECT_EQ(reader->GetGuildRank(), 3);
    EXPECT_TRUE(reader->IsGuildLeader());
    EXPECT_EQ(reader->GetCombatPetId(), 21);
    EXPECT_EQ(reader->GetNoncombatPetId(), 22);
    EXPECT_EQ(reader->GetInteractTarget(), 23);
    EXPECT_EQ(reader->GetWarCamp(), 2);
    EXPECT_EQ(reader->GetShowState(), 0x0B);
    EXPECT_TRUE(reader->GetShowFlag());

    // Cut inside the bound list: refused, the reader keeps its own values.
    CGameUser* cut = Make();
    QvMemPacket shortIn(64000, 2040);
    // Only the byte part loses its last 40 bytes; the bit part is passed whole. The fields must
    // not be taken over piecemeal, so bound list, guild name and pet id keep their defaults.
    ASSERT_TRUE(shortIn.LoadData(out.GetBuffer(), out.GetBytePos() - 40, out.GetBitBuffer(), out.GetBitPos()));
    shortIn.BeginRead();
    cut->SerializeSync(&shortIn, 0);
    EXPECT_TRUE(shortIn.IsError());
    EXPECT_TRUE(cut->GetBound().empty());
    EXPECT_EQ(cut->GetGuildName(), "");
    EXPECT_EQ(cut->GetCombatPetId(), 0);
}

// Knows guild 9 alone, which gives the test below one guild that is found and one that is not.
struct GuildRules : CUserRulesFake {
    bool FindGuildMember(CGameUser*, int64_t guildId, SUserGuildInfo* out) override {
        if (guildId != 9) return false;
        *out = {"Clan", "Elder", 2, true};
        return true;
    }
};

// The actor id depends on the sex, 30 + 1 = 31 for sex 1, so the test can tell that Load passed
// the sex on. Other parties have no actor.
bool ActorOfParty1(int32_t party, int32_t sex, int32_t* actorId, int32_t* modelId) {
    if (party != 1) return false;
    *actorId = 30 + sex;
    *modelId = 44;
    return true;
}

// The model is static because the caller receives a pointer to it, which must outlive the call.
const SCreatureModel* Model44(int32_t id) {
    static const SCreatureModel model{44, 1.5f};
    return id == 44 ? &model : nullptr;
}

// Rules, resource lookups and the healthy-play switch are global. They are installed before the
// first Load and reset at the end, since the rules object lives on this test's stack.
TEST_F(UserRecordTest, LoadFindsTheGuildMemberTheActorAndResetsHealthyPlayByDate) {
    GuildRules rules;
    SetUserRules(&rules);
    SUserResLookups lookups;
    lookups.actor = &ActorOfParty1;
    SetUserResLookups(lookups);
    SetCreatureModelLookup(&Model44);
    CGameUser::SetHealthyPlay(true, 1);
    struct Case {
        int32_t party;
        int64_t guild;
        int32_t lastUpdate;
        bool loads;
        const char* guildName;
        bool leader;
        int32_t healthy;
    } cases[] = {
        {1, 9, int32_t(kUserNow - 60), true, "Clan", true, 100},           // same day: minutes kept
        {1, 10, int32_t(kUserNow - 2 * 86400), true, "", false, 0},        // no such guild; another day
        {2, 9, int32_t(kUserNow - 60), false, "", false, 0},               // no actor for the party
    };
    for (const Case& c : cases) {
        // Labels a failure with 109, 110 or 209, so the case can be told from the message.
        SCOPED_TRACE(c.party * 100 + c.guild);
        QvDict inner;
        inner.GetOrAdd("party")->SetInt(c.party);
        inner.GetOrAdd("appearance")->SetInt(77);
        inner.GetOrAdd("guild")->SetInt64(c.guild);
        inner.GetOrAdd("healthy")->SetInt(100);
        inner.GetOrAdd("lastupdatetime")->SetInt(c.lastUpdate);
        inner.GetOrAdd("hp")->SetInt(10);
        QvDict record = Record(inner);
        CGameUser* user = Make();
        user->SetDbId(7);
        ASSERT_EQ(user->Load(&record), c.loads);
        if (!c.loads) {
            EXPECT_NE(logText.find("User 'Hero' data error.(actor of party 2 sex 1)\n"), std::string::npos);
            continue;
        }
        EXPECT_EQ(user->GetGuildName(), c.guildName);
        EXPECT_EQ(user->IsGuildLeader(), c.leader);
        EXPECT_EQ(user->GetActorId(), 31);
        EXPECT_EQ(user->GetModelId(), 44);
        EXPECT_EQ(user->GetHealthy(), c.healthy);
    }
    CGameUser::SetHealthyPlay(false, 0);
    SetCreatureModelLookup(nullptr);
    SetUserResLookups({});
    SetUserRules(nullptr);
}

// Leap days are taken off before dividing by 365. 6575 days less 4 is one day past eighteen years
// and does not count yet; 6940 less 4 is one day past nineteen and does. A birth in the future and
// an age past a hundred years are refused.
TEST(UserAccount, AdultByFullYearsDiscountingLeapDays) {
    const int32_t now = 2000000000;
    struct Case {
        int32_t days;
        bool adult;
    } cases[] = {{-1, false}, {18 * 365 + 4 + 1, false}, {6940, true}, {100 * 365 + 25 + 1, false}};
    for (const Case& c : cases) {
        SAccount account;
        // Worked out in 64 bits because 36526 days are 3155846400 seconds, beyond int32_t. The
        // result, -1155846400, fits again and stands for a birth before 1970.
        account.m_nBirthTime = int32_t(int64_t(now) - int64_t(c.days) * 86400);
        EXPECT_EQ(account.IsAdultAt(now), c.adult) << c.days;
    }
}

TEST_F(UserRecordTest, EnemyNamesLinkedNpcsAndHealthyState) {
    CGameUser* user = Make();
    user->AddEnemyName("Foe");
    EXPECT_TRUE(user->IsEnemyName("Foe"));
    EXPECT_FALSE(user->IsEnemyName("foe"));
    user->AddLinkedNpc({5, 100});
    // Two entries under the same key 5: the search returns the one added first.
    user->AddLinkedNpc({5, 200});
    ASSERT_NE(user->FindLinkedNpc(5), nullptr);
    EXPECT_EQ(user->FindLinkedNpc(5)->m_nNpcId, 100);
    EXPECT_EQ(user->FindLinkedNpc(6), nullptr);

    // From 180 on the state is 1 and from 300 on it is 2, but only for a user whose account is not
    // adult. Without an account it stays 0.
    CGameUser::SetHealthyThresholds(180, 300);
    user->SetHealthy(200);
    EXPECT_EQ(user->GetHealthyState(), 0);   // no account
    auto child = std::make_shared<SAccount>();
    child->m_nBirthTime = int32_t(kUserNow - 10 * 365 * 86400);
    user->SetAccount(child);
    EXPECT_EQ(user->GetHealthyState(), 1);
    user->SetHealthy(300);
    EXPECT_EQ(user->GetHealthyState(), 2);
    // The user shares the account object, so changing the birth time here takes effect without
    // another SetAccount.
    child->m_nBirthTime = int32_t(kUserNow - 30 * 366 * 86400);
    EXPECT_EQ(user->GetHealthyState(), 0);
}

TEST_F(UserRecordTest, GodStateAboveFourIsIgnored) {
    CGameUser* user = Make();
    user->SetGodState(3);
    EXPECT_EQ(user->GetGodState(), 3);
    user->SetGodState(5);
    EXPECT_EQ(user->GetGodState(), 3);
}

// Forty linked users, more than the log line may list. Removing one from the middle must join its
// neighbours and leave both ends reachable.
TEST_F(UserRecordTest, DestroyedChainedUserLogsABoundedChainAndUnlinks) {
    std::vector<CGameUser*> users;
    for (int i = 0; i < 40; ++i) {
        users.push_back(Make());
        users.back()->SetName("u" + std::to_string(i));
        if (i > 0) users.back()->LinkAfter(users[size_t(i) - 1]);
    }
    // Called directly and not through the world, so the object still exists and its links can be
    // read below.
    users[5]->OnDestroy();
    EXPECT_EQ(users[4]->GetChainNext(), users[6]);
    EXPECT_EQ(users[6]->GetChainPrev(), users[4]);
    EXPECT_EQ(users[5]->GetChainNext(), nullptr);
    EXPECT_NE(logText.find("Detected user link:  > u39 > u38"), std::string::npos);
    EXPECT_NE(logText.find(" > ...\n"), std::string::npos);
    // The listing starts at the far end, u39, and stops early. The trailing space keeps "u20" to
    // "u29" from matching.
    EXPECT_EQ(logText.find("u2 "), std::string::npos);
    EXPECT_EQ(users[0]->GetChainEnd(), users[39]);
    users[10]->BreakChain();
    for (CGameUser* user : users) EXPECT_EQ(user->GetChainNext(), nullptr);
}

}  // namespace

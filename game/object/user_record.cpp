// The user record: CGameUser::Save and CGameUser::Load through the dictionary.
// The outer dictionary holds the summary values the database reads; its block
// "data" holds the inner dictionary followed by a CRC check value (a guard
// against damage, not against tampering).
#include "game_event.h"
#include "game_user.h"
#include "gs_item_bank.h"
#include "misc_formatter.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_md5.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"
#include "qv_text_codec.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>

using qv_base::QvDict;
using qv_base::QvDictValue;
using qv_base::QvMemPacket;

namespace {

// Whether two calendar times fall on the same local date.
bool IsSameLocalDay(int32_t a, int32_t b) {
    // Compares dates in the server's time zone, not elapsed time: 23:59 and 00:01 are two days
    // though two minutes apart. A time that cannot be converted counts as another day.
    const time_t ta = time_t(a), tb = time_t(b);
    struct tm da {}, db {};
    if (!localtime_r(&ta, &da) || !localtime_r(&tb, &db)) return false;
    return da.tm_year == db.tm_year && da.tm_mon == db.tm_mon && da.tm_mday == db.tm_mday;
}

CGameEvent g_evUserPreSave{g_evuser_pre_save};
CGameEvent g_evUserSave{g_evuser_save};
CGameEvent g_evUserSaveFail{g_evuser_save_fail};
CGameEvent g_evUserLoad{g_evuser_load};
CGameEvent g_evUserLoadFail{g_evuser_load_fail};

constexpr int32_t kPacketBytes = 64000;
constexpr int32_t kPacketBits = 2040;

// Built on first use and then shared by every Save, so BeginWrite has to drop the previous user's
// bytes first, and two saves must not run at the same time.
QvMemPacket& SavePacket() {
    static QvMemPacket packet(kPacketBytes, kPacketBits);
    return packet;
}

QvMemPacket& CreditPacket() {
    static QvMemPacket packet(kPacketBytes, kPacketBits);
    return packet;
}

// The default counts only when the key is missing; a value that is there gives true for anything
// but 0.
bool ReadBool(QvDict& dict, const char* key, bool def = false) {
    QvDictValue* value = dict.Find(key);
    if (!value) return def;
    return dict.GetInt(key, 0) != 0;
}

// A missing key and a value that is not a string both give an empty string, so callers that must
// tell them apart ask Has first.
std::string ReadString(QvDict& dict, const char* key) {
    QvDictValue* value = dict.Find(key);
    const std::string* text = value ? value->GetString() : nullptr;
    return text ? *text : std::string();
}

// Writes through a volatile pointer, because the compiler may drop a plain memset of memory that
// is not read again.
void WipeBytes(void* data, size_t size) {
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

bool Has(QvDict& dict, const char* key) { return dict.Find(key) != nullptr; }

void PutInt(QvDict& dict, const char* key, int32_t v) { dict.GetOrAdd(key)->SetInt(v); }
void PutInt64(QvDict& dict, const char* key, int64_t v) { dict.GetOrAdd(key)->SetInt64(v); }
// Stored as a byte, which is why Load accepts the byte type when it looks at "locked".
void PutBool(QvDict& dict, const char* key, bool v) { dict.GetOrAdd(key)->SetByte(v ? 1 : 0); }
void PutString(QvDict& dict, const char* key, const std::string& v) { dict.GetOrAdd(key)->SetString(v); }

// Stores the packet's flat form as a block value.
bool PutPacket(QvDict& dict, const char* key, const QvMemPacket& packet) {
    // The packet tells its flat size first and the buffer is made to fit. When flattening fails,
    // the dictionary is left untouched.
    int32_t size = packet.GetBufferSize();
    std::unique_ptr<uint8_t[]> flat(new uint8_t[size_t(size)]);
    if (!packet.SaveToBuffer(flat.get(), size)) return false;
    dict.GetOrAdd(key)->SetBlob(flat.get(), size);
    return true;
}

}  // namespace

// Save and Load must get the same number from the same bytes: any change here makes Load refuse
// the records already stored with a check value.
uint32_t UserRecordCheckValue(const void* bytes, int32_t length) {
    uint8_t digest[16];
    qv_base::QvMD5Context md5;
    qv_base::qvMD5Init(&md5);
    qv_base::qvMD5Final(&md5, digest);
    uint32_t w0 = 0, w1 = 0;
    // The words are taken in the machine's own byte order, so the result holds only between
    // machines that share it.
    std::memcpy(&w0, digest, 4);
    std::memcpy(&w1, digest + 4, 4);
    return qv_base::qvCrc32(bytes, size_t(length)) ^ w0 ^ w1;
}

// Writes a version byte, the count and then a pair per credit, and stores the result as the block
// "credit". LoadCredit depends on this order.
bool CGameUser::SaveCredit(QvDict* inner) {
    if (!inner) return false;
    QvMemPacket& packet = CreditPacket();
    // The packet is shared between saves and still holds the last user's credits.
    packet.BeginWrite();
    // Raise this only together with LoadCredit, which skips the contents of any version but 1.
    uint8_t version = 1;
    packet.Serialize(version);
    int32_t count = int32_t(m_Credits.size());
    packet.Serialize(count);
    for (SUserCredit& credit : m_Credits) {
        packet.Serialize(credit.m_nForceId);
        packet.Serialize(credit.m_nCredit);
    }
    // One look at the error flag after the loop covers the writes above.
    if (packet.IsError() || !PutPacket(*inner, "credit", packet)) {
        qv_base::qvLogBaseError("save credit error\n");
        return false;
    }
    return true;
}

bool CGameUser::LoadCredit(QvDict* inner) {
    if (!inner) return false;
    QvDictValue* value = inner->Find("credit");
    const qv_base::QvMemBlock* block = value ? value->GetBlock() : nullptr;
    // No "credit" value, or an empty block, is a user without credits and no error. A value that
    // is not a block falls through to the error below.
    if (!value || (block && block->GetSize() == 0)) return true;
    QvMemPacket packet;
    uint8_t version = 0;
    // The comma expression rewinds the packet and reads the version only after the load has
    // worked; an error in any of these steps takes the same exit.
    if (!block || !packet.LoadFromBlock(*block) || (packet.BeginRead(), packet.Serialize(version), packet.IsError())) {
        qv_base::qvLogBaseError("load credit error\n");
        return false;
    }
    // An unknown version counts as success and leaves the credits as they were.
    if (version != 1) return true;
    // Goes on right behind the version byte, which has already been read.
    SerializeCredit(&packet);
    if (packet.IsError()) {
        qv_base::qvLogBaseError("load credit error\n");
        return false;
    }
    return true;
}

// Writes the summary values to record, copies them into the inner dictionary, adds the rest there
// and packs that into "data". Record is cleared early, so after false it is empty or half filled
// and not fit to store.
bool CGameUser::Save(QvDict* record) {
    if (!record) return false;
    // Raised before any value is read, so what a handler changes on the user still gets into this
    // record.
    g_evUserPreSave.Raise(static_cast<void*>(this));
    record->Clear();
    QvDict& out = *record;
    const SCreatureAttr& attr = GetAttr();
    const int32_t now = int32_t(qv_base::qvNowSeconds);
    // The summary carries the name only after a change; the inner dictionary gets it each time.
    if (m_bNameChanged) {
        PutString(out, "name", GetName());
        m_bNameChanged = false;
    }
    PutInt(out, "level", attr.Level);
    // Experience is unsigned but stored as a signed number: 3000000000 goes out as -1294967296,
    // and Load's cast to uint32_t brings it back.
    PutInt(out, "exp", int32_t(attr.Exp));
    PutInt(out, "nimbus", attr.Nimbus);
    PutInt(out, "talent", attr.Talent);
    PutInt(out, "hp", attr.Hp);
    PutInt(out, "mp", attr.Mp);
    PutInt(out, "map", 1);
    // Whole units only: 210.7 is stored as 210.
    PutInt(out, "x", int32_t(GetPos().x));
    PutInt(out, "y", int32_t(GetPos().y));
    PutInt(out, "pk", attr.Pk);
    PutInt(out, "money", attr.Money);
    PutInt(out, "bankmoney", int32_t(GetBankMoney()));
    PutInt(out, "teacherpoint", m_nTeacherPoint);
    PutInt(out, "lastlevuptime", m_nLastLevUpTime);
    // Load sets the base to its own time less this value, so the total runs on. Stored 5000 and
    // loaded at 100000, the base is 95000, and a save at 100600 writes 5600.
    PutInt(out, "onlinetime", now - m_nVavudiBase);
    PutInt(out, "lastupdatetime", now);
    PutInt(out, "pv", m_nPrivLevel);
    // The level fills the upper 32 bits and the experience the lower, so comparing two totals
    // compares levels first. Level 2 with 5 experience gives 8589934597. The cast to uint16_t
    // keeps a negative level from spreading its sign.
    PutInt64(out, "totalexp", int64_t(uint64_t(uint16_t(attr.Level)) << 32 | uint64_t(attr.Exp)));
    PutInt(out, "godlevel", attr.GodLevel);
    // GodExp passes through uint32_t so that a negative value cannot spill into the half that
    // holds the level.
    PutInt64(out, "totalgodexp", int64_t(uint64_t(uint16_t(attr.GodLevel)) << 32 | uint64_t(uint32_t(attr.GodExp))));

    // Copied only once the summary is complete, because Load takes level, money, hp, position and
    // more from the inner dictionary. What is put into out after this point stays outside "data".
    QvDict inner(out);
    bool failed = false;
    PutInt64(inner, "dbid", m_nDbId);
    PutInt64(inner, "accountid", m_nAccountId);
    PutString(inner, "name", GetName());
    PutInt(inner, "party", attr.Party);
    // Seven bits: sex in bit 6, Appearance1 in bits 3 to 5, Appearance0 in bits 0 to 2. Sex 1 with
    // 2 and 5 gives 64 + 16 + 5 = 85, which Load splits again.
    PutInt(inner, "appearance", (attr.Sex & 1) * 64 + (attr.Appearance1 & 7) * 8 + (attr.Appearance0 & 7));
    // The first two bytes give the used length, low byte first. Zero, a length of SHORTCUT_SIZE or
    // more, and one that turns negative as int16_t store an empty block.
    const int16_t shortcutUsed = int16_t(m_Shortcut[0] | m_Shortcut[1] << 8);
    inner.GetOrAdd("shortcut")->SetBlob(m_Shortcut.data(),
                                        shortcutUsed > 0 && shortcutUsed < SHORTCUT_SIZE ? shortcutUsed : 0);
    PutInt64(inner, "guild", m_nGuildId);
    // Zero is left out here and in the next lines; Load leaves the member alone when the key is
    // missing.
    if (m_nDungeonTeam != 0) PutInt64(inner, "dungeonteam", m_nDungeonTeam);
    if (m_nDScorePvp != 0) PutInt(inner, "dscore_pvp", m_nDScorePvp);
    if (m_nDScorePve != 0) PutInt(inner, "dscore_pve", m_nDScorePve);
    if (GetDungeonId() != 0) PutInt(inner, "dungeonid", GetDungeonId());
    std::string decount;
    char piece[32];
    // Makes "3;2|8;1|" from the counts 2 for key 3 and 1 for key 8. Counts of 0 or less are
    // dropped, and the longest pair fits the 32 bytes.
    for (const auto& [key, value] : m_DecCount)
        if (value > 0 && FormatText(piece, sizeof piece, "%d;%d|", key, value) > 0) decount += piece;
    if (!decount.empty()) {
        PutInt(inner, "decday", m_nDecDay);
        PutString(inner, "decount", decount);
    }
    PutString(inner, "area", m_strArea);
    PutInt(inner, "ultraBag0", m_nUltraBag0);
    char key[32];
    // Keys "ultraBank0" to "ultraBank5", written only for values other than 0.
    for (int32_t i = 0; i < 6; ++i)
        if (m_nUltraBank[i] != 0 && FormatText(key, sizeof key, "ultraBank%d", i) > 0)
            PutInt(inner, key, m_nUltraBank[i]);
    PutInt(inner, "gmmove", m_nMoveBanEnd);
    PutInt(inner, "gmspeak", m_nSpeakBanEnd);
    PutBool(inner, "gmshow", m_bGmShow);
    PutString(inner, "defhome", GetHome());
    PutInt64(inner, "gterr", m_nGuildTerr);
    PutInt(inner, "gcontrib", m_nGuildContrib);
    PutInt(inner, "murder", m_nMurder);
    PutInt(inner, "murderday", m_nMurderDay);
    if (s_bHealthyPlay) PutInt(inner, "healthy", m_nHealthy);
    // A failure here or in the bank does not return at once; it is carried on to the save event,
    // so handlers see it.
    if (!SaveCredit(&inner)) {
        qv_base::qvLogBaseError("save credit error\n");
        failed = true;
    }
    // The warehouse's bags; its money went out above as "bankmoney".
    if (!m_pBank->Save(&inner)) failed = true;
    PutBool(inner, "warreborn", m_bWarReborn);
    PutBool(inner, "islastinwar", m_bIsLastInWar);
    PutInt(inner, "schoolforbidtime", m_nSchoolForbidTime);
    PutInt(inner, "dietime", GetDieTime());
    PutInt(inner, "canrevivetime", GetCanReviveTime());
    // A living user gets none of these keys, and Load ignores them unless the stored hp is 0.
    if (IsDead()) {
        if (IsDiePk()) PutBool(inner, "diepk", true);
        if (IsDieMur()) PutBool(inner, "diemur", true);
        if (IsDieDungeon()) PutBool(inner, "diedungeon", true);
    }

    uint8_t flag = failed ? 1 : 0;
    // Handlers add their own values to inner, so this has to come before it is serialized. They
    // can also fail the save through the flag: its value afterwards decides, not failed.
    g_evUserSave.Raise(static_cast<void*>(this), static_cast<void*>(&inner), static_cast<void*>(&flag));
    if (flag) {
        qv_base::qvLogBaseError("user %s data save error\n", GetName().c_str());
        g_evUserSaveFail.Raise(static_cast<void*>(this));
        return false;
    }

    QvMemPacket& packet = SavePacket();
    packet.BeginWrite();
    inner.Serialize(&packet);
    if (!packet.IsError()) {
        // Taken before the value itself is appended, so it covers the dictionary alone. With 1000
        // bytes of dictionary it covers bytes 0 to 999 and stands at 1000 to 1003.
        uint32_t check = UserRecordCheckValue(packet.GetBuffer(), packet.GetBytePos());
        packet.Serialize(check);
    }
    if (packet.IsError() || !PutPacket(out, "data", packet)) {
        qv_base::qvLogBaseError("CGameUser::Save: Serialize error.\n");
        return false;
    }
    // Copies the equipment out of the packed data for readers of the outer dictionary. Nothing in
    // this method writes it to inner, so it comes from the calls above; without one, an empty
    // block keeps the key present.
    QvDictValue* equipment = inner.Find("equipment");
    QvDictValue& outEquipment = *out.GetOrAdd("equipment");
    if (equipment && equipment->GetBlock())
        outEquipment.CopyBlock(*equipment->GetBlock());
    else
        outEquipment.SetBlob(nullptr, 0);
    // Only in the outer dictionary, where Load can check the lock before it unpacks anything.
    PutBool(out, "locked", m_bLocked);
    PutInt(out, "lockedtime", m_nLockedTime);
    return true;
}

// Checks the lock, the packed data, its check value, the owner and the level before it fills the
// attributes. Some members are set before the last check, so a user for whom this returns false is
// incomplete and must not be used.
bool CGameUser::Load(QvDict* record) {
    if (!record) return false;
    QvDict& out = *record;
    const int32_t now = int32_t(qv_base::qvNowSeconds);
    // Taken from the outer dictionary and compared below with the one in the packed data.
    m_nDbId = out.GetInt64("dbid");
    QvDictValue* locked = out.Find("locked");
    if (locked && (locked->GetType() == QvDictValue::TYPE_BYTE || locked->GetType() == QvDictValue::TYPE_INT ||
                   locked->GetType() == QvDictValue::TYPE_INT64)) {
        // Only the low byte counts, as for a stored bool: 1 is locked, 256 is not.
        const bool lockedNow = (uint64_t(out.GetInt64("locked")) & 0xFF) != 0;
        // A lock refuses the load only until its end time. The comparison is unsigned, so an end
        // time of -1 reads as 4294967295 and holds practically for ever, while a missing one reads
        // as 0 and holds nobody.
        if (lockedNow && uint32_t(out.GetInt("lockedtime", 0)) > uint32_t(now)) return false;
    }
    m_bLocked = ReadBool(out, "locked");
    m_nLockedTime = out.GetInt("lockedtime", 0);

    QvDictValue* data = out.Find("data");
    const qv_base::QvMemBlock* block = data ? data->GetBlock() : nullptr;
    if (!block || block->GetSize() == 0) return false;
    QvMemPacket packet;
    QvDict inner;
    if (!packet.LoadFromBlock(*block)) {
        qv_base::qvLogBaseError("User data error.(read err)\n");
        return false;
    }
    packet.BeginRead();
    if (!inner.Serialize(&packet) || packet.IsError()) {
        qv_base::qvLogBaseError("User data error.(read err)\n");
        return false;
    }
    // Must be noted before the check value is read, which moves the position on; the check covers
    // the bytes up to here.
    const int32_t dictEnd = packet.GetBytePos();
    // With fewer than four bytes left there is no check value to compare; the record is still
    // loaded, with a line in the log.
    if (packet.GetByteLimit() - dictEnd >= 4) {
        uint32_t stored = 0;
        packet.Serialize(stored);
        if (stored != UserRecordCheckValue(packet.GetBuffer(), dictEnd)) return false;
    } else {
        qv_base::qvLogBaseError("User '%s' data has no check value\n", ReadString(inner, "name").c_str());
    }
    // Inner data without an identity takes these five values from the outer dictionary, replacing
    // any of the same name.
    if (!Has(inner, "dbid")) {
        for (const char* key : {"dbid", "accountid", "name", "party", "appearance"})
            if (QvDictValue* value = out.Find(key)) inner.GetOrAdd(key)->CopyFrom(*value);
    }
    // Data packed for one character must not load into another.
    if (inner.GetInt64("dbid") != m_nDbId) {
        qv_base::qvLogBaseError("User '%s' data error.(DBID check)\n", ReadString(inner, "name").c_str());
        return false;
    }

    // The level attributes are only defined for the levels a creature can
    // reach (0 stands for a character the database has just made); a stored
    // level outside them is damage, not a character.
    const int32_t level = inner.GetInt("level", 0);
    if (level < 0 || level > 99) {
        qv_base::qvLogBaseError("User '%s' data error.(level %d)\n", ReadString(inner, "name").c_str(), level);
        return false;
    }
    SCreatureAttr& attr = GetAttr();
    SetName(ReadString(out, "name"));
    // Has to follow SetName: a loaded name is no change, and the next Save should leave it out of
    // the summary.
    m_bNameChanged = false;
    m_nAccountId = inner.GetInt64("accountid");
    attr.Party = int8_t(inner.GetInt("party", 0));
    attr.Level = int16_t(level);
    attr.Exp = uint32_t(inner.GetInt("exp", 0));
    attr.Nimbus = inner.GetInt("nimbus", 0);
    attr.Talent = inner.GetInt("talent", 0);
    attr.Money = inner.GetInt("money", 0);
    attr.Pk = inner.GetInt("pk", 0);
    attr.GodLevel = inner.GetShort("godlevel");
    SetBankMoney(uint32_t(inner.GetInt("bankmoney", 0)));
    m_nPrivLevel = inner.GetInt("pv", 0);

    if (Has(inner, "guild")) {
        m_nGuildId = inner.GetInt64("guild");
        SUserGuildInfo guild;
        // When the guild rules do not know the member, the id stays, the leader flag is cleared,
        // and name, title and rank keep what they had.
        if (GetUserRules().FindGuildMember(this, m_nGuildId, &guild)) {
            m_strGuildName = std::move(guild.m_strName);
            m_strGuildTitle = std::move(guild.m_strTitle);
            m_cGuildRank = guild.m_cRank;
            m_bGuildLeader = guild.m_bLeader;
        } else {
            m_bGuildLeader = false;
        }
    }
    if (Has(inner, "dungeonteam")) m_nDungeonTeam = inner.GetInt64("dungeonteam");
    if (Has(inner, "dscore_pvp")) m_nDScorePvp = inner.GetInt("dscore_pvp", 0);
    if (Has(inner, "dscore_pve")) m_nDScorePve = inner.GetInt("dscore_pve", 0);
    // Only the dungeon id is stored; the camp is passed back as it stands.
    if (Has(inner, "dungeonid")) SetDungeon(inner.GetInt("dungeonid", 0), GetDungeonCamp());
    if (Has(inner, "decday")) m_nDecDay = inner.GetInt("decday", 0);
    if (Has(inner, "decount")) {
        std::stringstream pieces(ReadString(inner, "decount"));
        std::string piece;
        // Takes "3;2|8;1|" apart again. A damaged piece is skipped on its own and the others still
        // count; for a key that appears twice, the last one wins.
        while (std::getline(pieces, piece, '|')) {
            std::stringstream fields(piece);
            std::string field;
            std::vector<int32_t> numbers;
            bool ok = true;
            while (ok && std::getline(fields, field, ';')) {
                int32_t number = 0;
                size_t used = 0;
                try {
                    // stol throws for an empty or too large field but accepts "12x" as 12; the
                    // comparison of used with the length rejects that one.
                    number = int32_t(std::stol(field, &used));
                } catch (...) {
                    ok = false;
                }
                if (ok && used != field.size()) ok = false;
                numbers.push_back(number);
            }
            // Exactly two numbers make an entry, so "3" and "3;2;1" are both dropped.
            if (ok && numbers.size() == 2) m_DecCount[numbers[0]] = numbers[1];
        }
    }
    if (Has(inner, "area")) m_strArea = ReadString(inner, "area");
    if (Has(inner, "ultraBag0")) m_nUltraBag0 = inner.GetInt("ultraBag0", 0);
    char key[32];
    for (int32_t i = 0; i < 6; ++i)
        if (FormatText(key, sizeof key, "ultraBank%d", i) > 0 && Has(inner, key)) m_nUltraBank[i] = inner.GetInt(key, 0);
    // The record holds the end of the ban, the setter takes what is left: an end at 1300 loaded at
    // 1000 gives 300. A ban that has run out is not set again.
    if (Has(inner, "gmmove") && inner.GetInt("gmmove", 0) > now) SetMoveBan(inner.GetInt("gmmove", 0) - now);
    if (Has(inner, "gmspeak") && inner.GetInt("gmspeak", 0) > now) SetSpeakBan(inner.GetInt("gmspeak", 0) - now);
    // Only a stored false has an effect; true or a missing key leaves the member as it is.
    if (Has(inner, "gmshow") && !ReadBool(inner, "gmshow")) m_bGmShow = false;
    if (Has(inner, "defhome")) SetHome(ReadString(inner, "defhome"));
    if (Has(inner, "gterr")) m_nGuildTerr = inner.GetInt64("gterr");
    if (Has(inner, "gcontrib")) m_nGuildContrib = inner.GetInt("gcontrib", 0);
    if (Has(inner, "murder")) m_nMurder = inner.GetShort("murder");
    if (Has(inner, "murderday")) m_nMurderDay = inner.GetInt("murderday", 0);
    if (s_bHealthyPlay && Has(inner, "healthy")) m_nHealthy = inner.GetInt("healthy", 0);

    const int32_t appearance = inner.GetInt("appearance", 0);
    // The reverse of the packing in Save: 85 gives sex 1, Appearance0 5 and Appearance1 2.
    attr.Sex = int8_t((appearance >> 6) & 1);
    attr.Appearance0 = int8_t(appearance & 7);
    attr.Appearance1 = int8_t((appearance >> 3) & 7);
    // The actor of the party and sex gives the model. Data naming no actor,
    // or an actor whose model cannot be set, is refused (it cannot be shown).
    int32_t actorId = 0, modelId = 0;
    // Needs the party and sex set above. 0 refuses the user and 1 must also bring a usable model;
    // any other result loads on without setting a model or actor id.
    const int32_t actor = FindUserActor(attr.Party, attr.Sex, &actorId, &modelId);
    if (actor == 0 || (actor == 1 && !SetModel(modelId))) {
        qv_base::qvLogBaseError("User '%s' data error.(actor of party %d sex %d)\n", GetName().c_str(),
                                int(attr.Party), int(attr.Sex));
        return false;
    }
    if (actor == 1) m_nActorId = actorId;

    if (QvDictValue* shortcut = inner.Find("shortcut")) {
        const qv_base::QvMemBlock* bytes = shortcut->GetBlock();
        if (bytes) SetShortcut(bytes->GetData(), bytes->GetSize());
    }
    std::string password = ReadString(out, "password");
    // The whole field is cleared first, so a shorter password leaves nothing of a longer one
    // behind it. At most PASSWORD_MAX bytes are copied.
    WipeBytes(m_szPassword, sizeof m_szPassword);
    std::memcpy(m_szPassword, password.data(), std::min(password.size(), size_t(PASSWORD_MAX)));
    // The local copy is overwritten before its memory is freed.
    WipeBytes(password.data(), password.size());
    m_bPasswordFlag = false;
    m_nPasswordTick = int32_t(qv_base::qvNowTick);
    m_bDeleted = ReadBool(out, "deleted");
    m_nDeleteTime = out.GetInt("deletetime", 0);
    m_nLastLevUpTime = inner.GetInt("lastlevuptime", 0);
    m_nLastUpdateTime = inner.GetInt("lastupdatetime", 0);
    m_nVavudiBase = now - inner.GetInt("onlinetime", 0);

    // Works from the level set above. Hp and mp are read after it, so the stored values are the
    // ones that stay.
    attr.RecomputeLevelAttributes();
    bool failed = false;
    // As in Save, a failure is noted and handed to the load event instead of returning here.
    if (!LoadCredit(&inner)) failed = true;
    // A record without "bank" gives one empty bag of 4 x 6.
    if (!m_pBank->Load(&inner)) failed = true;

    m_bWarReborn = ReadBool(inner, "warreborn");
    m_bIsLastInWar = ReadBool(inner, "islastinwar");
    m_nTeacherPoint = inner.GetInt("teacherpoint", 0);
    m_nSchoolForbidTime = inner.GetInt("schoolforbidtime", 0);
    const int32_t dieTime = inner.GetInt("dietime", 0);
    const int32_t canReviveTime = inner.GetInt("canrevivetime", 0);
    attr.Hp = inner.GetInt("hp", 0);
    // Death is not stored as such but follows from hp 0; the three death flags count only together
    // with it.
    const bool dead = attr.Hp == 0;
    RestoreDeathState(dead, dieTime, canReviveTime, dead && ReadBool(inner, "diepk"),
                      dead && ReadBool(inner, "diemur"), dead && ReadBool(inner, "diedungeon"));
    attr.Mp = inner.GetInt("mp", 0);
    // The record has no height, so z stays as it was.
    SetPos(qv_base::QvVector3(float(inner.GetInt("x", 0)), float(inner.GetInt("y", 0)), GetPos().z));

    uint8_t flag = failed ? 1 : 0;
    // Raised when the user is almost complete, so handlers can read their values from inner and
    // use the attributes. A flag other than 0 afterwards refuses the user.
    g_evUserLoad.Raise(static_cast<void*>(this), static_cast<void*>(&inner), static_cast<void*>(&flag));
    if (flag) {
        qv_base::qvLogBaseError("user %s data load error\n", GetName().c_str());
        g_evUserLoadFail.Raise(static_cast<void*>(this));
        return false;
    }
    // Needs both the stored value and the last update time from above. Without a last update the
    // time away is unknown, and the value stays as it is.
    if (s_bHealthyPlay && m_nLastUpdateTime != 0) {
        if (s_nHealthyMode == 0) {
            const int32_t minutes = (now - m_nLastUpdateTime) / 60;
            // One point goes for each full minute away, down to 0: 100 points and 3660 seconds
            // leave 39. The inner max keeps a clock that was set back from adding points.
            m_nHealthy = std::max(0, m_nHealthy - std::max(0, minutes));
        } else if (s_nHealthyMode == 1 && !IsSameLocalDay(m_nLastUpdateTime, now)) {
            // In this mode the time away does not matter, only that a new local day has begun
            // since the last save.
            m_nHealthy = 0;
        }
    }
    return true;
}

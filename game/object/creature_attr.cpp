/*
 * Turns a creature's value triples into usable numbers and moves the record through packets.
 * SetLevel recomputes the level bases and then fills hit points and mana; the setters and adders
 * store first and clamp afterwards, and the chance methods read the triples through Get without
 * changing anything. SerializeView sends a short fixed form, while SerializeDiff and DiffersFrom
 * walk one shared field list. A new field has to go into one of the two ForEach lists for
 * DiffersFrom to notice it.
 */
#include "creature_attr.h"

#include "game_formula.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using qv_base::QvMemPacket;

namespace {

bool Differs(int32_t a, int32_t b) { return a != b; }
bool Differs(uint32_t a, uint32_t b) { return a != b; }
bool Differs(int16_t a, int16_t b) { return a != b; }
bool Differs(int8_t a, int8_t b) { return a != b; }
// A NaN on either side counts as a difference, so it is sent again with each diff instead of
// passing for unchanged.
bool Differs(float a, float b) { return a != b || std::isnan(a) || std::isnan(b); }

// Calls f(field of a, field of b) for every entry of the attribute diff, in
// wire order; a triple is three entries.
template <class A, class B, class F>
void ForEachDiffEntry(A& a, B& b, F&& f) {
    // The order fixes which bit belongs to which field, so both ends must run the same list. It
    // makes 91 entries: 22 triples x 3 = 66, 7 critical rates and 18 single fields.
    auto triple = [&](auto& x, auto& y) {
        f(x.m_nBase, y.m_nBase);
        f(x.m_nAdd, y.m_nAdd);
        f(x.m_sRate, y.m_sRate);
    };
    triple(a.Str, b.Str);
    triple(a.Dex, b.Dex);
    triple(a.Wis, b.Wis);
    triple(a.Con, b.Con);
    triple(a.Dodge, b.Dodge);
    triple(a.Parry, b.Parry);
    triple(a.Critical, b.Critical);
    triple(a.MaxHp, b.MaxHp);
    triple(a.MaxMp, b.MaxMp);
    triple(a.Dps, b.Dps);
    triple(a.Speed, b.Speed);
    triple(a.AttackInterval, b.AttackInterval);
    for (int i = 0; i < DAMAGE_TYPE_COUNT; ++i) {
        triple(a.Armor[i], b.Armor[i]);
        f(a.DeltaCriticalRate[i], b.DeltaCriticalRate[i]);
    }
    triple(a.UltraHeal, b.UltraHeal);
    f(a.Level, b.Level);
    f(a.Exp, b.Exp);
    f(a.Nimbus, b.Nimbus);
    f(a.Talent, b.Talent);
    f(a.Money, b.Money);
    f(a.Hp, b.Hp);
    f(a.Party, b.Party);
    f(a.Mp, b.Mp);
    f(a.Energy, b.Energy);
    f(a.Points, b.Points);
    f(a.Combo, b.Combo);
    f(a.Pk, b.Pk);
    f(a.DodgeRate, b.DodgeRate);
    f(a.ParryRate, b.ParryRate);
    f(a.CriticalRate, b.CriticalRate);
    f(a.GodLevel, b.GodLevel);
    f(a.GodExp, b.GodExp);
    f(a.MiscValue, b.MiscValue);
    triple(a.Misc9, b.Misc9);
    triple(a.Misc10, b.Misc10);
}

// The fields the diff does not carry (the name aside).
template <class F>
void ForEachOtherField(const SCreatureAttr& a, const SCreatureAttr& b, F&& f) {
    // Only DiffersFrom uses this list, so its order is free.
    auto triple = [&](const SAttrValue& x, const SAttrValue& y) {
        f(x.m_nBase, y.m_nBase);
        f(x.m_nAdd, y.m_nAdd);
        f(x.m_sRate, y.m_sRate);
    };
    f(a.Sex, b.Sex);
    f(a.Appearance0, b.Appearance0);
    f(a.Appearance1, b.Appearance1);
    for (int i = 0; i < DAMAGE_TYPE_COUNT; ++i) {
        triple(a.Dmg[i], b.Dmg[i]);
        triple(a.UltraDmg[i], b.UltraDmg[i]);
        f(a.DeltaCriticalDmg[i], b.DeltaCriticalDmg[i]);
        f(a.DeltaDmgRate[i], b.DeltaDmgRate[i]);
        f(a.DeltaDmg[i], b.DeltaDmg[i]);
        f(a.DmgRebound[i], b.DmgRebound[i]);
    }
    f(a.HitRate, b.HitRate);
    triple(a.HpReg, b.HpReg);
    triple(a.Misc3, b.Misc3);
    triple(a.Misc4, b.Misc4);
    triple(a.Misc5, b.Misc5);
    triple(a.AbsorbHp, b.AbsorbHp);
    triple(a.UltraHate, b.UltraHate);
    triple(a.MpReg, b.MpReg);
    triple(a.MaxEnergy, b.MaxEnergy);
    triple(a.Misc6, b.Misc6);
    triple(a.AbsorbMp, b.AbsorbMp);
    triple(a.Misc7, b.Misc7);
    triple(a.Misc8, b.Misc8);
}

int32_t MainStat(const SCreatureAttr& attr, int32_t divisorParty) {
    switch (divisorParty) {
    case 0:
    case 3:
    case 4: return attr.Wis.Get();
    case 1: return attr.Str.Get();
    case 2: return attr.Dex.Get();
    default: return 0;
    }
}

}  // namespace

// Taking the minimum first and 0 last covers a negative maximum: Hp 10 with a maximum of -5
// becomes -5 and then 0. The return value is the maximum, not the new Hp.
int32_t SCreatureAttr::ClampHp() {
    const int32_t max = MaxHp.Get();
    Hp = std::max(0, std::min(Hp, max));
    return max;
}

int32_t SCreatureAttr::ClampMp() {
    const int32_t max = MaxMp.Get();
    Mp = std::max(0, std::min(Mp, max));
    return max;
}

void SCreatureAttr::ClampEnergy() { Energy = std::max(0, std::min(Energy, MaxEnergy.Get())); }

int32_t SCreatureAttr::SetHp(int32_t hp) {
    Hp = hp;
    return ClampHp();
}

int32_t SCreatureAttr::AddHp(int32_t hp) {
    // The sum is made in 64 bits, since 100 + 2147483647 would overflow int32_t; it is cut to
    // 2147483647 and ClampHp then brings it down to the maximum.
    Hp = int32_t(std::clamp(int64_t(Hp) + hp, int64_t(INT32_MIN), int64_t(INT32_MAX)));
    return ClampHp();
}

int32_t SCreatureAttr::SetMp(int32_t mp) {
    Mp = mp;
    return ClampMp();
}

int32_t SCreatureAttr::AddMp(int32_t mp) {
    Mp = int32_t(std::clamp(int64_t(Mp) + mp, int64_t(INT32_MIN), int64_t(INT32_MAX)));
    return ClampMp();
}

void SCreatureAttr::AddEnergy(int32_t energy) {
    Energy = int32_t(std::clamp(int64_t(Energy) + energy, int64_t(INT32_MIN), int64_t(INT32_MAX)));
    ClampEnergy();
}

void SCreatureAttr::FillHpMp() {
    Hp = MaxHp.Get();
    ClampHp();
    Mp = MaxMp.Get();
    ClampMp();
}

// The level is stored before the recompute, which reads it, and the fill comes last because it
// needs the new maxima. A refused level leaves Hp and Mp alone too.
void SCreatureAttr::SetLevel(int32_t level) {
    if (level < 1 || level > 99) return;
    Level = int16_t(level);
    RecomputeLevelAttributes();
    FillHpMp();
}

// Builds the bases from level and party. Party 1 at level 99, with nothing added to Con and Wis: k
// = 360 + 104 = 464, c = 6264 - 94 = 6170, d = 3085.5 x 1.5 = 4628.25; MaxHp is then 75 + 4628 + 5
// x 15 = 4778 and MaxMp 5 x 2 + 9255 + 40 = 9305.
void SCreatureAttr::RecomputeLevelAttributes() {
    const int32_t level = Level;
    Dps.m_nBase = level / 20 + 1;
    const int32_t k = (level + 5) * (level + 5) / 30 + level + 5;
    const int32_t c = int32_t(13.5 * k) - 94;
    float d = float(0.5 * c + 0.5);
    struct Row {
        int32_t con, str, dex, wis, maxHp, maxMp;
        float factor;
    };
    static constexpr Row ROWS[5] = {
        {8, 4, 3, 9, 40, 45, 1.25f}, {15, 7, 3, 2, 75, 40, 1.5f}, {10, 3, 8, 2, 50, 40, 1.4f},
        {12, 2, 7, 8, 60, 40, 1.3f}, {10, 6, 4, 8, 50, 40, 1.28f},
    };
    if (Party >= 0 && Party < 5) {
        const Row& row = ROWS[Party];
        Con.m_nBase = row.con;
        Str.m_nBase = row.str;
        Dex.m_nBase = row.dex;
        Wis.m_nBase = row.wis;
        // Set back to the row's value on each call, so the additions below do not pile up when a
        // level is recomputed.
        MaxHp.m_nBase = row.maxHp;
        MaxMp.m_nBase = row.maxMp;
        d = float(double(d) * double(row.factor));
    } else if (Party != 5) {
        return;
    }
    MaxHp.m_nBase += int32_t(d) + 5 * Con.Get();
    MaxMp.m_nBase = int32_t(5.0 * Wis.Get() + 1.5 * c + MaxMp.m_nBase);
    // One point more per 200 Con: 15 gives 1, 200 gives 2. The lower bound of 1 holds when Con is
    // negative.
    HpReg.m_nBase = std::max(1, 1 + int32_t(5.0 * Con.Get() / 1000));
    MpReg.m_nBase = std::max(1, 1 + int32_t(5.0 * Wis.Get() / 1000));
    ClampMp();
    ClampHp();
}

// Counts up and then wraps by party: party 0 runs 1, 2, 3, 1; party 2 stops at 9, so the last
// test, which sends 10 back to 1, does not touch it.
int32_t SCreatureAttr::AddCombo() {
    ++Combo;
    if (Party == 0 && Combo > 3) Combo = 1;
    if (Party == 2 && Combo > 9) Combo = 9;
    if (Combo > 9) Combo = 1;
    return 1;
}

float SCreatureAttr::GetComboFactor() const {
    if (Party != 2) return 1.0f;
    switch (Combo) {
    case 3: return 1.5f;
    case 6: return 1.75f;
    case 9: return 2.0f;
    default: return 1.0f;
    }
}

// Adds Str / 10000, a share p / (p + curve + 100) and the flat ParryRate, with no cap on the sum.
// With the curve at 270 for level 1, a Parry of 370 gives a share of 370 / 740 = 0.5.
float SCreatureAttr::GetParryChance(int32_t level) const {
    if (Party != 1 && Party != 2) return 0.0f;
    const int32_t p = Parry.Get();
    return float(Str.Get()) / 100 / 100 + float(p) / float(p + LevelCurveD(level) + 100) + ParryRate;
}

float SCreatureAttr::GetDodgeChance(int32_t level) const {
    const int32_t d = Dodge.Get();
    return float(Dex.Get()) / 100 / 100 + float(d) / float(d + LevelCurveD(level) + 100) + DodgeRate;
}

// Everybody gets 0.02 and CriticalRate; parties 0 to 4 add main stat / 20000, half the weight Str
// has for a parry, and their Critical share.
float SCreatureAttr::GetCriticalChance(int32_t level) const {
    float x = 0.0f;
    if (Party >= 0 && Party <= 4) {
        const int32_t c = Critical.Get();
        x = float(MainStat(*this, Party)) / 200 / 100 + float(c) / float(c + LevelCurveD(level) + 100);
    }
    return CriticalRate + (x + 0.02f);
}

float SCreatureAttr::GetArmorReduction(int32_t level, int32_t damageType) const {
    if (damageType < 0 || damageType >= DAMAGE_TYPE_COUNT) return 0.0f;
    const int32_t a = Armor[damageType].Get();
    // The cap is reached when the armour is four times the rest of the sum: with 390 from the
    // curve at level 1, that is 4 x 690 = 2760.
    return std::min(0.8f, float(a) / float(a + LevelCurveB(level) + 300));
}

namespace {
// The view form after the name: a fixed block of 68 bytes, moved through the
// packet in one transfer.
constexpr int32_t TRIPLE_BYTES = 4 + 4 + 2;
// Level, hit points, four triples, party, sex, two appearance bytes, PK, the
// ultra-heal triple and the energy or mana.
constexpr int32_t VIEW_BLOCK = 2 + 4 + 4 * TRIPLE_BYTES + 4 * 1 + 4 + TRIPLE_BYTES + 4;
// A triple takes 10 bytes because its fields are copied one at a time; the struct itself may be
// padded.
static_assert(VIEW_BLOCK == 68);

// Walks the block by the size of each field, with no bounds check, so the calls must add up to
// VIEW_BLOCK. Copying with memcpy allows unaligned offsets, such as Hp at 2 after the two-byte
// Level.
class BlockCursor {
public:
    explicit BlockCursor(uint8_t* block) : m_pAt(block) {}
    template <class T>
    void Put(const T& value) {
        std::memcpy(m_pAt, &value, sizeof(T));
        m_pAt += sizeof(T);
    }
    template <class T>
    void Get(T& value) {
        std::memcpy(&value, m_pAt, sizeof(T));
        m_pAt += sizeof(T);
    }
    void PutTriple(const SAttrValue& v) { Put(v.m_nBase), Put(v.m_nAdd), Put(v.m_sRate); }
    void GetTriple(SAttrValue& v) { Get(v.m_nBase), Get(v.m_nAdd), Get(v.m_sRate); }

private:
    uint8_t* m_pAt;
};
}  // namespace

void SCreatureAttr::SerializeView(QvMemPacket* packet) {
    uint8_t block[VIEW_BLOCK];
    // Parties 1 and 2 fight on energy, the others on mana; a reader decides
    // on the party byte it has just read.
    if (packet->GetMode() != QvMemPacket::MODE_READ) {
        packet->SerializeString(Name);
        BlockCursor out(block);
        out.Put(Level);
        out.Put(Hp);
        out.PutTriple(MaxHp);
        out.PutTriple(MaxMp);
        out.PutTriple(Speed);
        out.PutTriple(AttackInterval);
        out.Put(Party);
        out.Put(Sex);
        out.Put(Appearance0);
        out.Put(Appearance1);
        out.Put(Pk);
        out.PutTriple(UltraHeal);
        out.Put(Party == 1 || Party == 2 ? Energy : Mp);
        packet->WriteData(block, VIEW_BLOCK);
        return;
    }
    // The name is held aside until the whole form has been read, so a form
    // cut short leaves the record as it was.
    const char* name = nullptr;
    if (!packet->ReadString(name) || !packet->ReadData(block, VIEW_BLOCK)) return;
    Name.assign(name);
    BlockCursor in(block);
    in.Get(Level);
    in.Get(Hp);
    in.GetTriple(MaxHp);
    in.GetTriple(MaxMp);
    in.GetTriple(Speed);
    in.GetTriple(AttackInterval);
    in.Get(Party);
    in.Get(Sex);
    in.Get(Appearance0);
    in.Get(Appearance1);
    in.Get(Pk);
    in.GetTriple(UltraHeal);
    // The conditional names the field itself, so the value goes straight into Energy or Mp and the
    // other one keeps what it had.
    in.Get(Party == 1 || Party == 2 ? Energy : Mp);
}

// Copies both Energy and Mp, although the wire carries just one of them, so no look at the party
// is needed.
void SCreatureAttr::CopyViewFields(const SCreatureAttr& from) {
    Name = from.Name;
    Level = from.Level;
    Hp = from.Hp;
    MaxHp = from.MaxHp;
    MaxMp = from.MaxMp;
    Speed = from.Speed;
    AttackInterval = from.AttackInterval;
    Party = from.Party;
    Sex = from.Sex;
    Appearance0 = from.Appearance0;
    Appearance1 = from.Appearance1;
    Pk = from.Pk;
    UltraHeal = from.UltraHeal;
    Energy = from.Energy;
    Mp = from.Mp;
}

// Both ends need the same last, because the reader fills each unsent field from its own copy.
// Name, sex, appearance and the other fields outside the list are left alone.
void SCreatureAttr::SerializeDiff(QvMemPacket* packet, const SCreatureAttr& last) {
    if (packet->GetMode() == QvMemPacket::MODE_READ) {
        ForEachDiffEntry(*this, last, [packet](auto& field, const auto& previous) {
            uint32_t bit = 0;
            packet->SerializeBits(&bit, 1);
            if (bit) packet->ReadValue(field);
            else field = previous;
        });
    } else {
        ForEachDiffEntry(*this, last, [packet](auto& field, const auto& previous) {
            uint32_t bit = Differs(field, previous) ? 1 : 0;
            packet->SerializeBits(&bit, 1);
            if (bit) packet->WriteValue(field);
        });
    }
}

bool SCreatureAttr::DiffersFrom(const SCreatureAttr& other) const {
    bool differs = false;
    auto compare = [&differs](const auto& a, const auto& b) { differs = differs || Differs(a, b); };
    ForEachDiffEntry(*this, other, compare);
    ForEachOtherField(*this, other, compare);
    return differs || Name != other.Name;
}

// Party 1 with Str 15 gives 3.0; party 5 has no main stat and gives 0.
float GetBaseDamage(const SCreatureAttr& attr) { return float(MainStat(attr, attr.Party) * double(0.2f)); }

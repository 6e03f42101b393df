/*
 * Loads the skill and effect csv files into two tables, ties talents to the skills they enhance,
 * and builds instances that point at the loaded rows. LoadTables reads data before texts and
 * shared files before local ones; LinkTalents runs last because it needs the finished skill rows.
 * The creators either look the row up first or read a packet and then check that a row was found.
 * Tables replaced by a reload are parked until Shutdown, since older instances keep raw pointers
 * into them.
 */
#include "gs_skill_system.h"

#include "gs_skill_host.h"
#include "gs_skill_instance.h"
#include "gs_skill_release.h"
#include "qv_clock.h"
#include "qv_file.h"
#include "qv_base.h"
#include "qv_mem_packet.h"

using qv_base::QvMemPacket;

namespace {

// Texts of the load steps (GBK).
constexpr const char* MSG_COMMON_SKILL_TABLE = "\xB3\xF5\xCA\xBC\xBB\xAF Common [Skill] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n";
constexpr const char* MSG_LOCAL_SKILL_TABLE = "\xB3\xF5\xCA\xBC\xBB\xAF Local [Skill] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n";
// The space after the last escape is needed: a hex escape runs on through hex digits, so the C of
// "Common" would otherwise be read into it.
constexpr const char* MSG_COMMON_SKILL_LANG = "\xB3\xF5\xCA\xBC\xBB\xAF Common [Skill] \xD3\xEF\xD1\xD4\xB3\xF6\xB4\xED\n";
constexpr const char* MSG_LOCAL_SKILL_LANG = "\xB3\xF5\xCA\xBC\xBB\xAF Local [Skill] \xD3\xEF\xD1\xD4\xB3\xF6\xB4\xED\n";
constexpr const char* MSG_COMMON_EFFECT_TABLE = "\xB3\xF5\xCA\xBC\xBB\xAF Common [Effect] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n";
constexpr const char* MSG_LOCAL_EFFECT_TABLE = "\xB3\xF5\xCA\xBC\xBB\xAF Local [Effect] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n";
constexpr const char* MSG_COMMON_EFFECT_LANG = "\xB3\xF5\xCA\xBC\xBB\xAF Common [Effect] \xD3\xEF\xD1\xD4\xB3\xF6\xB4\xED\n";
constexpr const char* MSG_LOCAL_EFFECT_LANG = "\xB3\xF5\xCA\xBC\xBB\xAF Local [Effect] \xD3\xEF\xD1\xD4\xB3\xF6\xB4\xED\n";
// "天赋[%s]所增强的技能[ID=%d]不存在\n"
constexpr const char* MSG_TALENT_TARGET_MISSING =
    "\xCC\xEC\xB8\xB3[%s]\xCB\xF9\xD4\xF6\xC7\xBF\xB5\xC4\xBC\xBC\xC4\xDC[ID=%d]\xB2\xBB\xB4\xE6\xD4\xDA\n";

bool LocalFileExists(const std::string& path) {
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    return fs && fs->FileExists(path.c_str());
}

// Loads one file into the table. A missing optional file counts as success, as does having no
// engine file system to ask, but an optional file that exists must load, so a broken local file
// stops the whole load.
template <class Table>
bool LoadStep(Table& table, const std::string& path, int32_t mode, bool overlay, bool optional, const char* failure) {
    if (optional && !LocalFileExists(path)) return true;
    if (table.Load(path.c_str(), mode, overlay)) return true;
    ReleaseLogError("%s", failure);
    return false;
}

}  // namespace

CGsSkill::CGsSkill() = default;
CGsSkill::~CGsSkill() = default;

bool CGsSkill::Init() { return LoadTables(); }

bool CGsSkill::LoadTables() {
    // The old tables are moved aside, not freed, and both members are null from here. After a
    // failed step the lookups see just what was read before it: if a skill file fails,
    // FindEffectClass returns null.
    if (m_pSkillTable) m_RetiredSkillTables.push_back(std::move(m_pSkillTable));
    if (m_pEffectTable) m_RetiredEffectTables.push_back(std::move(m_pEffectTable));
    m_pSkillTable = std::make_unique<CGameResTableSkill>();
    if (!LoadStep(*m_pSkillTable, m_Dirs.common + "table/skill.csv", 0, false, false, MSG_COMMON_SKILL_TABLE))
        return false;
    if (!LoadStep(*m_pSkillTable, m_Dirs.local + "table/skill.csv", 0, true, true, MSG_LOCAL_SKILL_TABLE))
        return false;
    // Texts come after both data files because a text line fills a row that must already exist.
    if (!LoadStep(*m_pSkillTable, m_Dirs.language + "skill_desc.csv", 1, false, false, MSG_COMMON_SKILL_LANG))
        return false;
    if (!LoadStep(*m_pSkillTable, m_Dirs.local + "table/skill_desc.csv", 1, true, true, MSG_LOCAL_SKILL_LANG))
        return false;
    m_pEffectTable = std::make_unique<CGameResTableEffect>();
    if (!LoadStep(*m_pEffectTable, m_Dirs.common + "table/effect.csv", 0, false, false, MSG_COMMON_EFFECT_TABLE))
        return false;
    if (!LoadStep(*m_pEffectTable, m_Dirs.local + "table/effect.csv", 0, true, true, MSG_LOCAL_EFFECT_TABLE))
        return false;
    if (!LoadStep(*m_pEffectTable, m_Dirs.language + "effect_desc.csv", 1, false, false, MSG_COMMON_EFFECT_LANG))
        return false;
    if (!LoadStep(*m_pEffectTable, m_Dirs.local + "table/effect_desc.csv", 1, false, true, MSG_LOCAL_EFFECT_LANG))
        return false;
    return LinkTalents();
}

// Clears the links, then rebuilds them, so a second call does not append the same talents twice.
// The clearing needs its own pass: a talent can name a row that comes later in the order, whose
// reset would wipe the link just made.
bool CGsSkill::LinkTalents() {
    if (!m_pSkillTable) return true;
    for (const auto& [id, row] : m_pSkillTable->GetRows()) {
        row->m_pReplaceTalent = nullptr;
        row->m_AddTalents.clear();
    }
    for (const auto& [id, talent] : m_pSkillTable->GetRows()) {
        if (!talent->IsTalent) continue;
        for (int32_t targetId : talent->Talents) {
            CSkillClass* target = FindSkillClass(targetId);
            // One missing target ends the linking, and links made before it remain. An empty part
            // in a list, as in "10;;15", is a 0 and fails here unless row 0 exists.
            if (!target) {
                ReleaseLogError(MSG_TALENT_TARGET_MISSING, talent->Name.c_str(), targetId);
                return false;
            }
            // A skill has one replacing slot but a list of additive talents. With 11 and 12
            // replacing and 13 adding to skill 10, visited in that order, the slot ends as 12 and
            // the list holds 13.
            if (talent->m_bInherenceNotOverlay) target->m_AddTalents.push_back(talent.get());
            else target->m_pReplaceTalent = talent.get();
        }
    }
    return true;
}

// Frees the parked tables too, so instances made from any load must be gone before this call. The
// directories and the clock stay set.
void CGsSkill::Shutdown() {
    m_pSkillTable.reset();
    m_pEffectTable.reset();
    m_RetiredSkillTables.clear();
    m_RetiredEffectTables.clear();
}

ISkillOperator* CGsSkill::GetOperator() const { return GetSkillOperator(); }

CSkillClass* CGsSkill::FindSkillClass(int32_t id) const { return m_pSkillTable ? m_pSkillTable->Find(id) : nullptr; }
CEffectClass* CGsSkill::FindEffectClass(int32_t id) const {
    return m_pEffectTable ? m_pEffectTable->Find(id) : nullptr;
}

namespace {
// One shared empty container, because begin and end are fetched by separate calls and may be
// compared only within the same object.
const CGsSkill::SkillRows& NoSkillRows() {
    static const CGsSkill::SkillRows rows;
    return rows;
}
const CGsSkill::EffectRows& NoEffectRows() {
    static const CGsSkill::EffectRows rows;
    return rows;
}
}  // namespace

CGsSkill::SkillRows::const_iterator CGsSkill::SkillClassBegin() const {
    return m_pSkillTable ? m_pSkillTable->GetRows().begin() : NoSkillRows().begin();
}
CGsSkill::SkillRows::const_iterator CGsSkill::SkillClassEnd() const {
    return m_pSkillTable ? m_pSkillTable->GetRows().end() : NoSkillRows().end();
}
CGsSkill::EffectRows::const_iterator CGsSkill::EffectClassBegin() const {
    return m_pEffectTable ? m_pEffectTable->GetRows().begin() : NoEffectRows().begin();
}
CGsSkill::EffectRows::const_iterator CGsSkill::EffectClassEnd() const {
    return m_pEffectTable ? m_pEffectTable->GetRows().end() : NoEffectRows().end();
}

CSkillClass* CGsSkill::AddSkillClass(std::unique_ptr<CSkillClass> row) {
    if (!m_pSkillTable) m_pSkillTable = std::make_unique<CGameResTableSkill>();
    // Read before the move, since the order in which call arguments are evaluated is not fixed.
    // The row must not be null; talent links stay as they were until LinkTalents runs again.
    const int32_t id = row->ID;
    return m_pSkillTable->Add(id, std::move(row));
}

CEffectClass* CGsSkill::AddEffectClass(std::unique_ptr<CEffectClass> row) {
    if (!m_pEffectTable) m_pEffectTable = std::make_unique<CGameResTableEffect>();
    const int32_t id = row->ID;
    return m_pEffectTable->Add(id, std::move(row));
}

void CGsSkill::ClearClasses() { Shutdown(); }

void CGsSkill::CreateTables() {
    if (!m_pSkillTable) m_pSkillTable = std::make_unique<CGameResTableSkill>();
    if (!m_pEffectTable) m_pEffectTable = std::make_unique<CGameResTableEffect>();
}

CSkillInstance* CGsSkill::CreateSkillInstance(int32_t skillId, int32_t level) {
    const CSkillClass* row = FindSkillClass(skillId);
    if (!row) return nullptr;
    // The level must lie in 0 to 255, because the cast keeps its low 8 bits: 256 would be passed
    // on as 0.
    return new CSkillInstance(uint16_t(skillId), uint8_t(level), row);
}

namespace {

bool ReadingPacket(QvMemPacket* packet) { return packet && packet->GetMode() == QvMemPacket::MODE_READ; }

}  // namespace

// The readers refuse a form whose id has no row (logged; the packet stays
// clear, so a caller can tell a refused record from a broken packet): the
// rules use an instance's row without checking it.
CSkillInstance* CGsSkill::CreateSkillFromNet(QvMemPacket* packet) {
    if (!ReadingPacket(packet)) return nullptr;
    // Held by a unique_ptr so that both refusals below free the instance; release then hands it to
    // the caller. The row can be checked only after the read has brought the id.
    auto skill = std::make_unique<CSkillInstance>();
    if (!skill->SerializeNet(packet)) return nullptr;
    if (!skill->m_pClass) {
        ReleaseLogError("[CGsSkill::CreateSkillFromNet] unknown skill id %u\n", unsigned(skill->m_wId));
        return nullptr;
    }
    return skill.release();
}

CSkillInstance* CGsSkill::CreateSkillFromDatabase(QvMemPacket* packet) {
    if (!ReadingPacket(packet)) return nullptr;
    auto skill = std::make_unique<CSkillInstance>();
    if (!skill->SerializeDatabase(packet)) return nullptr;
    if (!skill->m_pClass) {
        ReleaseLogError("[CGsSkill::CreateSkillFromDatabase] unknown skill id %u\n", unsigned(skill->m_wId));
        return nullptr;
    }
    return skill.release();
}

CEffectInstance* CGsSkill::CreateEffectInstance(int32_t effectId, CGameCreature* caster, int32_t paramCount,
                                                int32_t param0, int32_t param1) {
    const CEffectClass* row = FindEffectClass(effectId);
    if (!row) return nullptr;
    auto* effect = new CEffectInstance(uint16_t(effectId), row);
    effect->m_nRemainTrigger = row->m_Trigger_Total;
    ISkillHost& host = GetSkillHost();
    effect->m_nCasterId = caster ? host.GetObjectId(caster) : 0;
    effect->m_nCasterLevel = caster ? host.GetAttackLevel(caster) : 1;
    if (caster) {
        const int32_t responsible = host.GetResponsibleId(caster);
        // A host answer of 0 falls back to the caster: caster 7 becomes responsible itself for an
        // answer of 0, but 3 does for an answer of 3.
        effect->m_nResponsibleId = responsible != 0 ? responsible : effect->m_nCasterId;
    }
    // Counts other than 1 and 2 set neither parameter.
    if (paramCount == 1 || paramCount == 2) effect->SetParam(0, param0);
    if (paramCount == 2) effect->SetParam(1, param1);
    return effect;
}

CEffectInstance* CGsSkill::CreateEffectFromNet(QvMemPacket* packet) {
    if (!ReadingPacket(packet)) return nullptr;
    auto effect = std::make_unique<CEffectInstance>();
    if (!effect->SerializeNet(packet)) return nullptr;
    if (!effect->GetClass()) {
        ReleaseLogError("[CGsSkill::CreateEffectFromNet] unknown effect id %u\n", unsigned(effect->GetId()));
        return nullptr;
    }
    return effect.release();
}

CEffectInstance* CGsSkill::CreateEffectFromDatabase(QvMemPacket* packet) {
    if (!ReadingPacket(packet)) return nullptr;
    auto effect = std::make_unique<CEffectInstance>();
    if (!effect->SerializeDatabase(packet)) return nullptr;
    if (!effect->GetClass()) {
        ReleaseLogError("[CGsSkill::CreateEffectFromDatabase] unknown effect id %u\n", unsigned(effect->GetId()));
        return nullptr;
    }
    return effect.release();
}

// Takes the address of the caller's pointer to null it after the delete; repeating the call then
// deletes null, which does nothing.
void CGsSkill::DeleteSkillInstance(CSkillInstance** skill) {
    if (!skill) return;
    delete *skill;
    *skill = nullptr;
}

void CGsSkill::DeleteEffectInstance(CEffectInstance** effect) {
    if (!effect) return;
    delete *effect;
    *effect = nullptr;
}

void CGsSkill::SetClock(const qv_base::QvClock* clock) { m_pClock = clock; }

// Measure spans by unsigned subtraction, which survives the wrap: from 0xFFFFFFF0 to 0x10 is 32
// ms.
uint32_t CGsSkill::NowMs() const { return (m_pClock ? *m_pClock : qv_base::qvPlatformClock()).TickMs(); }

int64_t CGsSkill::NowSeconds() const {
    return (m_pClock ? *m_pClock : qv_base::qvPlatformClock()).TimeSeconds();
}

CGsSkill* GetSkillSystem() {
    static CGsSkill system;
    return &system;
}

// Works in one pass over the input, so the '&' of an inserted entity is not escaped again, while
// "&lt;" in the input becomes "&amp;lt;". Going byte by byte also suits GBK, whose two-byte
// characters have no second byte below 0x40.
std::string SkillEscapeMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {
ISkillHost* g_pSkillHost = nullptr;
}  // namespace

ISkillHost& GetSkillHost() {
    // A plain ISkillHost answers while none is installed, so callers need no null check;
    // SetSkillHost(nullptr) returns to it.
    static ISkillHost neutral;
    return g_pSkillHost ? *g_pSkillHost : neutral;
}

void SetSkillHost(ISkillHost* host) { g_pSkillHost = host; }

/*
 * Turns table lines into skill and effect rows. Outside mode 1, LoadLine clears the row, copies
 * the plain columns and compiles the expression columns into objects the row owns; in mode 1 it
 * fills in just the texts. Because the data pass wipes the texts too, it has to run before the
 * language pass on the same row. Both passes accept a line by its ID, from 1 to 65534, and the
 * data pass also fails when the release parameters do not load. The two Clear methods set the
 * defaults the loaders build on.
 */
#include "gs_skill_class.h"

namespace {

// A name's position is the combat event index under which its compiled list is stored in
// m_pTrigger_Self, so the order matters. If SKILL_COMBAT_EVENTS grows, a name must be added here
// too, or the new entry is null.
const char* const SELF_TRIGGER_COLUMNS[SKILL_COMBAT_EVENTS] = {
    nullptr,
    "m_pTrigger_SelfMiss",
    "m_pTrigger_SelfAttack",
    "m_pTrigger_SelfCritical",
    "m_pTrigger_SelfParry",
    "m_pTrigger_SelfBeMeleeAttack",
    "m_pTrigger_SelfDie",
};
// Keeps the same event order as the self table, since one loop index reads both.
const char* const TARGET_TRIGGER_COLUMNS[SKILL_COMBAT_EVENTS] = {
    nullptr,
    "m_pTrigger_TargetMiss",
    "m_pTrigger_TargetAttack",
    "m_pTrigger_TargetCritical",
    "m_pTrigger_TargetParry",
    "m_pTrigger_TargetBeMeleeAttack",
    "m_pTrigger_TargetDie",
};

// Either way the pointer ends up null, so dropping it a second time does nothing.
template <class Owned>
void Drop(Owned& owned, bool free) {
    if (free) owned.reset();
    else (void)owned.release();   // owned elsewhere: forget without freeing
}

// The pieces of text between separator characters.
std::vector<std::string> Split(const std::string& text, char separator, bool skipEmpty) {
    // For the separator ';' the text "5;;7" gives three pieces, or two with skipEmpty. An empty
    // text gives one empty piece, or none with skipEmpty.
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!(skipEmpty && piece.empty())) pieces.push_back(std::move(piece));
        // Tested after the push, because the last piece has no separator behind it and would
        // otherwise be lost.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return pieces;
}

}  // namespace

void CSkillClass::Clear(bool free) {
    ID = 0;
    SkillType = 0;
    SkillParty = 5;
    SkillMaxLevel = 0;
    Name.clear();
    IsPassive = true;
    Drop(UseMp, free);
    Drop(AddCondition, free);
    // Each pointer is dropped before the vector is cleared, since clearing alone would destroy the
    // conditions even when free is false.
    for (QvExprPtr& condition : ReleaseCondition) Drop(condition, free);
    ReleaseCondition.clear();
    Drop(AddTmpAction, free);
    IsSequenceHit = false;
    IsStopAttack = false;
    ActiveLevel = 0;
    m_ReleaseParam.Reset(free);
    IsTalent = false;
    m_bInherenceNotOverlay = false;
    Talents.clear();
    m_pReplaceTalent = nullptr;
    m_AddTalents.clear();
    Desc.clear();
    Icon.clear();
    TalentDesc.clear();
}

void CEffectClass::Clear(bool free) {
    ID = 0;
    Name.clear();
    m_Type = 0;
    m_Level = 0;
    m_DeBuffWeakType = 0;
    Drop(m_pAddCondition, free);
    m_bOverlayOnSameLevel = false;
    m_bDisableSelfRemove = false;
    Drop(m_pEffectEndAction, free);
    m_bAttackDisappear = false;
    m_bBeAttackDisappear = false;
    m_bMoveDisappear = false;
    m_bDieDisappear = true;
    m_ReleaseParam.Reset(free);
    m_Trigger_Every = false;
    m_Trigger_Total = 0;
    m_bTrigger_CountMiss = true;
    for (QvExprListPtr& list : m_pTrigger_Self) Drop(list, free);
    for (QvExprListPtr& list : m_pTrigger_Target) Drop(list, free);
    Desc.clear();
    Icon.clear();
    m_bNotShowInfo = false;
    m_bHide = false;
    m_graph_StartEff.clear();
    m_graph_StartEffLink.clear();
    m_graph_Eff.clear();
    m_graph_EffLink.clear();
    bcache = false;
}

bool CGameResTableSkill::LoadLine(CSkillResLine& line, CSkillClass* row, int32_t mode) {
    if (mode == 1) {
        row->Name = line.Text("Name");
        row->Desc = line.Text("Desc");
        row->TalentDesc = line.Text("TalentDesc");
        { const int32_t lineId = line.Int("ID"); return lineId > 0 && lineId < 65535; }
    }
    row->Clear(true);
    const int32_t id = line.Int("ID");
    // The stored ID is cut to 16 bits, while the range test at the end uses the full number: 70000
    // is stored as 4464, yet the line is refused.
    row->ID = uint16_t(id);
    row->SkillType = line.Int("SkillType");
    row->SkillParty = line.Int("SkillParty");
    row->SkillMaxLevel = line.Int("SkillMaxLevel");
    row->IsPassive = line.Flag("IsPassive");
    row->IsSequenceHit = line.Flag("IsSequenceHit");
    row->IsStopAttack = line.Flag("IsStopAttack");
    row->IsTalent = line.Flag("IsTalent");
    row->m_bInherenceNotOverlay = line.Flag("m_bInherenceNotOverlay");
    // An empty column is skipped here because Split would return one empty piece, which atoi turns
    // into talent 0.
    if (row->IsTalent && !line.IsEmpty("Talents"))
        for (const std::string& piece : Split(line.Text("Talents"), ';', false))
            row->Talents.push_back(std::atoi(piece.c_str()));
    row->UseMp = ReleaseCompile(line.Text("UseMp"));
    row->AddCondition = ReleaseCompile(line.Text("AddCondition"));
    row->AddTmpAction = ReleaseCompileList(line.Text("AddTmpAction"));
    row->ActiveLevel = line.Int("ActiveLevel");
    // Every '&' separates, so "a&&b" gives the same two conditions as "a&b", and no single
    // condition can contain that character. A piece that compiles to null is left out of the list.
    for (const std::string& piece : Split(line.Text("ReleaseCondition"), '&', true))
        if (QvExprPtr condition = ReleaseCompile(piece)) row->ReleaseCondition.push_back(std::move(condition));
    if (!row->m_ReleaseParam.LoadFromLine(line.Row())) return false;
    row->Icon = line.Text("Icon");
    return id > 0 && id < 65535;
}

bool CGameResTableEffect::LoadLine(CSkillResLine& line, CEffectClass* row, int32_t mode) {
    if (mode == 1) {
        row->Name = line.Text("Name");
        row->Desc = line.Text("Desc");
        { const int32_t lineId = line.Int("ID"); return lineId > 0 && lineId < 65535; }
    }
    row->Clear(true);
    const int32_t id = line.Int("ID");
    row->ID = uint16_t(id);
    row->m_Type = uint16_t(line.Int("m_Type"));
    row->m_Level = uint16_t(line.Int("m_Level"));
    row->m_DeBuffWeakType = uint16_t(line.Int("m_DeBuffWeakType"));
    row->m_bOverlayOnSameLevel = line.Flag("m_bOverlayOnSameLevel");
    row->m_bDisableSelfRemove = line.Flag("m_bDisableSelfRemove");
    row->m_pAddCondition = ReleaseCompile(line.Text("m_pAddCondition"));
    row->m_pEffectEndAction = ReleaseCompileList(line.Text("m_pEffectEndAction"));
    row->m_bAttackDisappear = line.Flag("m_bAttackDisappear");
    row->m_bBeAttackDisappear = line.Flag("m_bBeAttackDisappear");
    row->m_bMoveDisappear = line.Flag("m_bMoveDisappear");
    row->m_bDieDisappear = line.Flag("m_bDieDisappear");
    // Has to come before the three phase flags are set, so that they override whatever this call
    // stored in them.
    if (!row->m_ReleaseParam.LoadFromLine(line.Row())) return false;
    // An effect always runs as a loading phase alone, whatever its ReleaseType.
    row->m_ReleaseParam.m_bHasPreAct = false;
    row->m_ReleaseParam.m_bHasLoading = true;
    row->m_ReleaseParam.m_bHasLaunch = false;
    row->m_Trigger_Total = line.Int("m_Trigger_Total");
    // With a total of 0 the trigger columns are not read: the lists stay null and
    // m_bTrigger_CountMiss keeps the true that Clear gave it.
    if (row->m_Trigger_Total != 0) {
        row->m_Trigger_Every = line.Flag("m_Trigger_Every");
        row->m_bTrigger_CountMiss = line.Flag("m_bTrigger_CountMiss");
        // Starts at 1 because entry 0 of both name tables is null.
        for (int32_t index = 1; index < SKILL_COMBAT_EVENTS; ++index) {
            row->m_pTrigger_Self[size_t(index)] = ReleaseCompileList(line.Text(SELF_TRIGGER_COLUMNS[index]));
            row->m_pTrigger_Target[size_t(index)] = ReleaseCompileList(line.Text(TARGET_TRIGGER_COLUMNS[index]));
        }
    }
    row->m_graph_StartEff = line.Text("m_graph_StartEff");
    row->m_graph_StartEffLink = line.Text("m_graph_StartEffLink");
    row->m_graph_Eff = line.Text("m_graph_Eff");
    row->m_graph_EffLink = line.Text("m_graph_EffLink");
    row->Icon = line.Text("Icon");
    row->m_bNotShowInfo = line.Flag("m_bNotShowInfo");
    row->m_bHide = line.Flag("m_bHide");
    row->bcache = line.Flag("bcache");
    return id > 0 && id < 65535;
}

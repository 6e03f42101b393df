/*
 * Fills a release record from one table row and later tells whether it can be used. LoadFromLine
 * reads cells through CCells, which turns them into numbers, flags, names and compiled
 * expressions. It refuses only a bad Special, so a caller that needs a usable record must also ask
 * IsValid, which looks at the phase flags, PreTime and DmgType that the load left behind. Reset
 * puts the rule fields back to their defaults and leaves the presentation fields as loaded.
 */
#include "gs_release_param.h"

#include <cstdio>
#include <cstdlib>

// LoadFromLine indexes this array with the enum value, so the names must keep the order of
// ERActionType; two swapped names would load lists into the wrong phases. A new enum entry without
// a name here still compiles and leaves a null pointer at the end.
const char* const RELEASE_PHASE_COLUMNS[raction_Count] = {
    "BeforeLoadingSelf", "BeforeLoadingTarget", "BeforeLoadingTmpSelf", "BeforeLoadingTmpTarget",
    "LoadingSelf",       "LoadingTarget",       "LoadingTmpSelf",       "LoadingTmpTarget",
    "LaunchSelf",        "LaunchTarget",        "LaunchTmpSelf",        "LaunchTmpTarget",
};

namespace {

// The pieces of text between ";" (empty pieces kept).
std::vector<std::string> SplitAll(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        // For "10;20" the first find gives 2, so "10" is stored and start becomes 3; the next find
        // fails and the rest, "20", is the last piece. Empty text gives one empty piece, not none.
        const size_t end = text.find(';', start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        // After a trailing ";" start equals the text's size, which substr still accepts, so "a;"
        // gives "a" and an empty piece.
        start = end + 1;
    }
    return pieces;
}

// Reads the cells of one row by column name. It keeps a reference to the row, so it must not
// outlive it.
class CCells {
public:
    explicit CCells(const qv_base::QvTableRow& row) : m_row(row) {}
    const char* Cell(const char* column) const {
        // A row without a table or with an invalid line reads as all empty cells: LoadFromLine
        // then succeeds with no phase flag set, and IsValid refuses the record.
        if (!m_row.m_pTable || !m_row.IsValid()) return "";
        const char* cell = m_row.m_pTable->GetCellByName(m_row.m_iLine, column);
        return cell ? cell : "";
    }
    std::string Text(const char* column) const { return Cell(column); }
    // atoi takes the leading number: "12ab" reads as 12, and empty or non-numeric text as 0.
    int32_t Int(const char* column) const { return std::atoi(Cell(column)); }
    bool Flag(const char* column) const { return Int(column) != 0; }
    // An empty cell ends as a null expression, which is how IsValid notices a missing PreTime.
    QvExprPtr Expr(const char* column) const { return ReleaseCompile(Cell(column)); }
    QvExprListPtr List(const char* column) const { return ReleaseCompileList(Cell(column)); }
    // A link name; "root" when the cell is empty.
    std::string Link(const char* column) const {
        std::string text = Text(column);
        return text.empty() ? std::string("root") : text;
    }
    std::vector<std::string> Names(const char* column) const {
        const std::string text = Text(column);
        // The empty cell is caught first because SplitAll would return one empty name for it.
        return text.empty() ? std::vector<std::string>() : SplitAll(text);
    }

private:
    const qv_base::QvTableRow& m_row;
};

}  // namespace

bool SReleaseParam::LoadFromLine(const qv_base::QvTableRow& row) {
    const CCells cells(row);
    const int32_t releaseType = cells.Int("ReleaseType");
    // Type 1 is launch alone, 2 is pre-act and launch, 3 is loading alone. Any other number, or an
    // empty cell, leaves all three flags false, which IsValid refuses.
    m_bHasPreAct = releaseType == 2;
    m_bHasLoading = releaseType == 3;
    m_bHasLaunch = releaseType == 1 || releaseType == 2;
    TargetType = cells.Int("TargetType");
    Benefit = cells.Int("Benefit");
    TargetCondition = cells.Expr("TargetCondition");
    TargetRadius = cells.Expr("TargetRadius");
    PreTime = cells.Expr("PreTime");
    LoadingTime = cells.Expr("LoadingTime");
    // An empty cell stores 0 here, not the 1 that a new or reset record holds.
    LoadingCount = cells.Int("LoadingCount");
    LoadingPeriod = cells.Int("LoadingPeriod");
    LaunchWait = 0;
    CriticalRate = cells.Expr("CriticalRate");
    CriticalDmg = cells.Expr("CriticalDmg");
    ExecuteMissRate = cells.Expr("ExecuteMissRate");
    ExpressionMissRate = cells.Expr("ExpressionMissRate");
    pBreakMissExpr = cells.Expr("pBreakMissExpr");
    TargetCount = cells.Int("TargetCount");
    TargetRange = cells.Int("TargetRange");
    for (int32_t type = 0; type < raction_Count; ++type) m_PhaseExprs[size_t(type)] = cells.List(RELEASE_PHASE_COLUMNS[type]);

    // Cleared first because the branches below assign only for matching part counts. "10;20" sets
    // both, "10" only the minimum, ";20" only the maximum since its first part is empty, and
    // "1;2;3" neither, without a log line.
    DamageMin.reset();
    DamageMax.reset();
    const std::string damage = cells.Text("DamageMinMax");
    if (!damage.empty()) {
        const std::vector<std::string> parts = SplitAll(damage);
        if (parts.size() == 1 || parts.size() == 2) DamageMin = ReleaseCompile(parts[0]);
        if (parts.size() == 2) DamageMax = ReleaseCompile(parts[1]);
    }

    CDTime = cells.Expr("CDTime");
    PublicCDTime = cells.Int("PublicCDTime");
    ForbiddenTime = cells.Int("ForbiddenTime");
    PoseTime = cells.Int("PoseTime");
    TypeCDId = cells.Int("TypeCDId");
    NoDamage = cells.Flag("NoDamage");
    RealDmgTime = cells.Int("RealDmgTime");
    AddtionShowParam = cells.Int("AddtionShowParam");
    DmgType = cells.Int("DmgType");
    bNotCheckAttState = cells.Flag("bNotCheckAttState");
    bDungeonOnly = cells.Flag("bDungeonOnly");
    Special = cells.Int("Special");
    NeedIdentity = cells.Int("NeedIdentity");

    graph_PreStartPose = cells.Text("graph_PreStartPose");
    graph_PreStartEff = cells.Text("graph_PreStartEff");
    graph_PreStartEffLink = cells.Link("graph_PreStartEffLink");
    graph_PreStartWMPath = cells.Text("graph_PreStartWMPath");
    graph_PrePose = cells.Text("graph_PrePose");
    graph_PreEff = cells.Text("graph_PreEff");
    graph_PreEffLink = cells.Link("graph_PreEffLink");
    graph_PreMWPath = cells.Text("graph_PreMWPath");
    graph_PreMWEff = cells.Names("graph_PreMWEff");
    graph_PreMWEffLink = cells.Names("graph_PreMWEffLink");
    graph_StartPose = cells.Text("graph_StartPose");
    graph_StartEff = cells.Text("graph_StartEff");
    graph_StartEffLink = cells.Link("graph_StartEffLink");
    graph_StartPath = cells.Text("graph_StartPath");
    graph_bLoadingStartScale = cells.Flag("graph_bLoadingStartScale");
    graph_FlyEff = cells.Text("graph_FlyEff");
    // The cast keeps the low 8 bits: 258 becomes 2, and 256 becomes 0, which skips the parameters
    // below.
    graph_MissileType = uint8_t(cells.Int("graph_MissileType"));
    if (graph_MissileType != 0) {
        float* p = graph_MissileParam.data();
        // sscanf stores values until the text stops matching, so "1000;2" fills two entries and
        // leaves the other four as they were, 0 in a new record.
        const int read = std::sscanf(cells.Cell("graph_MissileParam"), "%f;%f;%f;%f;%f;%f", &p[0], &p[1], &p[2], &p[3],
                                     &p[4], &p[5]);
        // A short list is only logged; the load goes on and can still succeed.
        if (read < RELEASE_MISSILE_PARAMS)
            ReleaseLogError("SReleaseParam::LoadFromLine: parse \xD7\xD3\xB5\xAF\xB2\xCE\xCA\xFD error.\n");
        // The cell holds milliseconds: 1500 becomes 1.5.
        p[0] /= 1000.0f;
    }
    graph_SceneEff = cells.Text("graph_SceneEff");
    graph_FlyMWPath = cells.Text("graph_FlyMWPath");
    graph_FlyMWEff = cells.Names("graph_FlyMWEff");
    graph_FlyMWEffLink = cells.Names("graph_FlyMWEffLink");
    graph_bFlyMWScale = cells.Flag("graph_bFlyMWScale");
    graph_LoadingPose = cells.Text("graph_LoadingPose");
    graph_LoadingEff = cells.Text("graph_LoadingEff");
    // Read with Text, not Link, so an empty cell stays empty instead of becoming "root"; the same
    // goes for graph_HitEffLink.
    graph_LoadingEffLink = cells.Text("graph_LoadingEffLink");
    graph_LoadingEffTick = cells.Int("graph_LoadingEffTick");
    graph_LoadingPath = cells.Text("graph_LoadingPath");
    graph_bLoadingScale = cells.Flag("graph_bLoadingScale");
    graph_EndPose = cells.Text("graph_EndPose");
    graph_EndEff = cells.Text("graph_EndEff");
    graph_EndEffLink = cells.Link("graph_EndEffLink");
    graph_LoadingEndPath = cells.Text("graph_LoadingEndPath");
    graph_bLoadingEndScale = cells.Flag("graph_bLoadingEndScale");
    graph_Param2 = cells.Int("graph_Param2");
    // Values 4 and 5 are stored as 0, so readers of the record see no movement for them.
    if (graph_Param2 == 4 || graph_Param2 == 5) graph_Param2 = 0;
    graph_HitEff = cells.Text("graph_HitEff");
    graph_HitEffLink = cells.Text("graph_HitEffLink");
    bcache = cells.Flag("bcache");
    bPrePoseDrawInWeapon = cells.Flag("bPrePoseDrawInWeapon");
    bLaunchHideWeapon = cells.Flag("bLaunchHideWeapon");

    // The one check that makes the load fail; the phases and DmgType are left to IsValid.
    if (Special < 0 || Special > RELEASE_SPECIAL_MAX) {
        ReleaseLogError("ReleaseParam Special Error!\n");
        return false;
    }
    return true;
}

bool SReleaseParam::IsValid() const {
    if (!m_bHasLoading && !m_bHasLaunch) return false;
    // Only the pre-act time is required; a loading release passes even with a null LoadingTime.
    if (m_bHasPreAct && !PreTime) return false;
    return DmgType >= 0 && DmgType <= RELEASE_DMG_TYPE_MAX;
}

void SReleaseParam::Reset(bool release) {
    // Generic so that it takes single expressions and lists alike. Both ways leave the pointer
    // null, but only reset frees the object, so a caller passing false must be sure that something
    // else owns every expression.
    auto drop = [release](auto& owned) {
        if (release) owned.reset();
        else (void)owned.release();   // owned elsewhere: forget without freeing
    };
    m_bHasPreAct = m_bHasLoading = m_bHasLaunch = false;
    drop(PreTime);
    drop(LoadingTime);
    // Matches the member's default, so a reset record has one loading pulse like a new one.
    LoadingCount = 1;
    LoadingPeriod = 0;
    LaunchWait = 0;
    for (QvExprListPtr& list : m_PhaseExprs) drop(list);
    PublicCDTime = 0;
    drop(CDTime);
    TypeCDId = ForbiddenTime = PoseTime = TargetType = Benefit = 0;
    drop(TargetCondition);
    Special = NeedIdentity = 0;
    NoDamage = false;
    RealDmgTime = TargetCount = TargetRange = 0;
    drop(TargetRadius);
    drop(DamageMin);
    drop(DamageMax);
    drop(CriticalRate);
    drop(CriticalDmg);
    drop(ExecuteMissRate);
    drop(ExpressionMissRate);
    drop(pBreakMissExpr);
    AddtionShowParam = DmgType = 0;
    bNotCheckAttState = bDungeonOnly = false;
}

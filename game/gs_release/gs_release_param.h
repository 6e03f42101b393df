#pragma once
// SReleaseParam: how one skill, effect or item is released: its phases and
// their times, how it chooses and checks targets, its rate and damage
// formulas, its cooldown columns, the twelve phase expression lists and the
// names the presentation shows it with. The skill, effect and item tables each
// embed one per row and fill it from the same csv line (LoadFromLine); the
// record owns its compiled expressions and lives as long as its row. A release
// keeps a pointer to it. Main thread only.
#include "gs_release_expr.h"
#include "qv_table.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The phase expression lists, in column order.
enum ERActionType : int32_t {
    raction_BeforeLoadingSelf = 0,
    raction_BeforeLoadingTarget,
    raction_BeforeLoadingTmpSelf,
    raction_BeforeLoadingTmpTarget,
    raction_LoadingSelf,
    raction_LoadingTarget,
    raction_LoadingTmpSelf,
    raction_LoadingTmpTarget,
    raction_LaunchSelf,
    raction_LaunchTarget,
    raction_LaunchTmpSelf,
    raction_LaunchTmpTarget,
    raction_Count
};

// The column of each phase list, indexed by ERActionType.
extern const char* const RELEASE_PHASE_COLUMNS[raction_Count];

constexpr int32_t RELEASE_SPECIAL_MAX = 15;
constexpr int32_t RELEASE_DMG_TYPE_MAX = 7;
constexpr int32_t RELEASE_MISSILE_PARAMS = 6;

struct SReleaseParam {
    SReleaseParam() = default;
    SReleaseParam(const SReleaseParam&) = delete;
    SReleaseParam& operator=(const SReleaseParam&) = delete;
    ~SReleaseParam() = default;

    // Fills the record from the cells of the row, found by column title (a
    // missing column reads as empty). False only when Special is outside
    // 0..15; everything before it has been read by then.
    [[nodiscard]] bool LoadFromLine(const qv_base::QvTableRow& row);
    // Loading or launch present, a PreTime expression whenever pre-act is, and
    // DmgType within 0..7.
    bool IsValid() const;
    // Flags, numbers and expressions (everything before the presentation
    // columns) back to false, 0 or null, the loading count to 1. With release
    // false the expressions are only forgotten: their owner is elsewhere.
    void Reset(bool release);

    bool m_bHasPreAct = false;
    bool m_bHasLoading = false;
    bool m_bHasLaunch = false;
    QvExprPtr PreTime;                  // ms
    QvExprPtr LoadingTime;              // ms
    int32_t LoadingCount = 1;           // loading pulses
    int32_t LoadingPeriod = 0;          // ms between pulses when the count is not positive
    int32_t LaunchWait = 0;             // always 0: the launch follows its begin at once
    std::array<QvExprListPtr, raction_Count> m_PhaseExprs;
    int32_t PublicCDTime = 0;
    QvExprPtr CDTime;                   // ms
    int32_t TypeCDId = 0;               // releases with the same non-zero value share a cooldown
    int32_t ForbiddenTime = 0;
    int32_t PoseTime = 0;               // ms that a release pose lasts
    int32_t TargetType = 0;
    int32_t Benefit = 0;                // 0 hostile, 1 friendly, 2 any
    QvExprPtr TargetCondition;
    int32_t Special = 0;                // 0 none, else the index 1..15 of a special immunity
    int32_t NeedIdentity = 0;
    bool NoDamage = false;
    int32_t RealDmgTime = 0;
    int32_t TargetCount = 0;
    int32_t TargetRange = 0;            // 200 and more: a ranged attack
    QvExprPtr TargetRadius;
    QvExprPtr DamageMin;
    QvExprPtr DamageMax;
    QvExprPtr CriticalRate;
    QvExprPtr CriticalDmg;
    QvExprPtr ExecuteMissRate;
    QvExprPtr ExpressionMissRate;
    QvExprPtr pBreakMissExpr;
    int32_t AddtionShowParam = 0;
    int32_t DmgType = 0;                // 0..7
    bool bNotCheckAttState = false;
    bool bDungeonOnly = false;

    // Presentation (read by the action presentation), in column order.
    std::string graph_PreStartPose, graph_PreStartEff, graph_PreStartEffLink, graph_PreStartWMPath;
    std::string graph_PrePose, graph_PreEff, graph_PreEffLink, graph_PreMWPath;
    std::vector<std::string> graph_PreMWEff, graph_PreMWEffLink;
    std::string graph_StartPose, graph_StartEff, graph_StartEffLink, graph_StartPath;
    bool graph_bLoadingStartScale = false;
    std::string graph_FlyEff;
    uint8_t graph_MissileType = 0;
    std::array<float, RELEASE_MISSILE_PARAMS> graph_MissileParam{};   // the first one in seconds
    std::string graph_SceneEff, graph_FlyMWPath;
    std::vector<std::string> graph_FlyMWEff, graph_FlyMWEffLink;
    bool graph_bFlyMWScale = false;
    std::string graph_LoadingPose, graph_LoadingEff, graph_LoadingEffLink;
    int32_t graph_LoadingEffTick = 0;
    std::string graph_LoadingPath;
    bool graph_bLoadingScale = false;
    std::string graph_EndPose, graph_EndEff, graph_EndEffLink, graph_LoadingEndPath;
    bool graph_bLoadingEndScale = false;
    int32_t graph_Param2 = 0;           // movement of a melee release: 0 none, 6 jump, 7 dash
    std::string graph_HitEff, graph_HitEffLink;
    bool bcache = false;
    bool bPrePoseDrawInWeapon = false;
    bool bLaunchHideWeapon = false;
};

#pragma once
// CObjectAi: a creature's queue of AI commands, short goals that take several
// actions to reach: get in range of a creature or point and use a skill or an
// item (again and again with repeat), walk up to a creature and look at its
// drops or talk to it, follow a creature, walk across the scene along the
// waypoint network. The front command runs; a new command removes every
// command behind the last one that outranks it (by the priorities of the
// "ai_cmd_info" table). Commands turn themselves into actions through the
// creature's action controller and come from per-type pools. Main thread only.
#include <cstdint>
#include <vector>

class CGameCreature;
class CObjectAi;
class QvPathNode;
class QvPathNodeMgr;

enum EAiCommand : uint8_t {
    AI_None = 0,
    AI_Attack = 1,
    AI_MoveTo_XX = 2,
    AI_Follow = 3,
    AI_MoveTo = 4,
    AI_Max = 5,
};

// One row of "table/ai_cmd_info.csv".
struct SAiCmdPriority {
    int32_t iCmdID = 0;
    int32_t exePri = 0;    // while the command runs (the front of the queue)
    int32_t quePri = 0;    // while it waits, and of a newly added command
    bool onlyExec = false; // run at once or not at all
};
// Installed by the resource loader: the row of an identifier, false when none.
using AiPriorityLookup = bool (*)(int32_t id, SAiCmdPriority* out);
void SetAiPriorityLookup(AiPriorityLookup lookup);
// Installed by the resource loader: the waypoint network of a scene id, null when none.
using ScenePathLookup = QvPathNodeMgr* (*)(int32_t sceneId);
void SetScenePathLookup(ScenePathLookup lookup);

struct SAiCommand {
    virtual ~SAiCommand() = default;
    virtual void Reset() {}

    CObjectAi* m_pOwner = nullptr;
    uint8_t m_cType = AI_None;
    int32_t m_nDisplacedBy = 0;
    uint8_t m_bRunning = 0;
    uint8_t m_bInitialised = 0;
    int32_t m_nState = 0;
    uint32_t m_dwElapsed = 0;
};

struct SACAttack : SAiCommand {
    enum : int32_t { SOURCE_SKILL = 0, SOURCE_ITEM = 1 };
    enum : int32_t { TARGET_CREATURE = 0, TARGET_POINT = 1 };
    void Reset() override;
    int32_t m_nSourceKind = 0;
    uint16_t m_wId = 0;
    int32_t m_nTargetMode = 0;
    int32_t m_nTargetId = 0;
    float m_fTargetX = 0.0f;
    float m_fTargetY = 0.0f;
    uint32_t m_dwRange = 0;
    uint8_t m_bRepeat = 0;
    float m_fTargetRadius = 0.0f;
};

struct SACMoveTo_XX : SAiCommand {
    enum : int32_t { ARRIVE_VIEW_DROPS = 0, ARRIVE_INTERACT = 1 };
    void Reset() override;
    int32_t m_nArrivalAction = 0;
    int32_t m_nMeasuring = 0;
    int32_t m_nTargetId = 0;
    float m_fTargetRadius = 0.0f;
    float m_fTargetX = 0.0f;
    float m_fTargetY = 0.0f;
    uint32_t m_dwRange = 60;
};

struct SACFollow : SAiCommand {
    void Reset() override;
    int32_t m_nTargetId = 0;
    float m_fTargetX = 0.0f;
    float m_fTargetY = 0.0f;
    float m_fTargetRadius = 0.0f;
};

struct SACMoveTo : SAiCommand {
    void Reset() override;
    int32_t m_nStartNodeId = 0;
    float m_fDestX = 0.0f;
    float m_fDestY = 0.0f;
    QvPathNodeMgr* pPathNodeMgr = nullptr;
    QvPathNode* pNextPathNode = nullptr;
    QvPathNode* pFinalPathNode = nullptr;
};

class CObjectAi {
public:
    explicit CObjectAi(CGameCreature* creature);
    // Gives the commands still queued back to their pools.
    virtual ~CObjectAi();
    CObjectAi(const CObjectAi&) = delete;
    CObjectAi& operator=(const CObjectAi&) = delete;

    // Reads the four priority rows; false (logged) when a row is missing or
    // names another identifier.
    static bool StaticInit(void* settings);
    static void StaticShutdown() {}
    static const SAiCmdPriority& GetPriority(int32_t id);

    // The new command (fill its fields at once; it starts on the next tick),
    // or none when an only-execute command is outranked.
    SAiCommand* AddCommand(int32_t id);
    SACFollow* AddFollow(int32_t targetId);
    SACMoveTo* AddMoveTo(int32_t startNodeId, float x, float y);
    SAiCommand* GetCurrentCommand() const { return m_queue.empty() ? nullptr : m_queue.front(); }
    const std::vector<SAiCommand*>& GetQueue() const { return m_queue; }
    void Clear();
    void Tick(int32_t ms);
    CGameCreature* GetCreature() const { return m_pGameCre; }

    SAiCommand* _CreateCommand(int32_t id);
    void _AiCommandInit(SAiCommand* command);
    void _AiCommandTick(SAiCommand* command, int32_t ms);

private:
    bool InitAttack(SACAttack* attack);
    bool InitMoveToXX(SACMoveTo_XX* command);
    bool InitFollow(SACFollow* follow);
    bool InitPathWalk(SACMoveTo* walk);
    void TickAttack(SACAttack* attack);
    void TickMoveToXX(SACMoveTo_XX* command);
    void TickFollow(SACFollow* follow);
    void TickPathWalk(SACMoveTo* walk);
    // Re-starts the command when the creature stopped walking, or (unless
    // onlyWhenStopped) every 512 ms when the target has moved. False: the target is gone.
    bool WatchWalk(SAiCommand* command, int32_t targetId, float& targetX, float& targetY, bool pointOnly);
    bool WalkToApproach(float targetX, float targetY, float gap);
    void ShowAutoWalkFailure();
    CGameCreature* FindTarget(int32_t id) const;

    std::vector<SAiCommand*> m_queue;
    CGameCreature* m_pGameCre;
};

void DestroyAiCommand(SAiCommand* command);
int32_t GetAiCommandPoolUsed(int32_t id);

#pragma once
// The task table: read from the common and the region "table/task.csv" in
// normal mode (a task in both keeps the later scalars and the lists of both),
// then from the language folder's "task_desc.csv" in overlay mode, which sets
// only the texts of tasks that exist. The rows own their compiled
// expressions, which the table hands back to the expression manager. Main
// thread only.
#include "qv_expression.h"
#include "res_table.h"

#include <string>
#include <vector>

constexpr int TASK_MAX_SELECT_REWARD = 3;
// The accepting school "all" (schools are 0 to 4).
constexpr int32_t TASK_PARTY_ALL = 6;

struct STaskPartyReward {
    int32_t party = 0;
    qv_base::QvExpr* expr = nullptr;
};

struct STaskInfo {
    int32_t id = 0;
    int32_t force = 0;
    std::string name;
    std::string desc;
    std::string talkPre;
    std::string talkAccept;
    std::string talkDoing;
    std::string talkFinish;
    std::string talkFailed;
    std::vector<std::string> acceptReq;
    std::vector<std::string> acceptExe;
    std::vector<std::string> finishReq;
    std::vector<std::string> finishExe;
    std::vector<std::string> rewardFix;
    std::vector<std::string> rewardFixExp;
    std::vector<std::string> rewardSelect;
    std::vector<std::string> cancelExe;
    std::vector<std::string> partyRewardLines;
    std::vector<qv_base::QvExpr*> acceptReqExprs;
    std::vector<qv_base::QvExpr*> acceptExeExprs;
    std::vector<qv_base::QvExpr*> finishReqExprs;
    std::vector<qv_base::QvExpr*> finishExeExprs;
    std::vector<qv_base::QvExpr*> rewardFixExprs;
    std::vector<qv_base::QvExpr*> rewardFixExpExprs;
    std::vector<qv_base::QvExpr*> rewardSelectExprs;
    std::vector<qv_base::QvExpr*> cancelExeExprs;
    std::vector<STaskPartyReward> partyRewards;
    int32_t lev = 0;
    int32_t dif = 0;
    int32_t once = 0;
    int32_t dayNum = 0;
    int32_t dayRate = 0;
    int32_t teamShared = 0;
    int32_t acceptMinLev = 0;
    int32_t acceptMaxLev = 0;
    int32_t acceptParty = 0;
    int32_t timeLimit = 0;
    std::vector<int32_t> killNpcId;
    std::vector<int32_t> killNpcNum;
    std::vector<int32_t> useItemId;
    std::vector<int32_t> useItemNum;
    std::vector<int32_t> getItemId;
    std::vector<int32_t> getItemNum;
    int32_t relatedType = 0;
    int32_t relatedNpcId = 0;
    int32_t relatedNpcNum = 0;
    std::vector<int32_t> itemDropNpcId;
    std::vector<int32_t> itemDropId;
    std::vector<float> itemDropRate;
    std::vector<int32_t> itemDropNum;
    int32_t acceptNpc = 0;
    int32_t finishNpc = 0;
    int32_t teamAccept = 0;
    int32_t mask = 0;
};

// The school of a word: "em" 0, "fm" 1, "qc" 2, "bh" 3, "xq" 4, and "all" 6
// when allowAll; -1 for any other text.
int32_t ResPartyFromWord(const std::string& word, bool allowAll);

// Something that keeps task rows it found (by pointer, GetTaskRes say): told
// whenever they may have gone, moved or changed their conditions, before
// anything can read them again. Rows are never removed or moved while their
// table lives, so that is when the task table is made or released
// (TouchTaskRows), or when a caller that finds rows its own way changes that
// way. A keeper is on the list from AddTaskRowsKeeper to RemoveTaskRowsKeeper or its end.
class ITaskRowsKeeper;
void AddTaskRowsKeeper(ITaskRowsKeeper* keeper);
void RemoveTaskRowsKeeper(ITaskRowsKeeper* keeper);

class ITaskRowsKeeper {
public:
    virtual void OnTaskRowsChanged() = 0;

protected:
    ITaskRowsKeeper() = default;
    // A keeper that goes while listed leaves the list, so no touch calls through it.
    ~ITaskRowsKeeper() { RemoveTaskRowsKeeper(this); }
    // A copy would carry the original's place on the list.
    ITaskRowsKeeper(const ITaskRowsKeeper&) = delete;
    ITaskRowsKeeper& operator=(const ITaskRowsKeeper&) = delete;

private:
    friend void AddTaskRowsKeeper(ITaskRowsKeeper* keeper);
    friend void RemoveTaskRowsKeeper(ITaskRowsKeeper* keeper);
    friend void TouchTaskRows();
    ITaskRowsKeeper* m_pNextKeeper = nullptr;
    ITaskRowsKeeper** m_ppKeeperLink = nullptr;   // the link that points here while listed
};
// Tells every keeper that its rows may have gone.
void TouchTaskRows();

class CGameResTableTask : public CGameResTable<STaskInfo> {
public:
    CGameResTableTask() = default;
    ~CGameResTableTask() override;
    bool LoadLine(CResLine& line, STaskInfo* row, bool overlay) override;
    // Appends what compiles; logs each text that does not. Always true.
    bool CompileExpressions(const std::vector<std::string>& texts, std::vector<qv_base::QvExpr*>& exprs);
};

#include "res_task.h"

#include "res_expr.h"

int32_t ResPartyFromWord(const std::string& word, bool allowAll) {
    static const char* const WORDS[] = {"em", "fm", "qc", "bh", "xq"};
    for (int32_t i = 0; i < 5; ++i) {
        if (word == WORDS[i]) return i;
    }
    if (allowAll && word == "all") return TASK_PARTY_ALL;
    return -1;
}

CGameResTableTask::~CGameResTableTask() {
    for (auto& [id, row] : GetRows()) {
        (void)id;
        for (auto* list : {&row->acceptReqExprs, &row->acceptExeExprs, &row->finishReqExprs, &row->finishExeExprs,
                           &row->rewardFixExprs, &row->rewardFixExpExprs, &row->rewardSelectExprs,
                           &row->cancelExeExprs}) {
            ResReleaseExprs(*list);
        }
        for (STaskPartyReward& reward : row->partyRewards) GetResExprManager().ReleaseExpr(reward.expr);
        row->partyRewards.clear();
    }
}

bool CGameResTableTask::CompileExpressions(const std::vector<std::string>& texts,
                                           std::vector<qv_base::QvExpr*>& exprs) {
    qv_base::QvExprManager& manager = GetResExprManager();
    for (const std::string& text : texts) {
        if (qv_base::QvExpr* expr = manager.Compile(text.c_str())) {
            exprs.push_back(expr);
        } else {
            ResLogError("task table AnalyseString error: %s\n", manager.GetErrorText());
        }
    }
    return true;
}

bool CGameResTableTask::LoadLine(CResLine& line, STaskInfo* row, bool overlay) {
    if (overlay) {
        row->name = line.Text("name");
        row->desc = line.Text("desc");
        row->talkPre = line.Text("talk_pre");
        row->talkAccept = line.Text("talk_accept");
        row->talkDoing = line.Text("talk_doing");
        row->talkFinish = line.Text("talk_finish");
        row->talkFailed = line.Text("talk_failed");
        return true;
    }

    row->id = line.Int("ID");
    struct TextList {
        const char* column;
        std::vector<std::string>* texts;
        std::vector<qv_base::QvExpr*>* exprs;
    };
    const TextList lists[] = {
        {"accept_req", &row->acceptReq, &row->acceptReqExprs},
        {"accept_exe", &row->acceptExe, &row->acceptExeExprs},
        {"finish_req", &row->finishReq, &row->finishReqExprs},
        {"finish_exe", &row->finishExe, &row->finishExeExprs},
        {"reward_fix", &row->rewardFix, &row->rewardFixExprs},
        {"reward_fix_exp", &row->rewardFixExp, &row->rewardFixExpExprs},
        {"reward_select", &row->rewardSelect, &row->rewardSelectExprs},
        {"cancel_exe", &row->cancelExe, &row->cancelExeExprs},
    };
    // The pieces of this line only: a row read again compiles just its new texts.
    std::vector<std::string> pieces[std::size(lists)];
    for (size_t i = 0; i < std::size(lists); ++i) {
        pieces[i] = ResSplit(line.Text(lists[i].column), true, "\n\r;");
        lists[i].texts->insert(lists[i].texts->end(), pieces[i].begin(), pieces[i].end());
    }
    const std::vector<std::string> partyLines = ResSplit(line.Text("party_reward"), true, "\n\r");
    row->partyRewardLines.insert(row->partyRewardLines.end(), partyLines.begin(), partyLines.end());

    if (row->rewardSelect.size() > size_t(TASK_MAX_SELECT_REWARD)) {
        ResLogInfo("max sel reward %d > %d\n", int32_t(row->rewardSelect.size()), TASK_MAX_SELECT_REWARD);
        return line.Refuse("reward_select", "task %d: too many selectable rewards\n", row->id);
    }

    row->acceptNpc = 0;
    row->finishNpc = 0;
    row->force = line.Int("force");
    row->lev = line.Int("lev");
    row->dif = line.Int("dif");
    row->once = line.Int("once");
    row->dayNum = line.Int("day_num");
    row->dayRate = ResTruncate(line.Double("day_rate"));
    row->teamShared = line.Int("team_shared");
    row->acceptMinLev = line.Int("accept_min_lev");
    row->acceptMaxLev = line.Int("accept_max_lev");
    const int32_t party = ResPartyFromWord(line.Text("accept_party"), true);
    if (party < 0) return line.Refuse("accept_party", "task %d: unknown school word\n", row->id);
    row->acceptParty = party;
    row->timeLimit = line.Int("time_limit");

    row->relatedType = line.Int("related_type");
    row->relatedNpcId = line.Int("related_npcid");
    row->relatedNpcNum = line.Int("related_npcnum");
    struct NumberList {
        const char* column;
        std::vector<int32_t>* values;
    };
    const NumberList numbers[] = {
        {"kill_npc_id", &row->killNpcId},     {"kill_npc_num", &row->killNpcNum},
        {"use_item_id", &row->useItemId},     {"use_item_num", &row->useItemNum},
        {"get_item_id", &row->getItemId},     {"get_item_num", &row->getItemNum},
        {"item_drop_npcid", &row->itemDropNpcId}, {"item_drop_id", &row->itemDropId},
        {"item_drop_num", &row->itemDropNum},
    };
    for (const NumberList& list : numbers) {
        for (int32_t value : ResSplitInt(line.Text(list.column), true)) list.values->push_back(value);
    }
    for (float rate : ResSplitFloat(line.Text("item_drop_rate"), true)) row->itemDropRate.push_back(rate);

    if (row->killNpcId.size() != row->killNpcNum.size()) {
        ResLogInfo("[%d] kill npc id != kill npc num \n", row->id);
        return line.Refuse("kill_npc_num", "task %d: list lengths differ\n", row->id);
    }
    if (row->getItemId.size() != row->getItemNum.size()) {
        ResLogInfo("[%d] get item id != get item num\n", row->id);
        return line.Refuse("get_item_num", "task %d: list lengths differ\n", row->id);
    }
    if (row->useItemId.size() != row->useItemNum.size()) {
        ResLogInfo("[%d] use item id != use item num\n", row->id);
        return line.Refuse("use_item_num", "task %d: list lengths differ\n", row->id);
    }
    const size_t drops = row->itemDropNpcId.size();
    if (row->itemDropId.size() != drops || row->itemDropRate.size() != drops || row->itemDropNum.size() != drops) {
        ResLogInfo("[%d] itemDropId != itemDropRate != itemDropNum\n", row->id);
        return line.Refuse("item_drop_id", "task %d: list lengths differ\n", row->id);
    }

    for (size_t i = 0; i < std::size(lists); ++i) CompileExpressions(pieces[i], *lists[i].exprs);

    qv_base::QvExprManager& manager = GetResExprManager();
    for (const std::string& text : partyLines) {
        const std::vector<std::string> parts = ResSplit(text, true);
        const int32_t school = parts.size() == 2 ? ResPartyFromWord(parts[0], false) : -1;
        if (school < 0) {
            ResLogError("[%d] task partyReward error\n", row->id);
            return line.Refuse("party_reward", "task %d: a school reward line is not \"school;expression\"\n",
                               row->id);
        }
        if (qv_base::QvExpr* expr = manager.Compile(parts[1].c_str())) {
            row->partyRewards.push_back({school, expr});
        } else {
            ResLogError("[%d] task partyReward error\n", row->id);
            ResLogError("task table AnalyseString error: %s\n", manager.GetErrorText());
        }
    }
    row->teamAccept = line.Int("team_accept");
    row->mask = line.Int("mask");
    return true;
}

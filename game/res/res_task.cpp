/*
 * Fills task rows from csv lines and compiles their condition, action and reward texts with the
 * shared expression manager. LoadLine has two paths: an overlay line replaces only the display
 * texts, while a full line goes into a copy of the row, is checked, has its expressions compiled
 * and then replaces the row. The rows hold plain pointers to the compiled expressions, which the
 * destructor hands back to the manager, so the manager must outlive the table.
 */
#include "res_task.h"

#include "res_expr.h"

#include <utility>

// The position in WORDS is the returned number, so "qc" gives 2 and reordering the words would
// change stored values. The match is exact and case-sensitive; an unknown or empty word gives -1.
int32_t ResPartyFromWord(const std::string& word, bool allowAll) {
    static const char* const WORDS[] = {"em", "fm", "qc", "bh", "xq"};
    for (int32_t i = 0; i < 5; ++i) {
        if (word == WORDS[i]) return i;
    }
    if (allowAll && word == "all") return TASK_PARTY_ALL;
    return -1;
}

// The rows belong to the base class and still exist while this body runs, which makes this the
// last point where their expressions can be released.
CGameResTableTask::~CGameResTableTask() {
    for (auto& [id, row] : GetRows()) {
        (void)id;
        for (auto* list : {&row->acceptReqExprs, &row->acceptExeExprs, &row->finishReqExprs, &row->finishExeExprs,
                           &row->rewardFixExprs, &row->rewardFixExpExprs, &row->rewardSelectExprs,
                           &row->cancelExeExprs}) {
            ResReleaseExprs(*list);
        }
        for (STaskPartyReward& reward : row->partyRewards) GetResExprManager().ReleaseExpr(reward.expr);
        // Clearing the list leaves no released pointers behind in the row.
        row->partyRewards.clear();
    }
}

// A text that does not compile is logged and left out, and the result is still true. The positions
// of texts and expressions can therefore differ: if the second of three texts fails, exprs[1]
// comes from the third.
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
    // The id, numbers, lists and expressions stay as they are. A column that the overlay file
    // lacks reads as "", so it blanks the matching text.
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

    // The line is read into a copy that replaces the row only once every
    // check has passed: a refused line (a new row or a task read again)
    // leaves the row as it was and keeps no expression compiled for it.
    STaskInfo next = *row;
    next.id = line.Int("ID");
    struct TextList {
        const char* column;
        std::vector<std::string>* texts;
        std::vector<qv_base::QvExpr*>* exprs;
    };
    // The pointers lead into next and not into row, so a refusal after the lists have grown leaves
    // the stored row alone.
    const TextList lists[] = {
        {"accept_req", &next.acceptReq, &next.acceptReqExprs},
        {"accept_exe", &next.acceptExe, &next.acceptExeExprs},
        {"finish_req", &next.finishReq, &next.finishReqExprs},
        {"finish_exe", &next.finishExe, &next.finishExeExprs},
        {"reward_fix", &next.rewardFix, &next.rewardFixExprs},
        {"reward_fix_exp", &next.rewardFixExp, &next.rewardFixExpExprs},
        {"reward_select", &next.rewardSelect, &next.rewardSelectExprs},
        {"cancel_exe", &next.cancelExe, &next.cancelExeExprs},
    };
    // The pieces of this line only: a row read again compiles just its new texts.
    std::vector<std::string> pieces[std::size(lists)];
    for (size_t i = 0; i < std::size(lists); ++i) {
        pieces[i] = ResSplit(line.Text(lists[i].column), true, "\n\r;");
        // Texts are added behind those of an earlier line with the same ID. If the row holds "a"
        // and this line brings "b", the list becomes "a", "b" while pieces holds just "b".
        lists[i].texts->insert(lists[i].texts->end(), pieces[i].begin(), pieces[i].end());
    }
    // Splits at line ends only, because the ";" inside each piece separates the school word from
    // its expression and is needed further down.
    const std::vector<std::string> partyLines = ResSplit(line.Text("party_reward"), true, "\n\r");
    next.partyRewardLines.insert(next.partyRewardLines.end(), partyLines.begin(), partyLines.end());

    // Counts the rewards from earlier lines too, so a repeated ID can pass the limit even when its
    // own cell is short.
    if (next.rewardSelect.size() > size_t(TASK_MAX_SELECT_REWARD)) {
        ResLogInfo("max sel reward %d > %d\n", int32_t(next.rewardSelect.size()), TASK_MAX_SELECT_REWARD);
        return line.Refuse("reward_select", "task %d: too many selectable rewards\n", next.id);
    }

    // No column is read for these two, so reading a task again sets them back to zero.
    next.acceptNpc = 0;
    next.finishNpc = 0;
    next.force = line.Int("force");
    next.lev = line.Int("lev");
    next.dif = line.Int("dif");
    next.once = line.Int("once");
    next.dayNum = line.Int("day_num");
    next.dayRate = ResTruncate(line.Double("day_rate"));
    next.teamShared = line.Int("team_shared");
    next.acceptMinLev = line.Int("accept_min_lev");
    next.acceptMaxLev = line.Int("accept_max_lev");
    // "all" is accepted here, but an empty cell gives -1 and refuses the line.
    const int32_t party = ResPartyFromWord(line.Text("accept_party"), true);
    if (party < 0) return line.Refuse("accept_party", "task %d: unknown school word\n", next.id);
    next.acceptParty = party;
    next.timeLimit = line.Int("time_limit");

    next.relatedType = line.Int("related_type");
    next.relatedNpcId = line.Int("related_npcid");
    next.relatedNpcNum = line.Int("related_npcnum");
    struct NumberList {
        const char* column;
        std::vector<int32_t>* values;
    };
    const NumberList numbers[] = {
        {"kill_npc_id", &next.killNpcId},     {"kill_npc_num", &next.killNpcNum},
        {"use_item_id", &next.useItemId},     {"use_item_num", &next.useItemNum},
        {"get_item_id", &next.getItemId},     {"get_item_num", &next.getItemNum},
        {"item_drop_npcid", &next.itemDropNpcId}, {"item_drop_id", &next.itemDropId},
        {"item_drop_num", &next.itemDropNum},
    };
    // Empty pieces are skipped, which can shift values against the partner list: "10;;20" gives
    // two numbers and fails the length check below against "1;2;3".
    for (const NumberList& list : numbers) {
        for (int32_t value : ResSplitInt(line.Text(list.column), true)) list.values->push_back(value);
    }
    for (float rate : ResSplitFloat(line.Text("item_drop_rate"), true)) next.itemDropRate.push_back(rate);

    // Ids and counts are paired by position, so both lists must have the same length. "7;8" beside
    // a single "3" makes 2 against 1 in a new row and is refused.
    if (next.killNpcId.size() != next.killNpcNum.size()) {
        ResLogInfo("[%d] kill npc id != kill npc num \n", next.id);
        return line.Refuse("kill_npc_num", "task %d: list lengths differ\n", next.id);
    }
    if (next.getItemId.size() != next.getItemNum.size()) {
        ResLogInfo("[%d] get item id != get item num\n", next.id);
        return line.Refuse("get_item_num", "task %d: list lengths differ\n", next.id);
    }
    if (next.useItemId.size() != next.useItemNum.size()) {
        ResLogInfo("[%d] use item id != use item num\n", next.id);
        return line.Refuse("use_item_num", "task %d: list lengths differ\n", next.id);
    }
    // The four drop lists describe one drop per position, so the rate and number lists have to
    // match the npc list as well.
    const size_t drops = next.itemDropNpcId.size();
    if (next.itemDropId.size() != drops || next.itemDropRate.size() != drops || next.itemDropNum.size() != drops) {
        ResLogInfo("[%d] itemDropId != itemDropRate != itemDropNum\n", next.id);
        return line.Refuse("item_drop_id", "task %d: list lengths differ\n", next.id);
    }

    // Parsed pairs wait here as text, so a bad later line can still refuse the row before anything
    // is compiled.
    std::vector<std::pair<int32_t, std::string>> partyRewards;
    for (const std::string& text : partyLines) {
        std::vector<std::string> parts = ResSplit(text, true);
        // Exactly two non-empty parts are needed: "em;" gives one and "em;x;y" gives three, and
        // both refuse the line. "all" is refused too, since a reward must name one school.
        const int32_t school = parts.size() == 2 ? ResPartyFromWord(parts[0], false) : -1;
        if (school < 0) {
            ResLogError("[%d] task partyReward error\n", next.id);
            return line.Refuse("party_reward", "task %d: a school reward line is not \"school;expression\"\n",
                               next.id);
        }
        partyRewards.emplace_back(school, std::move(parts[1]));
    }
    next.teamAccept = line.Int("team_accept");
    next.mask = line.Int("mask");

    // Nothing refuses the line from here on: compile what it brought.
    for (size_t i = 0; i < std::size(lists); ++i) CompileExpressions(pieces[i], *lists[i].exprs);
    qv_base::QvExprManager& manager = GetResExprManager();
    for (const auto& [school, text] : partyRewards) {
        // A reward that does not compile is logged and left out, while its source text stays in
        // partyRewardLines and the row is still accepted.
        if (qv_base::QvExpr* expr = manager.Compile(text.c_str())) {
            next.partyRewards.push_back({school, expr});
        } else {
            ResLogError("[%d] task partyReward error\n", next.id);
            ResLogError("task table AnalyseString error: %s\n", manager.GetErrorText());
        }
    }
    *row = std::move(next);
    // The row now holds the expressions it had before, carried over by the copy, together with the
    // new ones. The answer is true even if some texts did not compile.
    return true;
}

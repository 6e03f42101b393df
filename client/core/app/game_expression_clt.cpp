/*
 * Adds functions about the local player, NPCs and item classes to the game expression engine, and
 * uses that engine to fill in the expressions between "$" marks in a text.
 * RegisterClientExpressions must run before texts can use those functions. Expr_ReplaceStr works
 * in passes: it checks that the marks pair up, collects the expressions, evaluates each through
 * Evaluate, then writes the results back. The passes share static lists, so one replacement must
 * not start inside another.
 */
#include "game_expression_clt.h"

#include "game_expression.h"
#include "game_formula.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "misc_formatter.h"
#include "qv_log.h"
#include "qvui_richtext.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_npc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using qv_base::QvExpr;
using qv_base::QvExprValue;

namespace {

// The one operator for which a condition text is written here; for others GetConditionText answers
// true and leaves the buffer alone.
constexpr int OP_GE = 11;

// An argument as the expression engine makes it an integer.
int32_t ToInt(const QvExprValue* value) {
    // A missing argument counts as 0, and so does a text.
    if (!value) return 0;
    switch (value->type) {
        case qv_base::QV_EXPR_BOOL: return value->c ? 1 : 0;
        case qv_base::QV_EXPR_INT: return value->i;
        case qv_base::QV_EXPR_FLOAT: return int32_t(std::trunc(value->f));
        default: return 0;
    }
}

void SetInt(QvExprValue* result, int32_t value) {
    result->type = qv_base::QV_EXPR_INT;
    result->i = value;
}

// Texts are handed to the expression as shared strings of its own.
bool SetText(QvExpr* expr, QvExprValue* result, const std::string& text) {
    return expr && expr->SetValue(qv_base::QV_EXPR_STRING, result, 0, text.c_str());
}

bool WriteCondition(char* buffer, int size, const char* key, const QvExprValue* operand) {
    // The size is tested before the cast, since a negative one would turn into a huge unsigned
    // length.
    if (buffer && size > 0) FormatText(buffer, unsigned(size), GetMessageText(key), ToInt(operand));
    return true;
}

using ExprCall = qv_base::QvExprManager::ExprCall;

class CExpr_SelfPoints final : public ExprCall {
public:
    CExpr_SelfPoints() : ExprCall("SelfPoints") { SetConditionText(true); }
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameUser* user = GetUser();
        // Having no player is not a failure here: the answer is 0, so a text shows "0" instead of
        // keeping the expression.
        SetInt(result, user ? user->GetAttr().Points : 0);
        return true;
    }
    bool GetConditionText(char* buffer, int size, QvExpr*, int op, QvExprValue* value) override {
        return op == OP_GE ? WriteCondition(buffer, size, "MSG_POINTS_GE", value) : true;
    }
};

class CExpr_SelfWeaponLevel final : public ExprCall {
public:
    CExpr_SelfWeaponLevel() : ExprCall("SelfWeaponLevel") { SetConditionText(true); }
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameUser* user = GetUser();
        // Unlike SelfPoints this fails without a player, so a text keeps the expression; a player
        // without a weapon gets 0.
        if (!user) return false;
        const CCreatureEquipments* worn = user->GetEquipments();
        const CItemInstance* weapon = worn ? worn->GetEquipment(0) : nullptr;
        // The slot's cap limits the level: an item of level 80 in a slot capped at 60 counts as
        // 60.
        SetInt(result, weapon ? std::min<int32_t>(weapon->GetItemLevel(), worn->GetSlotLevelCap(0)) : 0);
        return true;
    }
    bool GetConditionText(char* buffer, int size, QvExpr*, int op, QvExprValue* value) override {
        return op == OP_GE ? WriteCondition(buffer, size, "MSG_TRUMPLEV_GE", value) : true;
    }
};

class CExpr_UserName final : public ExprCall {
public:
    CExpr_UserName() : ExprCall("username") {}
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) override {
        CGameUser* user = GetUser();
        return user && SetText(expr, result, user->GetName());
    }
};

class CExpr_UserParty final : public ExprCall {
public:
    CExpr_UserParty() : ExprCall("userparty") {}
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) override {
        CGameUser* user = GetUser();
        if (!user) return false;
        std::string name;
        GetPartyName(uint32_t(user->GetAttr().Party), name);
        return SetText(expr, result, name);
    }
};

class CExpr_NpcName final : public ExprCall {
public:
    CExpr_NpcName() : ExprCall("npcname") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue* result) override {
        // Checked before args[0] is read; a call without an argument fails and its text stays as
        // written.
        if (argc < 1 || !args) return false;
        const SNpc* npc = GetNpcRes(ToInt(args[0]));
        return npc && SetText(expr, result, npc->name);
    }
};

class CExpr_Area final : public ExprCall {
public:
    CExpr_Area() : ExprCall("area") {}
    bool OnCall(QvExpr* expr, int, QvExprValue**, QvExprValue* result) override {
        CGameUser* user = GetUser();
        return user && SetText(expr, result, user->GetArea());
    }
};

class CExpr_ItemName final : public ExprCall {
public:
    CExpr_ItemName() : ExprCall("itemname") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue* result) override {
        if (argc < 1 || !args) return false;
        const CGsItem* items = GetItemSystem();
        // Both a missing item system and an unknown id end as a null row, which makes the call
        // fail.
        const CItemClass* row = items ? items->FindItemClass(ToInt(args[0])) : nullptr;
        return row && SetText(expr, result, row->Name);
    }
};

// The replacement's work lists, emptied at the start of every call.
struct SReplaceWork {
    std::vector<std::string> texts;
    // Positions just after each opening "$", counted in the text before any replacement.
    std::vector<size_t> starts;
    std::vector<std::string> replacements;
};
SReplaceWork& Work() {
    static SReplaceWork work;
    return work;
}

// The value of one expression as text, or false when it gives none.
bool Evaluate(CGameExpression& engine, const std::string& source, std::string& out) {
    QvExpr* expr = engine.Compile(source.c_str());
    // Nothing has been changed yet, so there is no target to put back and no expression to
    // release.
    if (!expr) return false;
    // The engine's targets belong to whoever runs around us: kept and put back.
    const SExprTarget creature = engine.GetTarget_Creature();
    const SExprTarget pos = engine.GetTarget_Pos();
    // May be null; the expression still runs, and each function decides what it answers without a
    // player.
    CGameUser* user = GetUser();
    engine.m_pSelf = user;
    const QvExprValue* value = engine.RunExprInst(expr, SExprTarget::Creature(user), SExprTarget(), 0);
    bool ok = value != nullptr;
    if (ok) {
        switch (value->type) {
            case qv_base::QV_EXPR_INT: out = std::to_string(value->i); break;
            // Going through an integer leaves no decimal point: 2.9 gives "2" and -2.9 gives "-2".
            case qv_base::QV_EXPR_FLOAT: out = std::to_string(int64_t(std::trunc(double(value->f)))); break;
            // Copied into out before the expression is released below.
            case qv_base::QV_EXPR_STRING: out = value->GetText(); break;
            // Booleans end here, so "$1>0$" stays as written.
            default: ok = false; break;
        }
    }
    engine.SetCreatureTarget(creature.m_nKind, creature.m_pCreature);
    if (pos.m_nKind == SExprTarget::KIND_POS) engine.SetPosTarget(pos.m_fPos[0], pos.m_fPos[1], pos.m_fPos[2]);
    // Reached whether or not the run gave a value, so each compiled expression is released.
    engine.ReleaseExpr(expr);
    return ok;
}

}  // namespace

bool RegisterClientExpressions() {
    // The engine is handed plain pointers to these objects, so they are static and stay alive
    // between calls. A filled list also tells that registration was done.
    static std::vector<std::unique_ptr<ExprCall>> calls;
    if (!calls.empty()) return true;
    calls.push_back(std::make_unique<CExpr_SelfPoints>());
    calls.push_back(std::make_unique<CExpr_SelfWeaponLevel>());
    calls.push_back(std::make_unique<CExpr_UserName>());
    calls.push_back(std::make_unique<CExpr_UserParty>());
    calls.push_back(std::make_unique<CExpr_NpcName>());
    calls.push_back(std::make_unique<CExpr_Area>());
    calls.push_back(std::make_unique<CExpr_ItemName>());
    CGameExpression* engine = GetGameExpression();
    for (const auto& call : calls) {
        // A name already taken is only logged; the remaining functions are still registered.
        if (!engine->RegisterCall(call.get())) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Warn("client expression '%s' is taken by another function\n", call->GetName());
        }
    }
    return true;
}

void Expr_ReplaceStr(std::string& text) {
    SReplaceWork& work = Work();
    work.texts.clear();
    work.starts.clear();
    work.replacements.clear();
    size_t dollars = 0;
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) ++dollars;
    if (dollars == 0) return;
    // An even count also guarantees that each opening mark below finds a closing one, so close is
    // never npos.
    if (dollars % 2 != 0) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("[Expr_ReplaceStr] the string is not valid (str=%s)\n", text.c_str());
        return;
    }
    for (size_t open = text.find('$'); open != std::string::npos; open = text.find('$', open + 1)) {
        const size_t close = text.find('$', open + 1);
        work.starts.push_back(open + 1);
        work.texts.push_back(text.substr(open + 1, close - open - 1));
        // Jumps to the closing mark, so the next search starts behind it and does not take it for
        // an opening one.
        open = close;
    }
    CGameExpression& engine = *GetGameExpression();
    for (const std::string& source : work.texts) {
        std::string value;
        // A failed expression gets its marks back, which keeps the three lists equally long and
        // makes its replacement change nothing.
        work.replacements.push_back(Evaluate(engine, source, value) ? value : "$" + source + "$");
    }
    // Last first, so the noted positions stay valid.
    for (size_t i = work.texts.size(); i-- > 0;)
        text.replace(work.starts[i] - 1, work.texts[i].size() + 2, work.replacements[i]);
}

void ReplaceExprInRichText(ui::QvUiRichText& content) {
    for (ui::SRichTextLine& line : content.Lines()) {
        for (ui::SRichTextItem& item : line.items) {
            // Each item is handled alone: an expression split over two items leaves one mark in
            // each, an odd number, and neither half is replaced.
            if (item.type == ui::SRichTextItem::TEXT) Expr_ReplaceStr(item.text);
        }
    }
}

// Functions that change the game state: experience, money, credit, energy,
// points and items, pets, tasks, guilds and dungeons, rides and scripts, with
// their action texts.
#include "game_expr_impl.h"
#include "game_user.h"
#include "gs_item_containers.h"
#include "gs_npc.h"
#include "gs_guild.h"
#include "gs_shared.h"
#include "guild.h"
#include "guild_territory.h"
#include "gs_skill_container.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_log.h"
#include "res_loader.h"

#include <algorithm>
#include <string>

namespace game_expr {

namespace {

// Makes the calls through which a game expression changes the game state. Each call object passes
// its name, argument count limits and argument kinds to its base, and OnCall then acts on the
// target or the caster taken from the shared context. Calls that look at Removal turn the sign, so
// the same expression can take its effect back. GetActionText describes the effect for the same
// arguments without applying it. AddRewardCalls hands the objects over as pointers. Scaled applies
// the context's rate and cuts toward zero: 3 at rate 1.5 gives 4.
int32_t Scaled(int32_t amount) { return int32_t(double(amount) * double(Ctx().m_fRate)); }

// A reward through a creature operation, scaled by the rate, with its text.
class CRateReward : public CGameExprCall {
public:
    // The key chooses the message for the action text, and god chooses AddGodExp over AddExp, so
    // the two calls below differ just in these constructor values.
    CRateReward(const char* name, const char* key, bool god) : CGameExprCall(name, 1, 1, "n"), m_szKey(key), m_bGod(god) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc != 1) return false;
        int32_t amount = ToInt(args[0]);
        // The sign turns before scaling. As Scaled cuts toward zero on both sides, 3 at rate 1.5
        // gives 4 and its removal -4, provided the rate is the same both times.
        if (Removal(expr)) amount = -amount;
        if (m_bGod)
            target->AddGodExp(Scaled(amount), true);
        else
            target->AddExp(Scaled(amount), true);
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc != 1) return false;
        // Shows the scaled amount, the one OnCall gives at the same rate. The written length goes
        // on to AppendRate, which works on the same buffer.
        const int written = FormatText(buf, unsigned(size), GetMessageText(m_szKey), Scaled(ToInt(args[0])));
        AppendRate(buf, size, written);
        return true;
    }

private:
    // Kept as a plain pointer, so the key must outlive the object; the string literals passed by
    // the derived classes do.
    const char* m_szKey;
    bool m_bGod;
};
class CExpr_AddExp final : public CRateReward {
public:
    CExpr_AddExp() : CRateReward("AddExp", "MSG_X_EXP", false) {}
};
class CExpr_AddGodExp final : public CRateReward {
public:
    CExpr_AddGodExp() : CRateReward("AddGodExp", "MSG_X_GODEXP", true) {}
};

// Adds or takes money without applying the rate. The amount counts in copper: 100 copper make a
// silver and 100 silver make a gold, as the action text splits it.
class CExpr_AddMoney final : public CGameExprCall {
public:
    CExpr_AddMoney() : CGameExprCall("AddMoney", 1, 1, "n") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc != 1) return false;
        int32_t amount = ToInt(args[0]);
        // Negates in unsigned arithmetic, because a signed minus on INT32_MIN is undefined; there
        // the value wraps to itself.
        if (Removal(expr)) amount = int32_t(0u - uint32_t(amount));
        // SubMoney is given the size of the loss as a positive number, so -250 becomes 250.
        // INT32_MIN has no positive counterpart in 32 bits and is passed as INT32_MAX. Zero takes
        // the AddMoney branch.
        if (amount < 0)
            target->SubMoney(amount == INT32_MIN ? INT32_MAX : -amount, 1, 5);
        else
            target->AddMoney(uint32_t(amount), 0, 1);
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc != 1) return false;
        const uint32_t amount = uint32_t(ToInt(args[0]));
        // An amount of 12345 splits into 1 gold, 23 silver and 45 copper.
        const int32_t gold = int32_t(amount / 10000);
        const int32_t silver = int32_t(amount % 10000 / 100);
        const int32_t copper = int32_t(amount % 100);
        // Starts at the highest unit that is not zero and writes the lower ones even when they are
        // zero: 10005 shows 1, 0 and 5, while 205 shows 2 and 5. An amount of zero writes nothing
        // and still returns true.
        if (gold != 0)
            WriteFmt(buf, size,
                     "<Item type=\"TEXT\" text=\"%d\"/><Item type=\"IMAGE\"><Image File=\"ic_gold\" /></Item>"
                     "<Item type=\"TEXT\" text=\"%d\"/><Item type=\"IMAGE\"><Image File=\"ic_ag\" /></Item>"
                     "<Item type=\"TEXT\" text=\"%d\"/><Item type=\"IMAGE\"><Image File=\"ic_cu\" /></Item>",
                     gold, silver, copper);
        else if (silver != 0)
            WriteFmt(buf, size,
                     "<Item type=\"TEXT\" text=\"%d\"/><Item type=\"IMAGE\"><Image File=\"ic_ag\" /></Item>"
                     "<Item type=\"TEXT\" text=\"%d\"/><Item type=\"IMAGE\"><Image File=\"ic_cu\" /></Item>",
                     silver, copper);
        else if (copper != 0)
            WriteFmt(buf, size, "<Item type=\"TEXT\" text=\"%d\"/><Item type=\"IMAGE\"><Image File=\"ic_cu\" /></Item>",
                     copper);
        return true;
    }
};

// Gives a user credit with one force: the first argument is the force id, the second the amount
// before the rate. The call fails when the target is not a user.
class CExpr_AddCredit final : public CGameExprCall {
public:
    CExpr_AddCredit() : CGameExprCall("AddCredit", 2, ANY_COUNT, "nn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameUser* user = AsUser(Target());
        if (!user || argc < 2) return false;
        user->AddCredit(int16_t(ToInt(args[0])), Scaled(ToInt(args[1])));
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc != 2) return false;
        const SForce* force = GetForceRes(int16_t(ToInt(args[0])));
        // The text needs the force's name, so an id without a force row fails here. OnCall makes
        // no such lookup and passes the id straight to AddCredit.
        if (!force) return false;
        const int written =
            FormatText(buf, unsigned(size), GetMessageText("MSG_X_CREDIT"), force->name.c_str(), Scaled(ToInt(args[1])));
        AppendRate(buf, size, written);
        return true;
    }
};

class CExpr_AddEnergy final : public CGameExprCall {
public:
    CExpr_AddEnergy() : CGameExprCall("AddEnergy", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        // A dead target keeps its energy as it is, and the call still counts as done.
        if (target->IsDead()) return true;
        int32_t amount = ToInt(args[0]);
        if (Removal(expr)) amount = -amount;
        SCreatureAttr& attr = target->GetAttr();
        // Adds in 64 bits and cuts the sum to the int32_t range, so a large amount cannot wrap to
        // the other sign. ClampEnergy must follow, since this range is far wider than what the
        // attribute may hold, and the change is announced after both steps.
        attr.Energy = int32_t(std::clamp<int64_t>(int64_t(attr.Energy) + amount, INT32_MIN, INT32_MAX));
        attr.ClampEnergy();
        target->NotifyShowAttribChanged(0);
        return true;
    }
};

class CExpr_AddPoints final : public CGameExprCall {
public:
    CExpr_AddPoints() : CGameExprCall("AddPoints", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue**, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        // Points rise by one and stop at 5. A target already there is left alone, and the call
        // still succeeds.
        if (target->GetAttr().Points < 5) ++target->GetAttr().Points;
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        return WriteMsg(buf, size, "MSG_ADD_POINTS", ToInt(args[0]));
    }
};

class CExpr_AddSkillExp final : public CGameExprCall {
public:
    CExpr_AddSkillExp() : CGameExprCall("AddSkillExp", 2, ANY_COUNT, "nn") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 2) return false;
        int32_t amount = ToInt(args[1]);
        if (Removal(expr)) amount = -amount;
        // A creature without a skill container is passed over and the call succeeds. The first
        // argument names the skill and the second the amount, whose sign was turned above on
        // removal.
        if (target->GetSkills()) target->GetSkills()->AddSkillExp(ToInt(args[0]), amount);
        return true;
    }
};

class CExpr_SetKillBind final : public CGameExprCall {
public:
    CExpr_SetKillBind() : CGameExprCall("SetKillBind", 1, 1, "n") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc != 1) return false;
        const int32_t value = ToInt(args[0]);
        // The flag is 1 just when the signed value is above zero: a value of 1 sets it, and the
        // removal of the same expression gives -1 and clears it. The minus is done in 64 bits so
        // that INT32_MIN cannot overflow.
        target->SetKillBind((Removal(expr) ? -int64_t(value) : int64_t(value)) > 0 ? 1 : 0);
        return true;
    }
};

class CExpr_AddMoneyRate final : public CGameExprCall {
public:
    CExpr_AddMoneyRate() : CGameExprCall("AddMoneyRate", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        float rate = ToFloat(args[0]);
        // Removal adds the negated rate instead of restoring a saved one, so the argument must
        // give the same value both times for the rate to return to where it was.
        if (Removal(expr)) rate = -rate;
        // A creature that is not a user has nothing changed, yet the call succeeds.
        if (target->IsUser()) target->AddMoneyRate(double(rate));
        return true;
    }
};

// ---- items ----

// The rich text of an item reward: icon and name with the creation spec.
bool WriteItemText(char* buf, int size, const SCreateItem& spec, const std::string& name, const CItemClass& row) {
    std::string code;
    // A spec that cannot be written as a code leaves the buffer untouched. The result is still
    // true, so a caller cannot tell this case from a written text.
    if (!spec.SaveToString(code)) return true;
    // The code is written twice, as strParam of the icon and of the name, so either part of the
    // text carries the full spec of the item.
    WriteFmt(buf, size,
             "<Item type=\"IMAGE\" strParam=\"%s\"><Image File=\"%s\"/></Item><Item type=\"IMAGE\" text=\"%s\" "
             "strParam=\"%s\"><Image File=\"ky_004\" Source=\"38,71,111,32\"/></Item>",
             code.c_str(), row.Icon.c_str(), name.c_str(), code.c_str());
    return true;
}

// Puts an item into the creature's bags; deletes it when no bag takes it.
void GiveItem(CGameCreature& target, std::unique_ptr<CItemInstance> item) {
    // The item system's result is passed in unchecked by the callers, so a creation that gave
    // nothing ends here.
    if (!item) return;
    CItemContainer* bags = target.GetItems();
    // A creature without a container is treated like one whose bags refuse the item. The item goes
    // back through the system that made it instead of just falling out of scope with the pointer.
    if (!bags || !bags->AddItem(item)) GetItemSystem()->DeleteItem(item);
}

class CExpr_AddItem final : public CGameExprCall {
public:
    // Bounds the work of one call: a count of 250 makes 100 items.
    static constexpr int32_t MAX_COUNT = 100;
    CExpr_AddItem() : CGameExprCall("AddItem", 1, 2, "nn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        const int32_t classId = ToInt(args[0]);
        const int32_t count = argc > 1 ? ToInt(args[1]) : 1;
        // A count of zero or less fails with a log line, so a wrong argument shows up instead of
        // passing as a reward of nothing.
        if (count < 1) {
            qv_base::qvLogBaseError("[CExpr_AddItem] item %d: count %d refused\n", classId, count);
            return false;
        }
        // Each round makes an item of its own and finds a place for it alone. When the bags fill
        // up midway, the items already placed stay, the later ones are deleted, and the call still
        // returns true.
        for (int32_t i = 0; i < std::min(count, MAX_COUNT); ++i) GiveItem(*target, GetItemSystem()->CreateItem(classId));
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        const CItemClass* row = GetItemSystem()->FindItemClass(ToInt(args[0]));
        // An unknown class id writes no text but is not reported as a failure.
        if (!row) return true;
        SCreateItem spec;
        // Just the class is set, since AddItem makes plain items; the other fields of the spec
        // keep their defaults.
        spec.classId = uint16_t(row->ID);
        std::string name = " " + row->Name;
        // A count of 3 adds " X3" to the name. A count of 1, or a second argument that is not a
        // number, leaves the bare name.
        if (argc > 1 && IsNumber(args[1]) && ToInt(args[1]) > 1) name += " X" + std::to_string(ToInt(args[1]));
        return WriteItemText(buf, size, spec, name, *row);
    }
};

// The creation of "AddItemEx" and "CreateItem": class, level, attribute, bind.
struct SItemArgs {
    int32_t classId = 0;
    int32_t level = 0;
    int32_t attrib = 0;
    int32_t bind = 0;
    // Not an argument of the call: ReadItemArgs takes it from the attribute's row, and it stays 0
    // when there is none.
    int32_t colour = 0;
};
// Arguments left out count as 0. The first one is read without a check, so callers must make sure
// that argc is at least 1. OnCall and GetActionText of AddItemEx both read through here, which
// keeps the text and the created item in step.
SItemArgs ReadItemArgs(int argc, QvExprValue** args) {
    SItemArgs a;
    a.classId = ToInt(args[0]);
    a.level = argc > 1 ? ToInt(args[1]) : 0;
    a.attrib = argc > 2 ? ToInt(args[2]) : 0;
    a.bind = argc > 3 ? ToInt(args[3]) : 0;
    const CItemAttribMgr* attribs = GetItemSystem()->GetAttribMgr();
    // The attribute decides the colour. An id without a row, or a missing attribute table, falls
    // back to attribute 0 and colour 0, so an unknown id reaches neither the creation nor the
    // text.
    if (const SAttribAddtion* row = attribs ? attribs->Find(a.attrib) : nullptr)
        a.colour = row->FactorColor;
    else
        a.attrib = 0;
    return a;
}
// CreateItemEx takes colour, attribute, bind and level, while the expression gives level,
// attribute and bind. These are plain integers, so a swapped pair would still compile. The closing
// 0 stands where CreateItemFromCode passes the spec's time.
std::unique_ptr<CItemInstance> MakeItem(const SItemArgs& a) {
    return GetItemSystem()->CreateItemEx(a.classId, a.colour, a.attrib, a.bind, a.level, 0);
}

// Makes one item with level, attribute and bind and puts it into the target's bags. There is no
// count here: the second argument is the level, unlike in AddItem.
class CExpr_AddItemEx final : public CGameExprCall {
public:
    CExpr_AddItemEx() : CGameExprCall("AddItemEx", 1, 4, "nnnn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        GiveItem(*target, MakeItem(ReadItemArgs(argc, args)));
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        const SItemArgs a = ReadItemArgs(argc, args);
        const CItemClass* row = GetItemSystem()->FindItemClass(a.classId);
        if (!row) return true;
        // Filled from the same SItemArgs that OnCall would build, after the attribute fallback, so
        // the text never shows an attribute that the item would not get.
        SCreateItem spec;
        spec.classId = uint16_t(a.classId);
        spec.level = a.level;
        spec.bind = a.bind;
        spec.colour = a.colour;
        spec.attrib = uint16_t(a.attrib);
        return WriteItemText(buf, size, spec, " " + row->Name, *row);
    }
};

// Makes an item without giving it to a creature, so no target is needed. The context keeps it, and
// the expression gets a number by which it was kept.
class CExpr_CreateItem final : public CGameExprCall {
public:
    CExpr_CreateItem() : CGameExprCall("CreateItem", 1, 4, "nnnn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        if (argc < 1) return false;
        SetInt(result, Ctx().KeepCreatedItem(MakeItem(ReadItemArgs(argc, args))));
        return true;
    }
};

class CExpr_CreateItemFromCode final : public CGameExprCall {
public:
    CExpr_CreateItemFromCode() : CGameExprCall("CreateItemFromCode", 1, ANY_COUNT, "t") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue* result) override {
        if (argc < 1) return false;
        SCreateItem spec;
        // Stays 0 when the code cannot be read. The call itself still succeeds, so an expression
        // has to look at the result to notice this.
        int32_t ref = 0;
        // Reads a code of the kind SaveToString writes for the item texts. Unlike ReadItemArgs,
        // this path takes colour and attribute as the code gives them, without the attribute
        // table, and passes on the time as well.
        if (spec.LoadFromString(args[0]->GetText()))
            ref = Ctx().KeepCreatedItem(GetItemSystem()->CreateItemEx(spec.classId, spec.colour, spec.attrib, spec.bind,
                                                                      spec.level, uint32_t(spec.time)));
        SetInt(result, ref);
        return true;
    }
};

class CExpr_RemoveItem final : public CGameExprCall {
public:
    CExpr_RemoveItem() : CGameExprCall("RemoveItem", 2, 2, "nn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        // A target without an item container fails the call, whereas GiveItem accepts such a
        // creature and deletes the item.
        if (!target || argc < 2 || !target->GetItems()) return false;
        const int32_t classId = ToInt(args[0]);
        // An id without an item class removes nothing and still counts as success.
        if (GetItemSystem()->FindItemClass(classId)) target->GetItems()->RemoveItemsByClass(classId, ToInt(args[1]), 2);
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int, QvExprValue**) override {
        WriteFmt(buf, size, "DELITEM:xx");
        return true;
    }
};

// ---- pets ----

// The caster of the current release when it is a user; fails (null) without a caster.
bool CasterUser(CGameUser*& user) {
    CGameCreature* caster = Caster();
    if (!caster) return false;
    // A caster that is not a user returns true with a null user. Callers therefore need both
    // checks: false fails the call, while a null user means there is nothing to do and the call
    // succeeds.
    user = AsUser(caster);
    return true;
}

// Works on the caster, not on the target, and leaves the choice of the pet to the pet system,
// which is given just the user.
class CExpr_PetLevelUp final : public CGameExprCall {
public:
    CExpr_PetLevelUp() : CGameExprCall("PetLevelUp", 0, 0) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue*) override {
        CGameUser* user = nullptr;
        if (!CasterUser(user)) return false;
        if (user && GetPetSystem()) GetPetSystem()->PetLevelUp(user);
        return true;
    }
};

class CExpr_ForgetSkill final : public CGameExprCall {
public:
    CExpr_ForgetSkill() : CGameExprCall("ForgetSkill", 0, 0) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue*) override {
        CGameUser* user = nullptr;
        if (!CasterUser(user)) return false;
        // As in PetLevelUp, a caster that is not a user or a missing pet system makes this a
        // successful call without effect.
        if (user && GetPetSystem()) GetPetSystem()->ForgetSkill(user);
        return true;
    }
};

// Base of two calls that differ in one flag: close sends the amount to AddClose, otherwise it goes
// to AddEnjoy. Both act on the target and turn the sign on removal.
class CNpcAdd : public CGameExprCall {
public:
    CNpcAdd(const char* name, bool close) : CGameExprCall(name, 1, ANY_COUNT, "n"), m_bClose(close) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc < 1) return false;
        int32_t amount = ToInt(args[0]);
        if (Removal(expr)) amount = -amount;
        // A target that is not an NPC object is passed over, and the call still succeeds.
        if (auto* npc = dynamic_cast<CGameNpc*>(target)) {
            if (m_bClose)
                npc->AddClose(amount);
            else
                npc->AddEnjoy(amount);
        }
        return true;
    }

private:
    bool m_bClose;
};
class CExpr_AddEnjoy final : public CNpcAdd {
public:
    CExpr_AddEnjoy() : CNpcAdd("AddEnjoy", false) {}
};
class CExpr_AddClose final : public CNpcAdd {
public:
    // Expressions call this one "AddPetClose", which differs from the class name; the string is
    // the name handed to the base.
    CExpr_AddClose() : CNpcAdd("AddPetClose", true) {}
};

// Takes a null user, so the callers can pass on what CasterUser gave them. The cast yields null
// both for a missing pet and for one that is not an NPC object.
CGameNpc* SmallPetOf(CGameUser* user) { return user ? dynamic_cast<CGameNpc*>(user->GetNoncombatPet()) : nullptr; }

class CExpr_AddSmallPetExp final : public CGameExprCall {
public:
    CExpr_AddSmallPetExp() : CGameExprCall("AddSmallPetExp", 1, 1, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameUser* user = nullptr;
        if (argc != 1 || !CasterUser(user)) return false;
        // The experience goes to the noncombat pet of the caster, whatever the target is, and is
        // not scaled by the rate. Without such a pet nothing happens and the call succeeds.
        if (CGameNpc* pet = SmallPetOf(user)) pet->AddSmallPetExp(ToInt(args[0]));
        return true;
    }
};

class CExpr_AddSmallPetExpRandom final : public CGameExprCall {
public:
    CExpr_AddSmallPetExpRandom() : CGameExprCall("AddSmallPetExpRandom", 0, 0) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue*) override {
        CGameUser* user = nullptr;
        if (!CasterUser(user)) return false;
        CGameNpc* pet = SmallPetOf(user);
        if (!pet) return true;
        const SSmallPetExp* row = GetSmallPetRes(pet->GetAttr().Level);
        // Having no pet is a success without effect, but a pet whose level has no row fails the
        // call, as there is no figure to take the half from.
        if (!row) return false;
        // The amount follows from the pet's level alone: a row with nextLevExp 1000 gives 500.
        pet->AddSmallPetExp(row->nextLevExp / 2);
        return true;
    }
};

class CExpr_AddSmallPetExpRate final : public CGameExprCall {
public:
    CExpr_AddSmallPetExpRate() : CGameExprCall("AddSmallPetExpRate", 1, 1, "n") {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue*) override {
        CGameCreature* target = Target();
        if (!target || argc != 1) return false;
        float rate = ToFloat(args[0]);
        if (Removal(expr)) rate = -rate;
        // The rate is held by the user, not by the pet, so it can change while no pet is out. It
        // acts on the target here, where the two calls above act on the caster.
        if (CGameUser* user = AsUser(target)) user->AddSmallPetExpRate(rate);
        return true;
    }
};

// ---- tasks, guilds and dungeons ----

class CExpr_AcceptTask final : public CGameExprCall {
public:
    CExpr_AcceptTask() : CGameExprCall("AcceptTask", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameUser* user = AsUser(Target());
        CGameSystemTask* tasks = GetTaskSystem();
        if (!user || argc < 1 || !tasks) return false;
        STaskInfo* row = GetTaskRes(ToInt(args[0]));
        // The row is looked up before the task system is asked, so AcceptTask is not called with a
        // null row; an unknown id fails the call. What AcceptTask itself decides does not change
        // the result.
        if (!row) return false;
        tasks->AcceptTask(row, user);
        return true;
    }
};

class CExpr_AddGuildContribute final : public CGameExprCall {
public:
    CExpr_AddGuildContribute() : CGameExprCall("AddGuildContribute", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameUser* user = AsUser(Target());
        if (!user || argc < 1) return false;
        SGuildMember* member = user->GetGuildMember();
        CGuild* guild = user->GetGuild();
        CGuildTerritory* territory = guild ? guild->GetTerritory() : nullptr;
        const int32_t amount = ToInt(args[0]);
        // These checks stand before the first change, so the guild's points and the member's
        // contribution move together or not at all. A missing guild, territory or membership, or
        // an amount of zero or less, succeeds without effect.
        if (!member || !territory || amount <= 0) return true;
        territory->AddGuildPoints(amount);
        member->AddContribution(amount);
        // Today's share is booked with the current time in addition to the member's contribution
        // above, so both calls need the same amount.
        member->AddTodayContribution(amount, int64_t(qv_base::qvNowSeconds));
        guild->SetDirty(true);
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        return WriteMsg(buf, size, "GUILD_CONTRIBUTE_EXPR_HINT", ToInt(args[0]));
    }
};

class CExpr_AddGuildPoint final : public CGameExprCall {
public:
    CExpr_AddGuildPoint() : CGameExprCall("AddGuildPoint", 1, ANY_COUNT, "n") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameUser* user = AsUser(Target());
        if (!user || argc < 1) return false;
        CGuildTerritory* territory = user->GetGuild() ? user->GetGuild()->GetTerritory() : nullptr;
        if (!territory) return true;
        const int32_t amount = ToInt(args[0]);
        // The sign chooses the direction: 30 adds 30 and -30 takes 30 off. INT32_MIN cannot be
        // negated in 32 bits and is passed as INT32_MAX. Zero goes to SubGuildPoints as 0.
        if (amount < 1)
            territory->SubGuildPoints(amount == INT32_MIN ? INT32_MAX : -amount);
        else
            territory->AddGuildPoints(amount);
        return true;
    }
    bool GetActionText(char* buf, int size, QvExpr*, int argc, QvExprValue** args) override {
        if (argc < 1) return false;
        return WriteMsg(buf, size, "GUILD_POINT_EXPR_HINT", ToInt(args[0]));
    }
};

class CExpr_SetGuildUserDataInt final : public CGameExprCall {
public:
    // A dictionary keeps at most this many keys.
    static constexpr int32_t MAX_KEYS = 99;
    CExpr_SetGuildUserDataInt() : CGameExprCall("SetGuildUserDataInt", 2, ANY_COUNT, "tn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameUser* user = AsUser(Target());
        if (!user || argc < 2) return false;
        CGuild* guild = user->GetGuild();
        if (!guild) return true;
        const char* key = args[0]->GetText();
        // The limit holds for new keys alone: with 99 keys stored, an existing one can still be
        // set, while another new one is refused. The check must come before GetOrAdd, which would
        // already have added the key.
        if (!guild->GetUserData().Find(key) && guild->GetUserData().GetCount() >= MAX_KEYS) {
            qv_base::qvLogBaseError("[CExpr_SetGuildUserDataInt] guild data full, key '%s' refused\n", key);
            return false;
        }
        guild->GetUserData().GetOrAdd(key)->SetInt(ToInt(args[1]));
        guild->SetDirty(true);
        return true;
    }
};

class CExpr_AddDungeonTeamScore final : public CGameExprCall {
public:
    CExpr_AddDungeonTeamScore() : CGameExprCall("AddDungeonTeamScore", 2, ANY_COUNT, "nn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameUser* user = AsUser(Target());
        if (!user || argc < 2) return false;
        CDungeonTeam* team = GetUserDungeonTeam(user);
        const int32_t kind = ToInt(args[0]);
        const int32_t amount = ToInt(args[1]);
        // Kind 0 is the PvP score and kind 1 the PvE score. Other kinds, or a user without a
        // dungeon team, change nothing and succeed.
        if (!team || kind < 0 || kind > 1) return true;
        // A positive amount adds; otherwise the negated amount is taken off.
        const uint32_t magnitude = amount > 0 ? uint32_t(amount) : uint32_t(-int64_t(amount));
        // The magnitude is unsigned and was negated in 64 bits, so INT32_MIN arrives as 2147483648
        // without overflow. An amount of zero goes to the Sub call as 0.
        if (kind == 0)
            amount > 0 ? team->AddPvpScore(magnitude) : team->SubPvpScore(magnitude);
        else
            amount > 0 ? team->AddPveScore(magnitude) : team->SubPveScore(magnitude);
        return true;
    }
};

class CExpr_AddUserDungeonScore final : public CGameExprCall {
public:
    CExpr_AddUserDungeonScore() : CGameExprCall("AddUserDungeonScore", 2, ANY_COUNT, "nn") {}
    bool OnCall(QvExpr*, int argc, QvExprValue** args, QvExprValue*) override {
        CGameUser* user = AsUser(Target());
        if (!user || argc < 2) return false;
        const int32_t kind = ToInt(args[0]);
        if (kind < 0 || kind > 1) return true;
        const int64_t old = kind == 0 ? user->GetDScorePvp() : user->GetDScorePve();
        // The sum is made in 64 bits and then held between 0 and USER_SCORE_MAX, so an old score
        // of 30 with an amount of -50 ends at 0 and a large gain stops at the maximum.
        const auto score = int32_t(std::clamp<int64_t>(old + ToInt(args[1]), 0, CGsDungeon::USER_SCORE_MAX));
        // SetDScores takes both scores at once, so the kind that does not change is passed its
        // present value.
        user->SetDScores(kind == 0 ? score : user->GetDScorePvp(), kind == 1 ? score : user->GetDScorePve());
        // The member record carries the personal scores for the team's list.
        if (SDungeonTeamMember* member = GetUserDungeonTeamMember(user)) {
            // Copied back from the user after SetDScores, so the record shows what the user really
            // holds. Both fields are written before the change is raised, which lets a listener
            // read the new scores.
            member->m_dwPvpScore = uint32_t(user->GetDScorePvp());
            member->m_dwPveScore = uint32_t(user->GetDScorePve());
            RaiseDungeonMemberChanged(member);
        }
        return true;
    }
};

// ---- world actions ----

class CExpr_CreateWarFlag final : public CGameExprCall {
public:
    CExpr_CreateWarFlag() : CGameExprCall("CreateWarFlag", 0, 0) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue*) override {
        CGameUser* user = nullptr;
        if (!CasterUser(user)) return false;
        // The flag is made for the caster. A caster that is not a user or a missing war system
        // leaves the call without effect, though successful.
        if (user && GetWarSystem()) GetWarSystem()->CreateWarFlag(user);
        return true;
    }
};

class CExpr_Ride final : public CGameExprCall {
public:
    CExpr_Ride() : CGameExprCall("Ride", 0, 0) {}
    bool OnCall(QvExpr*, int, QvExprValue**, QvExprValue*) override {
        CGameCreature* target = Target();
        CReleaseAction* release = Ctx().m_pRelease;
        // Needs a running release that came from an item, because the item's bag position is what
        // the target rides by. Outside of an item use the call fails.
        if (!target || !release || !release->m_pItem) return false;
        target->Ride(release->m_pItem->m_nBagPos);
        return true;
    }
};

class CExpr_LaunchSelfScript final : public CGameExprCall {
public:
    CExpr_LaunchSelfScript() : CGameExprCall("LaunchSelfScript", 0, ANY_COUNT) {}
    bool OnCall(QvExpr* expr, int argc, QvExprValue** args, QvExprValue* result) override {
        // The script is not run here: the call is passed to whoever listens to the event. Without
        // a started event system there is nobody to tell, and the call succeeds with its result
        // untouched.
        if (!qv_base::qvEventSystemStarted()) return true;
        qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
        // The arguments travel as untyped pointers, so a listener must read them in just this
        // order: expression, argument count, argument array, result. An event whose id is negative
        // is not sent.
        if (broadcast && broadcast->IsInitialized() && g_evevent_launch_self_script.GetEventID() >= 0)
            broadcast->SendEvent(&g_evevent_launch_self_script, static_cast<void*>(expr), int32_t(argc),
                                 static_cast<void*>(args), static_cast<void*>(result));
        return true;
    }
};

}  // namespace

// The objects are function statics, made on the first call and alive until the program ends. The
// list gets plain pointers to them, which the caller may keep but must not delete. A second call
// appends the same pointers again.
void AddRewardCalls(std::vector<CGameExprCall*>& out) {
    static CExpr_AddExp addExp;
    static CExpr_AddGodExp addGodExp;
    static CExpr_AddMoney addMoney;
    static CExpr_AddCredit addCredit;
    static CExpr_AddEnergy addEnergy;
    static CExpr_AddPoints addPoints;
    static CExpr_AddSkillExp addSkillExp;
    static CExpr_SetKillBind killBind;
    static CExpr_AddMoneyRate moneyRate;
    static CExpr_AddItem addItem;
    static CExpr_AddItemEx addItemEx;
    static CExpr_CreateItem createItem;
    static CExpr_CreateItemFromCode createFromCode;
    static CExpr_RemoveItem removeItem;
    static CExpr_PetLevelUp petLevelUp;
    static CExpr_ForgetSkill forgetSkill;
    static CExpr_AddEnjoy addEnjoy;
    static CExpr_AddClose addClose;
    static CExpr_AddSmallPetExp smallPetExp;
    static CExpr_AddSmallPetExpRandom smallPetRandom;
    static CExpr_AddSmallPetExpRate smallPetRate;
    static CExpr_AcceptTask acceptTask;
    static CExpr_AddGuildContribute contribute;
    static CExpr_AddGuildPoint guildPoint;
    static CExpr_SetGuildUserDataInt guildData;
    static CExpr_AddDungeonTeamScore teamScore;
    static CExpr_AddUserDungeonScore userScore;
    static CExpr_CreateWarFlag warFlag;
    static CExpr_Ride ride;
    static CExpr_LaunchSelfScript script;
    // A new call needs both a static above and its address here; without the second it is built
    // but never reaches the caller's list.
    out.insert(out.end(), {&addExp, &addGodExp, &addMoney, &addCredit, &addEnergy, &addPoints, &addSkillExp, &killBind,
                           &moneyRate, &addItem, &addItemEx, &createItem, &createFromCode, &removeItem, &petLevelUp,
                           &forgetSkill, &addEnjoy, &addClose, &smallPetExp, &smallPetRandom, &smallPetRate,
                           &acceptTask, &contribute, &guildPoint, &guildData, &teamScore, &userScore, &warFlag, &ride,
                           &script});
}

}  // namespace game_expr

// Compiles arbitrary expression texts against the game's functions and runs
// them (apply and removal) on a fixture context: a user with bags, skills and
// an equipped weapon, an NPC pet, an effect release and an item; then asks for
// the text. The fixture is made again for every input.
#include "game_expression.h"
#include "game_user.h"
#include "gs_item_containers.h"
#include "gs_item_instance.h"
#include "gs_npc.h"
#include "gs_guild_test_util.h"
#include "gs_shared.h"
#include "gs_skill_container.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Fills the shared item and skill systems with the classes an input can name: item 5001, effect
// 300 and attribute 9. The systems outlive an input, so this runs from a static initializer, once
// per process, and each class is handed over by move.
void Once() {
    auto sword = std::make_unique<CItemClass>();
    sword->ID = 5001;
    sword->m_Type = 1;
    sword->Name = "Sword";
    sword->arrTrumpSkills = {1, 2};
    GetItemSystem()->AddItemClass(std::move(sword));
    auto buff = std::make_unique<CEffectClass>();
    buff->ID = 300;
    buff->Desc = "$EffParam1 $EffParam2";
    buff->m_ReleaseParam.m_bHasLoading = true;
    buff->m_ReleaseParam.Benefit = 1;
    buff->m_ReleaseParam.Special = 3;
    GetSkillSystem()->AddEffectClass(std::move(buff));
    auto attrib = std::make_unique<SAttribAddtion>();
    attrib->ID = 9;
    attrib->FactorColor = 5;
    GetItemSystem()->AddAttrib(std::move(attrib));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CGameExpression* engine = [] {
        Once();
        return GetGameExpression();
    }();
    // Static, unlike the creatures below: the systems persist between inputs, and an input only
    // installs their addresses and takes them out again at the end.
    static CGameSystemPet pets;
    static CGameSystemTask tasks;
    // The shared dungeon system with the side's own operations left empty.
    struct Dungeons final : CGsDungeon {
        void Tick(int32_t) override {}
        int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    };
    static Dungeons dungeons;
    SetPetSystem(&pets);
    SetTaskSystem(&tasks);
    SetDungeonSystem(&dungeons);

    CGameUser user;
    user.SetId(1);
    CGameNpc pet;
    pet.SetId(2);
    pet.SetMaster(&user, 0);
    user.SetCombatPet(&pet);
    user.GetAttr().MaxHp = {1000, 0, 100};
    user.GetAttr().Hp = 500;
    user.GetItems()->AddBag(0, 4);
    user.GetEquipments()->SetEquipment(0, GetItemSystem()->CreateItem(5001, 0, 0, 10));
    CTestGuildSystem guilds;
    CGuild& guild = *guilds.MakeGuild(1);
    guilds.MakeTerritory(1);
    SGuildMember member;
    user.SetGuild(&guild, &member);
    CReleaseAction release;
    // The same bytes steer the release and form the expression. A text starting with 'A' (65)
    // gives kind 65 % 4 = 1, and its second byte becomes the loading period, 0 to 255.
    release.m_nKind = data && size > 0 ? data[0] % 4 : 0;
    release.m_pCaster = &pet;
    release.m_Target = {1, &user};
    release.SetLoadingTime(3000);
    release.SetLoadingPeriod(size > 1 ? data[1] : 0);
    release.m_pItem = user.GetEquipments()->GetEquipment(0);

    // The copy supplies the terminator CompileList needs. Compile gets begin and end, so bytes
    // after an embedded zero still reach it, while CompileList sees a C string.
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (uint32_t param : {0u, 1u}) {
        if (qv_base::QvExpr* e = engine->Compile(text.data(), text.data() + text.size())) {
            // Set again for each param, because an outermost run clears release, self and item.
            engine->m_pSelf = &user;
            engine->m_pItem = release.m_pItem;
            engine->m_pRelease = &release;
            engine->RunExprInstFor(e, param ? static_cast<CGameCreature*>(&pet) : &user, SExprTarget::Pos(3, 4, 0), param);
            char buf[256];
            engine->GetText(e, buf, sizeof buf);
            engine->ReleaseExpr(e);
        }
    }
    if (qv_base::QvExprList* list = engine->CompileList(text.c_str())) {
        engine->m_pRelease = &release;
        engine->RunExpr(list, SExprTarget::Creature(&user), SExprTarget{}, 0);
        char buf[256];
        engine->GetListText(list, buf, sizeof buf);
        engine->DeleteList(list);
    }
    // The engine outlives this input's creatures and keeps its targets after a run, so target,
    // damages and created items are dropped while the objects they may refer to still exist.
    engine->SetCreatureTarget(0, nullptr);
    engine->ClearDamages();
    engine->FreeCreatedItems();
    // Guild and member are destroyed before the user, so the link goes first.
    user.SetGuild(nullptr, nullptr);
    SetPetSystem(nullptr);
    SetTaskSystem(nullptr);
    SetDungeonSystem(nullptr);
    return 0;
}

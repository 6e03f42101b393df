#pragma once
// CGsItemClt: the client's "item" game system. It stands for the item tables
// among the world's systems (the tables the client loaded at start-up, shared,
// never read twice), applies the server's item events to the local player's
// bags and equipment, keeps the suit and smithing glows of the player's
// figure, turns the set-home and call-friend requests into questions, owns
// the item operator (lock marks and the road of an item use) and sends every
// item request through its own remote sender after the client's checks.
// What it needs of the layers above (the windows, the casting bar, the
// cursor, the figure's effects, message boxes, the chat) goes through
// IItemClientHost; the item windows (bag, upgrade, fuse, identify,
// smithing, compose, see-equipment, enchant) are made here on the
// interface's desktop. Every packet is validated; a bad one is refused with
// a log line and changes nothing. Main thread only.
#include "game_system.h"
#include "gs_item_system.h"
#include "gs_item_tip.h"
#include "gs_value_list.h"
#include "net_remote_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_base {
class QvMemPacket;
struct QvEventListener;
}  // namespace qv_base
namespace ui {
class IUiImageFactory;
class QvUiRichText;
}  // namespace ui
class CGameCreature;
class CGameUser;
class CGameWorld;
class CItemOperator_Clt;
class CUiItem;
class CUiItemCompose;
class CUiItemEnchant;
class CUiSeeEquipment;
class CUiItemFuse;
class CUiItemIdentify;
class CUiItemSmithing;
class CUiItemUpdate;
struct SItemCompose;
struct SReleaseParam;

// Set when the configuration or a GM privilege lets the player look at
// another player's equipment (the bag window's popup asks it).
extern bool g_CanSeeOtherEquipment;

// The item windows the system drives, by the name of their class.
enum class EItemWindow { Bag, Update, Fuse, Identify, Smithing, Compose, SeeEquipment, Enchant };
const char* GetItemWindowName(EItemWindow window);

// What the item client needs of the client around it. Every call is the
// host's to answer: the running client's host reaches the frames, the
// cursor, the presentation, the battle client and the message boxes;
// CItemClientStandaloneHost answers for a system without a client.
class IItemClientHost {
public:
    virtual ~IItemClientHost() = default;
    virtual CGameUser* GetUser() = 0;
    // The millisecond clock (wraps at 2^32).
    virtual uint32_t NowTick() = 0;
    // The server's clock in seconds as the client tracks it.
    virtual uint32_t GetServerTime() = 0;
    // A system message (chat channel 7 with the flags).
    virtual void SystemChat(const std::string& text, int32_t flags) = 0;
    // The object id of the creature the character frames have selected; 0 none.
    virtual int32_t GetUiTargetId() = 0;
    // The battle client's blocking count-down (no use while above 0).
    virtual int32_t GetBattleCountdown() = 0;
    // The game cursor: its type and a new one with its area radius.
    virtual int32_t GetCursorType() = 0;
    virtual void SetCursor(int32_t type, int32_t radius) = 0;
    // The ground point under the mouse; false when there is none.
    virtual bool GetGroundPos(float* x, float* y, float* z) = 0;
    // Whether the presentation takes the point as a place to act on.
    virtual bool AcceptsGroundPoint(float x, float y) = 0;
    // The casting bar.
    virtual void ShowCastingBar(int32_t ms) = 0;
    // A sound of the crafting windows (not 3D, full volume).
    virtual void PlaySound(const char* file) = 0;
    // The bar in its casting mode at a fraction (0..1 and beyond) of its run.
    virtual void SetCastingProgress(float fraction) = 0;
    virtual void FinishCastingBar() = 0;
    virtual void CancelCastingBar() = 0;
    // Told after the item client drove one of its windows (a refresh, a
    // showing, the busy flag or a result; value: the result or the flag),
    // and asked whether a window the item client does not keep shows.
    enum class EWindowCall { Refresh, Show, SetBusy, Result, DrawCell, DrawEquipSlot, RefreshHint, DrawPage };
    virtual void OnWindow(EItemWindow window, EWindowCall call, int32_t value) = 0;
    virtual bool IsWindowVisible(EItemWindow window) = 0;
    // An effect on the creature's figure at a link; its removal.
    virtual void AddFigureEffect(CGameCreature* creature, const std::string& effect, const std::string& link) = 0;
    virtual void RemoveFigureEffect(CGameCreature* creature, const std::string& effect) = 0;
    // A modal message box with OK and Cancel and an empty caption; the text
    // is plain (the box shows it as it is). Either callback may be empty.
    virtual void AskConfirm(const std::string& text, std::function<void()> onOk, std::function<void()> onCancel) = 0;
    // Whether the skill client's PK rules let the release hit the creature.
    virtual bool CheckPkTarget(const SReleaseParam* param, CGameCreature* creature) = 0;
    // What the item tooltip shows but the item client does not keep: the
    // pictures of the price line (null: the price shows its numbers only),
    // the user's stored teleport destination, the return destination of the
    // viewer's scene and the name of the game area at a world position
    // (each empty when there is none).
    virtual ui::IUiImageFactory* GetImageFactory() = 0;
    virtual std::string GetTeleportDestName() = 0;
    virtual std::string GetSceneReturnName(CGameCreature* viewer) = 0;
    virtual std::string GetAreaName(CGameCreature* viewer, float x, float y) = 0;
};

// The host of an item system that runs without a client (tools, tests, a
// world made on its own): the user of the world's "sync" system, the
// engine's clocks, system messages to the world's chat (a log line without
// one), sounds through the engine's sound and the skill client's PK check;
// no frames, cursor, windows, figures, boxes or battle, so nothing is
// selected, no count-down runs and the tooltip names no places. The running
// client's host implements the interface itself.
class CItemClientStandaloneHost : public IItemClientHost {
public:
    CGameUser* GetUser() override;
    uint32_t NowTick() override;
    uint32_t GetServerTime() override;
    void SystemChat(const std::string& text, int32_t flags) override;
    int32_t GetUiTargetId() override { return 0; }
    int32_t GetBattleCountdown() override { return 0; }
    int32_t GetCursorType() override { return 0; }
    void SetCursor(int32_t, int32_t) override {}
    bool GetGroundPos(float*, float*, float*) override { return false; }
    bool AcceptsGroundPoint(float, float) override { return true; }
    void ShowCastingBar(int32_t) override {}
    void PlaySound(const char* file) override;
    void SetCastingProgress(float) override {}
    void FinishCastingBar() override {}
    void CancelCastingBar() override {}
    void OnWindow(EItemWindow, EWindowCall, int32_t) override {}
    bool IsWindowVisible(EItemWindow) override { return false; }
    void AddFigureEffect(CGameCreature*, const std::string&, const std::string&) override {}
    void RemoveFigureEffect(CGameCreature*, const std::string&) override {}
    void AskConfirm(const std::string&, std::function<void()>, std::function<void()>) override {}
    bool CheckPkTarget(const SReleaseParam* param, CGameCreature* creature) override;
    ui::IUiImageFactory* GetImageFactory() override { return nullptr; }
    std::string GetTeleportDestName() override { return {}; }
    std::string GetSceneReturnName(CGameCreature*) override { return {}; }
    std::string GetAreaName(CGameCreature*, float, float) override { return {}; }
};

// A series of compositions: the compose skill the server opened, the
// recipes the player's level in it allows (ordered by level, then id), the
// chosen line, the recipe running between the server's begin and end and
// how many products are still wanted. The system keeps it so the server's
// events drive the series with or without the compose window, which shows it.
struct SItemComposeState {
    int32_t nSkillId = 0;
    std::vector<int32_t> recipes;
    int32_t nSelected = -1;     // the recipe list's selected line
    int32_t nComposing = 0;     // the recipe id while one runs
    uint32_t dwComposeStart = 0;
    int32_t nCount = 1;         // how many products are still wanted
};

class CGsItemClt : public CGameSystemImp, public CGsItem {
    QV_OBJECT_DECLARE(CGsItemClt)

public:
    static constexpr uint32_t EQUIP_THROTTLE_MS = 500;
    static constexpr int32_t CURSOR_ITEM_IN_RANGE = 8;
    static constexpr int32_t CURSOR_ITEM_OUT_OF_RANGE = 9;
    static constexpr int32_t EFFECT_NO_RIDE = 2068;
    static constexpr int32_t ITEM_TYPE_RIDE = 52;
    static constexpr int32_t ITEM_TYPE_TELEPORT = 95;
    static constexpr size_t TEXT_ARG_BYTES = 128;   // an 's' argument with its terminator

    CGsItemClt();
    ~CGsItemClt() override;

    // Not owned; null restores the built-in default.
    void SetHost(IItemClientHost* host);
    IItemClientHost& GetHost() const { return *m_pHost; }
    CGameUser* GetUser() const { return m_pHost->GetUser(); }

    using CGsItem::Init;
    bool Init(qv_base::QvIni* ini) override;
    using CGsItem::Tick;
    void Tick(int32_t ms) override;
    void Shutdown() override;
    void OnTimer(int32_t timerId) override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    uint32_t GetNow() const override;

    CItemOperator_Clt* GetOperator() const { return m_pOperator.get(); }
    // The bag window on the interface's desktop (null without one).
    CUiItem* GetUiItem() const { return m_pUiItem.get(); }
    // The compose window on the interface's desktop (null without one).
    CUiItemCompose* GetUiCompose() const { return m_pUiCompose.get(); }
    // The trump practice window on the interface's desktop (null without one).
    CUiItemUpdate* GetUiUpdate() const { return m_pUiUpdate.get(); }
    // The fuse window on the interface's desktop (null without one).
    CUiItemFuse* GetUiFuse() const { return m_pUiFuse.get(); }
    // The enchant window on the interface's desktop (null without one).
    CUiItemEnchant* GetUiEnchant() const { return m_pUiEnchant.get(); }
    CUiSeeEquipment* GetUiSeeEquipment() const { return m_pUiSeeEquipment.get(); }
    // The identify window on the interface's desktop (null without one).
    CUiItemIdentify* GetUiIdentify() const { return m_pUiIdentify.get(); }
    // The smithing window on the interface's desktop (null without one).
    CUiItemSmithing* GetUiSmithing() const { return m_pUiSmithing.get(); }
    // Whether the window shows: this system's own window, else the host's answer.
    bool IsWindowShown(EItemWindow window) const;
    // A window call: the bag window's go to it, then every call to the host.
    void NotifyWindow(EItemWindow window, IItemClientHost::EWindowCall call, int32_t value = 0);
    SItemComposeState& GetCompose() { return m_Compose; }
    uint32_t GetBagRentEnd() const { return m_dwBagRentEnd; }
    // The millisecond tick of the last item-use request (0: none since start).
    uint32_t m_LastUseTime = 0;

    // Local events.
    void OnCreatureEnterWorld(CGameCreature* creature);
    void OnMouse(int32_t kind, int32_t hitType, void* object);

    // Server events (the class's event table).
    void Event_BagItemUpdate(int8_t bag, int8_t row, int8_t column, qv_base::QvMemPacket* packet);
    void Event_BagItemExchangeGrid(int8_t bag, int8_t row, int8_t column, int8_t bag2, int8_t row2, int8_t column2);
    void Event_BagItemRemoved(int8_t bag, int8_t row, int8_t column);
    void Event_BagItemAdded(int8_t bag, int8_t row, int8_t column, qv_base::QvMemPacket* packet);
    void Event_EquipmentChanged(int32_t slot, qv_base::QvMemPacket* packet);
    void Event_EquipmentEquiped(int32_t slot, qv_base::QvMemPacket* packet);
    void Event_EquipmentUnequiped(int32_t slot);
    void Event_ItemUseBegin(int32_t bag, int32_t row, int32_t column, qv_base::QvMemPacket* packet);
    void Event_ItemUseEnd(int32_t bag, int32_t row, int32_t column, int32_t result, bool inBattle);
    void Event_UpdateWeaponBegin(int8_t bag, int8_t row, int8_t column);
    void Event_UpdateWeaponEnd(int8_t bag, int8_t row, int8_t column);
    void Event_FuseResult(bool result);
    void Event_EnchantShow(int32_t value);
    void Event_EnchantResult(bool result);
    void Event_IdentifyShow(int32_t value);
    void Event_IdentifyResult(bool result);
    void Event_SmithingShow(int32_t value);
    void Event_SmithingResult(bool result);
    void Event_ComposeList(int32_t skillId, qv_base::QvMemPacket* packet);
    void Event_ComposeBegin(int16_t recipeId);
    void Event_ComposeEnd(int16_t recipeId, int32_t success);
    void Event_RefreshContainer(qv_base::QvMemPacket* packet);
    void Event_RefreshEquipment(qv_base::QvMemPacket* packet);
    void Event_SetHomeRequest(int32_t value);
    void Event_CallFriendRequest(const char* summoner, int32_t item, float x, float y);
    void Event_OtherEquipmentData(int32_t objectId, qv_base::QvMemPacket* packet);

    // The figure's glows after an equipment change of the creature.
    void UpdateSuitEffect(CGameCreature* creature);
    void UpdateSmithingEffects(CGameCreature* creature);
    // The remembered suit effect and smithing glows of a creature (empty: none).
    std::string GetSuitEffect(const CGameCreature* creature) const;
    bool HasSmithingGlow(const CGameCreature* creature, bool trump) const;
    // The call-friend reminder opened: the four values in order.
    void OnRemindRequestCallFriend(const std::string& summoner, uint32_t item, float x, float y);
    void OnRemindRequestCallFriendList(aide::CValueList<aide::CValueStdErr>& list);
    // The answers of the two questions: set-home's OK (its Cancel sends
    // nothing); call-friend's OK and Cancel, each with the values received.
    struct SCallFriend {
        std::string user;
        uint32_t item = 0;
        float x = 0, y = 0;
    };
    void OnSetHomeConfirmed(int32_t value);
    void OnCallFriendAccept(const SCallFriend& request);
    void OnCallFriendRefuse(const SCallFriend& request);
    // The compose window's list for a compose skill: every recipe of the
    // skill that the player's level in it allows, by needed level then id. A
    // recipe that needs a count below 1 of a material is left out (nothing
    // could say how many it makes).
    void SetRecipeSkill(int32_t skillId);
    // The recipe order: needed skill level, then id (for a stable sort).
    static bool CompareRecipes(const SItemCompose* a, const SItemCompose* b);

    // Requests (after the client's checks; false: nothing sent).
    bool RequestDeleteItem(int32_t bag, int32_t row, int32_t column);
    bool RequestLockItem(int32_t bag, int32_t row, int32_t column);
    bool RequestMoveItems(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2, int32_t column2);
    bool RequestDivideItem(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2, int32_t column2,
                           int32_t count);
    // To a bag cell, or -1, -1, -1 for the server's choice (the right click).
    bool RequestUnequip(int32_t slot, int32_t bag, int32_t row, int32_t column);
    bool RequestFuse(int32_t sourceBag, int32_t sourceRow, int32_t sourceColumn, int32_t targetBag, int32_t targetRow,
                     int32_t targetColumn);
    bool RequestIdentify(int32_t bag, int32_t row, int32_t column, int32_t scrollBag, int32_t scrollRow,
                         int32_t scrollColumn);
    bool RequestSmithing(const uint32_t (&ids)[6]);
    bool RequestTalentLevelUp(int32_t slot, int32_t talentId);
    bool RequestTalentClear(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2, int32_t column2);
    bool RequestUltraBank(int32_t bag, int32_t row, int32_t column, int32_t option);
    bool RequestGreenToBlue(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2, int32_t column2);
    bool RequestGemmy(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2, int32_t column2);
    bool RequestGemmyClear(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2, int32_t column2);
    bool RequestEnchant(uint32_t itemId, uint32_t stoneId, uint32_t catalystId);
    bool RequestEnchantClear(uint32_t itemId, uint32_t scrollId);
    bool RequestBulletinTo(int32_t bag, int32_t row, int32_t column, const std::string& text);
    bool RequestSmallPetPointsClear(uint32_t itemId);
    bool RequestCompose(int32_t recipeId);
    // Sends the stop only while a composition runs.
    bool StopCompose();
    bool RequestDecompose(int32_t bag, int32_t row, int32_t column, uint32_t itemId);
    bool RequestCallFriendUse(int32_t bag, int32_t row, int32_t column, const std::string& name);
    bool RequestSeeEquipment(int32_t objectId);
    bool SendSetHomeResponse(int32_t value);
    bool SendCallFriendResponse(const std::string& summoner, uint32_t item, float x, float y, bool accept);

    // The most products the bags' materials allow for the recipe; a recipe
    // that is not there or needs no materials allows MAX_MAKEABLE.
    static constexpr int32_t MAX_MAKEABLE = 100000;
    static constexpr int32_t COMPOSE_MS = 5000;
    int32_t GetMaxMakeable(int32_t recipeId) const;
    // Sends the next composition of the selected recipe when its check passes.
    bool StartCompose();

    // A text cut at a whole double-byte character to fit an 's' argument.
    static std::string CutTextArg(const std::string& text);
    // A system message of the container's or equipment's last error, when there is one.
    void ShowError(const std::string& text);

    // The item tooltip (gs_item_clt_tip.cpp): the rich text is cleared and
    // filled with the item's lines as the viewer sees them (its equipment,
    // party and levels; the local user for most windows, the viewed player for
    // the equipment view). price: the copper a shop, sale, stall, auction or
    // mail window shows, else null; need: the NPC shop row's requirement,
    // else null; hideSmithing shows "  +? " for the smithing level. A null
    // item leaves the text empty. The item, the viewer's level and its slot
    // caps are changed while previews run and are as before on return.
    void BuildItemTip(ui::QvUiRichText& text, CGameCreature* viewer, CItemInstance* item, const uint32_t* price,
                      const SBusinessNeed* need, bool hideSmithing);
    // The section builders (gs_item_clt_tip_sections.cpp). A level preview
    // sets the item's upgrade level, the creature's level to the resulting item
    // level and, for a slot 0..12, that slot's cap, so expressions see the item
    // fully valid at that level; the end puts all three back and frees the
    // record. A missing record pointer is logged and refused.
    [[nodiscard]] static bool BeginLevelPreview(std::unique_ptr<SLevelPreview>* outRecord, CGameCreature* creature,
                                                CItemInstance* item, int32_t slot, int32_t upgradeLevel);
    [[nodiscard]] static bool EndLevelPreview(std::unique_ptr<SLevelPreview>* record, CGameCreature* creature,
                                              CItemInstance* item, int32_t slot);
    // One line per present slot of the row whose value is at least 0, in the
    // row's display order; lines past validCount are secondary and marked.
    void AddAttribLines(ui::QvUiRichText& text, CGameCreature* creature, CItemInstance* item,
                        const SAttribAddtion* row, int32_t validCount, uint32_t color, const std::string& prefix,
                        const std::string& suffix, bool preview);
    void AddEquipValueLines(ui::QvUiRichText& text, CGameCreature* creature, CItemInstance* item, bool preview);
    void AddColorAttribLines(ui::QvUiRichText& text, CGameCreature* creature, CItemInstance* item, bool preview);
    void AddSmithingBonusLines(ui::QvUiRichText& text, CGameCreature* creature, CItemInstance* item, bool preview);
    // Gems never preview; the flag is taken for a uniform call.
    void AddGemLines(ui::QvUiRichText& text, CGameCreature* creature, CItemInstance* item, bool preview);
    // The slot where the creature wears this very item, or -1.
    static int32_t FindWornSlot(const CGameCreature* creature, const CItemInstance* item);


private:
    // The user's position of a cell: valid (in the bags) and not locked.
    bool IsFreeCell(int32_t bag, int32_t row, int32_t column) const;
    bool IsValidCell(int32_t bag, int32_t row, int32_t column) const;
    void Window(EItemWindow window, IItemClientHost::EWindowCall call, int32_t value = 0);
    void DrawCell(int32_t bag, int32_t row, int32_t column);
    // The bag window's tooltip under the mouse, rebuilt when one shows.
    void RefreshHoveredHint();
    void AfterEquipmentChange(CGameUser* user, int32_t slot);
    // Reads an item of an event; null (logged) when it does not read.
    std::unique_ptr<CItemInstance> ReadItem(const char* event, qv_base::QvMemPacket* packet);

    IItemClientHost* m_pHost;
    CNetSysEventClient m_Sender;
    std::unique_ptr<CItemOperator_Clt> m_pOperator;
    std::unique_ptr<CUiItem> m_pUiItem;
    std::unique_ptr<CUiItemUpdate> m_pUiUpdate;
    std::unique_ptr<CUiItemFuse> m_pUiFuse;
    std::unique_ptr<CUiItemIdentify> m_pUiIdentify;
    std::unique_ptr<CUiItemSmithing> m_pUiSmithing;
    std::unique_ptr<CUiItemCompose> m_pUiCompose;
    std::unique_ptr<CUiItemEnchant> m_pUiEnchant;
    std::unique_ptr<CUiSeeEquipment> m_pUiSeeEquipment;
    std::vector<qv_base::QvEventListener*> m_listeners;
    SItemComposeState m_Compose;
    struct SFigureEffects {
        std::string suit;
        std::string trump;
        std::string armour;
    };
    std::unordered_map<int32_t, SFigureEffects> m_Effects;   // creature id -> its remembered glows
    uint32_t m_dwBagRentEnd = 0;   // the rented bags' end, seconds of GetNow
    bool m_bCommandAdded = false;
};

// The console command "item" on a system: list, use B R C, equip B R C
// [SLOT], unequip SLOT, move B R C B2 R2 C2, divide B R C B2 R2 C2 N, tip B
// R C (the plain dump of the cell's tooltip for the user), at B R C (the
// cell's class and count), drag B R C B2 R2 C2 (a drag in the shown bag
// window through the desktop's input routing), fuse (the bag and fuse
// windows, until the character panel's action page opens them); each
// request goes through the same checks as the bag window's. The answer is
// printed to the output (nothing without one).
namespace qv_base {
struct QvCommandParams;
template <class T>
class SmartPtr;
class QvLog;
}  // namespace qv_base
bool RunItemCommand(CGsItemClt* system, const qv_base::QvCommandParams* params,
                    const qv_base::SmartPtr<qv_base::QvLog>& output);

// The world's "item" system as the client's (null when the world has none or
// another class stands there).
CGsItemClt* GetItemClt();
CGsItemClt* GetItemClt(CGameWorld* world);

// CUiCharacter's portrait menus, following, the death panel with its
// revive request and no-death prompts, and the death penalty message.
#include "ui_character.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "gs_item_container.h"
#include "misc_formatter.h"
#include "object_ai.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_form.h"
#include "qvui_messagebox.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_layer_world.h"
#include "ui_log_impl.h"
#include "ui_main.h"
#include "ui_popmenu.h"
#include "ui_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Puts a line in the chat's system channel, or in the log while there is no chat system. Empty
// text is dropped, which lets callers pass on the empty result of a failed format.
void CharSystemText(const std::string& text) {
    if (text.empty()) return;
    if (GetChatSystem() == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("system message %s\n", text.c_str());
        return;
    }
    SystemChat(text, CUiCharacter::SYSTEM_FLAGS, CUiCharacter::SYSTEM_CHANNEL, nullptr, nullptr);
}

float CharDistance(const CGameCreature& a, const CGameCreature& b) { return a.GetDistanceTo(b.GetPos().x, b.GetPos().y); }

// The conversions of a printf-style text, in order ("%%" is none): false at
// a conversion this reader does not know.
bool PenaltyConversions(const char* format, std::string& out) {
    // Collects one letter for each conversion, skipping flags, width and precision: "%d of %5i for
    // %s, 100%%" gives "dds", with i counted as d. Length letters, "*" and "$" are not skipped, so
    // "%ld" gives "l" and the caller's comparison fails, as it should for arguments of another
    // size.
    out.clear();
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        // A lone "%" at the end has no conversion letter. The same test is made after the flags,
        // so the scan cannot run past the terminator.
        if (!*p) return false;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0123456789.", *p)) ++p;
        if (!*p) return false;
        out += *p == 'i' ? 'd' : *p;
    }
    return true;
}

}  // namespace

// A text with other conversions is shown as it is, so a mistranslated key
// never reads arguments that are not there.
std::string CUiCharacter::PenaltyText(const std::string& format, int32_t first, int32_t second,
                                      const std::string& money) {
    std::string kinds;
    // The order counts as well as the number: a text before the integers would make the formatter
    // take an integer for a pointer.
    if (!PenaltyConversions(format.c_str(), kinds) || kinds != "dds") {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("death penalty text '%s' does not hold two integers and a text; shown unformatted\n",
                      format.c_str());
        return format;
    }
    char text[1024];
    const int written = FormatText(text, sizeof text, format.c_str(), first, second, money.c_str());
    if (written == -1) {
        UiProcessError("nRetCode != -1", __LINE__, "CUiCharacter::Event_DeadPunish");
        return {};
    }
    return text;
}

// ---- portrait menus ----

void CUiCharacter::OpenMenu(SPopmenuObject& object) {
    // The event carries the address of a record on the caller's stack. It is good only until
    // SendEvent returns, so a receiver that needs it later has to copy it.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evPopPopmenu, static_cast<void*>(&object));
}

void CUiCharacter::OnUserHeadRClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* user = ::GetUser();
    if (!UI_CHECK(user, "CUiCharacter::OnUserHeadRClick")) return;
    SPopmenuObject object{user->GetId(), user->GetName(), SPopmenuObject::TYPE_PLAYER, true};
    OpenMenu(object);
}

void CUiCharacter::OnPetHeadRClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* user = ::GetUser();
    CGameCreature* pet = UserCombatPet(user);
    // Only the player's own pet has this menu, hence the comparison of the master's id.
    if (!pet || !pet->IsUserPet() || pet->GetMasterId() != user->GetId()) return;
    SPopmenuObject object{pet->GetId(), pet->GetName(), SPopmenuObject::TYPE_PET, true};
    OpenMenu(object);
}

void CUiCharacter::OnTargetHeadRClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The target is looked up by id on each click, so one that has left the world simply gives no
    // menu.
    CGameCreature* target = FindCreature(m_nTargetId);
    if (!target) return;
    // TYPE_OTHER is just a starting value: each branch below either replaces it or returns, so no
    // menu is opened with it.
    SPopmenuObject object{target->GetId(), target->GetName(), SPopmenuObject::TYPE_OTHER, true};
    if (target->IsUser()) {
        object.nType = SPopmenuObject::TYPE_PLAYER;
    } else if (target->IsUserPet()) {
        const CGameUser* user = ::GetUser();
        if (!user || target->GetMasterId() != user->GetId()) return;
        object.nType = SPopmenuObject::TYPE_PET;
    } else if (target->IsNpc() || target->GetCreatureType() == 4 || target->GetCreatureType() == 5) {
        object.nType = SPopmenuObject::TYPE_NPC;
    } else {
        return;
    }
    OpenMenu(object);
}

void CUiCharacter::Event_PopmenuAddItem(void* target) {
    auto* object = static_cast<SPopmenuObject*>(target);
    CGameUser* user = ::GetUser();
    UiLayerWorld* world = GetWorldLayer();
    // "Follow" is offered only for another player who is online and has an id. The player's own
    // portrait also opens a menu of TYPE_PLAYER, and the name comparison is what keeps the entry
    // out of it.
    if (!object || !user || !world || object->nType != SPopmenuObject::TYPE_PLAYER || object->strName == user->GetName() ||
        !object->bOnline || object->nId == 0)
        return;
    const CGameCreature* other = FindCreature(object->nId);
    // A player at exactly FOLLOW_RANGE still gets the entry; one further away, or not found at
    // all, does not.
    if (!other || CharDistance(*user, *other) > FOLLOW_RANGE) return;
    world->GetPopmenu().AddItem<CUiCharacter, &CUiCharacter::OnPopmenu>(this, object, "Follow", "builtin", 100, 0, 0,
                                                                         "", "");
}

void CUiCharacter::OnPopmenu(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    const CGameUser* user = ::GetUser();
    // The conditions are checked again because the click comes later than the building of the
    // menu. The distance is left to FollowTarget, since either player may have moved meanwhile.
    if (mode != IUiPopmenu::PM_CLICK || !target || !user || target->nType != SPopmenuObject::TYPE_PLAYER ||
        target->strName == user->GetName() || !target->bOnline || target->nId == 0)
        return;
    (void)FollowTarget(target->nId);
}

// Returns true when following was started and also for id 0, where there is nothing to do. It
// returns false for a creature that is gone, is not a player or is too far away; only the last of
// these tells the player why.
bool CUiCharacter::FollowTarget(int32_t id) {
    if (id == 0) return true;
    CGameUser* user = ::GetUser();
    if (!UI_CHECK(user, "CUiCharacter::FollowTarget")) return false;
    CGameCreature* other = FindCreature(id);
    if (!other || !other->IsUser()) return false;
    std::string text;
    bool followed = false;
    if (CharDistance(*user, *other) > FOLLOW_RANGE) {
        text = std::string(UiText("msg_follow2")) + other->GetName();
    } else {
        if (CObjectAi* ai = user->GetAi()) (void)ai->AddFollow(id);
        text = std::string(UiText("msg_follow1")) + other->GetName();
        followed = true;
    }
    CharSystemText(text);
    return followed;
}

// ---- the death panel ----

void CUiCharacter::OnRewardOkClick(ui::QvUiWidget*, ui::SUiEventArgs*) { AcceptRevive(); }

// Both the button and the countdown at 0 end up here. The flag lets one request through and stops
// the repeats from later ticks or clicks until NoDeathPrompt clears it.
void CUiCharacter::AcceptRevive() {
    if (m_bAcceptSent) return;
    m_bAcceptSent = true;
    if (CGameClient* client = GetGameClient()) (void)client->SendRemoteEvent(0, &g_evuser_accept_revive);
}

// From 60 seconds up the text counts whole minutes plus one, below that it counts seconds: 125
// gives 125 / 60 + 1 = 3 with the first text, 59 gives 59 with the second. Negative input counts
// as 0.
std::string CUiCharacter::DeathCountdownText(int32_t secondsLeft) {
    const int32_t e = std::max(secondsLeft, 0);
    std::string text;
    if (e / 60 >= 1) {
        text = UiNumber(e / 60 + 1) + UiText("user_dead_dialog1");
    } else {
        text = UiNumber(e) + UiText("user_dead_dialog2");
    }
    text += "\r\n";
    text += UiText("user_dead_dialog3");
    if (text.size() > 255) text.resize(255);
    return text;
}

// Called repeatedly while the player is dead, with two states. While revival is not yet possible
// it shows the wait and hides the button; once it is, it shows the time left, offers the no-death
// items once and requests the revive itself when the time runs out.
void CUiCharacter::DeathPanelTick() {
    CGameUser* user = ::GetUser();
    if (!user || !user->IsDead() || !m_pDeathForm) return;
    ShowWidget(m_pDeathForm, true);
    CGameClient* client = GetGameClient();
    const int64_t now = client ? int64_t(client->GetServerTime()) : 0;
    if (user->CanRevive()) {
        // The difference is taken in 64 bits and then clamped, so a server time before the death
        // gives the full window and a late one gives 0, never a negative count.
        const int64_t elapsed = now - int64_t(user->GetDieTime());
        const int32_t e = int32_t(std::clamp<int64_t>(REVIVE_WINDOW_S - elapsed, 0, REVIVE_WINDOW_S));
        // The text changes once a second: it is built only then.
        if (!m_bShownRevivable || e != m_nShownSeconds) {
            SetText(m_pRewardText, DeathCountdownText(e).c_str());
            // Both states share this number, so the flag beside it tells which text is on screen.
            // Without the flag, a wait and a countdown with the same number would leave the old
            // text standing.
            m_nShownSeconds = e;
            m_bShownRevivable = true;
        }
        // This also brings the button back on the tick after a prompt, because NoDeathPrompt hides
        // it.
        ShowWidget(m_pRewardOk, true);
        // The prompts clear the sent flag on the first tick of a death in
        // which the revive is possible: they run before the countdown's own
        // request, so a countdown already at 0 sends it once, not twice.
        if (!m_bNoDeathDone) NoDeathPrompt(NO_DEATH_ITEM_TYPE, "msg_no_dead_request", 0);
        // Both prompts run in the same tick, so a player who carries both items can get both
        // boxes.
        if (!m_bSuperNoDeathDone) NoDeathPrompt(SUPER_NO_DEATH_ITEM_TYPE, "msg_super_no_dead_request", 1);
        // This holds on each further tick at 0 as well; the sent flag in AcceptRevive keeps it to
        // one request.
        if (e == 0) AcceptRevive();
        return;
    }
    const int64_t wait = int64_t(user->GetCanReviveTime()) - now;
    // A time already past shows as 0, and a very distant one is held to what the text's integer
    // can take.
    const int32_t w = int32_t(std::clamp<int64_t>(wait, 0, INT32_MAX));
    if (m_bShownRevivable || w != m_nShownSeconds) {
        std::string text = UiFormatInts(UiText("user_dead_dialog8"), w);
        if (text.size() > 255) text.resize(255);
        SetText(m_pRewardText, text.c_str());
        m_nShownSeconds = w;
        m_bShownRevivable = false;
    }
    ShowWidget(m_pRewardOk, false);
}

// Offers one of the two no-death items, kind 0 or 1, in a modal box whose answer goes to the
// server. It returns quietly when the item is missing or the death does not allow it.
void CUiCharacter::NoDeathPrompt(int32_t itemType, const char* textKey, int32_t kind) {
    CGameUser* user = ::GetUser();
    if (!user) return;
    bool& done = kind == 0 ? m_bNoDeathDone : m_bSuperNoDeathDone;
    m_bAcceptSent = false;
    ShowWidget(m_pRewardOk, false);
    // Marked as done before the conditions are tested, so a refused prompt is not tried again on
    // each tick. Only the player's revive opens it for the next death.
    done = true;
    const CItemContainer* items = user->GetItems();
    if (!items || items->FindItemPosByType(itemType).IsNone()) return;
    // Without an area lookup the value is 0, which does not block the prompt.
    const int32_t pkArea = m_fnPkArea ? m_fnPkArea(user->GetPos().x, user->GetPos().y) : 0;
    if (user->GetAttr().Pk >= GetGameSpecialSettings().nPkRed || user->IsInWarTimeArea() || user->IsDieDungeon() ||
        pkArea == 2)
        return;
    // A death with IsDiePk set and IsDieMur not set gets the prompt only if the player's PK colour
    // is other than 0.
    if (!user->IsDieMur() && user->IsDiePk() && user->GetPkColor() == 0) return;
    ui::QvUiDesktop* desktop = GetUiMain() ? GetUiMain()->GetDesktop() : nullptr;
    ui::QvUiMessageBox* box = desktop ? desktop->CreateMessageBox() : nullptr;
    if (!box) return;   // no box: the prompt is skipped
    if (auto* form = dynamic_cast<ui::QvUiForm*>(box->GetFrame())) form->SetMovable(false);
    // The kind is stored on the frame and on both buttons, because the answer handler reads it
    // from whichever widget is the sender.
    for (ui::QvUiWidget* widget : {box->GetFrame(), static_cast<ui::QvUiWidget*>(box->GetOkButton()),
                                   static_cast<ui::QvUiWidget*>(box->GetCancelButton())})
        if (widget) widget->SetParam2(kind);
    box->GetOkEvent().Attach(ui::UiDelegate(this, &CUiCharacter::OnNoDeathOk));
    box->GetCancelEvent().Attach(ui::UiDelegate(this, &CUiCharacter::OnNoDeathCancel));
    box->ShowModal(UiText(textKey), "", true, true);
}

void CUiCharacter::SendShadowDieResponse(ui::QvUiWidget* sender, bool answer) {
    // Tells the server which of the two prompts was answered; without a sender it counts as kind
    // 0.
    const int32_t kind = sender ? sender->GetParam2() : 0;
    if (CGameClient* client = GetGameClient())
        (void)client->SendRemoteEvent(0, &g_evvuv_cre_shadow_die_response, answer, kind);
}

void CUiCharacter::OnNoDeathOk(ui::QvUiWidget* sender, ui::SUiEventArgs*) { SendShadowDieResponse(sender, true); }
void CUiCharacter::OnNoDeathCancel(ui::QvUiWidget* sender, ui::SUiEventArgs*) { SendShadowDieResponse(sender, false); }

void CUiCharacter::Event_CreatureRevive(void* creature, void*, int8_t) {
    if (!creature) {
        UiProcessError("pGameCre", __LINE__, "CUiCharacter::Event_CreatureRevive");
        return;
    }
    // The event can name other creatures too; only the local player's revive may close the panel.
    if (creature != ::GetUser()) return;
    ShowWidget(m_pDeathForm, false);
    // A prompt still unanswered must not outlive the death it belongs to.
    if (ui::QvUiDesktop* desktop = GetUiMain() ? GetUiMain()->GetDesktop() : nullptr) (void)desktop->CloseMessageBoxes();
    m_bNoDeathDone = false;
    m_bSuperNoDeathDone = false;
    // Both countdowns are clamped to 0 or more, so -1 matches neither and the next death writes
    // its text on the first tick. The sent flag is not reset here; the first prompt of the next
    // death does that.
    m_nShownSeconds = -1;
    m_bShownRevivable = false;
}

// ---- the death penalty ----

std::string CUiCharacter::MoneyText(int32_t money) {
    const int32_t m = std::max(money, 0);
    // Handled apart because the loop below leaves out zero parts and would return an empty text.
    // Negative amounts are treated as 0 too.
    if (m == 0) return std::string("0") + UiText("MSG_ITEM_COPPER");
    std::string text;
    // 100 copper make a silver and 100 silver a gold: 123405 splits into 12, 34 and 5, while 10005
    // gives 1 and 5 with the silver left out.
    const int32_t parts[3] = {m / 10000, (m % 10000) / 100, m % 100};
    const char* keys[3] = {"MSG_ITEM_GOLD", "MSG_ITEM_SILVER", "MSG_ITEM_COPPER"};
    for (int i = 0; i < 3; ++i)
        if (parts[i] != 0) text += UiNumber(parts[i]) + UiText(keys[i]);
    return text;
}

void CUiCharacter::Event_DeadPunish(void* creature, int32_t first, int32_t second, int32_t money, int8_t kind) {
    if (!creature) {
        UiProcessError("pUser", __LINE__, "CUiCharacter::Event_DeadPunish");
        return;
    }
    // Other creatures' penalties are not reported, nor is one in which nothing was lost.
    if (creature != ::GetUser() || (first == 0 && second == 0 && money == 0)) return;
    std::string format;
    // Kinds 1 to 3 put a sentence of their own before the common text; for other kinds the common
    // text stands alone.
    if (kind >= 1 && kind <= 3) {
        static const char* const KEYS[3] = {"user_dead_dialog5", "user_dead_dialog6", "user_dead_dialog7"};
        format = UiText(KEYS[kind - 1]);
    }
    format += UiText("user_dead_dialog4");
    // The two parts are joined before formatting, so the check for two integers and a text covers
    // both. A conversion in the opening sentence would make the whole message appear unformatted.
    std::string text = PenaltyText(format, first, second, MoneyText(money));
    // A formatted text already fits, because its buffer holds 1024 bytes; this limit is for a text
    // that came back unformatted.
    if (text.size() > 1023) text.resize(1023);
    CharSystemText(text);
}

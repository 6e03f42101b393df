/*
 * Turns a "ghttp data" packet into an open dialogue window and closes it when talking is no longer
 * possible. OnGhttpData reads the payload, stores the NPC id, fills names into the text, hands the
 * result to the rich-text box and calls Show, which refreshes portrait and name first. The stored
 * id ties the methods together: RefreshNpc looks the NPC up by it, and Tick measures the distance
 * with it and clears it on closing. Init has to bind the widgets before a text can be shown;
 * Release undoes it, from the destructor as well.
 */
#include "ui_npc_dialog.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_expression_clt.h"
#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "interactive.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_image.h"
#include "qvui_link_target.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"
#include "res_loader.h"
#include "res_model.h"
#include "ui_layer_world.h"
#include "ui_log_impl.h"
#include "ui_main.h"

#include <cstring>

QV_EVENT_MAP_NONE(CUiNpcDialog)
QV_OBJECT_IMPLEMENT(CUiNpcDialog, IUiGameWidget, 0);

// Both fields are reset first because the window reuses one payload object: a refused packet must
// not leave the id or text of the one before. The id is read ahead of the string, so a NoText
// result still carries it.
SNpcDialogPayload::ERead SNpcDialogPayload::Read(qv_base::QvMemPacket& packet) {
    npcId = 0;
    text.clear();
    if (!packet.ReadValue(npcId)) return ERead::Bad;
    // The string by hand: the packet's own reader would force a missing
    // terminator into the last byte and take a cut text as whole.
    const void* bytes = nullptr;
    int32_t length = 0;
    if (!packet.ReadBlock(bytes, length) || length < 1) return ERead::NoText;
    const char* chars = static_cast<const char*>(bytes);
    if (chars[length - 1] != '\0') return ERead::NoText;
    // The zero checked in the last byte keeps strlen inside the block. An earlier zero ends the
    // text: six bytes holding ab, zero, cd, zero give "ab". A length of 1 is just the zero and
    // gives Empty.
    text.assign(chars, std::strlen(chars));
    return text.empty() ? ERead::Empty : ERead::Text;
}

namespace {

qv_base::QvEventBroadcast* Broadcast() { return qv_base::qvGetEngineBroadcast(); }

}  // namespace

std::string FillDialogueNames(const std::string& text) {
    size_t dollars = 0;
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) ++dollars;
    if (dollars == 0) return text;
    if (dollars % 2 != 0) {
        // As the expression replacement does: logged, the text left as it came.
        std::string unchanged = text;
        Expr_ReplaceStr(unchanged);
        return unchanged;
    }
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // The count is even here, so each opening '$' has its closing one. In "a $x$ b" open is 2 and
    // close is 4: "a " is copied, "$x$" is evaluated, and from becomes 5, so the closing '$' is
    // not taken for the start of another pair.
    for (size_t open = text.find('$'); open != std::string::npos; open = text.find('$', from)) {
        const size_t close = text.find('$', open + 1);
        out.append(text, from, open - from);
        const std::string source = text.substr(open, close - open + 1);
        std::string value = source;
        Expr_ReplaceStr(value);
        // An expression that does not evaluate stays as written (a language
        // token of the markup among them); a value is text, never markup.
        if (value == source)
            out += source;
        else
            out += NInteractive::EscapeMarkup(value);
        from = close + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
}

CUiNpcDialog::~CUiNpcDialog() { (void)Release(); }

bool CUiNpcDialog::Init() {
    if (!m_refs.Find("layWorld.frm_Dailoger", m_pForm) ||
        !m_refs.Find("layWorld.frm_Dailoger.edtDailogerTest", m_pText) ||
        !m_refs.Find("layWorld.frm_Dailoger.btDailogerImg", m_pPortrait) ||
        !m_refs.Find("layWorld.frm_Dailoger.lbDailogerNpcName", m_pName) ||
        !m_refs.Find("layWorld.frm_Dailoger.btClose", m_pClose) ||
        !m_refs.Find("layWorld.frm_Dailoger.btAction", m_pAction))
        return false;
    if (qv_base::QvEventBroadcast* broadcast = Broadcast())
        m_pGhttpListener = broadcast->AddListener(&g_evghttp_data, this, &CUiNpcDialog::OnGhttpData);
    if (UiLayerWorld* layer = GetWorldLayer()) layer->AddEscWidget(m_pForm);
    auto* box = dynamic_cast<ui::QvUiEditBox*>(m_pText);
    if (!UI_CHECK(box, "CUiNpcDialog::Init")) return false;   // the layout's text box is of another kind
    m_attached.Attach(box->EventHyperLink, ui::UiDelegate(this, &CUiNpcDialog::OnHyperLink));
    m_attached.Attach(m_pClose->EventLClick, ui::UiDelegate(this, &CUiNpcDialog::OnCloseClick));
    m_attached.Attach(m_pAction->EventLClick, ui::UiDelegate(this, &CUiNpcDialog::OnActionClick));
    box->SetEnableInput(false);
    box->SetSpacing(box->GetColSpacing(), LINE_SPACING);
    m_pForm->Hide();
    return true;
}

// Has to bear a second call, since the destructor runs it after an explicit one; hence the null
// tests. The form leaves the Escape set while m_pForm is still bound, so ReleaseAll comes last.
bool CUiNpcDialog::Release() {
    if (qv_base::QvEventBroadcast* broadcast = Broadcast(); broadcast && m_pGhttpListener)
        broadcast->RemoveListener(m_pGhttpListener);
    m_pGhttpListener = nullptr;
    m_attached.DetachAll();
    if (m_pForm)
        if (UiLayerWorld* layer = GetWorldLayer()) layer->RemoveEscWidget(m_pForm);
    m_refs.ReleaseAll();
    return true;
}

bool CUiNpcDialog::IsVisible() const { return m_pForm && m_pForm->IsVisible(); }

// Takes a key only when the dialogue is the window in front, so that other windows keep theirs.
// Focus on a widget inside the dialogue counts too, because TopLevelWindow leads from it to its
// window before the comparison with m_pForm.
bool CUiNpcDialog::OnReaderKey(uint8_t key) {
    if (!IsVisible()) return false;
    ui::QvUiDesktop* desktop = GetUiMain() ? GetUiMain()->GetDesktop() : nullptr;
    if (!desktop) return false;
    // The window in front: the one holding the focus, or, when the focus went
    // with a window that closed, the visible one drawn last.
    ui::QvUiWidget* front = desktop->GetFocusWidget();
    if (front && front->IsVisible()) {
        front = ui::QvUiDesktop::TopLevelWindow(front);
    } else {
        front = nullptr;
        if (ui::QvUiWidgetContainer* recent = desktop->GetRecentWindows())
            for (int32_t i = recent->GetCount() - 1; i >= 0 && !front; --i)
                if (recent->GetAt(i)->IsVisible()) front = recent->GetAt(i);
    }
    auto* box = dynamic_cast<ui::QvUiEditBox*>(m_pText);
    return front == m_pForm && box && box->ScrollByKey(key);
}

void CUiNpcDialog::Show() {
    if (!m_pForm) return;
    RefreshNpc();
    m_pForm->ShowAndFocus();
}

void CUiNpcDialog::Hide() {
    if (m_pForm) m_pForm->Hide();
}

// Works from m_nNpcId, which must be stored before the call. The action button is hidden ahead of
// the early returns, so it disappears for an unknown id as well.
void CUiNpcDialog::RefreshNpc() {
    if (m_pAction) m_pAction->Hide();
    CGameWorld* world = GetGameWorld();
    CGameObject* object = world ? world->FindObject(m_nNpcId) : nullptr;
    // FindObject can also return an object of another kind, such as a player, so the static_cast
    // below holds only after this test.
    if (!object || !object->IsKindOf(&CGameNpc::s_classType)) return;
    auto* npc = static_cast<CGameNpc*>(object);
    const SModel* model = npc->GetModelId() != 0 ? GetModelRes(npc->GetModelId()) : nullptr;
    if (model && m_pPortrait) {
        ui::QvUiDesktop* desktop = GetUiMain() ? GetUiMain()->GetDesktop() : nullptr;
        ui::IUiImageFactory* images = desktop ? desktop->GetImageFactory() : nullptr;
        if (ui::IUiImage* image = images && !model->headIcon.empty() ? images->LoadImage(model->headIcon.c_str())
                                                                     : nullptr) {
            m_pPortrait->SetBackgroundImage(image);   // the button keeps its own reference
            image->Release();
        }
    }
    if (m_pName) m_pName->SetText(npc->GetName().c_str());
}

void CUiNpcDialog::OnGhttpData(void*, const char*, const char*, void* packet) {
    if (!packet) return;
    const SNpcDialogPayload::ERead read = m_Payload.Read(*static_cast<qv_base::QvMemPacket*>(packet));
    if (read == SNpcDialogPayload::ERead::Bad) {
        UiProcessError("ReadValue(dwNpcId)", __LINE__, "CUiNpcDialog::OnGhttpData");
        return;
    }
    // Stored even when the text is missing or empty: an open window then keeps its old text while
    // Tick already measures against the new id.
    m_nNpcId = int32_t(m_Payload.npcId);
    if (read == SNpcDialogPayload::ERead::NoText) {
        UiProcessError("ReadString(pszText)", __LINE__, "CUiNpcDialog::OnGhttpData");
        return;
    }
    if (read != SNpcDialogPayload::ERead::Text) return;
    auto* box = dynamic_cast<ui::QvUiEditBox*>(m_pText);
    if (!box) return;
    // A text that does not parse leaves the box empty; the window still opens.
    (void)box->SetRichText(FillDialogueNames(m_Payload.text).c_str(), false);
    box->ScrollToTop();   // a new page is read from its first line
    Show();
}

// The window closes on a link even when there is no client to take it, and the next payload with a
// text opens it again. The stored id stays, as it does with the close button.
void CUiNpcDialog::OnHyperLink(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const auto* link = args ? args->GetPointer<ui::SUiLinkTarget>(0) : nullptr;
    if (!link) return;
    if (CGameClient* client = GetGameClient()) (void)client->GetGhttpClient().Go(link->text.c_str());
    Hide();
}

void CUiNpcDialog::OnCloseClick(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }

void CUiNpcDialog::OnActionClick(ui::QvUiWidget*, ui::SUiEventArgs*) {}

// A hidden window is skipped, so an id left behind by Hide stays until a payload replaces it. A
// creature no longer found in the player's scene closes the window just as distance does. npc can
// be set only when user is, so user needs no test of its own inside the block.
void CUiNpcDialog::Tick(int32_t) {
    if (m_nNpcId == 0 || !IsVisible()) return;
    CGameUser* user = GetUser();
    CGameScene* scene = user ? user->GetScene() : nullptr;
    CGameCreature* npc = scene ? scene->FindCreature(m_nNpcId) : nullptr;
    if (npc) {
        const double dx = double(npc->GetPos().x) - double(user->GetPos().x);
        const double dy = double(npc->GetPos().y) - double(user->GetPos().y);
        const double reach = double(TALK_DISTANCE);
        // Squares are compared, and the limit itself counts as near: dx 200 with dy 0 gives 40000
        // <= 40000 and the window stays, while 200.5 gives 40200.25 and it closes. Height is left
        // out.
        if (dx * dx + dy * dy <= reach * reach && npc->CanTalkWith(user)) return;
    }
    m_nNpcId = 0;
    Hide();
}

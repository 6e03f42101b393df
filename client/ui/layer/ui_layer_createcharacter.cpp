/*
 * Runs the character creation screen, turning clicks on its widgets into choices of school, sex,
 * hair and face. The choices themselves live in the create-character stage object, which the
 * handlers change first and then read back to refresh the labels. Init has to succeed before the
 * other handlers can run, since it finds the widgets and attaches the callbacks. Choosing a school
 * goes through SetSchool and then ApplySchoolSex, which also resets the looks. Accepting checks
 * the name locally, sends it through the stage and blocks the button for a while; the answer comes
 * back later as a broadcast event.
 */
#include "ui_layer_createcharacter.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_stage_create_char.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_unicode.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_messagebox.h"
#include "qvui_widget.h"
#include "res_loader.h"
#include "res_model.h"
#include "ui_layer_login.h"
#include "ui_log_impl.h"
#include "ui_main.h"
#include "ui_text.h"

QV_EVENT_MAP_NONE(UiLayerCreateCharacter)
QV_OBJECT_IMPLEMENT(UiLayerCreateCharacter, IUiGameWidget, 0);

namespace {

// Carriage return, the character code OnChar_Name compares with.
constexpr int32_t CHAR_ENTER = 13;

qv_base::QvEventBroadcast* Broadcast() { return qv_base::qvGetEngineBroadcast(); }

// A widget that is null or not a check button is left alone, because the cast then yields null.
void SetChecked(ui::QvUiWidget* widget, bool checked) {
    if (auto* box = dynamic_cast<ui::QvUiCheckButton*>(widget)) box->SetChecked(checked);
}

void ModalBox(const char* key) {
    if (ui::QvUiMessageBox* box = ShowMessageBox(true)) box->ShowModal(UiText(key), "", true, false);
}

// A byte that may not stand in a name: space and punctuation other than '@',
// control bytes and 127.
bool RefusedByte(uint8_t byte) {
    // The gaps between the ranges are what passes: 48 to 57 (digits), 64 to 90 ('@' and capitals)
    // and 97 to 122 (small letters). So '_' at 95 is refused, while '@' at 64 passes because the
    // second range ends at 63. Bytes from 128 up also pass here, but CheckName deals with those
    // before it asks.
    return byte < 48 || (byte >= 58 && byte <= 63) || (byte >= 91 && byte <= 96) || (byte >= 123 && byte <= 127);
}

}  // namespace

UiLayerCreateCharacter::~UiLayerCreateCharacter() { m_refs.ReleaseAll(); }

// Looks the stage up afresh on each call instead of keeping a pointer. A missing client, a missing
// stage and a stage of another type all give null after an error report, so callers must test the
// result.
CGameStageCreateChar* UiLayerCreateCharacter::Stage() const {
    CGameClient* client = GetGameClient();
    CGameStageCreateChar* stage =
        client ? dynamic_cast<CGameStageCreateChar*>(client->FindStage("gs_create_char")) : nullptr;
    if (!stage) UiProcessError("pStage", __LINE__, "UiLayerCreateCharacter");
    return stage;
}

bool UiLayerCreateCharacter::Init() {
    // The chain stops at the first name that is not found, so a failed Init returns before any
    // callback or listener is attached. The click handlers rely on this when they use widget
    // pointers without testing them.
    const bool found =
        m_refs.Find("layCreateChar", m_pLayer) &&
        m_refs.Find("layCreateChar.frNewChar.lbCharSchool", m_pLbCharSchool) &&
        m_refs.Find("layCreateChar.frNewChar.btSchoolLeft", m_pBtSchoolLeft) &&
        m_refs.Find("layCreateChar.frNewChar.btSchoolRight", m_pBtSchoolRight) &&
        m_refs.Find("layCreateChar.frNewChar.ckbMale", m_pCkbMale) &&
        m_refs.Find("layCreateChar.frNewChar.ckbFemale", m_pCkbFemale) &&
        m_refs.Find("layCreateChar.frNewChar.lbHairName", m_pLbHairName) &&
        m_refs.Find("layCreateChar.frNewChar.btCharLeft", m_pBtCharLeft) &&
        m_refs.Find("layCreateChar.frNewChar.btCharRight", m_pBtCharRight) &&
        m_refs.Find("layCreateChar.frNewChar.lbHeadName", m_pLbHeadName) &&
        m_refs.Find("layCreateChar.frNewChar.btFaceChangeLeft", m_pBtFaceChangeLeft) &&
        m_refs.Find("layCreateChar.frNewChar.btFaceChangeRight", m_pBtFaceChangeRight) &&
        m_refs.Find("layCreateChar.frNewChar.edbCharName", m_pEdbCharName) &&
        m_refs.Find("layCreateChar.frNewChar.edbCharPassword", m_pEdbCharPassword) &&
        m_refs.Find("layCreateChar.frNewChar.btRandomRole", m_pBtRandomRole) &&
        m_refs.Find("layCreateChar.btAccept", m_pBtAccept) && m_refs.Find("layCreateChar.btReturn", m_pBtReturn) &&
        m_refs.Find("layCreateChar.btNewLeft", m_pBtNewLeft) && m_refs.Find("layCreateChar.btNewRight", m_pBtNewRight) &&
        m_refs.Find("layCreateChar.fmIndex.edbIndex", m_pEdbIndex);
    if (!found) return false;
    if (auto* password = dynamic_cast<ui::QvUiEditBox*>(m_pEdbCharPassword)) password->SetPassword(true);
    SetChecked(m_pCkbMale, false);
    SetChecked(m_pCkbFemale, false);

    m_pBtSchoolLeft->EventLClick.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnClick_SchoolLeft));
    m_pBtSchoolRight->EventLClick.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnClick_SchoolRight));
    m_pCkbMale->EventLClick.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnClick_Male));
    m_pCkbFemale->EventLClick.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnClick_Female));
    m_pBtCharLeft->EventLClick.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnClick_HairLeft));
    m_pBtCharRight->EventLClick.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnClick_HairRight));
    m_pBtFaceChangeLeft->EventLClick.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnClick_FaceLeft));
    m_pBtFaceChangeRight->EventLClick.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnClick_FaceRight));
    m_pBtRandomRole->EventLClick.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnClick_Random));
    m_pBtAccept->EventLClick.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnClick_Accept));
    m_pBtReturn->EventLClick.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnClick_Return));
    // The turn buttons use press and release instead of click: pressing sets the direction to -1
    // or 1, and releasing either one sets it back to 0.
    m_pBtNewLeft->EventLButtonDown.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnTurnLeft));
    m_pBtNewLeft->EventLButtonUp.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnTurnStop));
    m_pBtNewRight->EventLButtonDown.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnTurnRight));
    m_pBtNewRight->EventLButtonUp.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnTurnStop));
    m_pEdbCharName->EventChar.Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnChar_Name));

    if (qv_base::QvEventBroadcast* broadcast = Broadcast()) {
        broadcast->AddListener(&g_evDisconnectServer, this, &UiLayerCreateCharacter::Event_DisconnectServer);
        broadcast->AddListener(&g_evCreateRole, this, &UiLayerCreateCharacter::Event_CreateRole);
        broadcast->AddListener(&g_evButtonEnable, this, &UiLayerCreateCharacter::Event_ButtonEnable);
    }
    return true;
}

void UiLayerCreateCharacter::Show() {
    // Marks the layer as shown; Event_DisconnectServer ignores the event while this is 0.
    m_nState = 1;
    m_pLayer->Show();
    CGameStageCreateChar* stage = Stage();
    if (!stage) return;
    const int first = stage->GetFirstParty();
    // A first party outside the range leaves the school and looks as they were, and the layer is
    // still shown.
    if (first >= 0 && first < MAX_PARTY) SetSchool(first);
}

// Clears the typed name and wipes the password, so neither is still there at the next Show. The
// pointer tests let this run even when Init did not find the widgets.
void UiLayerCreateCharacter::Hide() {
    if (m_pEdbCharName) m_pEdbCharName->SetText("");
    UiWipeEditBox(m_pEdbCharPassword);
    if (GetUiMain() && GetUiMain()->GetDesktop()) (void)GetUiMain()->GetDesktop()->CloseMessageBoxes();
    if (m_pLayer) m_pLayer->Hide();
    m_nState = 0;
}

UiLayerCreateCharacter::ENameCheck UiLayerCreateCharacter::CheckName(std::string_view name) {
    // The limits count bytes, not characters, so a two-byte character uses up two of them.
    if (name.size() < MIN_NAME_BYTES || name.size() > MAX_NAME_BYTES) return ENameCheck::Length;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = uint8_t(name[i]);
        if (byte >= 0x80) {
            // A lead byte takes its trail byte along, but only one that is
            // there: a lead byte at the end stops the scan.
            if (qv_base::qvIsLeadByte(byte) && i + 1 < name.size()) ++i;
            continue;
        }
        if (RefusedByte(byte)) return ENameCheck::Character;
    }
    return ENameCheck::Ok;
}

void UiLayerCreateCharacter::ShowLooks() {
    CGameStageCreateChar* stage = Stage();
    if (!stage) return;
    // The stage counts looks from 0 and the labels from 1, so hair 0 is shown as number 1.
    m_pLbHairName->SetText(UiFormatInts(UiText("create_hair_name"), stage->GetHair() + 1).c_str());
    m_pLbHeadName->SetText(UiFormatInts(UiText("create_face_name"), stage->GetHead() + 1).c_str());
}

void UiLayerCreateCharacter::SetSchool(int school) {
    if (!UI_CHECK(school >= 0 && school < MAX_PARTY, "UiLayerCreateCharacter::SetSchool")) return;
    CGameStageCreateChar* stage = Stage();
    if (!stage) return;
    (void)stage->SelectParty(school);
    m_pLbCharSchool->SetText(GetUiMain() ? GetUiMain()->GetSchoolName(school).c_str() : "");
    // The starting sex must be one whose box ApplySchoolSex enables: schools 0 to 2 start as male
    // (0), schools from 3 up as female (1).
    const int sex = school >= 3 ? 1 : 0;
    (void)stage->SelectSex(sex);
    ApplySchoolSex(school, sex);
}

// Brings the widgets in line with a school and sex that the caller has already selected in the
// stage; it does not select them itself. Hair and face go back to 0, so a change of school or sex
// discards earlier looks.
void UiLayerCreateCharacter::ApplySchoolSex(int school, int sex) {
    CGameStageCreateChar* stage = Stage();
    if (!stage || school < 0 || school >= MAX_PARTY) return;
    // The captions and the description come from the actor table; without
    // its rows the choices still work.
    const SActor* male = GetActorRes(char(school), 0);
    const SActor* female = GetActorRes(char(school), 1);
    // Both rows are needed; if either is missing, the captions and description keep their previous
    // text.
    if (male && female) {
        m_pCkbMale->SetText(male->careerName.c_str());
        m_pCkbFemale->SetText(female->careerName.c_str());
        m_pEdbIndex->SetText((sex == 1 ? female : male)->readme.c_str());
    }
    SetChecked(m_pCkbMale, sex == 0);
    SetChecked(m_pCkbFemale, sex == 1);
    // School 0 offers both sexes, 1 and 2 only male, 3 and above only female.
    const bool maleOn = school <= 2;
    bool femaleOn = school == 0 || school >= 3;
    if (school == 0) {
        int32_t emei = 1;
        CGameClient* client = GetGameClient();
        // Without a client or a readable setting the value is 1, which leaves the female choice
        // on; only an explicit 0 turns it off.
        if (client && !client->GetSpecialConfig().GetInt("create_party", "female_emei", &emei)) emei = 1;
        if (emei == 0) {
            femaleOn = false;
            // Has to come after the captions are filled from the actor table, which would
            // otherwise put the text back.
            m_pCkbFemale->SetText("");
        }
    }
    maleOn ? m_pCkbMale->Enable() : m_pCkbMale->Disable();
    femaleOn ? m_pCkbFemale->Enable() : m_pCkbFemale->Disable();
    (void)stage->SetHair(0);
    (void)stage->SetHead(0);
    ShowLooks();
}

void UiLayerCreateCharacter::OnClick_SchoolLeft(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageCreateChar* stage = Stage()) {
        stage->PrevParty();
        // Goes through SetSchool so that the name, sex, boxes and looks follow the party the stage
        // has just moved to.
        SetSchool(stage->GetParty());
    }
}

void UiLayerCreateCharacter::OnClick_SchoolRight(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageCreateChar* stage = Stage()) {
        stage->NextParty();
        SetSchool(stage->GetParty());
    }
}

void UiLayerCreateCharacter::OnClick_Male(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Ticked again first, so that clicking the box already chosen cannot leave both boxes empty.
    // The rest runs only on a real change, so a repeated click keeps the chosen hair and face.
    SetChecked(m_pCkbMale, true);
    CGameStageCreateChar* stage = Stage();
    if (stage && stage->GetSex() == 1) {
        (void)stage->SelectSex(0);
        ApplySchoolSex(stage->GetParty(), 0);
    }
}

void UiLayerCreateCharacter::OnClick_Female(ui::QvUiWidget*, ui::SUiEventArgs*) {
    SetChecked(m_pCkbFemale, true);
    CGameStageCreateChar* stage = Stage();
    if (stage && stage->GetSex() != 1) {
        (void)stage->SelectSex(1);
        ApplySchoolSex(stage->GetParty(), 1);
    }
}

void UiLayerCreateCharacter::OnClick_HairLeft(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageCreateChar* stage = Stage()) stage->PrevHair();
    ShowLooks();
}

void UiLayerCreateCharacter::OnClick_HairRight(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageCreateChar* stage = Stage()) stage->NextHair();
    ShowLooks();
}

void UiLayerCreateCharacter::OnClick_FaceLeft(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageCreateChar* stage = Stage()) stage->PrevHead();
    ShowLooks();
}

void UiLayerCreateCharacter::OnClick_FaceRight(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageCreateChar* stage = Stage()) stage->NextHead();
    ShowLooks();
}

// Draws hair and face independently and leaves school and sex as they are.
void UiLayerCreateCharacter::OnClick_Random(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameStageCreateChar* stage = Stage();
    if (!stage) return;
    (void)stage->SetHair(m_random.RandBelow(LOOK_COUNT));
    (void)stage->SetHead(m_random.RandBelow(LOOK_COUNT));
    ShowLooks();
}

// A name that fails the check shows a message and returns early, so the button stays enabled for
// another try. Otherwise the button is disabled, whatever the send returns, and a delayed event
// carrying its widget id enables it again through Event_ButtonEnable.
void UiLayerCreateCharacter::OnClick_Accept(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = m_pEdbCharName->GetText();
    switch (CheckName(name)) {
    case ENameCheck::Length: ModalBox("msg_login7"); return;
    case ENameCheck::Character: ModalBox("msg_login12"); return;
    case ENameCheck::Ok: break;
    }
    if (CGameStageCreateChar* stage = Stage()) (void)stage->SendCreateRole(name.c_str());
    m_pBtAccept->Disable();
    if (qv_base::QvEventBroadcast* broadcast = Broadcast())
        (void)broadcast->PostEvent(&g_evButtonEnable, BUTTON_ENABLE_DELAY_MS, m_pBtAccept->GetId());
}

void UiLayerCreateCharacter::OnClick_Return(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameClient* client = GetGameClient()) client->SetStage("gs_select_char");
}

void UiLayerCreateCharacter::OnTurnLeft(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageCreateChar* stage = Stage()) stage->SetTurnDirection(-1);
}

void UiLayerCreateCharacter::OnTurnRight(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageCreateChar* stage = Stage()) stage->SetTurnDirection(1);
}

void UiLayerCreateCharacter::OnTurnStop(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CGameStageCreateChar* stage = Stage()) stage->SetTurnDirection(0);
}

void UiLayerCreateCharacter::OnChar_Name(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    if (!UI_CHECK(args, "UiLayerCreateCharacter::OnChar_Name")) return;
    // Enter calls the click handler directly, so the enabled state must be tested here; otherwise
    // Enter could send again during the delay after an accept.
    if (args->GetInt(0) == CHAR_ENTER && m_pBtAccept->IsEnabled()) OnClick_Accept(m_pBtAccept, args);
}

void UiLayerCreateCharacter::OnDisconnectOk(ui::QvUiWidget*, ui::SUiEventArgs*) { ReturnToStart(); }

void UiLayerCreateCharacter::Event_DisconnectServer() {
    if (m_nState == 0) return;
    ui::QvUiMessageBox* box = ShowMessageBox(true);
    if (!box) return;
    box->ShowModal(UiText("server_disconnect"), "", true, false);
    // Confirming the box leads to OnDisconnectOk, which returns to the start.
    box->GetOkEvent().Attach(ui::UiDelegate(this, &UiLayerCreateCharacter::OnDisconnectOk));
}

// An empty key means success and shows no box. Results without a case of their own, negative ones
// included, share the default message.
const char* UiLayerCreateCharacter::CreateRoleKey(int result) {
    switch (result) {
    case 0: return "";
    case 1: return "msg_login5";
    case 5: return "msg_login11";
    default: return "msg_login6";
    }
}

void UiLayerCreateCharacter::Event_CreateRole(int8_t result) {
    const char* key = CreateRoleKey(result);
    if (*key) ModalBox(key);
}

void UiLayerCreateCharacter::Event_ButtonEnable(int32_t widgetId) {
    // The event carries a widget id, so one posted for a different button is ignored here.
    if (m_pBtAccept && widgetId == m_pBtAccept->GetId()) m_pBtAccept->Enable();
}

/*
 * Runs the crafting window: it lists the recipes held in the item client's compose state, shows
 * the selected one's product and materials with held and needed counts, and hands make, make all
 * and cancel to the item client. The selection, the count and the running series live in that
 * shared SItemComposeState, so window and client read the same values. Most changes pass through
 * Refresh, which calls FillList, which calls ShowRecipe; a click in the list enters at ShowRecipe
 * through OnSelect. Init must succeed before the handlers can run, and Release undoes whatever
 * Init managed to take, also after a failed Init.
 */
#include "ui_item_compose.h"

#include "client_world_layer.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_craft_tables.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_item_tip.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_system.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_listbox.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <algorithm>
#include <cstdio>

QV_EVENT_MAP_NONE(CUiItemCompose)
QV_OBJECT_IMPLEMENT(CUiItemCompose, IUiGameWidget, 0);

namespace {

// May be null, so callers test the result before writing to it.
qv_base::QvLog* ComposeLog() { return qv_base::GetLogger(); }

// Gives back one reference and nulls the pointer, so a second call on the same pointer does
// nothing. Release relies on this to be callable again from the destructor.
template <class T>
void ReleaseComposeRef(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

constexpr uint32_t COMPOSE_OVERLAY_ALIGN = 0x20002;   // bottom right, as the bag's counts

}  // namespace

// Grades a recipe by how far the skill has passed its needed level. With a need of 5, skill 5
// gives COLOR_AT_LEVEL, 6 gives COLOR_ONE_BELOW and 7 gives COLOR_TWO_BELOW. Any other difference,
// 8 and up as well as a skill under 5, gives COLOR_FAR_BELOW.
uint32_t CUiItemCompose::LineColor(int32_t skillLevel, int32_t needLevel) {
    if (skillLevel == needLevel) return COLOR_AT_LEVEL;
    if (skillLevel == needLevel + 1) return COLOR_ONE_BELOW;
    if (skillLevel == needLevel + 2) return COLOR_TWO_BELOW;
    return COLOR_FAR_BELOW;
}

// Either pointer may be null here; Init refuses to go on in that case.
CUiItemCompose::CUiItemCompose() : m_pDesktop(ui::QvUiDesktop::GetRunning()), m_pSystem(GetItemClt()) {}

CUiItemCompose::CUiItemCompose(ui::QvUiDesktop& desktop, CGsItemClt& system)
    : m_pDesktop(&desktop), m_pSystem(&system) {}

CUiItemCompose::~CUiItemCompose() { Release(); }

// On success slot holds a widget reference that Release gives back later. On failure slot is null
// and the path is logged, so Init can go on to the next path.
bool CUiItemCompose::Find(const char* path, ui::QvUiWidget*& slot) {
    slot = nullptr;
    if (m_pDesktop != nullptr && m_pDesktop->FindWidget(path, &slot) && slot != nullptr) return true;
    slot = nullptr;
    if (qv_base::QvLog* log = ComposeLog()) log->Error("compose window: no widget [%s] in the layout\n", path);
    return false;
}

bool CUiItemCompose::Init() {
    if (m_pDesktop == nullptr || m_pSystem == nullptr) {
        if (qv_base::QvLog* log = ComposeLog()) log->Error("compose window: no desktop or no item client\n");
        return false;
    }
    bool found = true;
    const struct {
        const char* path;
        ui::QvUiWidget** slot;
    } binds[] = {
        {"layWorld.frMake", &m_pFrame},
        {"layWorld.frMake.lbTitle", &m_pTitle},
        {"layWorld.frMake.lstMakeItem", &m_pListWidget},
        {"layWorld.frMake.btMakeItem", &m_pProduct},
        {"layWorld.frMake.lbMakeItemName", &m_pProductName},
        {"layWorld.frMake.btMake1", &m_apMaterials[0]},
        {"layWorld.frMake.btMake2", &m_apMaterials[1]},
        {"layWorld.frMake.btMake3", &m_apMaterials[2]},
        {"layWorld.frMake.btMake4", &m_apMaterials[3]},
        {"layWorld.frMake.lbMake1", &m_apMaterialNames[0]},
        {"layWorld.frMake.lbMake2", &m_apMaterialNames[1]},
        {"layWorld.frMake.lbMake3", &m_apMaterialNames[2]},
        {"layWorld.frMake.lbMake4", &m_apMaterialNames[3]},
        {"layWorld.frMake.bt_Make", &m_pMake},
        {"layWorld.frMake.btMakeAll", &m_pMakeAll},
        {"layWorld.frMake.bt_Cancel", &m_pCancel},
        {"layWorld.frMake.btMakeLeft", &m_pLess},
        {"layWorld.frMake.btMakeRight", &m_pMore},
        {"layWorld.frMake.lbMakeItemNumber", &m_pCount},
    };
    // Find stands before "&& found" on purpose: the other way round, the first missing widget
    // would stop the later lookups and their paths would not be logged.
    for (const auto& bind : binds) found = Find(bind.path, *bind.slot) && found;
    // m_pList is a second view of m_pListWidget and has no reference of its own. The cast of a
    // null widget gives null, and the test of found below keeps an already logged missing list
    // from being reported again as the wrong type.
    m_pList = dynamic_cast<ui::QvUiListBox*>(m_pListWidget);
    if (found && m_pList == nullptr) {
        if (qv_base::QvLog* log = ComposeLog()) log->Error("compose window: [layWorld.frMake.lstMakeItem] is no list box\n");
        found = false;
    }
    // A partial bind is undone here, so after a failed Init m_pFrame is null and Show, Refresh and
    // IsVisible treat the window as absent.
    if (!found) {
        Release();
        return false;
    }
    m_pFrame->Hide();

    // The highlight and pushed pictures of the product and material buttons.
    if (ui::IUiImageFactory* images = m_pDesktop->GetImageFactory()) {
        m_pImgHighlight = images->LoadImage("ky_007");
        m_pImgPushed = images->LoadImage("ky_007");
        if (m_pImgHighlight != nullptr) m_pImgHighlight->SetSourceRect({216, 142, 255, 181});
        if (m_pImgPushed != nullptr) m_pImgPushed->SetSourceRect({219, 142, 255, 181});
    }
    using C = CUiItemCompose;
    // Shared setup of the product button and the material buttons. The images stay null without an
    // image factory, and the pushed picture is set only where the widget really is a QvUiButton.
    const auto slotButton = [&](ui::QvUiWidget* button) {
        button->SetHighlightImage(m_pImgHighlight);
        if (auto* b = dynamic_cast<ui::QvUiButton*>(button)) b->SetPushedImage(m_pImgPushed);
        button->EventHint.Attach(ui::UiDelegate(this, &C::OnHint));
    };
    slotButton(m_pProduct);
    for (ui::QvUiWidget* material : m_apMaterials) slotButton(material);
    m_pList->EventSelChanged.Attach(ui::UiDelegate(this, &C::OnSelect));
    m_pMake->EventLClick.Attach(ui::UiDelegate(this, &C::OnMake));
    m_pMakeAll->EventLClick.Attach(ui::UiDelegate(this, &C::OnMakeAll));
    m_pCancel->EventLClick.Attach(ui::UiDelegate(this, &C::OnCancel));
    m_pLess->EventLClick.Attach(ui::UiDelegate(this, &C::OnCountLess));
    m_pMore->EventLClick.Attach(ui::UiDelegate(this, &C::OnCountMore));

    // The listeners are kept so that Release can remove them; the test for an empty list prevents
    // a second registration while the first still stands.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast(); broadcast && m_listeners.empty()) {
        for (qv_base::QvEventListener* l : {broadcast->AddListener(&g_evbag_item_update, this, &C::OnBagChanged),
                                            broadcast->AddListener(&g_evbag_item_removed, this, &C::OnBagChanged)}) {
            if (l != nullptr) m_listeners.push_back(l);
        }
    }
    // Escape hides the frame; it has no hide handler, so a running series
    // goes on through the server's end events (only Cancel stops it).
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->AddEscWidget(m_pFrame);
        // Remembered so that Release takes the frame out of the layer only if it was put in.
        m_bEscapeJoined = true;
    }
    // Old columns go before the new one is inserted, which leaves exactly one column.
    // FindRecipeLine reads its product names from column 0.
    m_pList->SetDrawHeader(false, false);
    m_pList->RemoveAllColumns(false);
    (void)m_pList->InsertColumn(TipText("MSG_COMPOSING_"), LIST_COLUMN_WIDTH, COLOR_FAR_BELOW, -1, 0, true);
    // The compose state belongs to the item client and can outlast this window, so what an earlier
    // window left in it is reset: no skill, nothing running, a count of 1.
    SItemComposeState& state = m_pSystem->GetCompose();
    state.nSkillId = 0;
    state.nComposing = 0;
    state.nCount = 1;
    return true;
}

void CUiItemCompose::Release() {
    // The bag events are cut off first, so none can call Refresh while the widgets below are being
    // let go.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* l : m_listeners) broadcast->RemoveListener(l);
    }
    m_listeners.clear();
    // Must come before the references are dropped, because RemoveEscWidget still needs m_pFrame.
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_pFrame);
        m_bEscapeJoined = false;
    }
    // The bound widgets outlive the window: they lose its handlers (one per
    // event and receiver, so one detach per event takes it).
    const ui::SUiDelegate mine = ui::UiDelegate(this, &CUiItemCompose::OnMake);
    // Covers the two events Init attaches on buttons, left click and hint; detaching from a widget
    // that has only one of them is harmless to the loop. The list's selection event is handled
    // separately below.
    const auto detach = [&](ui::QvUiWidget* w) {
        if (w == nullptr) return;
        for (ui::QvUiEvent* e : {&w->EventLClick, &w->EventHint}) e->Detach(mine);
    };
    // m_pList points to the same object as m_pListWidget, so it is detached and nulled before the
    // loop below gives that reference back.
    if (m_pList != nullptr) m_pList->EventSelChanged.Detach(mine);
    m_pList = nullptr;
    for (ui::QvUiWidget** w : {&m_pFrame, &m_pTitle, &m_pListWidget, &m_pProduct, &m_pProductName, &m_pMake,
                               &m_pMakeAll, &m_pCancel, &m_pLess, &m_pMore, &m_pCount}) {
        detach(*w);
        ReleaseComposeRef(*w);
    }
    for (ui::QvUiWidget*& w : m_apMaterials) {
        detach(w);
        ReleaseComposeRef(w);
    }
    // The name labels never received a handler, so only their references are dropped.
    for (ui::QvUiWidget*& w : m_apMaterialNames) ReleaseComposeRef(w);
    ReleaseComposeRef(m_pImgHighlight);
    ReleaseComposeRef(m_pImgPushed);
    // SetIcon skips a name it remembers. Forgetting the names lets a later Init load the icons
    // into freshly bound buttons.
    for (std::string& icon : m_astrIcons) icon.clear();
}

CGameUser* CUiItemCompose::User() const { return m_pSystem != nullptr ? m_pSystem->GetUser() : nullptr; }

CItemContainer* CUiItemCompose::Bags() const {
    CGameUser* user = User();
    return user != nullptr ? user->GetItems() : nullptr;
}

// A reference into the shared compose state, so assigning to it changes what the item client will
// craft. Needs a non-null m_pSystem, which a successful Init has checked.
int32_t& CUiItemCompose::Count() { return m_pSystem->GetCompose().nCount; }

ui::QvUiWidget* CUiItemCompose::GetMaterialButton(int32_t i) const {
    return i >= 0 && i < MATERIAL_COUNT ? m_apMaterials[size_t(i)] : nullptr;
}

ui::QvUiWidget* CUiItemCompose::GetMaterialName(int32_t i) const {
    return i >= 0 && i < MATERIAL_COUNT ? m_apMaterialNames[size_t(i)] : nullptr;
}

void CUiItemCompose::Show() {
    if (m_pFrame == nullptr) return;
    // Reset before Refresh, because FillList keeps whatever count it finds.
    Count() = 1;
    m_pFrame->ShowAndFocus();
    m_pFrame->MoveTo({150, 200}, false, false);
    Refresh();
}

void CUiItemCompose::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

bool CUiItemCompose::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiItemCompose::SetRecipeSkill(int32_t skillId) {
    if (m_pSystem != nullptr) m_pSystem->SetRecipeSkill(skillId);
}

// Brings the skill container, the title and the list in line with the compose state. Does nothing
// until the window is bound and a player with an item container exists.
void CUiItemCompose::Refresh() {
    CGameUser* user = User();
    if (m_pFrame == nullptr || user == nullptr || user->GetItems() == nullptr) return;
    const SItemComposeState& state = m_pSystem->GetCompose();
    // The skill container offers the listed recipes (its compose check reads them).
    if (CSkillContainer* skills = user->GetSkills()) {
        // The container's recipes are replaced, not merged, so those of a previously shown skill
        // disappear. The HasRecipe test keeps an id listed twice from being added twice.
        skills->ClearRecipes();
        for (int32_t id : state.recipes)
            if (!skills->HasRecipe(id)) (void)skills->AddRecipeById(id);
    }
    CGsSkill* skillSystem = GetSkillSystem();
    // If the skill class is not found, the title keeps its previous text.
    if (const CSkillClass* skill = skillSystem != nullptr ? skillSystem->FindSkillClass(state.nSkillId) : nullptr)
        m_pTitle->SetText(skill->Name.c_str());
    FillList();
}

// The first selected line, or -1 when there is no list or no selection; GetRecipeAt turns that -1
// into null.
int32_t CUiItemCompose::SelectedLine() const {
    if (m_pList == nullptr || m_pList->GetSelection().empty()) return -1;
    return m_pList->GetSelection().front();
}

// Uses the line number directly as an index into state.recipes, which holds because FillList adds
// lines in that order without gaps. The line is checked against both the list and the recipes, as
// the two can differ in length.
const SItemCompose* CUiItemCompose::GetRecipeAt(int32_t line) const {
    const SItemComposeState& state = m_pSystem->GetCompose();
    if (m_pList == nullptr || line < 0 || line >= m_pList->getLineCount() || size_t(line) >= state.recipes.size())
        return nullptr;
    CItemComposeMgr* compose = m_pSystem->GetComposeMgr();
    return compose != nullptr ? compose->Find(state.recipes[size_t(line)]) : nullptr;
}

// Finds the line by the product's name, since the lines store no recipe id. If several lines carry
// the same name the first one is returned; -1 means no line matches.
int32_t CUiItemCompose::FindRecipeLine(const SItemCompose* recipe) const {
    const CItemClass* product = recipe != nullptr ? m_pSystem->FindItemClass(recipe->Product) : nullptr;
    if (product == nullptr || m_pList == nullptr) return -1;
    for (int32_t line = 0; line < m_pList->getLineCount(); ++line)
        if (m_pList->GetCellText(line, 0) == product->Name) return line;
    return -1;
}

// Rebuilds the lines while keeping the chosen recipe and count. If the skill class is unknown or
// the player lacks the skill, it returns before touching anything, so the old lines stay.
void CUiItemCompose::FillList() {
    if (m_pList == nullptr) return;
    SItemComposeState& state = m_pSystem->GetCompose();
    // Taken before the lines are removed, because it is read through the list's current selection.
    const SItemCompose* remembered = GetRecipeAt(SelectedLine());
    // Saved because a selection event arriving while m_bFilling is false would make OnSelect set
    // the count to 1.
    const int32_t count = state.nCount;
    CGsSkill* skillSystem = GetSkillSystem();
    CGameUser* user = User();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    const CSkillInstance* skill = skills != nullptr ? skills->GetSkill(state.nSkillId) : nullptr;
    if (skillSystem == nullptr || skillSystem->FindSkillClass(state.nSkillId) == nullptr || skill == nullptr) return;
    const int32_t level = skill->m_cLevel;
    m_pList->RemoveAllLines(false);
    CItemComposeMgr* compose = m_pSystem->GetComposeMgr();
    for (int32_t id : state.recipes) {
        const SItemCompose* recipe = compose != nullptr ? compose->Find(id) : nullptr;
        const CItemClass* product = recipe != nullptr ? m_pSystem->FindItemClass(recipe->Product) : nullptr;
        if (product == nullptr) break;   // the listing ends at a recipe without its product
        (void)m_pList->InsertLine(product->Name.c_str(), LineColor(level, recipe->NeedSkillLev), -1, false);
    }
    m_pList->UpdateLayout();
    const int32_t line = remembered != nullptr ? FindRecipeLine(remembered) : 0;
    m_bFilling = true;
    m_pList->SelectLine(line);
    m_bFilling = false;
    // Read back from the list instead of copied from line, so the state holds what is actually
    // selected.
    state.nSelected = SelectedLine();
    state.nCount = count;
    // Drawn after the count is put back, so the label shows the kept number.
    ShowRecipe();
}

void CUiItemCompose::SetIcon(ui::QvUiWidget* button, std::string& shown, const std::string& icon) {
    if (icon == shown) return;
    // Recorded before loading, so a name that fails to load is not tried again until a different
    // one replaces it. An empty or failed name leaves the button without a background.
    shown = icon;
    if (icon.empty() || !button->LoadBackgroundImage(icon.c_str(), "")) button->SetBackgroundImage(nullptr);
}

// Blanks the product and every material slot first, then fills in what the recipe has. A recipe
// with two materials therefore leaves the third and fourth slots empty instead of showing those of
// the previous selection. Entry 0 of m_astrIcons is the product, entries 1 onward are the
// materials.
void CUiItemCompose::ShowRecipe() {
    if (m_pFrame == nullptr) return;
    SItemComposeState& state = m_pSystem->GetCompose();
    const int32_t line = SelectedLine();
    state.nSelected = line;
    m_pCount->SetText(std::to_string(state.nCount).c_str());
    SetIcon(m_pProduct, m_astrIcons[0], std::string());
    m_pProduct->ModifyFlag(0, ui::Flag::Hint);
    m_pProductName->SetText("");
    for (int32_t i = 0; i < MATERIAL_COUNT; ++i) {
        ui::QvUiWidget* button = m_apMaterials[size_t(i)];
        SetIcon(button, m_astrIcons[size_t(1 + i)], std::string());
        button->SetOverlayText("", COMPOSE_OVERLAY_ALIGN, 0, 0xFFFFFFFF, 0);
        button->SetCoolDown(0.0);
        button->ModifyFlag(0, ui::Flag::Hint);
        m_apMaterialNames[size_t(i)]->SetText("");
    }
    const SItemCompose* recipe = GetRecipeAt(line);
    if (recipe != nullptr) {
        if (const CItemClass* product = m_pSystem->FindItemClass(recipe->Product)) {
            m_pProductName->SetText(product->Name.c_str());
            SetIcon(m_pProduct, m_astrIcons[0], product->Icon);
            m_pProduct->ModifyFlag(ui::Flag::Hint, 0);
        }
        CItemContainer* bags = Bags();
        // Stops at the shortest of the materials, their amounts and the buttons, so none of the
        // three is read past its end.
        for (size_t i = 0; i < recipe->Materials.size() && i < recipe->MaterialNums.size() &&
                           i < size_t(MATERIAL_COUNT);
             ++i) {
            const CItemClass* material = m_pSystem->FindItemClass(recipe->Materials[i]);
            ui::QvUiWidget* button = m_apMaterials[i];
            if (material != nullptr) {
                SetIcon(button, m_astrIcons[1 + i], material->Icon);
                button->ModifyFlag(ui::Flag::Hint, 0);
                m_apMaterialNames[i]->SetText(material->Name.c_str());
            }
            // Holding 3 of 5 needed shows "3/5" and shades the button fully; at 5 of 5 the shading
            // stays at the 0.0 set above. The count is shown even when the material's class is
            // unknown.
            const int32_t held = bags != nullptr ? bags->CountItems(recipe->Materials[i]) : 0;
            // Two 32-bit numbers take at most 11 characters each, so with the slash and the
            // terminator 24 of the 32 bytes are used.
            char text[32];
            std::snprintf(text, sizeof(text), "%d/%d", held, recipe->MaterialNums[i]);
            button->SetOverlayText(text, COMPOSE_OVERLAY_ALIGN, 0, 0xFFFFFFFF, 0);
            if (held < recipe->MaterialNums[i]) button->SetCoolDown(1.0);
        }
    }
    if (GetMaxMakeable() >= 1) {
        m_pMake->Enable();
        m_pMakeAll->Enable();
    } else {
        m_pMake->Disable();
        m_pMakeAll->Disable();
    }
}

// Without a selected recipe the answer is MAX_MAKEABLE, not 0. StartCompose makes its own check
// that a recipe is selected.
int32_t CUiItemCompose::GetMaxMakeable() const {
    const SItemCompose* recipe = GetRecipeAt(SelectedLine());
    return recipe != nullptr ? m_pSystem->GetMaxMakeable(recipe->ID) : MAX_MAKEABLE;
}

void CUiItemCompose::OnSelect(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // A selection FillList restores keeps the chosen count (it sets it after).
    if (!m_bFilling) Count() = 1;
    ShowRecipe();
}

void CUiItemCompose::OnCountLess(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Never goes below 1. The Refresh that follows keeps the new value, because FillList restores
    // the count.
    Count() = std::max(1, Count() - 1);
    Refresh();
}

void CUiItemCompose::OnCountMore(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The outer limit of 1 wins over the makeable amount: with a maximum of 5, a count of 4
    // becomes 5 and then stays there, while a maximum of 0 still gives 1.
    Count() = std::max(1, std::min(Count() + 1, GetMaxMakeable()));
    Refresh();
}

void CUiItemCompose::OnMake(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const SItemComposeState& state = m_pSystem->GetCompose();
    if (state.nComposing == 0 && state.nCount > 0) StartCompose();
}

void CUiItemCompose::OnMakeAll(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // While a series runs, neither the count nor the selection may be changed from here.
    if (m_pSystem->GetCompose().nComposing != 0) return;
    // Set before Refresh and StartCompose, so the label and the request use the same number: 7
    // makeable gives a count of 7, and 0 gives 1.
    Count() = std::max(1, GetMaxMakeable());
    Refresh();
    StartCompose();
}

void CUiItemCompose::OnCancel(ui::QvUiWidget*, ui::SUiEventArgs*) {
    Hide();
    (void)m_pSystem->StopCompose();
}

void CUiItemCompose::StartCompose() {
    if (GetRecipeAt(SelectedLine()) == nullptr) return;
    // The item client's StartCompose takes no arguments, so the selected line and the count must
    // be in the shared state before the call.
    m_pSystem->GetCompose().nSelected = SelectedLine();
    (void)m_pSystem->StartCompose();   // the check's reason goes to the chat
}

// Builds a temporary item of the hovered product or material class, since the tip is made from an
// item instance, and deletes it once the tip is set. A material button beyond the recipe's list
// leaves classId at 0 and gets no new tip.
void CUiItemCompose::OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const SItemCompose* recipe = GetRecipeAt(SelectedLine());
    if (recipe == nullptr || sender == nullptr) return;
    int32_t classId = 0;
    if (sender == m_pProduct) {
        classId = recipe->Product;
    } else {
        for (size_t i = 0; i < size_t(MATERIAL_COUNT); ++i)
            if (sender == m_apMaterials[i] && i < recipe->Materials.size()) classId = recipe->Materials[i];
    }
    if (classId == 0 || m_pSystem->FindItemClass(classId) == nullptr) return;
    std::unique_ptr<CItemInstance> item = m_pSystem->CreateItem(classId);
    if (!item) return;
    ui::QvUiRichText text;
    m_pSystem->BuildItemTip(text, User(), item.get(), nullptr, nullptr, false);
    sender->SetHintRichText(&text);
    m_pSystem->DeleteItem(item);
}

// Answers both bag events, so the held counts and the make buttons follow the bags. It refreshes a
// hidden window too, because Refresh does not ask whether the frame is visible.
void CUiItemCompose::OnBagChanged() {
    if (User() != nullptr) Refresh();
}

void CUiItemCompose::Tick(uint32_t) {
    CGameUser* user = User();
    const SItemComposeState& state = m_pSystem->GetCompose();
    if (user == nullptr || user->GetItems() == nullptr || state.nComposing == 0) return;
    // The unsigned 32-bit difference stays right when the tick counter wraps: a start of
    // 0xFFFFFFF0 and a present tick of 0x10 give 32 ms.
    const uint32_t elapsed = m_pSystem->GetHost().NowTick() - state.dwComposeStart;
    // The share of one COMPOSE_MS period, so half of it gives 0.5. It is not capped here and
    // passes 1.0 if the state keeps its start time for longer than that.
    m_pSystem->GetHost().SetCastingProgress(float(elapsed) / float(COMPOSE_MS));
}

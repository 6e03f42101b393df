/*
 * Builds and draws the display over a creature's head: a stack of lines of toolkit widgets, or the
 * same lines drawn as text and quads in the scene. SetHudEnv must come before Init, which takes
 * that environment, creates the widgets in the template's styles and pushes each line to the front
 * of the stack. On each Render the creature kind's _CheckShowFlag turns the global display flags
 * into shown bits, then Render2D or Render3D places the lines. Shown, parked and visible are
 * separate bit masks over the roles, and a widget is visible when it is shown and not parked.
 * Ticks refresh the name and an NPC's task mark on timers. Texts, widths and picture choices are
 * kept beside what they were made from, so unchanged frames skip the work.
 */
#include "hud.h"

#include "game_creature.h"
#include "game_user.h"
#include "gs_shared.h"
#include "present.h"
#include "present_creature.h"
#include "present_actor.h"
#include "present_log.h"
#include "present_scene.h"
#include "qv_clock.h"
#include "qv_xml.h"
#include "res_npc.h"
#include "qvg_device.h"
#include "qvm_matrix.h"
#include "qvm_camera.h"
#include "qvui_editbox.h"
#include "qvui_image.h"
#include "qvui_label.h"
#include "qvui_progress_bar.h"
#include "qvui_widget.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Held as a bare pointer, so the environment must outlive the displays that use it. A display
// takes the pointer in Init; a later SetHudEnv does not reach displays already initialised.
const SHudEnv* s_pHudEnv = nullptr;

// The position of a role here is its EHudWidget value: Load uses the index of the matching string
// directly as the index into aWidget. A role added to the enumeration needs its string at the same
// place.
constexpr const char* kRoles[HUD_WIDGET_COUNT] = {"Blood", "Guild", "Name", "Level", "Murder",
                                                  "WarIcon", "Speak", "Slogan", "MasterName"};

// Rectangles in the picture "progress1" of the bar by relation.
constexpr ui::SUiRect kBarSelf{7, 58, 235, 68};
constexpr ui::SUiRect kBarHostile{6, 106, 234, 116};
constexpr ui::SUiRect kBarNeutral{7, 122, 235, 131};

// Pixels round a head line's boxes still taken for on screen (the slogan's
// board and a text's overhang are drawn outside its box).
constexpr int32_t kParkMargin = 32;

// Reads hexadecimal ARGB with an optional '#'. A missing attribute (null) succeeds and leaves *out
// alone, which is how a template default survives. There is no implied alpha: "#FF20E010" gives
// 0xFF20E010, but "20E010" gives 0x0020E010, which is fully transparent.
bool ParseColour(const char* text, uint32_t* out) {
    if (text == nullptr) return true;
    if (*text == '#') ++text;
    char* end = nullptr;
    const unsigned long v = strtoul(text, &end, 16);
    // Refuses empty text (nothing consumed) and anything left after the digits. The upper bound
    // has an effect where unsigned long is wider than 32 bits: there "1FFFFFFFF" parses and would
    // otherwise be cut down to 0xFFFFFFFF.
    if (end == text || *end != '\0' || v > 0xFFFFFFFFul) return false;
    *out = uint32_t(v);
    return true;
}

// Reads "width,height" in decimal: "241,16" gives 241 and 16. strtol skips blanks before a number,
// so "241, 16" passes too, while "241 ,16" fails because the comma must follow the first number at
// once. Null succeeds and keeps the defaults; on failure neither output is touched.
bool ParseSize(const char* text, int32_t* w, int32_t* h) {
    if (text == nullptr) return true;
    char* end = nullptr;
    const long a = strtol(text, &end, 10);
    if (end == text || *end != ',') return false;
    const char* second = end + 1;
    const long b = strtol(second, &end, 10);
    // The range 1 to 4096 is checked while the values are still long, so the casts below cannot
    // lose anything.
    if (end == second || *end != '\0' || a < 1 || b < 1 || a > 4096 || b > 4096) return false;
    *w = int32_t(a), *h = int32_t(b);
    return true;
}

}  // namespace

// Hook for a click on another player's stall slogan. While it is null, OnClick_StallSlogan does
// nothing.
void (*CHud::s_pViewOtherStall)(uint32_t creatureId) = nullptr;

void SetHudEnv(const SHudEnv* env) { s_pHudEnv = env; }

// The cast gives null both for a null widget and for a widget that is not a progress bar, so
// either one answers false with nothing set.
bool HudSetProgress(ui::QvUiWidget* bar, int32_t cur, int32_t max) {
    auto* progress = dynamic_cast<ui::QvUiProgressBar*>(bar);
    if (progress == nullptr) return false;
    progress->SetValue(HudProgressValue(cur, max));
    return true;
}

// Ranks 2 to 4 have a title and index the key table from 0, so rank 3 takes the second key; any
// other rank gives an empty string. Without a lookup, or when it finds nothing, the key itself is
// the text. The caller does not own the result.
const char* GetGuildOfficialText(int32_t rank, const char* (*messageText)(const char* key)) {
    static const char* const kRankKeys[] = {"GUILD_OFFICIAL_MANAGER", "GUILD_OFFICIAL_SENETOR", "GUILD_OFFICIAL_LEADER"};
    if (rank < 2 || rank > 4) return "";
    const char* key = kRankKeys[rank - 2];
    const char* text = messageText ? messageText(key) : nullptr;
    return text ? text : key;
}
const SHudEnv* GetHudEnv() { return s_pHudEnv; }

// ---- Template ---------------------------------------------------------------

SHudTemplate::SHudTemplate() {
    // These are the styles a role has when the template file leaves out its element or an
    // attribute: Load starts from a freshly constructed template and overwrites what it finds.
    auto set = [&](EHudWidget w, int32_t type, int32_t width, int32_t height, uint32_t text, uint32_t back) {
        aWidget[w].nType = type;
        aWidget[w].nWidth = width;
        aWidget[w].nHeight = height;
        aWidget[w].dwTextColor = text;
        aWidget[w].dwBackColor = back;
    };
    set(HUD_BLOOD, ui::UI_TYPE_PROGRESS_BAR, 67, 6, 0xFFFFFFFF, 0x66111111);
    set(HUD_GUILD, ui::UI_TYPE_LABEL, 241, 16, 0xFF20E010, 0);
    set(HUD_NAME, ui::UI_TYPE_EDIT_BOX, 241, 16, 0xFFFFFFFF, 0);
    set(HUD_LEVEL, ui::UI_TYPE_LABEL, 25, 16, 0xFFFFFF00, 0);
    set(HUD_MURDER, ui::UI_TYPE_LABEL, 64, 16, 0xFFCC3322, 0);
    set(HUD_WAR_ICON, ui::UI_TYPE_LABEL, 17, 17, 0xFFFFFFFF, 0);
    set(HUD_SPEAK, ui::UI_TYPE_EDIT_BOX, 201, 16, 0xFFFFFFFF, 0x66111111);
    set(HUD_SLOGAN, ui::UI_TYPE_LABEL, 180, 32, 0xFFFAF0B2, 0x804C4C4C);
    set(HUD_MASTER, ui::UI_TYPE_LABEL, 241, 16, 0xFF1AF11A, 0);
    // The slogan is the one role given a text size here. MakeWidget calls SetTextSize for sizes
    // above zero only, so a role whose size stays at zero keeps the toolkit's own.
    aWidget[HUD_SLOGAN].nTextSize = 18;
    aWidget[HUD_BLOOD].strImage = "progress1";
    aWidget[HUD_SLOGAN].strImage = "ui_zhaopai";
}

// Fills a separate template and copies it over this one after the last element has passed, so a
// failure anywhere leaves the current styles whole. The first error ends the load and is reported
// through error, which may be null. If a role occurs twice, the later element overrides just the
// attributes it carries; unknown attributes are ignored.
bool SHudTemplate::Load(const char* text, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    qv_base::QvXmlDoc doc;
    if (text == nullptr || !doc.LoadFromString(text)) return fail(std::string("not XML: ") + doc.GetErrorText());
    const qv_base::QvXmlNode* root = doc.GetRoot();
    if (root == nullptr || strcmp(root->GetName(), "HudTemplate") != 0) return fail("the root is not HudTemplate");
    SHudTemplate loaded;
    for (const qv_base::QvXmlNode* node = root->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (!node->IsElement()) continue;
        if (strcmp(node->GetName(), "Widget") != 0) return fail(std::string("unknown element ") + node->GetName());
        const char* role = node->FindAttribute("Role");
        const auto it = role ? std::find_if(std::begin(kRoles), std::end(kRoles),
                                            [&](const char* r) { return strcmp(r, role) == 0; })
                             : std::end(kRoles);
        if (it == std::end(kRoles)) return fail(std::string("unknown role ") + (role ? role : "(none)"));
        SHudWidgetStyle& style = loaded.aWidget[size_t(it - std::begin(kRoles))];
        if (!ParseSize(node->FindAttribute("Size"), &style.nWidth, &style.nHeight))
            return fail(std::string("bad Size of ") + role);
        if (!ParseColour(node->FindAttribute("TextColor"), &style.dwTextColor) ||
            !ParseColour(node->FindAttribute("BackgroundColor"), &style.dwBackColor))
            return fail(std::string("bad colour of ") + role);
        if (const char* size = node->FindAttribute("TextSize")) {
            // atoi gives 0 for text without a leading number, and the range check then refuses it.
            // Characters after the number are ignored, so "18px" counts as 18.
            const int32_t v = atoi(size);
            if (v < 1 || v > 128) return fail(std::string("bad TextSize of ") + role);
            style.nTextSize = v;
        }
        if (const char* font = node->FindAttribute("TextFont")) style.strFont = font;
        if (const char* image = node->FindAttribute("Image")) style.strImage = image;
    }
    *this = loaded;
    return true;
}

// The file is parsed, written back to a string and handed to Load, which parses it again. The cost
// is a second parse; the gain is that files and strings go through the same checks.
bool SHudTemplate::LoadFromFile(const char* path, std::string* error) {
    qv_base::QvXmlDoc doc;
    if (path == nullptr || !doc.LoadFromFile(path)) {
        if (error) *error = std::string("cannot read ") + (path ? path : "(null)");
        return false;
    }
    std::string text;
    if (!doc.SaveToString(text, false)) {
        if (error) *error = std::string("cannot read ") + path;
        return false;
    }
    return Load(text.c_str(), error);
}

// ---- Display ------------------------------------------------------------------

CHud::~CHud() { ReleaseWidgets(); }

// Null before Init and after Exit. The refreshes that run from timers test for this and return
// quietly.
CGameCreature* CHud::GameCre() const { return m_pPresentCre ? m_pPresentCre->GetGameCreature() : nullptr; }

// Falls back to the global presentation when no environment is set or it names none, so it also
// answers on a headless display. The user itself may still be null.
CGameCreature* CHud::LocalUser() const {
    const CPresent* present = m_pEnv && m_pEnv->pPresent ? m_pEnv->pPresent : &g_Present;
    return present->GetUser();
}

// A 32-bit tick that wraps, so times taken from it must be compared by unsigned difference, not by
// order.
uint32_t CHud::Now() const { return m_pEnv && m_pEnv->pNow ? m_pEnv->pNow() : qv_base::qvNowTick; }

// An unknown key comes back as its own text, so the result is null only if the key is.
const char* CHud::Text(const char* key) const {
    const char* text = m_pEnv && m_pEnv->pMessageText ? m_pEnv->pMessageText(key) : nullptr;
    return text ? text : key;
}

// The range check must come before the array access. A role without a widget is never marked
// shown, and the renderers lean on that: they dereference the widgets of a line with a shown role
// without testing them. The early return when nothing changes is also what lets the xor act as an
// assignment.
void CHud::SetShown(EHudWidget which, bool shown) {
    if (which >= HUD_WIDGET_COUNT || m_apWidget[which] == nullptr || IsShown(which) == shown) return;
    m_uShown ^= 1u << which;
    ApplyVisible(which);
}

// Brings the widget in line with the masks: visible means shown and not parked. Show and Hide are
// called only when the result differs from m_uVisible. A role that is shown and parked is hidden,
// and unparking it calls Show once. This holds as long as nobody shows or hides these widgets
// behind the display's back.
void CHud::ApplyVisible(EHudWidget which) {
    ui::QvUiWidget* widget = m_apWidget[which];
    const uint32_t bit = 1u << which;
    const bool visible = (m_uShown & ~m_uParked & bit) != 0;
    if (widget == nullptr || ((m_uVisible & bit) != 0) == visible) return;
    if (visible) widget->Show();
    else widget->Hide();
    m_uVisible ^= bit;
}

// Parks or unparks every role of the line, those not shown included. A mark that becomes shown
// while its line is off screen therefore stays hidden until the line is placed again.
void CHud::SetLineParked(const SLineRoles& line, bool parked) {
    for (uint32_t k = 0; k < line.nCount; ++k) {
        const EHudWidget role = line.aRole[k];
        const uint32_t bit = 1u << role;
        if (((m_uParked & bit) != 0) == parked) continue;
        m_uParked ^= bit;
        ApplyVisible(role);
    }
}

// Creates the role's widget and leaves it hidden, with text and rectangle ready for the first
// refresh. It needs m_pEnv and its pUi, and calls no release on failure: the pointer is stored
// before anything else is set, so ReleaseWidgets will find it.
bool CHud::MakeWidget(EHudWidget which, const char* condition, const char* op) {
    const SHudWidgetStyle& style = m_pEnv->layout.aWidget[which];
    ui::QvUiWidget* w = m_pEnv->pUi->CreateWidget(style.nType);
    if (!PRESENT_CHECK(w != nullptr, condition, op)) return false;
    m_apWidget[which] = w;
    // Rectangles include their right and bottom edges, hence the minus one: a width of 241 runs
    // from 0 to 240. Code that measures a rectangle adds the one back.
    w->SetRect(ui::SUiRect{0, 0, style.nWidth - 1, style.nHeight - 1}, false, false, false);
    w->SetSize(style.nWidth, style.nHeight);
    w->SetTextColor(style.dwTextColor);
    w->SetBackgroundColor(style.dwBackColor);
    if (style.nTextSize > 0) w->SetTextSize(style.nTextSize);
    if (!style.strFont.empty()) w->SetTextFont(style.strFont.c_str());
    w->SetAlign(ui::UiAlign(1, 1));
    // The same lines frame after frame: drawn from kept pictures, one quad a line.
    if (auto* label = dynamic_cast<ui::QvUiLabel*>(w)) label->SetKeepText(true);
    if (auto* box = dynamic_cast<ui::QvUiEditBox*>(w)) box->SetKeepText(true);
    // Only the slogan takes the mouse: nothing else of a display blocks a click on the world.
    w->ModifyFlag(0, ui::Flag::MouseEvent | ui::Flag::KeyboardEvent);
    if (which != HUD_SLOGAN) w->Disable();
    w->Hide();
    // The three masks must agree with the Hide above. A stale visible bit would make ApplyVisible
    // believe the new widget is already on screen and skip its Show.
    m_uShown &= ~(1u << which);
    m_uParked &= ~(1u << which);
    m_uVisible &= ~(1u << which);
    // The new widget sits at the origin, so the marks must be placed again even if the name box
    // has not moved.
    m_bMarksPlaced = false;
    return true;
}

// Setting the same text again costs a comparison and no layout. The text goes into m_astrText
// first because a string_view need not end in a null character, which SetText's argument must. A
// new text also drops the measured scene width.
void CHud::SetWidgetText(EHudWidget which, std::string_view text) {
    ui::QvUiWidget* w = m_apWidget[which];
    if (w == nullptr || m_astrText[which] == text) return;
    m_astrText[which].assign(text);
    m_anSceneWidth[which] = -1;
    w->SetText(m_astrText[which].c_str());
}

// Measures on demand and keeps the result; a negative width means not measured since the text last
// changed. The name's font and SCENE_TEXT_SIZE are used for all roles because Render3D draws all
// of them that way, whatever their own styles say.
int32_t CHud::SceneTextWidth(EHudWidget which) {
    if (m_anSceneWidth[which] < 0) {
        const std::string& font = m_pEnv->layout.aWidget[HUD_NAME].strFont;
        m_anSceneWidth[which] = m_pEnv->pUi->GetTextWidth(font, SCENE_TEXT_SIZE, m_astrText[which].c_str());
    }
    return m_anSceneWidth[which];
}

// Puts a line at index 0 and moves the others up, so the line pushed last comes first. After Init
// the order is blood, guild, name, war icon, speech, slogan. Render3D climbs as the index grows,
// which puts the bar lowest. An empty line, one with too many widgets or one beyond MAX_LINES is
// logged and refused.
bool CHud::PushLineFront(std::initializer_list<EHudWidget> roles) {
    if (roles.size() == 0 || roles.size() > MAX_LINE_WIDGETS || m_nLineCount >= MAX_LINES) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("CHud::PushLineFront: a line of %zu widgets refused (%zu at most; %u of %zu lines held)\n",
                       roles.size(), MAX_LINE_WIDGETS, m_nLineCount, MAX_LINES);
        return false;
    }
    SLineRoles line;
    for (EHudWidget role : roles) line.aRole[line.nCount++] = role;
    // Source and target overlap and the move goes toward higher indices, so it must copy from the
    // back. The check on m_nLineCount above guarantees the one free place it needs.
    std::move_backward(m_aLineRoles.begin(), m_aLineRoles.begin() + m_nLineCount,
                       m_aLineRoles.begin() + m_nLineCount + 1);
    m_aLineRoles[0] = line;
    ++m_nLineCount;
    return true;
}

std::vector<std::vector<ui::QvUiWidget*>> CHud::GetLines() const {
    std::vector<std::vector<ui::QvUiWidget*>> lines;
    for (uint32_t i = 0; i < m_nLineCount; ++i) {
        const SLineRoles& line = m_aLineRoles[i];
        lines.emplace_back();
        for (uint32_t k = 0; k < line.nCount; ++k) lines.back().push_back(m_apWidget[line.aRole[k]]);
    }
    return lines;
}

// Returns the display to its state before Init, apart from the creature and environment pointers.
// It walks the widget array, not the lines, so a widget made but not yet pushed into a line is
// released as well. The pointers are nulled, so a second call, such as the destructor's after
// Exit, releases nothing twice.
void CHud::ReleaseWidgets() {
    IHudUi* ui = m_pEnv ? m_pEnv->pUi : nullptr;
    for (ui::QvUiWidget*& w : m_apWidget) {
        if (w != nullptr && ui != nullptr) ui->ReleaseWidget(w);
        w = nullptr;
    }
    for (ui::IUiImage** image : {&m_pImg_Slogan, &m_pImg_Blood}) {
        if (*image != nullptr) (*image)->Release();
        *image = nullptr;
    }
    m_nLineCount = 0;
    for (std::string& text : m_astrText) text.clear();
    m_anSceneWidth.fill(-1);
    m_strSloganShown.clear();
    m_uShown = m_uParked = m_uVisible = 0;
    m_bLevelSet = false;
    m_bMarksPlaced = false;
}

// Either the whole display is built or nothing of it stays. Each step runs only while ok holds, so
// the first failure skips the rest and a single cleanup at the end covers them all. The order of
// the PushLineFront calls fixes the order of the lines.
bool CHud::Init(CPresentCreature* creature, int32_t flags) {
    static const char* const op = "CHud::Init";
    (void)flags;
    if (!PRESENT_CHECK(creature != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(creature->GetGameCreature() != nullptr, "pGameCre", op)) return false;
    m_pPresentCre = creature;
    m_pEnv = s_pHudEnv;
    if (m_pEnv == nullptr || m_pEnv->pUi == nullptr || !m_pEnv->pUi->HasDesktop()) {
        // A null m_pEnv is the mark of a headless display: the renderers and the kinds' own steps
        // test it and return success. The name timer is not started on this path.
        m_pEnv = nullptr;   // headless: no widgets
        m_bShow = 1;
        return true;
    }
    IHudUi& ui = *m_pEnv->pUi;
    bool ok = MakeWidget(HUD_SLOGAN, "m_pLb_StallSlogan", op);
    if (ok) {
        m_pImg_Slogan = ui.LoadImage(m_pEnv->layout.aWidget[HUD_SLOGAN].strImage.c_str());
        ok = PRESENT_CHECK(m_pImg_Slogan != nullptr, "m_pImg_Slogan", op);
    }
    if (ok) {
        ui::QvUiWidget* slogan = m_apWidget[HUD_SLOGAN];
        // The signboard frames the slogan from outside; the label's own
        // translucent fill shows inside it. (Stretched over the label as a
        // background picture, the board would hide the fill and both would be
        // blended over the same pixels.)
        m_pImg_Slogan->SetSourceRect(ui::SUiRect{36, 14, 219, 46});
        slogan->SetBorderImage(m_pImg_Slogan);
        slogan->SetBorderImageWidths(ui::SUiBorderWidths{26, 26, 4, 4}, true);
        // MakeWidget has taken mouse input away from every role; the slogan gets it back here so
        // that OnClick_StallSlogan can be reached.
        slogan->ModifyFlag(ui::Flag::MouseEvent | ui::Flag::MouseMove, 0);
        ok = PushLineFront({HUD_SLOGAN});
    }
    ok = ok && MakeWidget(HUD_SPEAK, "m_pEd_Speak", op);
    if (ok) {
        if (auto* box = dynamic_cast<ui::QvUiEditBox*>(m_apWidget[HUD_SPEAK])) {
            box->SetMultiLine(true);
            box->SetWordWrap(true);
            box->SetAutoSize(true, false);
            box->SetEnableInput(false);
        }
        ok = PushLineFront({HUD_SPEAK});
    }
    ok = ok && MakeWidget(HUD_WAR_ICON, "m_pLb_WarIcon", op) && PushLineFront({HUD_WAR_ICON});
    ok = ok && MakeWidget(HUD_NAME, "m_pEd_Name", op) && MakeWidget(HUD_LEVEL, "m_pLb_Level", op) &&
         MakeWidget(HUD_MURDER, "m_pLb_Murder", op);
    if (ok) {
        ui::QvUiWidget* name = m_apWidget[HUD_NAME];
        if (auto* box = dynamic_cast<ui::QvUiEditBox*>(name)) {
            box->SetMultiLine(false);
            box->SetWordWrap(false);
            box->SetEnableInput(false);
        }
        // The level sits right of the name and the murder mark left of it;
        // the display places them with the name (PlaceNameMarks): anchors name
        // widgets by path, and a display's widgets have none.
        SetWidgetText(HUD_MURDER, Text("msg_murder_hud"));
        // The name must be the first role: the renderers take the first widget's rectangle as the
        // box of the line, move that widget alone and let PlaceNameMarks bring the other two after
        // it.
        ok = PushLineFront({HUD_NAME, HUD_LEVEL, HUD_MURDER});
    }
    ok = ok && MakeWidget(HUD_GUILD, "m_pLb_Guild", op) && PushLineFront({HUD_GUILD});
    ok = ok && MakeWidget(HUD_BLOOD, "m_pPb_Blood", op);
    if (ok) {
        m_pImg_Blood = ui.LoadImage(m_pEnv->layout.aWidget[HUD_BLOOD].strImage.c_str());
        ok = PRESENT_CHECK(m_pImg_Blood != nullptr, "m_pImg_Blood", op);
    }
    if (ok) {
        if (auto* bar = dynamic_cast<ui::QvUiProgressBar*>(m_apWidget[HUD_BLOOD])) bar->SetProgressBarImage(m_pImg_Blood);
        ok = PushLineFront({HUD_BLOOD});
    }
    // ReleaseWidgets also zeroes the line count, so lines pushed before the failure do not survive
    // with null widgets.
    if (!ok) {
        ReleaseWidgets();
        m_pPresentCre = nullptr;
        return false;
    }
    m_bShow = 1;
    (void)RefreshName();
    (void)RefreshBlood();
    // The first refresh may find no local user yet. That does not fail Init, because the timer
    // started here repeats RefreshName.
    m_bRefreshNameTimer = true;
    m_nRefreshNameWait = REFRESH_NAME_MS;
    return true;
}

// The widgets go while the environment is still known, since releasing them needs its pUi. m_pEnv
// itself is kept; the next Init sets it anew.
bool CHud::Exit(int32_t flags) {
    (void)flags;
    m_bRefreshNameTimer = false;
    ReleaseWidgets();
    m_pPresentCre = nullptr;
    m_bShow = 0;
    return true;
}

// Counts the wait down by the elapsed time, with negative time taken as zero. A long tick is not
// made up for: with 200 ms left and a tick of 2500 ms the name is refreshed once and a full wait
// starts again.
bool CHud::Tick(int32_t ms) {
    if (!m_bRefreshNameTimer) return true;
    // The one-second name timer runs on the display's own tick.
    m_nRefreshNameWait -= std::max(ms, 0);
    if (m_nRefreshNameWait <= 0) {
        m_nRefreshNameWait = REFRESH_NAME_MS;
        OnProcTimerTick(0, 1, REFRESH_NAME_MS);
    }
    return true;
}

// userValue tells the timers apart: 1 refreshes the name, and CHudNpc adds 2 for its task marks.
void CHud::OnProcTimerTick(int32_t timerId, int32_t userValue, int32_t elapsedMs) {
    (void)timerId;
    (void)elapsedMs;
    if (userValue == 1) (void)RefreshName();
}

// Merely allows rendering again. The widgets come back on the next Render, when _CheckShowFlag
// sets their shown bits.
bool CHud::Show() {
    m_bShow = 1;
    return true;
}

// The widgets must be hidden one by one here: once m_bShow is 0, Render returns before it would
// touch them, and they would stay on the desktop.
bool CHud::Hide() {
    for (uint32_t i = 0; i < m_nLineCount; ++i)
        for (uint32_t k = 0; k < m_aLineRoles[i].nCount; ++k) SetShown(m_aLineRoles[i].aRole[k], false);
    m_bShow = 0;
    return true;
}

// The part common to all kinds, which call it first and then decide their own lines. NPCs and pets
// set the bar again with the further bit 0x800; a player's bar follows 0x20 alone.
bool CHud::_CheckShowFlag() {
    SetShown(HUD_BLOOD, (g_dwDisplayFlags & 0x20) != 0);
    // A speech that is over and cleared stays hidden: shown, its timeout
    // would only hide it again in the same frame.
    const bool speechOver = m_astrText[HUD_SPEAK].empty() && Now() - m_dwSpeakTime >= m_dwSpeakKeepTime;
    SetShown(HUD_SPEAK, (g_dwDisplayFlags & 0x200) != 0 && !speechOver);
    return true;
}

// A display without a creature or a bar, such as a headless one, counts as success. False means
// the template gave the blood role a widget type that is not a progress bar.
bool CHud::RefreshBlood() {
    CGameCreature* cre = GameCre();
    if (cre == nullptr || m_apWidget[HUD_BLOOD] == nullptr) return true;
    const SCreatureAttr& attr = cre->GetAttr();
    return PRESENT_CHECK(HudSetProgress(m_apWidget[HUD_BLOOD], attr.Hp, attr.MaxHp.Get()), "nRetCode",
                         "CHud::RefreshBlood");
}

// Sets the name's text, box, marks and colour, and picks the bar's part of the picture by what the
// creature is to the local user. The test for the name widget also covers m_pEnv, since widgets
// exist only when an environment was found.
bool CHud::RefreshName() {
    CGameCreature* cre = GameCre();
    if (cre == nullptr || m_apWidget[HUD_NAME] == nullptr) return true;
    CGameCreature* user = LocalUser();
    if (!PRESENT_CHECK(user != nullptr, "pUser", "CHud::RefreshName")) return false;
    const SHudGameInfo& game = m_pEnv->game;
    const std::string name = HudPlainText(game.pDisplayName ? game.pDisplayName(cre) : cre->GetName());
    ui::QvUiWidget* box = m_apWidget[HUD_NAME];
    const SHudWidgetStyle& style = m_pEnv->layout.aWidget[HUD_NAME];
    const int32_t width = m_pEnv->pUi->GetTextWidth(style.strFont, box->GetTextSize(), name.c_str());
    ui::SUiRect rect = box->GetRect();
    // The box is fitted to the text because PlaceNameMarks puts the level and the murder mark on
    // its edges; in a box of fixed width they would stand away from a short name.
    rect.right = HudNameRight(rect.left, width);
    box->SetRect(rect, false, true, false);
    // The text after the size: a box lays its text out (centred) when the
    // text is set, not when it is resized.
    SetWidgetText(HUD_NAME, name);
    PlaceNameMarks();

    // The cases go from the most to the least specific, and a creature that fits none keeps the
    // NPC colour and neutral bar. For a player, hostility outranks the pk value. The thresholds
    // are lower bounds: with nPkYellow 3 and nPkRed 6, a value of 2 is white, 3 to 5 yellow and 6
    // red. Another player's bar uses the hostile strip whatever the name's colour.
    uint32_t colour = HUD_NAME_NPC;
    ui::SUiRect bar = kBarNeutral;
    if (cre->IsUser()) {
        bar = cre == user ? kBarSelf : kBarHostile;
        const int32_t pk = game.pPkValue ? game.pPkValue(cre) : 0;
        if (game.pIsHostile && game.pIsHostile(user, cre)) colour = HUD_NAME_HOSTILE;
        else if (pk < m_pEnv->nPkYellow) colour = HUD_NAME_WHITE;
        else if (pk < m_pEnv->nPkRed) colour = HUD_NAME_PK_YELLOW;
        else colour = HUD_NAME_PK_RED;
    } else if (cre->IsUserPet()) {
        colour = HUD_NAME_FRIEND;
        bar = kBarSelf;
    } else if (user->GetRelation(int32_t(cre->GetId())) == 2) {
        colour = HUD_NAME_FRIEND;
        bar = kBarSelf;
    } else if (user->GetRelation(int32_t(cre->GetId())) == 1 && game.pIsActiveNpc && game.pIsActiveNpc(cre)) {
        // Relation 1 alone is not enough: unless pIsActiveNpc is set and accepts the creature, it
        // stays in the default colours.
        colour = HUD_NAME_PK_RED;
        bar = kBarHostile;
    }
    box->SetTextColor(colour);
    if (m_pImg_Blood != nullptr) m_pImg_Blood->SetSourceRect(bar);
    return true;
}

// Both levels are kept because the colour depends on the viewer's level too, so the user's own
// level-up must refresh other creatures' labels. m_bLevelSet covers the first call, before any
// pair has been kept, and ReleaseWidgets clears it so that a rebuilt label gets its text.
bool CHud::_SetLevel() {
    CGameCreature* cre = GameCre();
    if (!PRESENT_CHECK(cre != nullptr, "pGameCre", "CHud::_SetLevel")) return false;
    CGameCreature* user = LocalUser();
    if (!PRESENT_CHECK(user != nullptr, "pGameUser", "CHud::_SetLevel")) return false;
    const int32_t creLevel = cre->GetAttr().Level, userLevel = user->GetAttr().Level;
    // The text and colour are worked out again only when either level changed.
    if (m_bLevelSet && creLevel == m_anLevelShown[0] && userLevel == m_anLevelShown[1]) return true;
    const SHudLevel level = HudLevel(creLevel, userLevel);
    if (ui::QvUiWidget* label = m_apWidget[HUD_LEVEL]) {
        m_bLevelSet = true;
        m_anLevelShown = {creLevel, userLevel};
        SetWidgetText(HUD_LEVEL, level.strText);
        if (label->GetTextColor() != level.dwColor) label->SetTextColor(level.dwColor);
    }
    return true;
}

bool CHud::_SetStallSlogan() {
    CGameCreature* cre = GameCre();
    if (!PRESENT_CHECK(cre != nullptr, "pGameCre", "CHud::_SetStallSlogan")) return false;
    ui::QvUiWidget* label = m_apWidget[HUD_SLOGAN];
    if (label == nullptr) return true;
    // Closing a stall only hides the slogan. m_strSloganShown stays, so opening it again with the
    // same words needs no new measuring.
    if (!cre->IsStall() || cre->GetStallSlogan().empty()) {
        SetShown(HUD_SLOGAN, false);
        return true;
    }
    // Made plain, set and measured when the creature's slogan changes, not every frame.
    if (cre->GetStallSlogan() != m_strSloganShown) {
        // The creature's own text is remembered, not the plain one. Compared with the plain text,
        // a slogan that HudPlainText alters would look changed on every frame.
        m_strSloganShown = cre->GetStallSlogan();
        SetWidgetText(HUD_SLOGAN, HudPlainText(m_strSloganShown));
        const std::string& slogan = m_astrText[HUD_SLOGAN];
        const int32_t w = m_pEnv->pUi->GetTextWidth(m_pEnv->layout.aWidget[HUD_SLOGAN].strFont, 18, slogan.c_str());
        const ui::SUiRect& now = label->GetRect();
        // Resizes round the present centre so that the board does not jump sideways. For a box
        // from 100 to 279 the centre is 190; a text 60 wide then gives 158 to 222, two pixels of
        // room on either side.
        const int32_t c = (now.left + now.right + 1) / 2;
        label->SetRect(ui::SUiRect{c - w / 2 - 2, now.top, c + w / 2 + 2, now.bottom}, false, false, false);
    }
    SetShown(HUD_SLOGAN, true);
    return true;
}

// A click counts only on somebody else's open stall. The stall is checked again here because it
// may have closed since the slogan was drawn.
void CHud::OnClick_StallSlogan() {
    if (!PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", "CHud::OnClick_StallSlogan")) return;
    CGameCreature* cre = GameCre();
    if (cre == nullptr || cre == LocalUser() || !cre->IsStall()) return;
    if (s_pViewOtherStall != nullptr) s_pViewOtherStall(uint32_t(cre->GetId()));
}

// Speech exists on screen only in the 2D form, so the 3D mode drops it before looking at the text.
// The widget is not shown here: the fresh m_dwSpeakTime makes the next _CheckShowFlag show it.
// Saying the same words again leaves the text as it is but restarts the keeping time.
bool CHud::SetSpeakContent(const char* text) {
    static const char* const op = "CHud::SetSpeakContent";
    if (g_bUse3DHud) return true;
    if (!PRESENT_CHECK(text != nullptr, "pcszText", op)) return false;
    ui::QvUiWidget* box = m_apWidget[HUD_SPEAK];
    if (box == nullptr) return true;
    box->MoveTo(ui::SUiPoint{0, 0}, false, false);
    m_dwSpeakTime = Now();
    SetWidgetText(HUD_SPEAK, HudPlainText(text));
    // Must follow the text, as the end to scroll to is not known before it is set.
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(box)) edit->ScrollToBottom();
    return true;
}

bool CHud::_CheckSpeakTimeout() {
    ui::QvUiWidget* box = m_apWidget[HUD_SPEAK];
    if (box == nullptr) return true;
    // Elapsed time, so that the clock's wrap does not keep a speech forever.
    if (Now() - m_dwSpeakTime < m_dwSpeakKeepTime) {
        SetShown(HUD_SPEAK, true);
    } else {
        // Emptying the text is what lets _CheckShowFlag keep the line hidden from the next frame
        // on; it tests for an empty text as well as the time.
        SetWidgetText(HUD_SPEAK, "");
        SetShown(HUD_SPEAK, false);
    }
    return true;
}

bool CHud::Render(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, int32_t pass) {
    (void)camera;
    (void)pass;
    return g_bUse3DHud ? Render3D(device) : Render2D(device);
}

// Draws the lines upward from the head, facing the camera, and sends their widgets far off screen.
// Lines with no shown role take no room. Each branch draws one sort of line and raises m_vPos[2]
// by its height, and most of them widen gap as well.
bool CHud::Render3D(qv_graph::QvgDevice* device) {
    if (m_pPresentCre == nullptr) return false;
    if (!m_bShow || m_pEnv == nullptr) return true;
    if (!_CheckShowFlag()) return false;
    (void)_SetStallSlogan();
    if (IsShown(HUD_LEVEL)) (void)_SetLevel();
    CGameCreature* cre = GameCre();
    const bool murder = cre && cre->IsUser() && m_pEnv->game.pIsMurdering && m_pEnv->game.pIsMurdering(cre);
    SetShown(HUD_MURDER, murder);
    qv_graph::QvgDevice* d = device ? device : qv_graph::QvgDevice::GetDevice();
    if (d == nullptr) return true;
    // The camera's right axis R and down axis D: rows of the inverse view.
    const qv_base::QvMatrix16& inv = d->GetInverseViewMatrix();
    const float R[3] = {inv.Get(0, 0), inv.Get(0, 1), inv.Get(0, 2)};
    const float D[3] = {-inv.Get(1, 0), -inv.Get(1, 1), -inv.Get(1, 2)};
    const float alpha = m_pPresentCre->GetAlpha();
    IHudUi& ui = *m_pEnv->pUi;
    const std::string& font = m_pEnv->layout.aWidget[HUD_NAME].strFont;
    constexpr int32_t kTextSize = SCENE_TEXT_SIZE;
    // Gives the top left corner of something centred over the head: half its width back along the
    // camera's right axis, then lifted along world z. A text 40 wide starts 20 left of the head,
    // and the drawing runs down from there along D.
    auto at = [&](float lift, float across, float out[3]) {
        for (int k = 0; k < 3; ++k) out[k] = m_vPos[k] - across * R[k];
        out[2] += lift;
    };
    // m_vPos is raised here and again by each line, and is not put back at the end. The head
    // position must be set anew before every Render, or the display climbs from frame to frame.
    m_vPos[2] += 4.0f;
    float gap = 0;
    for (uint32_t i = 0; i < m_nLineCount; ++i) {
        const SLineRoles& line = m_aLineRoles[i];
        if (std::none_of(line.aRole.begin(), line.aRole.begin() + line.nCount,
                         [this](EHudWidget role) { return IsShown(role); }))
            continue;
        ui::QvUiWidget* w = m_apWidget[line.aRole[0]];
        // The toolkit draws the widget far off screen; the scene form draws it here.
        w->MoveTo(ui::SUiPoint{-1000, -1000}, true, true);
        const ui::SUiRect& r = w->GetRect();
        int32_t width = r.right - r.left + 1, height = r.bottom - r.top + 1;
        const uint32_t c = w->GetTextColor();
        // Fades the alpha byte and keeps the colour: 0x80FFFFFF at an alpha of 0.5 becomes
        // 0x40FFFFFF.
        const uint32_t faded = (c & 0x00FFFFFFu) | (uint32_t(float(c >> 24) * alpha) << 24);
        float p[3];
        if (w == m_apWidget[HUD_BLOOD]) {
            // Screen pixels are too large as world units, so the bar is scaled down and cut to
            // whole units. The default 67 x 6 becomes 40 x 4. The height test governs both sides:
            // a bar lower than 6 keeps its width too.
            if (height >= 6) height = int32_t(float(height) * 0.7f), width = int32_t(float(width) * 0.6f);
            at(float(height) + gap, float(width) / 2.0f, p);
            ui.DrawRect3D(p, R, D, float(width), float(height), w->GetBackgroundColor());
            const auto* bar = dynamic_cast<ui::QvUiProgressBar*>(w);
            const float value = bar ? float(bar->GetValue()) : 1.0f;
            // The fill is drawn over the backing rectangle from the same left corner: 40 wide at a
            // value of 0.5 gives 20.
            ui.DrawImage3D(m_pImg_Blood, p, R, D, float(int32_t(float(width) * value)), float(height), alpha);
            m_vPos[2] += float(height);
            gap += 2;
        } else if (w->GetBackgroundImage() != nullptr && w != m_apWidget[HUD_SLOGAN]) {
            // Reached by a widget with a background picture, such as the war icon once CHudUser
            // has loaded one. The default 17 x 17 shrinks to 13 x 13.
            if (width >= 10) width = int32_t(float(width) * 0.8f);
            if (height >= 10) height = int32_t(float(height) * 0.8f);
            at(float(height) + gap, float(width) / 2.0f, p);
            ui.DrawImage3D(w->GetBackgroundImage(), p, R, D, float(width), float(height), alpha);
            m_vPos[2] += 8.0f;
            gap += 2;
        } else if (w == m_apWidget[HUD_SPEAK]) {
            // Speech is not drawn in the scene and takes no room.
        } else if (w == m_apWidget[HUD_NAME]) {
            // The texts and widths are those the display made when they changed.
            const float tw = float(SceneTextWidth(HUD_NAME));
            at(8.0f + gap, tw / 2.0f, p);
            ui.DrawText3D(font, m_astrText[HUD_NAME].c_str(), p, R, D, w->GetTextColor(), kTextSize);
            if (ui::QvUiWidget* mark = m_apWidget[HUD_MURDER]; mark && IsShown(HUD_MURDER)) {
                const float mw = float(SceneTextWidth(HUD_MURDER));
                // The mark ends 8 units left of the name's first letter, and the level below
                // starts 8 units past its last. With a name 40 wide, the level begins 48 along R
                // from the name's corner.
                float q[3] = {p[0] - (mw + 8) * R[0], p[1] - (mw + 8) * R[1], p[2] - (mw + 8) * R[2]};
                ui.DrawText3D(font, m_astrText[HUD_MURDER].c_str(), q, R, D, mark->GetTextColor(), kTextSize);
            }
            if (ui::QvUiWidget* level = m_apWidget[HUD_LEVEL]; level && IsShown(HUD_LEVEL)) {
                float q[3] = {p[0] + (tw + 8) * R[0], p[1] + (tw + 8) * R[1], p[2] + (tw + 8) * R[2]};
                ui.DrawText3D(font, m_astrText[HUD_LEVEL].c_str(), q, R, D, level->GetTextColor(), kTextSize);
            }
            m_vPos[2] += 8.0f;
        } else {
            // The remaining lines, such as guild, master and slogan, are drawn as text in the
            // scene font, without their boxes or boards.
            const EHudWidget role = line.aRole[0];
            const float tw = float(SceneTextWidth(role));
            at(8.0f + gap, tw / 2.0f, p);
            ui.DrawText3D(font, m_astrText[role].c_str(), p, R, D, faded, kTextSize);
            m_vPos[2] += 8.0f;
            gap += 2;
        }
    }
    PlaceNameMarks();   // parked with the name
    return true;
}

// Works in three steps: settle what is shown, project the head and let HudPlaceLines2D give each
// line a place, then move or park the widgets. The shown bits must be settled first, because lines
// with nothing shown are not to take room.
bool CHud::Render2D(qv_graph::QvgDevice* device) {
    static const char* const op = "CHud::Render2D";
    if (!PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op)) return false;
    if (!m_bShow || m_pEnv == nullptr) return true;
    if (!PRESENT_CHECK(_CheckShowFlag(), "nRetCode", op)) return false;
    if (IsShown(HUD_LEVEL)) (void)_SetLevel();
    if (IsShown(HUD_SPEAK)) (void)_CheckSpeakTimeout();
    CGameCreature* cre = GameCre();
    const bool murder = cre && cre->IsUser() && m_pEnv->game.pIsMurdering && m_pEnv->game.pIsMurdering(cre);
    SetShown(HUD_MURDER, murder);
    (void)_SetStallSlogan();

    qv_graph::QvgDevice* d = device ? device : qv_graph::QvgDevice::GetDevice();
    // Without a device these values stand, and inFront stays false, so every line is parked.
    int32_t sx = -100000, sy = -100000;
    bool inFront = false;
    const qv_base::QvVector3 pos(m_vPos[0], m_vPos[1], m_vPos[2]);
    if (d != nullptr) {
        d->WorldToScreen(pos, &sx, &sy);
        // In front: the head lies along the camera's view direction.
        const qv_base::QvCamera* camera = d->GetCamera();
        // With no camera to test against, the head is taken to be in front.
        inFront = camera == nullptr;
        if (camera != nullptr) {
            const qv_base::QvVector3 to = pos - camera->GetEye();
            const qv_base::QvVector3 view = -camera->GetBack();
            // The projected point alone cannot tell front from back, as a point behind the camera
            // can still project onto the screen. A positive dot product with the view direction
            // means it lies ahead; GetBack points the other way, hence the negation.
            inFront = to.x * view.x + to.y * view.y + to.z * view.z > 0.0f;
        }
    }
    // What is shown comes from the display's own flags; a widget is read
    // only for the size of a line that takes room. Behind the camera every
    // line is parked: its roles stay shown, its widgets hidden where they are.
    m_vecPlace.clear();
    for (uint32_t i = 0; i < m_nLineCount; ++i) {
        const SLineRoles& line = m_aLineRoles[i];
        SHudLine2D place;
        place.bAnyVisible = inFront && std::any_of(line.aRole.begin(), line.aRole.begin() + line.nCount,
                                                   [this](EHudWidget role) { return IsShown(role); });
        if (!inFront) SetLineParked(line, true);
        if (place.bAnyVisible) {
            // The first role's box stands for the whole line, even when only a mark beside it is
            // shown.
            const ui::SUiRect& r = m_apWidget[line.aRole[0]]->GetRect();
            place.nWidth = r.right - r.left + 1;
            place.nHeight = r.bottom - r.top + 1;
        }
        // One entry is added for every line, shown or not, because the second loop pairs
        // m_vecPlace and m_aLineRoles by index.
        m_vecPlace.push_back(place);
    }
    HudPlaceLines2D(m_vecPlace, sx, sy);
    // A line placed wholly outside the screen is parked rather than moved:
    // nothing of it would be drawn, and a parked widget is neither moved nor
    // updated nor walked by the desktop's drawing. Its extent is the first
    // widget's box widened by the others of the line on either side (the
    // marks beside the name) and a margin for frames drawn round a box.
    ui::SUiRect viewport;
    // If the viewport cannot be read, nothing is tested against it and lines are simply moved to
    // their places.
    const bool bounded = inFront && m_pEnv->pUi->GetViewport(&viewport);
    const float alpha = m_pPresentCre->GetAlpha();
    for (size_t i = 0; i < m_vecPlace.size(); ++i) {
        const SLineRoles& line = m_aLineRoles[i];
        const SHudLine2D& place = m_vecPlace[i];
        // A line too far off screen to place is hidden whole: the level and
        // the murder mark beside the name would otherwise stay where the name
        // was last placed, a lone "??" in the middle of the view for a
        // creature that stands beside or behind the camera.
        if (place.bHide) {
            SetLineParked(line, true);
            continue;
        }
        // A line that is not to move keeps its position and its parked state.
        if (!place.bMove) continue;
        ui::QvUiWidget* first = m_apWidget[line.aRole[0]];
        if (bounded) {
            // The widths of the further roles are added on both sides, without asking which side
            // each stands on or whether it is shown. A name 100 wide with a level of 25 and a mark
            // of 64 gives 32 + 25 + 64 = 121; placed at x 200, the line is tested from 79 to 420.
            int32_t side = kParkMargin, height = place.nHeight;
            for (uint32_t k = 1; k < line.nCount; ++k) {
                if (const ui::QvUiWidget* w = m_apWidget[line.aRole[k]]) {
                    const ui::SUiRect& r = w->GetRect();
                    side += r.right - r.left + 1;
                    height = std::max(height, r.bottom - r.top + 1);
                }
            }
            const ui::SUiRect extent{place.x - side, place.y - kParkMargin, place.x + place.nWidth - 1 + side,
                                     place.y + height - 1 + kParkMargin};
            if (!extent.Overlaps(viewport)) {
                SetLineParked(line, true);
                continue;
            }
        }
        first->MoveTo(ui::SUiPoint{place.x, place.y}, true, true);
        first->SetAlpha(alpha);
        // Unparked after the move, so that the widget does not reappear where it was last left.
        SetLineParked(line, false);
    }
    // Has to follow the loop, since the marks are placed from where the name box now stands.
    PlaceNameMarks();
    return true;
}

// Moves the level and the murder mark to the name box's edges. The whole rectangle is compared, so
// a change of width moves them as well as a change of place; RefreshName and both renderers call
// it for that reason.
void CHud::PlaceNameMarks() {
    const ui::QvUiWidget* name = m_apWidget[HUD_NAME];
    if (name == nullptr) return;
    const ui::SUiRect& r = name->GetRect();
    // Only the display moves the marks: they stay where they are while the name box does.
    if (m_bMarksPlaced && r == m_rcMarksPlacedAt) return;
    m_bMarksPlaced = true;
    m_rcMarksPlacedAt = r;
    // The level's left edge on the name's right edge, the mark's right edge
    // on the name's left edge, both at the name's top.
    if (ui::QvUiWidget* level = m_apWidget[HUD_LEVEL]; level && !(level->GetRect().TopLeft() == ui::SUiPoint{r.right, r.top}))
        level->MoveTo(ui::SUiPoint{r.right, r.top}, true, true);
    if (ui::QvUiWidget* mark = m_apWidget[HUD_MURDER]) {
        const ui::SUiRect& m = mark->GetRect();
        // Puts the right edge on the name's left edge. A mark 64 wide spans 63 from its left to
        // its right edge, so beside a name at 300 it starts at 237.
        const ui::SUiPoint at{r.left - (m.right - m.left), r.top};
        if (!(m.TopLeft() == at)) mark->MoveTo(at, true, true);
    }
}

// ---- Kinds --------------------------------------------------------------------

CHudNpc::CHudNpc() : CHud(EKind::Npc) {}

CHudNpc::~CHudNpc() = default;

bool CHudNpc::Init(CPresentCreature* creature, int32_t flags) {
    static const char* const op = "CHudNpc::Init";
    if (!PRESENT_CHECK(CHud::Init(creature, flags), "nHudInitFlag", op)) return false;
    (void)_Refresh3DHud();
    m_bRefresh3DHudTimer = true;
    m_nRefresh3DHudWait = REFRESH_3DHUD_MS;
    return true;
}

// m_nCur3DHud must go back to none along with the marks. _Refresh3DHud makes a mark only when the
// kind changes, so a stale value would leave the display without one after the next Init.
bool CHudNpc::Exit(int32_t flags) {
    m_bRefresh3DHudTimer = false;
    Release3DHud(-1);
    m_nCur3DHud = npc_3dhud_none;
    return CHud::Exit(flags);
}

void CHudNpc::OnProcTimerTick(int32_t timerId, int32_t userValue, int32_t elapsedMs) {
    CHud::OnProcTimerTick(timerId, userValue, elapsedMs);
    if (userValue == 2) (void)_Refresh3DHud();
}

// The base tick and the refresh run first, so a mark made in this tick is already in place before
// it is drawn. Calling this without a creature, before Init or after Exit, is an error.
bool CHudNpc::Tick(int32_t ms) {
    (void)CHud::Tick(ms);
    if (!PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", "CHudNpc::Tick")) return false;
    // The marks' one-second timer runs on the display's own tick, as the name's does.
    if (m_bRefresh3DHudTimer) {
        m_nRefresh3DHudWait -= std::max(ms, 0);
        if (m_nRefresh3DHudWait <= 0) {
            m_nRefresh3DHudWait = REFRESH_3DHUD_MS;
            OnProcTimerTick(0, 2, REFRESH_3DHUD_MS);
        }
    }
    // Over the head, turned as the model is (a creature without its actor
    // has no head to put them on).
    const bool anyMark = std::any_of(m_aNpc3DHud.begin(), m_aNpc3DHud.end(), [](const SNpc3DHud& h) { return h.pGraph != nullptr; });
    if (!anyMark || m_pPresentCre->GetActor() == nullptr) return true;
    float head[3];
    m_pPresentCre->GetBodyPos(head, 1.0f, false);
    const float* dir = m_pPresentCre->GetDir();
    qv_base::QvMatrix16 orient;
    orient.SetIdentity();
    orient.SetOrientation(qv_base::QvVector3(dir[0], dir[1], dir[2]), qv_base::QvVector3(0.0f, 0.0f, 1.0f));
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = orient.m[i];
    m[3] = m[7] = m[11] = 0.0f;   // kept as 4 x 3
    // Elements 12 to 14 carry the translation; with the last column set to 0, 0, 0, 1, the matrix
    // turns the mark with the model and puts it at the head.
    m[12] = head[0], m[13] = head[1], m[14] = head[2], m[15] = 1.0f;
    for (SNpc3DHud& mark : m_aNpc3DHud)
        if (mark.pGraph) mark.pGraph->SetMatrix(m);
    return true;
}

bool CHudNpc::Render(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, int32_t pass) {
    static const char* const op = "CHudNpc::Render";
    if (!PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op)) return false;
    if (!PRESENT_CHECK(CHud::Render(camera, device, pass), "nRetCode", op)) return false;
    // The marks are drawn in the scene whether the widgets are shown or not.
    // Both passes (flag 1): a mark is a glow of particles, which the
    // transparent pass draws; the opaque pass alone shows nothing of it.
    // A mark whose glow lies wholly out of view is not drawn: it would draw
    // nothing (every NPC's display is drawn, seen or not).
    const float alpha = m_pPresentCre->GetAlpha();
    for (SNpc3DHud& mark : m_aNpc3DHud) {
        if (!mark.pGraph) continue;
        mark.pGraph->SetAlpha(alpha);
        if (mark.pGraph->IsOutsideView()) continue;
        mark.pGraph->Render(MARK_RENDER_FLAGS);
    }
    return true;
}

// The new mark enters its slot only after it has been built and its pose has started. On failure
// it is dropped and the slot keeps what it held. Messages name _Refresh3DHud, the caller, as the
// operation.
bool CHudNpc::Make3DHud(int32_t slot, const char* effect, const char* condition) {
    static const char* const op = "CHudNpc::_Refresh3DHud";
    CPresentScene* scene = m_pPresentCre != nullptr ? m_pPresentCre->GetPresentScene() : nullptr;
    std::unique_ptr<IPresentActor> graph = scene != nullptr ? scene->GetActors().CreateInstance(effect) : nullptr;
    if (!PRESENT_CHECK(graph != nullptr, condition, op)) return false;
    if (!PRESENT_CHECK(graph->Build(), "nRetCode", op)) return false;
    if (!PRESENT_CHECK(graph->PlayPose("effect", true, 1.0f), "nRetCode", op)) return false;
    m_aNpc3DHud[size_t(slot)].pGraph = std::move(graph);
    return true;
}

// Frees the marks in all slots but keep; -1 matches no slot and frees them all.
void CHudNpc::Release3DHud(int32_t keep) {
    for (size_t i = 0; i < m_aNpc3DHud.size(); ++i)
        if (int32_t(i) != keep) m_aNpc3DHud[i].pGraph.reset();
}

// Chooses the NPC's mark from its task lists, a task that can be finished going before one that
// can be accepted. A mark that is already the current one is left running, so its effect does not
// restart at every refresh.
bool CHudNpc::_Refresh3DHud() {
    static const char* const op = "CHudNpc::_Refresh3DHud";
    // A display without the task services installed (headless, or a client
    // without tasks) shows no mark and has nothing to report.
    if (!m_bShow || m_pEnv == nullptr || m_pEnv->game.pNpcRow == nullptr || m_pEnv->game.pTaskSystem == nullptr)
        return true;
    bool ok = true;
    CGameCreature* cre = GameCre();
    const SHudGameInfo& game = m_pEnv->game;
    const SNpc* row = cre != nullptr ? game.pNpcRow(cre) : nullptr;
    CGameSystemTask* tasks = game.pTaskSystem();
    CGameUser* user = dynamic_cast<CGameUser*>(LocalUser());
    if (!PRESENT_CHECK(row != nullptr, "pNpcInfo", op) || !PRESENT_CHECK(tasks != nullptr, "pTaskSys", op) ||
        !PRESENT_CHECK(user != nullptr, "pUser", op)) {
        ok = false;
    } else {
        auto any = [&](const std::vector<int32_t>& ids, bool finish) {
            return std::any_of(ids.begin(), ids.end(), [&](int32_t id) {
                return finish ? tasks->CanFinishTask(id, user, 0) : tasks->CanAcceptTask(id, user, 0);
            });
        };
        if (any(row->finishTask, true)) {
            if (m_nCur3DHud != npc_3dhud_can_finish_task) {
                ok = Make3DHud(npc_3dhud_can_finish_task, "eff_task_finish",
                               "m_aNpc3DHud[npc_3dhud_can_finish_task].pGraph");
                // Moved on only after success. If the new mark cannot be made, the old one stays
                // current, survives the release below, and the next refresh tries again.
                if (ok) m_nCur3DHud = npc_3dhud_can_finish_task;
            }
        } else if (any(row->acceptTask, false)) {
            if (m_nCur3DHud != npc_3dhud_can_accept_task) {
                ok = Make3DHud(npc_3dhud_can_accept_task, "eff_task_get",
                               "m_aNpc3DHud[npc_3dhud_can_accept_task].pGraph");
                if (ok) m_nCur3DHud = npc_3dhud_can_accept_task;
            }
        } else {
            m_nCur3DHud = npc_3dhud_none;
        }
    }
    // Only the current mark keeps an instance, whatever happened above.
    Release3DHud(m_nCur3DHud);
    return ok;
}

// Render has already tested m_pEnv when it calls this, so the environment is used without a check.
// The name needs both 0x1 and 0x8, and the level also 0x10: flags 0x19 show both, 0x11 neither.
bool CHudNpc::_CheckShowFlag() {
    if (!PRESENT_CHECK(CHud::_CheckShowFlag(), "nRetCode", "CHudNpc::_CheckShowFlag")) return false;
    CGameCreature* cre = GameCre();
    if (!PRESENT_CHECK(cre != nullptr, "pGameCre", "CHudNpc::_CheckShowFlag")) return false;
    const uint32_t f = g_dwDisplayFlags;
    const bool name = (f & 0x1) && (f & 0x8);
    SetShown(HUD_NAME, name);
    SetShown(HUD_LEVEL, name && (f & 0x10));
    SetShown(HUD_BLOOD, (f & 0x20) && (f & 0x800));
    SetShown(HUD_WAR_ICON, false);
    const bool flag = (f & 0x40) && cre->GetCreatureType() == 7 && m_pEnv->game.pFlagText;
    if (flag) {
        // The line is made again only when the flag's text changes.
        std::string raw = m_pEnv->game.pFlagText(cre);
        // m_bFlagBuilt is needed because an empty first text equals the initial m_strFlagShown,
        // and the line would then not be made at all.
        if (!m_bFlagBuilt || raw != m_strFlagShown) {
            SetWidgetText(HUD_GUILD, "< " + HudPlainText(raw) + " >");
            m_strFlagShown = std::move(raw);
            m_bFlagBuilt = true;
        }
    }
    SetShown(HUD_GUILD, flag);
    return true;
}

// The master line is pushed after the base's lines and so comes first, ahead of the bar. The
// master's name is read once, here. As the base Init has already succeeded, a failure must undo it
// through CHud::Exit, which also releases a label that no line holds yet.
bool CHudPet::Init(CPresentCreature* creature, int32_t flags) {
    static const char* const op = "CHudPet::Init";
    if (!PRESENT_CHECK(CHud::Init(creature, flags), "nHudInitFlag", op)) return false;
    if (m_pEnv == nullptr) return true;   // headless
    CGameCreature* cre = GameCre();
    if (!PRESENT_CHECK(cre != nullptr, "pGameCre", op) || !MakeWidget(HUD_MASTER, "m_pLb_MasterName", op)) {
        CHud::Exit(0);
        return false;
    }
    const char* master = cre->GetMasterName();
    SetWidgetText(HUD_MASTER, "<" + HudPlainText(master ? master : "") + Text("msg_pet") + ">");
    SetShown(HUD_MASTER, true);
    if (!PushLineFront({HUD_MASTER})) {
        CHud::Exit(0);
        return false;
    }
    return true;
}

// The master line has its own bit, 0x400, independent of the name: flags 0xC39 show the name,
// level, bar and master. The guild and war icon lines are built by the base but stay hidden for a
// pet.
bool CHudPet::_CheckShowFlag() {
    if (!PRESENT_CHECK(CHud::_CheckShowFlag(), "nRetCode", "CHudPet::_CheckShowFlag")) return false;
    if (!PRESENT_CHECK(GameCre() != nullptr, "pGameCre", "CHudPet::_CheckShowFlag")) return false;
    const uint32_t f = g_dwDisplayFlags;
    const bool name = (f & 0x1) && (f & 0x8);
    SetShown(HUD_NAME, name);
    SetShown(HUD_LEVEL, name && (f & 0x10));
    SetShown(HUD_MASTER, (f & 0x400) != 0);
    SetShown(HUD_GUILD, false);
    SetShown(HUD_BLOOD, (f & 0x20) && (f & 0x800));
    SetShown(HUD_WAR_ICON, false);
    return true;
}

// The local user's own name and guild need the extra bit 0x2. With flags 0x41, other players show
// name and guild while the user's own display shows neither.
bool CHudUser::_CheckShowFlag() {
    static const char* const op = "CHudUser::_CheckShowFlag";
    if (!PRESENT_CHECK(CHud::_CheckShowFlag(), "nRetCode", op)) return false;
    CGameCreature* cre = GameCre();
    if (!PRESENT_CHECK(cre != nullptr, "pGameCre", op)) return false;
    CGameCreature* user = LocalUser();
    const uint32_t f = g_dwDisplayFlags;
    const bool self = cre == user;
    const bool name = (f & 0x1) && (!self || (f & 0x2));
    SetShown(HUD_NAME, name);
    SetShown(HUD_LEVEL, name && (f & 0x10));

    // The guild line, formatted into this display's own buffer.
    const SHudGameInfo& game = m_pEnv->game;
    int32_t rank = 0;
    // pGuild writes into member strings, which keep their storage between frames. The cheap tests
    // stand before it, so it is not asked when the line is off.
    const bool hasGuild = (f & 0x40) && cre->IsUser() && (!self || (f & 0x2)) && game.pGuild &&
                          game.pGuild(cre, &m_strGuildAsk, &m_strTitleAsk, &rank) && !m_strGuildAsk.empty();
    // The line is formatted again only when the guild, title or rank changed.
    if (hasGuild && (!m_bGuildBuilt || rank != m_nRankShown || m_strGuildAsk != m_strGuildShown ||
                     m_strTitleAsk != m_strTitleShown)) {
        const char* rankText = GetGuildOfficialText(rank, m_pEnv->pMessageText);
        // Names other players wrote pass the guild client's filter first;
        // masking keeps a text's length, so the line keeps its form.
        if (game.pGuildFilter != nullptr) {
            // The raw texts are what is compared with the last ones shown, so the filter runs when
            // a name changes and not on every frame.
            game.pGuildFilter(m_strGuildAsk, &m_strGuildFiltered);
            game.pGuildFilter(m_strTitleAsk, &m_strTitleFiltered);
        } else {
            m_strGuildFiltered = m_strGuildAsk;
            m_strTitleFiltered = m_strTitleAsk;
        }
        (void)HudFormatGuildLine(m_szGuildLine, sizeof m_szGuildLine, HudPlainText(m_strGuildFiltered), rankText,
                                 HudPlainText(m_strTitleFiltered));
        SetWidgetText(HUD_GUILD, m_szGuildLine);
        m_strGuildShown = m_strGuildAsk;
        m_strTitleShown = m_strTitleAsk;
        m_nRankShown = rank;
        m_bGuildBuilt = true;
    }
    SetShown(HUD_GUILD, hasGuild);

    // The war flag: sides of the same war only.
    int32_t side = 0, userSide = 0;
    int64_t war = 0, userWar = 0;
    bool atWar = false;
    if ((f & DISPLAY_ALWAYS) && cre->IsUser() && user != nullptr && game.pWar && game.pWar(cre, &side, &war) &&
        game.pWar(user, &userSide, &userWar) && war == userWar) {
        atWar = true;
        int32_t creRank = 0;
        // This second call overwrites m_strGuildAsk and m_strTitleAsk, so it must stay after the
        // guild line has been made from them. Rank 4 is the one GetGuildOfficialText titles as
        // leader.
        const bool leader = game.pGuild && game.pGuild(cre, &m_strGuildAsk, &m_strTitleAsk, &creRank) && creRank == 4;
        // The file is chosen again only when a side or the leadership changed.
        const std::array<int32_t, 3> key = {side, userSide, int32_t(leader)};
        if (!m_bWarChosen || key != m_anWarKey) {
            m_bWarChosen = true;
            m_anWarKey = key;
            m_strWarFile = HudWarFlagFile(side, userSide, leader);
        }
    }
    // Null when there is no common war or no file for the pair of sides, and the icon is then
    // hidden. m_strWarFlag is kept, so the same flag coming back needs no new loading.
    const std::string* flag = atWar && !m_strWarFile.empty() ? &m_strWarFile : nullptr;
    // The picture is loaded when it changes, not every frame; one that
    // cannot be loaded is not asked for again until the choice changes.
    if (flag != nullptr && *flag != m_strWarFlag) {
        m_strWarFlag = *flag;
        m_bWarFlagLoaded = m_apWidget[HUD_WAR_ICON]->LoadBackgroundImage(flag->c_str(), "");
    }
    SetShown(HUD_WAR_ICON, flag != nullptr && *flag == m_strWarFlag && m_bWarFlagLoaded);
    return true;
}

/*
 * Moves the video settings between four places: a configuration section, an ordered value list,
 * the page's widgets and the graphics device. LoadDefault, Load and ReadWidgets each build an
 * SVideoSettings and pack it with ToList; Save, WriteWidgets and Apply unpack their list with
 * FromList, so those two functions must agree on order and types. Init looks up the widgets and
 * attaches the handlers, and a size choice then refills the rates, which refills the colour
 * depths. The display lists hold plain text that is parsed back into numbers, so the item builders
 * and the parsers belong together. m_Shown keeps the values last written to the widgets, for
 * reading back when a list shows no usable number.
 */
#include "ui_video_setting.h"

#include "qv_ini.h"
#include "qvg_device.h"
#include "qvui_check_button.h"
#include "qvui_combobox.h"
#include "qvui_form.h"
#include "qvui_slider.h"
#include "ui_main.h"
#include "ui_text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <initializer_list>
#include <optional>
#include <tuple>
#include <utility>

QV_EVENT_MAP_NONE(CUiVideoSetting)
QV_OBJECT_IMPLEMENT(CUiVideoSetting, CGameSettingComm, 0);

namespace {

// Owned by the three functions below: GetVideoSetting makes the page, ReleaseVideoSetting deletes
// it, and it is null outside that span.
CUiVideoSetting* g_pVideoSetting = nullptr;

// The cast gives null both for a missing widget and for one of another class, so callers need a
// single test for the two cases.
ui::QvUiComboBox* Combo(ui::QvUiWidget* widget) { return dynamic_cast<ui::QvUiComboBox*>(widget); }
ui::QvUiCheckButton* Check(ui::QvUiWidget* widget) { return dynamic_cast<ui::QvUiCheckButton*>(widget); }
// A missing box reads as false, so ReadWidgets reports that option as off.
bool IsChecked(ui::QvUiWidget* widget) {
    const ui::QvUiCheckButton* check = Check(widget);
    return check && check->IsChecked();
}
void SetChecked(ui::QvUiWidget* widget, bool on) {
    if (ui::QvUiCheckButton* check = Check(widget)) check->SetChecked(on);
}
// A missing widget gives an empty text, which StrToInt turns into 0 and the page's readers treat
// as nothing shown.
std::string ShownText(const ui::QvUiWidget* widget) { return widget ? widget->GetText() : std::string(); }

// The list's items are those of the texts; the one equal to shown becomes
// the shown text (none equal: the text stays as it was).
void FillVideoList(ui::QvUiWidget* widget, const std::vector<std::string>& items, const std::string& shown) {
    ui::QvUiComboBox* list = Combo(widget);
    if (!list) return;
    list->ClearItems();
    for (const std::string& item : items) {
        (void)list->AddItem(item.c_str(), 0);
        // Items are compared as whole texts, blanks and marks included, so shown must come from
        // the same item function as the items.
        if (item == shown) list->SetText(item.c_str());
    }
}

// After a choice: the shown text stays when an item still equals it,
// otherwise the first item is shown.
void KeepOrFirst(ui::QvUiWidget* widget, const std::vector<std::string>& items) {
    ui::QvUiComboBox* list = Combo(widget);
    if (!list) return;
    // Copied before the items are cleared, so the comparison below does not depend on what
    // clearing does to the shown text.
    const std::string shown = list->GetText();
    list->ClearItems();
    for (const std::string& item : items) (void)list->AddItem(item.c_str(), 0);
    // With no items no text is set, as front() needs a non-empty vector. With rates 60 and 75
    // listed and 85 shown before, the text becomes the item for 60.
    if (!items.empty() && std::find(items.begin(), items.end(), shown) == items.end())
        list->SetText(items.front().c_str());
}

// The mode of the device's current display setting; none while that
// setting holds no mode (a window never given one keeps its -1 width).
std::optional<qv_graph::QvgDisplayMode> RunningMode() {
    const qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    if (!device) return std::nullopt;
    const int32_t index = device->GetCurrentDisplaySetting();
    // The index is checked before it is used to fetch a setting, so a device without a valid
    // current setting counts as having no running mode.
    if (index < 0 || index >= qv_graph::QVG_DISPLAY_SETTINGS) return std::nullopt;
    const qv_graph::QvgDisplaySetting& shown = device->GetDisplaySetting(index);
    // One field that is zero or negative rejects the whole setting; a partly filled mode must not
    // be offered in the lists.
    if (shown.iWidth <= 0 || shown.iHeight <= 0 || shown.iBits <= 0 || shown.iRefresh <= 0) return std::nullopt;
    return qv_graph::QvgDisplayMode{shown.iWidth, shown.iHeight, shown.iBits, shown.iRefresh};
}

// The first wanted value the list offers; its first value when it offers
// none of them (the list is not empty).
template <class T>
T OfferedOrFirst(const std::vector<T>& offered, std::initializer_list<T> wanted) {
    // The order of wanted is the priority, whatever the order of offered: with 60 and 75 offered
    // and 85, 75, 60 wanted, the result is 75.
    for (const T& value : wanted)
        if (std::find(offered.begin(), offered.end(), value) != offered.end()) return value;
    return offered.front();
}

// The width and height of a size item ("800*600"); a missing half is 0.
std::pair<int32_t, int32_t> ReadSizeItem(const std::string& text) {
    // StrToInt skips the leading blanks and stops at the first character after the digits, so "
    // 1280*800" followed by a mark gives 1280 and 800, provided the mark does not begin with a
    // digit. Without a star the whole text is read as the width: "640" gives 640 and 0.
    const size_t star = text.find('*');
    return {StrToInt(text.substr(0, star)), star == std::string::npos ? 0 : StrToInt(text.substr(star + 1))};
}

// The result of the read is dropped, so value must already hold the default that stands for a
// missing key.
void ReadVideoInt(qv_base::QvIni& ini, const char* key, int32_t& value) { (void)ini.GetInt("Graph", key, &value); }

}  // namespace

// Only constructs the page; Init is a separate call for the creator. A call after
// ReleaseVideoSetting makes a new page that needs its own Init.
CUiVideoSetting* GetVideoSetting() {
    if (!g_pVideoSetting) g_pVideoSetting = new CUiVideoSetting();
    return g_pVideoSetting;
}

CUiVideoSetting* FindVideoSetting() { return g_pVideoSetting; }

// The delete runs Release through the destructor. Clearing the pointer afterwards makes a second
// call harmless, but a page pointer kept elsewhere is no longer valid.
void ReleaseVideoSetting() {
    delete g_pVideoSetting;
    g_pVideoSetting = nullptr;
}

int StrToInt(const std::string& text) {
    // The cast matters: isspace is undefined for a negative char value, which a byte above 127 can
    // be.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // The index moves past the sign within the comparison. A sign with no digit after it ends at
    // the digits test below and gives 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        // Capped at each step, not at the end, so a text of any length cannot overflow: the value
        // stays at or below 2147483648, and ten times that plus a digit fits in 64 bits. The cap
        // is one above INT_MAX because that is the magnitude of INT_MIN.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT_MAX) + 1);
    }
    if (!digits) return 0;
    // "-2147483648" and "-9999999999" both give INT_MIN, while "9999999999" falls through to
    // INT_MAX.
    if (negative) return int(-std::min<int64_t>(value, int64_t(INT_MAX) + 1));
    return int(std::min<int64_t>(value, INT_MAX));
}

// Release runs while the members still exist, so handlers bound to this object are detached before
// it goes.
CUiVideoSetting::~CUiVideoSetting() { Release(); }

bool CUiVideoSetting::Init() {
    // Each entry pairs a widget's path with the address of the member that receives it; a new
    // widget needs a member and a line here. The paths must match the layout's names exactly, odd
    // spellings included.
    const std::pair<const char*, ui::QvUiWidget**> widgets[] = {
        {"frmVedio", &m_pForm},
        {"frmVedio.frmSelect.cbSize", &m_pCbSize},
        {"frmVedio.frmSelect.cbColor", &m_pCbColor},
        {"frmVedio.frmSelect.cbRefresh", &m_pCbRefresh},
        {"frmVedio.frmSelect.cbTexture", &m_pCbTexture},
        {"frmVedio.frmSelect.cbShadow", &m_pCbShadow},
        {"frmVedio.frmSelect.slvPeople", &m_pSlvPeople},
        {"frmVedio.frmSelect.ckbHighLight", &m_pCkbHighLight},
        {"frmVedio.frmSelect.ckbFullScreen", &m_pCkbFullScreen},
        {"frmVedio.frmSelect.ckbCamera", &m_pCkbCamera},
        {"frmVedio.btDefaultSetting", &m_pBtDefaultSetting},
        {"frmVedio.btOk", &m_pBtOk},
        {"frmVedio.btCancel", &m_pBtCancel},
        {"frmVedio.frmSelect.lbRefresh", &m_pLbRefresh},
        {"frmVedio.frmSelect.lbColor", &m_pLbColor},
    };
    // A missing widget is logged by the lookup; the page works with the rest.
    for (const auto& [path, slot] : widgets) (void)m_refs.Find(path, *slot);
    if (auto* form = dynamic_cast<ui::QvUiForm*>(m_pForm)) form->SetEscapeHide(false);
    // Typing is switched off because the shown texts are data: ReadWidgets parses numbers out of
    // them and QualityLevel matches them whole.
    for (ui::QvUiWidget* widget : {m_pCbSize, m_pCbColor, m_pCbRefresh, m_pCbTexture, m_pCbShadow})
        if (ui::QvUiComboBox* list = Combo(widget)) list->SetEnableInput(false);
    for (ui::QvUiWidget* widget : {m_pCbTexture, m_pCbShadow}) {
        ui::QvUiComboBox* list = Combo(widget);
        if (!list) continue;
        list->ClearItems();
        // Lists the levels from high to low. These two lists have fixed contents and are filled
        // once here, unlike the display lists, which are refilled from the device's modes.
        for (int32_t level = QUALITY_MAX; level >= 0; --level) (void)list->AddItem(QualityText(level), 0);
        list->SetText(QualityText(1));
    }
    // The same bounds that ReadSettings clamps to, so a stored count has a place on the slider.
    if (auto* slider = dynamic_cast<ui::QvUiSliderV*>(m_pSlvPeople)) slider->SetRange(PEOPLE_MIN, PEOPLE_MAX, PEOPLE_MAX);
    for (ui::QvUiWidget* check : {m_pCkbHighLight, m_pCkbFullScreen, m_pCkbCamera}) SetChecked(check, false);

    // The three buttons go to the base class's handlers; the two list choices and the full-screen
    // box need this page's own.
    if (m_pBtDefaultSetting)
        m_attached.Attach(m_pBtDefaultSetting->EventLClick, BaseHandler(&CGameSettingComm::OnClick_Default));
    if (m_pBtOk) m_attached.Attach(m_pBtOk->EventLClick, BaseHandler(&CGameSettingComm::OnClick_Ok));
    if (m_pBtCancel) m_attached.Attach(m_pBtCancel->EventLClick, BaseHandler(&CGameSettingComm::OnClick_Cancel));
    if (ui::QvUiComboBox* list = Combo(m_pCbSize))
        m_attached.Attach(list->EventSelect, ui::UiDelegate(this, &CUiVideoSetting::OnSelect_Size));
    if (ui::QvUiComboBox* list = Combo(m_pCbRefresh))
        m_attached.Attach(list->EventSelect, ui::UiDelegate(this, &CUiVideoSetting::OnSelect_Refresh));
    if (m_pCkbFullScreen)
        m_attached.Attach(m_pCkbFullScreen->EventLClick, ui::UiDelegate(this, &CUiVideoSetting::OnClick_FullScreen));
    ListenSetUser();
    Reload();
    // Succeeds even when widgets were not found, so code that uses a widget member must test it
    // first.
    return true;
}

// The order matters: the handlers are detached from the widgets' events before the references to
// those widgets are released.
void CUiVideoSetting::Release() {
    DropConfirmBox();
    StopListening();
    m_attached.DetachAll();
    m_refs.ReleaseAll();
}

bool CUiVideoSetting::IsVisible() const { return m_pForm && m_pForm->IsVisible(); }

void CUiVideoSetting::Show() {
    if (m_pForm) m_pForm->ShowAndFocus();
}

void CUiVideoSetting::Hide() {
    if (m_pForm) m_pForm->Hide();
}

// Starts from the struct's defaults, lays the stored keys over them, then brings the numbers into
// range.
SVideoSettings CUiVideoSetting::ReadSettings(qv_base::QvIni& ini) {
    SVideoSettings v;
    (void)ini.GetBool(SECTION, "FullScreen", &v.bFullScreen);
    ReadVideoInt(ini, "W", v.nWidth);
    ReadVideoInt(ini, "H", v.nHeight);
    ReadVideoInt(ini, "ColorBits", v.nColorBits);
    ReadVideoInt(ini, "Refresh", v.nRefresh);
    ReadVideoInt(ini, "TextureLevel", v.nTextureLevel);
    ReadVideoInt(ini, "EffectLevel", v.nEffectLevel);
    ReadVideoInt(ini, "ShadowLevel", v.nShadowLevel);
    (void)ini.GetBool(SECTION, "PostEffect", &v.bPostEffect);
    ReadVideoInt(ini, "ScreenUserCount", v.nScreenUserCount);
    (void)ini.GetBool(SECTION, "CameraLock", &v.bCameraLock);
    // A file can hold any integer, so the limits are applied before a value reaches a widget or
    // the device: a width of 0 becomes 1 and a people count of 200 becomes 50. The refresh rate
    // may stay 0, unlike the size and the depth.
    v.nWidth = SettingClamp(v.nWidth, 1, DIMENSION_MAX);
    v.nHeight = SettingClamp(v.nHeight, 1, DIMENSION_MAX);
    v.nColorBits = SettingClamp(v.nColorBits, 1, BITS_MAX);
    v.nRefresh = SettingClamp(v.nRefresh, 0, REFRESH_MAX);
    v.nTextureLevel = SettingClamp(v.nTextureLevel, 0, QUALITY_MAX);
    v.nEffectLevel = SettingClamp(v.nEffectLevel, 0, QUALITY_MAX);
    v.nShadowLevel = SettingClamp(v.nShadowLevel, 0, QUALITY_MAX);
    v.nScreenUserCount = SettingClamp(v.nScreenUserCount, PEOPLE_MIN, PEOPLE_MAX);
    return v;
}

// A key that cannot be set does not stop the others; its name is collected, so the caller gets the
// full set of missing keys from one pass.
std::vector<std::string> CUiVideoSetting::WriteSettings(qv_base::QvIni& ini, const SVideoSettings& v) {
    std::vector<std::string> missing;
    const auto setBool = [&](const char* key, bool value) {
        if (!ini.SetBool(SECTION, key, value)) missing.emplace_back(key);
    };
    const auto setInt = [&](const char* key, int32_t value) {
        if (!ini.SetInt(SECTION, key, value)) missing.emplace_back(key);
    };
    // These key names repeat those in ReadSettings. One changed here alone would be saved but not
    // read back.
    setBool("FullScreen", v.bFullScreen);
    setInt("W", v.nWidth);
    setInt("H", v.nHeight);
    setInt("ColorBits", v.nColorBits);
    setInt("Refresh", v.nRefresh);
    setInt("TextureLevel", v.nTextureLevel);
    setInt("EffectLevel", v.nEffectLevel);
    setInt("ShadowLevel", v.nShadowLevel);
    setBool("PostEffect", v.bPostEffect);
    setInt("ScreenUserCount", v.nScreenUserCount);
    setBool("CameraLock", v.bCameraLock);
    return missing;
}

// Appends eleven values without clearing out first. The order and the types are a contract with
// FromList; the int casts keep the pushed type the one it takes, since the list tells bool and int
// apart.
void CUiVideoSetting::ToList(const SVideoSettings& v, CSettingValueList& out) {
    out << v.bFullScreen << int(v.nWidth) << int(v.nHeight) << int(v.nColorBits) << int(v.nRefresh)
        << int(v.nTextureLevel) << int(v.nEffectLevel) << int(v.nShadowLevel) << v.bPostEffect
        << int(v.nScreenUserCount) << v.bCameraLock;
}

SVideoSettings CUiVideoSetting::FromList(CSettingValueList& values) {
    // A short or mistyped list leaves zeros and false, as a page starts.
    bool full = false, post = false, camera = false;
    int width = 0, height = 0, bits = 0, refresh = 0, texture = 0, effect = 0, shadow = 0, people = 0;
    // Each take removes a value from the caller's list, so a list can be unpacked once. A value of
    // the wrong type is consumed too, and its variable keeps the starting value from above.
    values >> full >> width >> height >> bits >> refresh >> texture >> effect >> shadow >> post >> people >> camera;
    // Every field is overwritten below, so the struct's own defaults do not survive: an empty list
    // gives a width of 0, not 1024.
    SVideoSettings v;
    v.bFullScreen = full;
    v.nWidth = width;
    v.nHeight = height;
    v.nColorBits = bits;
    v.nRefresh = refresh;
    v.nTextureLevel = texture;
    v.nEffectLevel = effect;
    v.nShadowLevel = shadow;
    v.bPostEffect = post;
    v.nScreenUserCount = people;
    v.bCameraLock = camera;
    return v;
}

std::string CUiVideoSetting::SizeItem(int32_t width, int32_t height) {
    std::string item = "   " + std::to_string(width) + "*" + std::to_string(height);
    // Compares with 16:10 in whole numbers, widened so the products cannot overflow. For 1024*768,
    // 10240 is below 12288 and blanks follow; for 1280*800 both sides are 12800, so it gets the
    // wide-screen mark.
    item += int64_t(width) * 10 < int64_t(height) * 16 ? "    " : UiText("MSG_SETTING_WIDTH_SCREEN_FLAG");
    return item;
}

// The number comes first after the blanks so that StrToInt can read the rate back from the shown
// text. ColorItem follows the same rule.
std::string CUiVideoSetting::RefreshItem(int32_t refresh) {
    return "   " + std::to_string(refresh) + UiText("MSG_SETTING_REFRESH_HZ") + "    ";
}

std::string CUiVideoSetting::ColorItem(int32_t bits) {
    return "       " + std::to_string(bits) + UiText("MSG_SETTING_COLOR_FLAG") + "    ";
}

// Any level other than 0 and 1 gives the high text, so callers bring the level into range first
// where that matters.
const char* CUiVideoSetting::QualityText(int32_t level) {
    return UiText(level == 0 ? "MSG_SETTING_QUALITY_LOW" : level == 1 ? "MSG_SETTING_QUALITY_MIDDLE"
                                                                      : "MSG_SETTING_QUALITY_HEIGHT");
}

// The inverse of QualityText, by whole text. An empty or unknown text gives 1, the same middle
// level the struct and Init start with.
int32_t CUiVideoSetting::QualityLevel(const std::string& text) {
    for (int32_t level = QUALITY_MAX; level >= 0; --level)
        if (text == QualityText(level)) return level;
    return 1;
}

std::vector<qv_graph::QvgDisplayMode> CUiVideoSetting::DeviceModes() {
    std::vector<qv_graph::QvgDisplayMode> modes;
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    if (!device) return modes;
    // The first call, without a buffer, asks only for the number of modes; the second fills a
    // buffer of that size.
    const int32_t count = device->EnumDisplayModes(nullptr, 0);
    if (count > 0) {
        modes.resize(size_t(count));
        const int32_t got = device->EnumDisplayModes(modes.data(), count);
        // The second call may return fewer modes, or a negative result. If 40 were announced and
        // 38 delivered, the two unfilled entries are cut off; a negative result empties the list.
        modes.resize(size_t(std::clamp(got, 0, count)));
    }
    // The mode the game runs in is always one to offer, also where the
    // adapter lists none like it (a window smaller than the screen, a
    // virtual display with its one mode): the lists then show it.
    const std::optional<qv_graph::QvgDisplayMode> current = RunningMode();
    if (!current) return modes;
    const bool listed = std::any_of(modes.begin(), modes.end(), [&](const qv_graph::QvgDisplayMode& m) {
        return m.iWidth == current->iWidth && m.iHeight == current->iHeight && m.iBits == current->iBits &&
               m.iRefresh == current->iRefresh;
    });
    // All four fields must match to count as listed, so a known size at an unlisted rate is added
    // too. It goes in front, which makes it the first item wherever a list falls back to its
    // first.
    if (!listed) modes.insert(modes.begin(), *current);
    return modes;
}

void CUiVideoSetting::FillDisplayLists(int32_t width, int32_t height, int32_t bits, int32_t refresh) {
    const std::vector<qv_graph::QvgDisplayMode> modes = DeviceModes();
    const std::optional<qv_graph::QvgDisplayMode> running = RunningMode();
    // What each list showed before, a value it still offers is kept.
    const std::pair<int32_t, int32_t> earlierSize = ReadSizeItem(ShownText(m_pCbSize));
    // These texts are read before the lists are refilled below, which replaces them. An empty list
    // gives 0.
    const int32_t earlierRefresh = StrToInt(ShownText(m_pCbRefresh));
    const int32_t earlierBits = StrToInt(ShownText(m_pCbColor));

    // The device can name one size several times, once for each rate and depth, so duplicates are
    // dropped. The minimum size applies to the running mode as well.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const qv_graph::QvgDisplayMode& m : modes)
        if (m.iWidth >= MIN_LIST_WIDTH && m.iHeight >= MIN_LIST_HEIGHT &&
            std::find(sizes.begin(), sizes.end(), std::pair{m.iWidth, m.iHeight}) == sizes.end())
            sizes.emplace_back(m.iWidth, m.iHeight);
    // Each list shows the value asked for where the device offers it, else
    // the mode the game runs in, else what it showed, else its first item:
    // a value the display lacks (a rate from another screen's settings, a
    // window never given a mode) never leaves a list blank. The rates are
    // those of the size shown, the depths those of that size and rate.
    std::pair<int32_t, int32_t> size{width, height};
    // Without a running mode the second choice repeats the first, which changes nothing. If
    // 1920*1080 is asked for but not offered and the game runs at 1280*800, the list shows
    // 1280*800. With no sizes at all, the size asked for stays.
    if (!sizes.empty())
        size = OfferedOrFirst(sizes, {size, running ? std::pair{running->iWidth, running->iHeight} : size, earlierSize});
    // Each step narrows the next. Given 1024*768 at 60 and 75 but 1280*800 at 60 only, asking for
    // 1280*800 at 75 leaves the single rate 60, and the depths are then gathered for that rate.
    std::vector<int32_t> rates, depths;
    for (const qv_graph::QvgDisplayMode& m : modes)
        if (std::pair{m.iWidth, m.iHeight} == size && std::find(rates.begin(), rates.end(), m.iRefresh) == rates.end())
            rates.push_back(m.iRefresh);
    // refresh itself is replaced, because the loop below filters the depths by the rate actually
    // shown and not by the one asked for.
    if (!rates.empty()) refresh = OfferedOrFirst(rates, {refresh, running ? running->iRefresh : refresh, earlierRefresh});
    for (const qv_graph::QvgDisplayMode& m : modes)
        if (std::pair{m.iWidth, m.iHeight} == size && m.iRefresh == refresh &&
            std::find(depths.begin(), depths.end(), m.iBits) == depths.end())
            depths.push_back(m.iBits);
    if (!depths.empty()) bits = OfferedOrFirst(depths, {bits, running ? running->iBits : bits, earlierBits});

    std::vector<std::string> items;
    for (const auto& [w, h] : sizes) items.push_back(SizeItem(w, h));
    // The shown item is built by SizeItem just like the list's own, which is what lets
    // FillVideoList find it.
    FillVideoList(m_pCbSize, items, SizeItem(size.first, size.second));
    items.clear();
    for (int32_t rate : rates) items.push_back(RefreshItem(rate));
    FillVideoList(m_pCbRefresh, items, RefreshItem(refresh));
    items.clear();
    for (int32_t depth : depths) items.push_back(ColorItem(depth));
    FillVideoList(m_pCbColor, items, ColorItem(bits));
}

// Serves a choice made by the player, so it keeps the rate on show if it can and otherwise takes
// the first; the running mode has no say here, unlike in FillDisplayLists.
void CUiVideoSetting::FillRefreshList(const std::vector<qv_graph::QvgDisplayMode>& modes, int32_t width,
                                      int32_t height) {
    std::vector<std::string> items;
    for (const qv_graph::QvgDisplayMode& m : modes) {
        if (m.iWidth != width || m.iHeight != height) continue;
        // Built as the fill builds them, so a rate the new size offers too stays shown.
        std::string item = RefreshItem(m.iRefresh);
        if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(std::move(item));
    }
    KeepOrFirst(m_pCbRefresh, items);
}

// Needs the rate now shown, so it must run after the refresh list has been refilled. If no mode
// matches, the list is emptied and its text is not set.
void CUiVideoSetting::FillColorList(const std::vector<qv_graph::QvgDisplayMode>& modes, int32_t width,
                                    int32_t height, int32_t refresh) {
    std::vector<std::string> items;
    for (const qv_graph::QvgDisplayMode& m : modes) {
        if (m.iWidth != width || m.iHeight != height || m.iRefresh != refresh) continue;
        std::string item = ColorItem(m.iBits);
        if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(std::move(item));
    }
    KeepOrFirst(m_pCbColor, items);
}

// If either half is missing both are replaced, so a width is never paired with the height of
// another size.
void CUiVideoSetting::ShownSize(int32_t& width, int32_t& height) const {
    std::tie(width, height) = ReadSizeItem(ShownText(m_pCbSize));
    // No size of at least 800x600 to show: the stored size stands.
    if (width <= 0 || height <= 0) {
        width = m_Shown.nWidth;
        height = m_Shown.nHeight;
    }
}

void CUiVideoSetting::OnSelect_Size(ui::QvUiWidget*, ui::SUiEventArgs*) {
    int32_t width = 0, height = 0;
    ShownSize(width, height);
    FillRefreshList(DeviceModes(), width, height);
    // Refilling the rates may have changed the one shown, so the depths are rebuilt for it as if
    // the player had chosen it. The handler ignores its arguments, hence the nulls.
    OnSelect_Refresh(nullptr, nullptr);
}

void CUiVideoSetting::OnSelect_Refresh(ui::QvUiWidget*, ui::SUiEventArgs*) {
    int32_t width = 0, height = 0;
    ShownSize(width, height);
    FillColorList(DeviceModes(), width, height, StrToInt(ShownText(m_pCbRefresh)));
}

// The rate and the depth can be chosen only with the full-screen box ticked; the size list is not
// touched. ReadWidgets reads both lists whatever their state here.
void CUiVideoSetting::EnableModeLists(bool on) {
    for (ui::QvUiWidget* widget : {m_pCbRefresh, m_pCbColor, m_pLbRefresh, m_pLbColor}) {
        if (!widget) continue;
        if (on) {
            widget->Enable();
        } else {
            widget->Disable();
        }
    }
}

void CUiVideoSetting::OnClick_FullScreen(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Takes the state from the box instead of counting clicks, so the lists follow what the box
    // reports when the event arrives.
    EnableModeLists(IsChecked(m_pCkbFullScreen));
}

void CUiVideoSetting::LoadDefault(CSettingValueList& out) {
    qv_base::QvIni defaults;
    // When the defaults cannot be read nothing is added to out, so a caller can get back an empty
    // list.
    if (ReadDefaults(defaults)) ToList(ReadSettings(defaults), out);
}

void CUiVideoSetting::Load(CSettingValueList& out) {
    qv_base::QvIni* config = UserConfig();
    // Without a user configuration the struct's defaults are packed, so this list is complete
    // either way, unlike the one from LoadDefault.
    ToList(config ? ReadSettings(*config) : SVideoSettings{}, out);
}

void CUiVideoSetting::ReadWidgets(CSettingValueList& out) {
    SVideoSettings v;
    v.bFullScreen = IsChecked(m_pCkbFullScreen);
    ShownSize(v.nWidth, v.nHeight);
    // An empty list (a device without such modes) keeps the value shown last.
    v.nColorBits = StrToInt(ShownText(m_pCbColor));
    if (v.nColorBits <= 0) v.nColorBits = m_Shown.nColorBits;
    v.nRefresh = StrToInt(ShownText(m_pCbRefresh));
    if (v.nRefresh <= 0) v.nRefresh = m_Shown.nRefresh;
    v.nTextureLevel = QualityLevel(ShownText(m_pCbTexture));
    // The page has no widget for this level, so reading the page gives 1 whatever was stored
    // before.
    v.nEffectLevel = 1;
    v.nShadowLevel = QualityLevel(ShownText(m_pCbShadow));
    v.bPostEffect = IsChecked(m_pCkbHighLight);
    const auto* slider = dynamic_cast<const ui::QvUiSliderV*>(m_pSlvPeople);
    // A missing slider counts as the largest number of players.
    v.nScreenUserCount = slider ? slider->GetValue() : PEOPLE_MAX;
    v.bCameraLock = IsChecked(m_pCkbCamera);
    ToList(v, out);
}

// The list is taken by value because FromList consumes it; WriteWidgets and Apply do the same.
// Without a configuration it fails before anything is written.
bool CUiVideoSetting::Save(CSettingValueList values) {
    const SVideoSettings settings = FromList(values);
    qv_base::QvIni* config = UserConfig();
    if (!config) return false;
    return FinishSave(SECTION, WriteSettings(*config, settings));
}

void CUiVideoSetting::WriteWidgets(CSettingValueList values) {
    const SVideoSettings v = FromList(values);
    // Keeps the values as they were asked for, not what the lists end up showing. ShownSize and
    // ReadWidgets return to them when a list gives no number.
    m_Shown = v;
    FillDisplayLists(v.nWidth, v.nHeight, v.nColorBits, v.nRefresh);
    SetChecked(m_pCkbCamera, v.bCameraLock);
    SetChecked(m_pCkbFullScreen, v.bFullScreen);
    // Set here from the value itself, so the lists' state does not depend on the click handler
    // being run.
    EnableModeLists(v.bFullScreen);
    if (m_pCbTexture) m_pCbTexture->SetText(QualityText(v.nTextureLevel));
    if (m_pCbShadow) m_pCbShadow->SetText(QualityText(v.nShadowLevel));
    SetChecked(m_pCkbHighLight, v.bPostEffect);
    // Clamped again because the list need not come from ReadSettings: a short one gives a count of
    // 0, which is shown as 10.
    if (auto* slider = dynamic_cast<ui::QvUiSliderV*>(m_pSlvPeople))
        slider->SetValue(SettingClamp(v.nScreenUserCount, PEOPLE_MIN, PEOPLE_MAX));
}

void CUiVideoSetting::Apply(CSettingValueList values) {
    const SVideoSettings v = FromList(values);
    // Cleared first, so an Apply that changes nothing, or finds no device, leaves no countdown
    // from an earlier one.
    m_nConfirmSeconds = 0;
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    if (!device) return;
    const int32_t current = device->GetCurrentDisplaySetting();
    const qv_graph::QvgDisplaySetting& shown = device->GetDisplaySetting(current);
    // Setting 1 is the full-screen one. The current index stays if it already fits the wish: from
    // 0 with full screen wanted the result is 1, from 1 with a window wanted it is 0, and from 2
    // with a window wanted it stays 2.
    const int32_t mode = v.bFullScreen == (current == 1) ? current : v.bFullScreen ? 1 : 0;
    // The device is asked to change mode only if something differs, so saving other options alone
    // does not switch the display.
    if (mode != current || v.nWidth != shown.iWidth || v.nHeight != shown.iHeight || v.nColorBits != shown.iBits ||
        v.nRefresh != shown.iRefresh) {
        // A mode the device refuses is its to report; the countdown still
        // runs, so the player can go back.
        (void)device->ChangeDisplayMode(mode, v.nWidth, v.nHeight, v.nColorBits, v.nRefresh);
        m_nConfirmSeconds = CONFIRM_SECONDS;
    }
    device->m_bPostEffect = v.bPostEffect;
    // Goes by the value, not by a change: applying with the effect on starts the countdown even
    // when the display mode is the same, while applying with it off does not start one.
    if (v.bPostEffect) {
        device->m_iPostEffectMode = 0;
        m_nConfirmSeconds = CONFIRM_SECONDS;
    }
}

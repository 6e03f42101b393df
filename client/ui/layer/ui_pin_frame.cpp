// The select layer's PIN frame: ten digit buttons circling on a ring, the
// code card's markers for a request of card digits, and the answer sent as
// the MD5 of the digits only.
#include "ui_layer_selectcharacter.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_stage_select_char.h"
#include "qv_md5.h"
#include "qv_sys.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_widget.h"
#include "ui_main.h"
#include "ui_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Free-length code: OK is enabled from the first digit on, and the digit handler sets no upper
// limit.
constexpr int32_t KIND_ANY = 1;
// Card request: two digits for each of three card coordinates, so OK waits for the full
// PIN_CARD_DIGITS.
constexpr int32_t KIND_CARD = 2;

// Leaves the old background in place when the desktop, the image factory or the picture is
// missing.
void SetPinBackground(ui::QvUiWidget* widget, const char* image) {
    ui::QvUiDesktop* desktop = GetUiMain() ? GetUiMain()->GetDesktop() : nullptr;
    ui::IUiImageFactory* images = desktop ? desktop->GetImageFactory() : nullptr;
    ui::IUiImage* picture = images ? images->LoadImage(image) : nullptr;
    if (!picture) return;
    picture->SetSourceRect({0, 0, 215, 219});
    widget->SetBackgroundImage(picture);
    // Gives back the reference from LoadImage once the widget has been handed the picture.
    picture->Release();
}

void SetEnabled(ui::QvUiWidget* widget, bool on) { on ? widget->Enable() : widget->Disable(); }

}  // namespace

// The ring's time source in milliseconds; a tick function set in m_pfnTick replaces the system
// clock.
uint32_t UiLayerSelectCharacter::Now() const { return m_pfnTick ? m_pfnTick() : qvSysTickMs(); }

// Fills the widget pointers that the other PIN methods use without a null check, so the frame must
// not be opened after this returns false.
bool UiLayerSelectCharacter::InitPinFrame() {
    const bool found = m_refs.Find("laySelectChar.frmPin", m_pFrmPin) &&
                       m_refs.Find("laySelectChar.frmPin.lbPinNumberBg", m_pLbPinNumberBg) &&
                       m_refs.Find("laySelectChar.frmPin.lbPinX", m_pLbPinX) &&
                       m_refs.Find("laySelectChar.frmPin.lbPinY", m_pLbPinY) &&
                       m_refs.Find("laySelectChar.frmPin.lbPinIndex", m_pLbPinIndex) &&
                       m_refs.Find("laySelectChar.frmPin.frmChekPoint.lbPinIndex", m_pLbPinInput) &&
                       m_refs.Find("laySelectChar.frmPin.btPinOk", m_pBtPinOk) &&
                       m_refs.Find("laySelectChar.frmPin.btPinClear", m_pBtPinClear);
    if (!found) return false;
    for (int d = 0; d < PIN_DIGITS; ++d) {
        const std::string path = "laySelectChar.frmPin.frmChekPoint.btPoint" + std::to_string(d);
        // The array position is the digit itself; OnClick_PinDigit works out the pressed digit
        // from it.
        if (!m_refs.Find(path.c_str(), m_apPinDigits[size_t(d)])) return false;
        ui::QvUiWidget* button = m_apPinDigits[size_t(d)];
        button->EventLClick.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_PinDigit));
        button->EventMouseEnter.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnEnterPinDigit));
        button->EventMouseLeave.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnLeavePinDigit));
    }
    m_pFrmPin->Hide();
    m_pLbPinX->Hide();
    m_pLbPinY->Hide();
    m_pBtPinOk->Disable();
    m_pBtPinClear->Disable();
    m_pBtPinOk->EventLClick.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_PinOk));
    m_pBtPinClear->EventLClick.Attach(ui::UiDelegate(this, &UiLayerSelectCharacter::OnClick_PinClear));
    return true;
}

// Turns each coordinate into a letter for the tens and a figure for the units, followed by a
// space: 37 becomes "D7 ", and 137 gives the same text.
std::string UiLayerSelectCharacter::PinCoordinates(const uint8_t coordinates[3]) {
    std::string text;
    for (int i = 0; i < 3; ++i) {
        // Coordinates past the card (above 99) are named by their wrapped letter.
        const int c = coordinates[i] % 100;
        text += char('A' + c / 10);
        text += char('0' + c % 10);
        text += ' ';
    }
    return text;
}

// For a card request, data must point to at least three bytes. A card request without data, or an
// unknown kind, opens the frame with an error text.
void UiLayerSelectCharacter::OpenPinFrame(int32_t kind, const uint8_t* data) {
    m_pFrmSelectCharacter->Hide();
    m_nPinKind = kind;
    if (kind == KIND_ANY) {
        m_pLbPinIndex->SetText(UiText("pin_msg1"));
        SetPinBackground(m_pLbPinNumberBg, "frm_PinBg");
    } else if (kind == KIND_CARD && data) {
        std::copy(data, data + 3, m_aPinCoordinates);
        m_pLbPinIndex->SetText((std::string(UiText("pin_msg2")) + " (" + PinCoordinates(m_aPinCoordinates) + ")").c_str());
        SetPinBackground(m_pLbPinNumberBg, "frm_Pin");
        m_pLbPinX->Show();
        m_pLbPinY->Show();
    } else {
        // With kind 0 the digit handler stores nothing, so OK stays disabled.
        m_nPinKind = 0;
        m_pLbPinIndex->SetText("error");
    }
    m_pLbPinInput->SetText("");
    // A completed card entry leaves all digits disabled, and RefreshPinInput enables them again
    // only for the card kind.
    for (ui::QvUiWidget* button : m_apPinDigits) button->Enable();
    m_pFrmPin->ShowModal();
    m_pFrmPin->SetFocus();
    if (!m_bPinTimer) {
        SetTimer(PIN_TIMER, PIN_TIMER_MS);
        m_bPinTimer = true;
    }
    m_bRotating = true;
    // Zero marks the ring as not started; the next UpdatePinPad takes the current tick as its
    // starting point.
    m_dwRingClock = 0;
    m_dwLastTick = 0;
    // Overwrites the digits first, because clear() alone only resets the size and leaves them in
    // the buffer.
    std::fill(m_vecPinDigits.begin(), m_vecPinDigits.end(), uint8_t(0));
    m_vecPinDigits.clear();
    if (m_nPinKind == KIND_CARD) {
        const ui::SUiRect& card = m_pLbPinNumberBg->GetRect();
        // The markers start on cell A0, using the same 25 and 21 offsets as SetPinMarkerTarget,
        // and then glide to the first requested cell.
        m_nMarkerTargetX = m_nMarkerX = card.left + 25;
        m_nMarkerTargetY = m_nMarkerY = card.top + 21;
    }
    // Needs the new kind and the emptied digit list, so it comes after both. UpdatePinPad then
    // places the buttons at once, without waiting for the first timer tick.
    RefreshPinInput();
    UpdatePinPad();
}

void UiLayerSelectCharacter::StopPinTimer() {
    if (!m_bPinTimer) return;
    (void)KillTimer(PIN_TIMER);
    m_bPinTimer = false;
}

void UiLayerSelectCharacter::OnClick_PinDigit(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const auto it = std::find(m_apPinDigits.begin(), m_apPinDigits.end(), sender);
    if (it == m_apPinDigits.end()) return;
    const auto digit = uint8_t(it - m_apPinDigits.begin());
    if (m_nPinKind == KIND_ANY || (m_nPinKind == KIND_CARD && m_vecPinDigits.size() < size_t(PIN_CARD_DIGITS)))
        m_vecPinDigits.push_back(digit);
    RefreshPinInput();
}

void UiLayerSelectCharacter::OnClick_PinClear(ui::QvUiWidget*, ui::SUiEventArgs*) {
    std::fill(m_vecPinDigits.begin(), m_vecPinDigits.end(), uint8_t(0));
    m_vecPinDigits.clear();
    RefreshPinInput();
}

// Hashes the digits as ASCII text without a terminator, so {1, 2, 3} is hashed as the three bytes
// "123". The result is 32 lower-case hex characters, high half of each byte first.
std::string UiLayerSelectCharacter::PinAnswer(const std::vector<uint8_t>& digits) {
    std::string text;
    text.reserve(digits.size());
    for (uint8_t d : digits) text += char('0' + d);
    uint8_t digest[16];
    qv_base::qvMD5Buffer(text.data(), text.size(), digest);
    std::fill(text.begin(), text.end(), '\0');
    static constexpr char HEX[] = "0123456789abcdef";
    std::string answer;
    for (uint8_t byte : digest) {
        answer += HEX[byte >> 4];
        answer += HEX[byte & 15];
    }
    return answer;
}

void UiLayerSelectCharacter::OnClick_PinOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Must be built before the digits are wiped below. The frame then closes and its timer stops
    // whether or not there is a stage to send to.
    const std::string answer = PinAnswer(m_vecPinDigits);
    if (CGameStageSelectChar* stage = Stage()) (void)stage->SendPP(answer.c_str());
    std::fill(m_vecPinDigits.begin(), m_vecPinDigits.end(), uint8_t(0));
    m_vecPinDigits.clear();
    RefreshPinInput();
    m_pFrmPin->Hide();
    StopPinTimer();
}

// Hovering over a digit stops the ring and blanks every label. Clicks still register the right
// digit, since they go by array position and not by the text.
void UiLayerSelectCharacter::OnEnterPinDigit(ui::QvUiWidget*, ui::SUiEventArgs*) {
    m_bRotating = false;
    for (ui::QvUiWidget* button : m_apPinDigits) button->SetText("");
}

void UiLayerSelectCharacter::OnLeavePinDigit(ui::QvUiWidget*, ui::SUiEventArgs*) {
    m_bRotating = true;
    for (int d = 0; d < PIN_DIGITS; ++d) m_apPinDigits[size_t(d)]->SetText(std::to_string(d).c_str());
}

// Takes the index 0 to 2 of a requested coordinate. The tens choose the column and the units the
// row: 37 puts the X marker at card.left + 3 * 24 + 25 = 97 and the Y marker at card.top + 7 * 20
// + 21 = 161, relative to the card's corner.
void UiLayerSelectCharacter::SetPinMarkerTarget(int coordinate) {
    const ui::SUiRect& card = m_pLbPinNumberBg->GetRect();
    const int c = m_aPinCoordinates[coordinate] % 100;
    m_nMarkerTargetX = card.left + (c / 10) * 24 + 25;
    m_nMarkerTargetY = card.top + (c % 10) * 20 + 21;
}

// Brings the masked text, the buttons and the marker target in line with the number of digits
// entered; call it after every change to m_vecPinDigits.
void UiLayerSelectCharacter::RefreshPinInput() {
    const size_t n = m_vecPinDigits.size();
    if (m_nPinKind != KIND_CARD) {
        SetEnabled(m_pBtPinOk, n > 0);
        SetEnabled(m_pBtPinClear, n > 0);
        m_pLbPinInput->SetText(std::string(n, '*').c_str());
        return;
    }
    static constexpr const char* PATTERNS[PIN_CARD_DIGITS + 1] = {"__ __ __", "*_ __ __", "** __ __", "** *_ __",
                                                                   "** ** __", "** ** *_", "** ** **"};
    m_pLbPinInput->SetText(PATTERNS[std::min(n, size_t(PIN_CARD_DIGITS))]);
    SetEnabled(m_pBtPinOk, n >= size_t(PIN_CARD_DIGITS));
    SetEnabled(m_pBtPinClear, n > 0);
    // After Clear the digits must be usable again, as a full entry disables them just below.
    if (n == 0)
        for (ui::QvUiWidget* button : m_apPinDigits) button->Enable();
    if (n >= size_t(PIN_CARD_DIGITS))
        for (ui::QvUiWidget* button : m_apPinDigits) button->Disable();
    // Two digits answer one coordinate: 0 or 1 entered points at the first, 2 or 3 at the second,
    // 4 or more at the third. The cap keeps a full entry of six from reading a fourth coordinate.
    SetPinMarkerTarget(int(std::min<size_t>(n / 2, 2)));
}

void UiLayerSelectCharacter::UpdatePinPad() {
    const uint32_t now = Now();
    if (m_dwRingClock == 0) {
        m_dwRingClock = now;
    } else if (m_bRotating) {
        // Adds only the time spent turning. The last tick is updated during a pause as well, so
        // the ring goes on from where it stopped without a jump. The unsigned subtraction also
        // stays right when the tick counter wraps.
        m_dwRingClock += now - m_dwLastTick;
    }
    m_dwLastTick = now;

    // One full turn takes 10 seconds: a clock value of 2500 gives 90 degrees.
    const double base = double(m_dwRingClock % 10000) * 360.0 / 10000.0;
    ui::QvUiWidget* parent = m_apPinDigits[0]->GetParent();
    if (parent) {
        const ui::SUiRect& area = parent->GetRect();
        const int32_t cx = (area.left + area.right + 1) / 2;
        const int32_t cy = (area.top + area.bottom + 1) / 2;
        // Half the parent's width, less 20 pixels to keep the circle of button centres inside the
        // edge; the height is treated the same way, so the ring may be an ellipse.
        const int32_t rx = (area.right - area.left + 1) / 2 - 20;
        const int32_t ry = (area.bottom - area.top + 1) / 2 - 20;
        for (int i = 0; i < PIN_DIGITS; ++i) {
            ui::QvUiWidget* button = m_apPinDigits[size_t(i)];
            const ui::SUiRect& r = button->GetRect();
            const int32_t w = r.right - r.left;
            const int32_t h = r.bottom - r.top;
            // Ten buttons stand 36 degrees apart. With sine for x and cosine for y, angle 0 is at
            // the bottom of the ring and 90 degrees at its right side.
            const double a = (base + 36.0 * i) * std::numbers::pi / 180.0;
            const int32_t left = cx + int32_t(rx * std::sin(a)) - w / 2;
            const int32_t top = cy + int32_t(ry * std::cos(a)) - h / 2;
            button->SetRect({left, top, left + w, top + h}, true, true, true);
        }
    }
    if (m_nPinKind != KIND_CARD) return;
    // Covers half of the remaining distance per call: from 25 to 97 it goes 61, 79, 88, 92, 94,
    // 95, 97. The final snap is needed because integer halving would stay at 96 for ever.
    const auto step = [](int32_t& position, int32_t target) {
        if (position == target) return;
        position = (position + target) / 2;
        if (std::abs(target - position) < 2) position = target;
    };
    step(m_nMarkerX, m_nMarkerTargetX);
    step(m_nMarkerY, m_nMarkerTargetY);
    // The X marker moves only sideways and the Y marker only up and down, so each keeps its other
    // edges as they are; together they point out one cell of the card.
    ui::SUiRect x = m_pLbPinX->GetRect();
    x.left = m_nMarkerX;
    x.right = m_nMarkerX + 22;
    m_pLbPinX->SetRect(x, true, true, true);
    ui::SUiRect y = m_pLbPinY->GetRect();
    y.top = m_nMarkerY;
    y.bottom = m_nMarkerY + 18;
    m_pLbPinY->SetRect(y, true, true, true);
}

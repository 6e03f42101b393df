/*
 * Moves only the front bulletin; the rest wait untouched. AddBulletin starts a pass at once when
 * the queue is empty, otherwise Tick starts it when its turn comes. StartPass sets the position
 * and the time together, Tick lowers both, and Render draws from what Tick left. The time alone
 * ends a pass, not the text's position.
 */
#include "ui_bulletin.h"

#include "qvui_desktop.h"
#include "qvui_font.h"
#include "ui_text.h"

#include <algorithm>

QV_EVENT_MAP_NONE(CBulletinManager)
QV_OBJECT_IMPLEMENT(CBulletinManager, CGameObject, 0);

CBulletinManager::CBulletinManager() : m_pDesktop(ui::QvUiDesktop::GetRunning()) {}

int32_t CBulletinManager::PassLength(const std::string& text) const {
    if (!m_pDesktop) return 3000;
    const ui::SUiRect viewport = m_pDesktop->GetViewport();
    ui::IUiFontManager* fonts = m_pDesktop->GetFontManager();
    const int32_t width = fonts ? fonts->GetTextWidth(text.c_str(), -1, FONT_SIZE, UiText("font_title")) : 0;
    // With edges 0 and 1023 and a text 32 pixels wide, the span is 1088 pixels: 18133 ms, plus
    // 3000, gives 21133. The sum is 64-bit so a wide text can't overflow, and the clamp keeps it
    // from going negative, which would read as a finished pass.
    const int64_t span = int64_t(viewport.right) + 2 * int64_t(width) - viewport.left + 1;
    return int32_t(std::clamp<int64_t>(span * 1000 / 60 + 3000, 0, INT32_MAX));
}

void CBulletinManager::StartPass(SBulletin& bulletin) const {
    bulletin.fX = m_pDesktop ? float(m_pDesktop->GetViewport().right) : 0.0f;
    bulletin.fY = RUN_Y;
    bulletin.nRemaining = PassLength(bulletin.strText);
}

void CBulletinManager::AddBulletin(const char* text, int32_t plays, uint32_t color) {
    SBulletin bulletin;
    bulletin.strText = text ? text : "";
    bulletin.dwColor = color != 0 ? color : DEFAULT_COLOR;
    bulletin.nPlaysWanted = std::clamp(plays, 1, MAX_PLAYS);
    if (m_queue.empty()) StartPass(bulletin);
    m_queue.push_back(std::move(bulletin));
}

void CBulletinManager::Tick(int32_t ms) {
    if (m_queue.empty()) return;
    SBulletin& first = m_queue.front();
    // Zero still counts as running: the tick that finds a negative value ends the pass.
    if (first.nRemaining >= 0) {
        first.nRemaining -= ms;
        first.fX -= float(ms) * 60.0f / 1000.0f;
        return;
    }
    // nPlaysDone leaves out the pass just ended, hence the + 1: with 3 wanted, 0 and 1 restart and
    // 2 leaves.
    if (first.nPlaysDone + 1 < first.nPlaysWanted) {
        ++first.nPlaysDone;
        StartPass(first);
        return;
    }
    m_queue.pop_front();
    if (!m_queue.empty()) {
        m_queue.front().nPlaysDone = 0;
        StartPass(m_queue.front());
    }
}

void CBulletinManager::Render() {
    if (m_queue.empty() || !m_pDesktop) return;
    const SBulletin& first = m_queue.front();
    ui::IUiFontManager* fonts = m_pDesktop->GetFontManager();
    if (first.nRemaining < 0 || !fonts) return;
    ui::SUiTextRect rect;
    rect.left = int32_t(first.fX);
    rect.top = int32_t(first.fY);
    rect.right = rect.left + 4000;
    rect.bottom = rect.top + 25;
    fonts->DrawText(first.strText.c_str(), rect, first.dwColor, false, 0x10000, false, nullptr, FONT_SIZE,
                    UiText("font_title"));
    fonts->FlushAll();
}

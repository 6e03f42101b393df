/*
 * Keeps a list of entries that the player steps through in an edit box, and can complete typed
 * text from that list. The display class remembers the text and selection it last set, so the
 * engine can tell its own changes from the player's. For completion, a second CDoskey on the same
 * display holds the tails of matching entries and shows one as selected text after the typed part.
 * Stepping and key handling do nothing until SetActive(true), and completion also needs a display.
 */
#include "gs_chat_doskey.h"

#include "qvui_editbox.h"

#include <algorithm>
#include <utility>

// ---- the edit box's display ----

void IDoskeyKyvoImp::SetText(const std::string& text) {
    if (m_pBox != nullptr) m_pBox->SetText(text.c_str());
    // IsChanged now compares against this text with column 0 and nothing selected.
    m_nInsertColumn = 0;
    m_strInserted.clear();
    m_strWhole = text;
}

std::string IDoskeyKyvoImp::GetText() { return m_pBox != nullptr ? m_pBox->GetText() : std::string(); }

std::string IDoskeyKyvoImp::GetSelectedText() {
    return m_pBox != nullptr ? m_pBox->GetSelectedText() : std::string();
}

int32_t IDoskeyKyvoImp::SelectionStartColumn() const {
    int32_t startLine = 0, startCol = 0, endLine = 0, endCol = 0;
    // Dereferences m_pBox directly, so callers must test it for null first, as both callers here
    // do.
    m_pBox->GetSelection(startLine, startCol, endLine, endCol);
    return startCol;
}

void IDoskeyKyvoImp::InsertSelected(const std::string& text) {
    if (m_pBox == nullptr) return;
    // Deleting the selection leaves the cursor at its start.
    m_pBox->DeleteSelection();
    const int32_t column = m_pBox->GetCursorCol();
    (void)m_pBox->InsertString(text.c_str());
    const int32_t end = m_pBox->GetCursorCol();
    m_pBox->SetSelection(0, column, 0, end);
    // These values are read back from the box because the insert result is ignored; IsChanged then
    // compares with what the box really holds.
    m_strWhole = m_pBox->GetText();
    m_nInsertColumn = column;
    m_strInserted = m_pBox->GetSelectedText();
}

bool IDoskeyKyvoImp::IsChanged() {
    if (m_pBox == nullptr) return false;
    // Text alone is not enough: with "hell" typed and "o" selected, typing "o" leaves "hello"
    // unchanged but clears the selection.
    return m_pBox->GetText() != m_strWhole || SelectionStartColumn() != m_nInsertColumn ||
           m_pBox->GetSelectedText() != m_strInserted;
}

void IDoskeyKyvoImp::DeleteBack() {
    if (m_pBox == nullptr) return;
    m_pBox->DeleteBackward();
    m_nInsertColumn = SelectionStartColumn();
    m_strInserted = m_pBox->GetSelectedText();
    m_strWhole = m_pBox->GetText();
}

// ---- the engine ----

CDoskey::CDoskey(bool completionEnabled, bool completionMode, bool keepCurrentSlot, bool duplicatesAllowed,
                 bool selectionMode)
    : m_bCompletionEnabled(completionEnabled && completionMode), m_bCompletionMode(completionMode),
      m_bKeepCurrentSlot(keepCurrentSlot), m_bDuplicatesAllowed(duplicatesAllowed), m_bSelectionMode(selectionMode) {
    if (m_bKeepCurrentSlot) m_listEntries.emplace_back();
    // The inner list is built with completion off, so it makes no list of its own and the nesting
    // stops at one level.
    if (m_bCompletionEnabled) {
        m_pMatchList = std::make_shared<CDoskey>(false, false, false, false, true);
        m_pMatchList->m_bActive = false;
    }
}

void CDoskey::SetDisplay(CRefPtr<IDoskeyDisplayImp> display) {
    m_pDisplay = std::move(display);
    if (m_pMatchList) m_pMatchList->SetDisplay(m_pDisplay);
}

void CDoskey::Add(const std::string& text, bool atFront) {
    const size_t first = FirstEntry();
    // Erasing before inserting moves a repeated entry: with first at 1, adding "c" at the front of
    // "", "a", "b", "c" gives "", "c", "a", "b".
    if (!m_bDuplicatesAllowed) {
        auto it = std::find(m_listEntries.begin() + std::ptrdiff_t(first), m_listEntries.end(), text);
        if (it != m_listEntries.end()) m_listEntries.erase(it);
    }
    if (atFront) {
        m_listEntries.insert(m_listEntries.begin() + std::ptrdiff_t(first), text);
    } else {
        m_listEntries.push_back(text);
    }
    // A limit of 0 means no limit. Slots before first are not counted, so first 1 and limit 3
    // allow four elements.
    if (m_nMaxEntries > 0) {
        while (m_listEntries.size() > first + m_nMaxEntries) m_listEntries.pop_back();
    }
    // Positions may have shifted, so the next Previous starts again at the first entry.
    m_bCycling = false;
}

void CDoskey::AddDeferred(const std::string& text, bool atFront) {
    if (m_bActive) {
        m_listQueued.push_back({text, atFront});
        return;
    }
    Add(text, atFront);
}

void CDoskey::SetActive(bool active) {
    // Queued entries go in for either value of active, in arrival order, and before Previous below
    // can show one.
    std::vector<SQueuedAdd> queued = std::move(m_listQueued);
    m_listQueued.clear();
    for (const SQueuedAdd& add : queued) Add(add.text, add.atFront);
    m_bActive = active;
    if (active && !m_bCompletionMode && !m_bCycling) Previous();
}

std::string CDoskey::CurrentText() {
    if (!m_pDisplay) return {};
    return m_bSelectionMode ? m_pDisplay->GetSelectedText() : m_pDisplay->GetText();
}

void CDoskey::ShowEntry(const std::string& entry) {
    if (m_pDisplay) {
        if (m_bSelectionMode) {
            m_pDisplay->InsertSelected(entry);
        } else {
            m_pDisplay->SetText(entry);
        }
    }
    m_strLastShown = entry;
}

bool CDoskey::PrepareStep(bool older) {
    if (!m_bActive) return false;
    // While a suggestion stands untouched, the step moves through the suggestions, and false stops
    // the caller from moving through this list too.
    if (m_pMatchList && m_pMatchList->m_bActive) {
        if (m_pDisplay && !m_pDisplay->IsChanged()) {
            if (older) {
                m_pMatchList->Previous();
            } else {
                m_pMatchList->Next();
            }
            return false;
        }
        m_pMatchList->SetActive(false);
    }
    const std::string current = CurrentText();
    // Slot 0 saves what the player typed: with "hi" in the box and the first entry at 1, Previous
    // shows that entry and Next brings "hi" back.
    if (current != m_strLastShown && m_bKeepCurrentSlot) m_listEntries[0] = current;
    return true;
}

void CDoskey::Previous() {
    if (!PrepareStep(true)) return;
    if (m_bCycling) {
        // At the last entry the cursor stays and the same entry is shown again; Next does likewise
        // at index 0.
        if (m_nCursor + 1 < m_listEntries.size()) ++m_nCursor;
    } else {
        m_nCursor = FirstEntry();
        m_bCycling = true;
    }
    if (m_nCursor < m_listEntries.size()) ShowEntry(m_listEntries[m_nCursor]);
}

void CDoskey::Next() {
    if (!PrepareStep(false) || !m_bCycling) return;
    if (m_nCursor > 0) --m_nCursor;
    if (m_nCursor < m_listEntries.size()) ShowEntry(m_listEntries[m_nCursor]);
}

void CDoskey::OnKey(int32_t key) {
    if (!m_bActive) return;
    if (m_bCompletionMode) {
        Complete(key);
        return;
    }
    // The suggestion list keeps its suggestion in the box.
    if (m_pDisplay && CurrentText() != m_strLastShown) m_pDisplay->SetText(m_strLastShown);
}

void CDoskey::Complete(int32_t key) {
    if (!m_bCompletionEnabled || !m_pDisplay) return;
    std::string text = CurrentText();
    if (m_pDisplay->IsChanged()) {
        if (m_pMatchList->m_bActive) {
            // If "lo" was selected in "hello" and the box now holds "hel", one more character
            // goes, leaving "he". Otherwise "hel" would match again and bring the same suggestion
            // back.
            if (key == KEY_BACKSPACE && !text.empty()) {
                m_pDisplay->SetText(text);
                m_pDisplay->DeleteBack();
                text = CurrentText();
            }
            m_pMatchList->SetActive(false);
        }
        if (text.empty() || key == KEY_DOT) {
            m_pMatchList->SetActive(false);
            return;
        }
        // Fill the suggestions without showing any yet.
        CDoskey& matches = *m_pMatchList;
        matches.m_listQueued.clear();
        matches.m_listEntries.clear();
        matches.m_bCycling = false;
        matches.m_bActive = true;
        bool exact = false;
        for (size_t i = FirstEntry(); i < m_listEntries.size(); ++i) {
            const std::string& entry = m_listEntries[i];
            // An entry shorter than text compares unequal, so substr below stays in range. Typed
            // "he" turns "hello" and "help" into "llo" and "lp".
            if (entry.compare(0, text.size(), text) != 0) continue;
            if (entry.size() == text.size()) exact = true;
            matches.Add(entry.substr(text.size()), false);
        }
        // A lone exact match leaves only an empty tail, so there is nothing to suggest.
        if (matches.m_listEntries.empty() || (matches.m_listEntries.size() == 1 && exact)) {
            matches.SetActive(false);
            return;
        }
        // The typed part must be in place first: SetActive(true) then calls Previous, which
        // inserts the first tail as the selection.
        m_pDisplay->SetText(text);
        matches.m_bActive = false;
        matches.SetActive(true);
        matches.OnKey(key);
        return;
    }
    // Enter accepts the suggestion: the whole text without its selection.
    if (m_pMatchList->m_bActive && key == KEY_ENTER) m_pDisplay->SetText(text);
}

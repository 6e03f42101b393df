#pragma once
// CDoskey: the chat input's small recall engine. One instance keeps the sent
// texts, one completes emote commands, one recalls private-chat targets; all
// three work on the same input box through IDoskeyDisplayImp, and the window
// activates the one that matches the start of the typed text. A completing
// engine keeps a second engine as its list of suggestions, shown selected
// behind the cursor. Main thread only.
#include "gs_chat_control.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ui {
class QvUiEditBox;
}

// What an engine needs of the box it shows its entries in.
class IDoskeyDisplayImp {
public:
    virtual ~IDoskeyDisplayImp() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual std::string GetText() = 0;
    virtual std::string GetSelectedText() = 0;
    // Replaces the selection (or inserts at the cursor) and selects the text.
    virtual void InsertSelected(const std::string& text) = 0;
    // Whether the player changed the box since the engine last wrote to it.
    virtual bool IsChanged() = 0;
    // Deletes the character before the cursor (a double-byte one whole).
    virtual void DeleteBack() = 0;
};

// The display over the toolkit's edit box (its first line). The box is
// borrowed: the window holds it for as long as the engines live.
class IDoskeyKyvoImp final : public IDoskeyDisplayImp {
public:
    explicit IDoskeyKyvoImp(ui::QvUiEditBox* box) : m_pBox(box) {}
    void SetText(const std::string& text) override;
    std::string GetText() override;
    std::string GetSelectedText() override;
    void InsertSelected(const std::string& text) override;
    bool IsChanged() override;
    void DeleteBack() override;

private:
    int32_t SelectionStartColumn() const;

    ui::QvUiEditBox* m_pBox;
    int32_t m_nInsertColumn = 0;
    std::string m_strInserted;
    std::string m_strWhole;
};

class CDoskey {
public:
    static constexpr int32_t KEY_BACKSPACE = 8;
    static constexpr int32_t KEY_ENTER = 13;
    static constexpr int32_t KEY_DOT = 46;

    // Completion stays on only together with completion mode. The
    // keep-current slot is an entry in front that holds what the player is
    // typing while he recalls older texts.
    CDoskey(bool completionEnabled, bool completionMode, bool keepCurrentSlot, bool duplicatesAllowed,
            bool selectionMode);

    void SetDisplay(CRefPtr<IDoskeyDisplayImp> display);
    // Keeps at most this many entries besides the slot, dropping the oldest
    // (0: no limit). Names other players bring in must not grow it forever.
    void SetMaxEntries(size_t count) { m_nMaxEntries = count; }
    // Unless duplicates are allowed the first equal entry goes first. At the
    // front means behind the slot. Navigation starts over.
    void Add(const std::string& text, bool atFront);
    // While the engine is active the add waits for the next SetActive.
    void AddDeferred(const std::string& text, bool atFront);
    // Performs the waiting adds, then (de)activates; an engine without
    // completion mode shows its first entry when activated.
    void SetActive(bool active);
    bool IsActive() const { return m_bActive; }
    // Older / newer entry (or the next / previous suggestion).
    void Previous();
    void Next();
    // A key the input box took.
    void OnKey(int32_t key);
    void Complete(int32_t key);

    // The entries, newest first, the slot included.
    const std::vector<std::string>& GetEntries() const { return m_listEntries; }
    const CDoskey* GetMatchList() const { return m_pMatchList.get(); }

private:
    struct SQueuedAdd {
        std::string text;
        bool atFront;
    };

    std::string CurrentText();
    void ShowEntry(const std::string& entry);
    size_t FirstEntry() const { return m_bKeepCurrentSlot ? 1 : 0; }
    // Shared stepping of Previous and Next; false when the call is done.
    bool PrepareStep(bool older);

    bool m_bCompletionEnabled;
    bool m_bCompletionMode;
    bool m_bKeepCurrentSlot;
    bool m_bDuplicatesAllowed;
    bool m_bSelectionMode;
    bool m_bActive = true;
    CRefPtr<IDoskeyDisplayImp> m_pDisplay;
    bool m_bCycling = false;
    std::vector<std::string> m_listEntries;
    size_t m_nCursor = 0;
    std::string m_strLastShown;
    CRefPtr<CDoskey> m_pMatchList;
    std::vector<SQueuedAdd> m_listQueued;
    size_t m_nMaxEntries = 0;
};

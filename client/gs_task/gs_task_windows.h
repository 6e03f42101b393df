#pragma once
// The task client's three windows as the task system sees them: the dialog a
// task NPC opens, the list (a tree of the accepted tasks and the acceptable
// lists, a text box, the "track" and "near my level" check boxes) and the
// tracker. The system decides what they show; an ITaskWindows puts it on the
// screen. CTaskWindowsModel keeps what was asked as plain values: the
// windows of a client without an interface, and the record the tests read.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

class CGameCreature;

// A node of the task tree: a root (depth 0: an acceptable list or a force)
// or a task under a force (depth 1).
struct STaskTreeNode {
    std::string text;
    uint32_t colour = 0xffffffff;
    int32_t value = 0;   // -100..-102 the acceptable lists, a task id, 0 a force
    int32_t depth = 0;
    bool expanded = false;
};

// Values of the tree's three list entries.
enum : int32_t {
    TASK_NODE_ALL = -100,
    TASK_NODE_DAILY = -101,
    TASK_NODE_DAILY_RATE = -102,
};

// Dialog kinds of command 86.
enum : int32_t {
    TASK_DIALOG_ACCEPT = 1,
    TASK_DIALOG_TEXT = 2,
    TASK_DIALOG_FINISH = 3,
};

class ITaskWindows {
public:
    virtual ~ITaskWindows() = default;

    // The dialog: the NPC (null: portrait and name stay), the rich text, the
    // action button's text ("" hides and disables it; null leaves the buttons
    // as they are) and the close button's text.
    virtual void ShowDialog(CGameCreature* npc, const std::string& richText, const char* actionText,
                            const char* closeText) = 0;
    virtual void HideDialog() = 0;
    virtual bool IsDialogShown() const = 0;

    virtual void ShowList(bool show) = 0;
    virtual bool IsListShown() const = 0;
    // The tree afresh; the task node of selectValue (when not 0) is selected
    // without a selection event.
    virtual void SetTree(const std::vector<STaskTreeNode>& nodes, int32_t selectValue) = 0;
    // The selected node's value; 0 when nothing is selected.
    virtual int32_t GetSelectedValue() const = 0;
    virtual void SetListText(const std::string& richText) = 0;
    virtual bool IsNearLevelChecked() const = 0;
    virtual bool IsTraceChecked() const = 0;
    virtual void SetTraceChecked(bool checked) = 0;

    virtual void SetTracker(const std::string& richText, bool show) = 0;
};

class CTaskWindowsModel : public ITaskWindows {
public:
    void ShowDialog(CGameCreature* npc, const std::string& richText, const char* actionText,
                    const char* closeText) override {
        if (npc != nullptr) dialogNpc = npc;
        dialogText = richText;
        if (actionText != nullptr) {
            actionButton = actionText;
            actionShown = actionButton[0] != 0;
        }
        if (closeText != nullptr) closeButton = closeText;
        dialogShown = true;
    }
    void HideDialog() override { dialogShown = false; }
    bool IsDialogShown() const override { return dialogShown; }
    void ShowList(bool show) override { listShown = show; }
    bool IsListShown() const override { return listShown; }
    void SetTree(const std::vector<STaskTreeNode>& nodes, int32_t selectValue) override {
        tree = nodes;
        selected = 0;
        if (selectValue == 0) return;
        for (const STaskTreeNode& node : tree)
            if (node.value == selectValue) selected = selectValue;
    }
    int32_t GetSelectedValue() const override { return selected; }
    void SetListText(const std::string& richText) override { listText = richText; }
    bool IsNearLevelChecked() const override { return nearLevel; }
    bool IsTraceChecked() const override { return trace; }
    void SetTraceChecked(bool checked) override { trace = checked; }
    void SetTracker(const std::string& richText, bool show) override {
        trackerText = richText;
        trackerShown = show;
    }

    CGameCreature* dialogNpc = nullptr;   // borrowed: the last NPC shown, for reading only
    std::string dialogText;
    std::string actionButton;
    std::string closeButton;
    bool actionShown = false;
    bool dialogShown = false;
    bool listShown = false;
    std::vector<STaskTreeNode> tree;
    int32_t selected = 0;
    std::string listText;
    bool nearLevel = false;
    bool trace = false;
    std::string trackerText;
    bool trackerShown = false;
};

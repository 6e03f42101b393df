#pragma once
// The profiler: named pieces of code timed with the high-resolution counter
// in two trees. Below "Root" nodes open and close by name around nested code
// (the current node moves down and up); below "AloneRoot" free-standing nodes
// are opened and closed by their owners. Nodes are matched by the name
// pointer, not the text. Dumps as XML or CSV with each node's share of its
// parent and of the frame. Main thread only.
#include <cstdint>

namespace qv_base {

class QvProfileNode {
public:
    explicit QvProfileNode(const char* name, QvProfileNode* parent = nullptr);
    ~QvProfileNode();   // deletes the children
    QvProfileNode(const QvProfileNode&) = delete;
    QvProfileNode& operator=(const QvProfileNode&) = delete;

    // The child with this name pointer, made at the front of the children when
    // missing; a new child is bound to the float variable of that name when given.
    QvProfileNode* FindOrCreateChild(const char* name, const char* varName);
    void Begin();
    bool End();   // true when closed (depth back to 0)

    const char* GetName() const { return m_szName; }
    QvProfileNode* GetParent() const { return m_pParent; }
    int32_t GetChildCount() const;
    QvProfileNode* GetChild(int32_t index) const;
    QvProfileNode* GetFirstChild() const { return m_pFirstChild; }
    QvProfileNode* GetNextSibling() const { return m_pNextSibling; }
    int32_t GetCount() const { return m_iCount; }
    int64_t GetTime() const { return m_iTime; }
    int32_t GetDepth() const { return m_iDepth; }
    float* GetPublishedValue() { return &m_fPublished; }

    float GetSeconds() const;
    float GetTimePerCall() const;      // milliseconds per call
    float GetParentPercent() const;    // at most 100
    float GetTotalPercent() const;     // of the frame's top node

    void ResetCounters();   // this node and its subtree
    void DeleteChildren();
    void AddTime(int64_t ticks) { m_iTime += ticks; }

private:
    const char* m_szName;
    int32_t m_iCount = 0;
    int64_t m_iTime = 0;
    int32_t m_iDepth = 0;
    float m_fPublished = 0.0f;
    QvProfileNode* m_pParent = nullptr;
    QvProfileNode* m_pFirstChild = nullptr;
    QvProfileNode* m_pNextSibling = nullptr;
};

class QvClock;

// The counter the nodes are timed with: the engine base's clock while it runs
// (it installs and removes it), else the platform's. Null restores the platform's.
void qvProfileSetClock(const QvClock* clock);
QvProfileNode* qvProfileGetRoot();
QvProfileNode* qvProfileGetAloneRoot();
QvProfileNode* qvProfileGetCurrent();
QvProfileNode* qvProfileGetNode(const char* name, const char* varName);
QvProfileNode* qvProfileGetAloneNode(const char* name, const char* varName);
void qvProfileBegin(const char* name);
void qvProfileEnd();
void qvProfileReset();
// Deletes every node below "Root"; the current node goes back to "Root".
void qvProfileFree();
// Kind 0 XML with one element per value, 1 XML with attributes, 2 CSV.
// False when the file cannot be opened through the engine file system.
[[nodiscard]] bool qvProfileDump(const char* fileName, int32_t kind);

}  // namespace qv_base

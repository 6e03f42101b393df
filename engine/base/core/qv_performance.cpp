/*
 * Times named pieces of code and writes the results out as a tree. Opening a node subtracts the
 * counter from its time and closing it adds the counter back, so a node's time means something
 * only while it is closed. The shared current node decides where a name is looked up: opening
 * steps down to the child, closing steps back to its parent, so begins and ends must nest.
 * Free-standing nodes are timed through their own pointers and leave the current node alone. The
 * dump adds the present counter to the open path, walks both trees through one writer, then takes
 * the counter off again.
 */
#include "qv_performance.h"

#include "qv_clock.h"
#include "qv_file.h"
#include "qv_log.h"
#include "qv_var.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace qv_base {

namespace {

QvProfileNode& RootNode() {
    static QvProfileNode root("Root");
    return root;
}
QvProfileNode& AloneRootNode() {
    static QvProfileNode root("AloneRoot");
    return root;
}
// Null until something first sets it; Current() reads null as Root, so profiling needs no setup
// call.
QvProfileNode* g_pCurrent = nullptr;
// Not owned, so the clock must outlive its use here. Swapping it while a node is open would
// subtract a start from one counter and add an end from another.
const QvClock* g_pClock = nullptr;

const QvClock& Clock() { return g_pClock ? *g_pClock : qvPlatformClock(); }

QvProfileNode* Current() { return g_pCurrent ? g_pCurrent : &RootNode(); }

// A whole of zero gives 100 instead of a division by zero, and a part larger than the whole is
// capped: 10 of 5 would be 200 and gives 100.
float Percent(float part, float whole) {
    if (whole == 0.0f) return 100.0f;
    return std::min(100.0f, part * 100.0f / whole);
}

struct KindNames {
    const char* parent;
    const char* total;
    const char* perCall;
    const char* totalTime;
    const char* calls;
    const char* missing;
};
// Indexed by the dump kind. Rows 0 and 1 serve as XML element and attribute names, row 2 as the
// CSV header and the label of its remainder row.
const KindNames KIND_NAMES[3] = {
    {"EatParentTime", "EatTotalTime", "TimePreFrame", "TotalTime", "TotalCall", "MissingTime"},
    {"ppercent", "tpercent", "pre", "total", "call", "missing_time"},
    {"EatParentTime", "EatTotalTime", "TimePreFrame", "TotalTime", "TotalCall", "MissingTime"},
};

class DumpWriter {
public:
    // The kind indexes KIND_NAMES unchecked, so the caller must already have brought it into 0 to
    // 2.
    DumpWriter(QvArchive* archive, int32_t kind) : m_pArchive(archive), m_iKind(kind), m_names(KIND_NAMES[kind]) {}

    // The attribute counts the hidden this pointer as argument 1, so the format is 2 and the
    // values start at 3.
    [[gnu::format(printf, 2, 3)]] void Put(const char* format, ...) {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        int n = vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        // vsnprintf returns the length the full text would have had, or a negative value on error.
        // Clamping keeps the write inside the buffer; a longer text is cut at 1014 bytes.
        n = std::clamp(n, 0, 1014);
        m_pArchive->Serialize(buffer, n);
    }

    void Cell(const char* text, bool last) { Put("\"%s\"%c", text, last ? '\n' : ','); }

    // Writes a node, then its children by recursion, then the share that the children leave
    // unexplained. p and t start as the node's own shares and shrink with each child.
    void Node(QvProfileNode* node, int depth) {
        m_listWritten.push_back(node);
        float p = 100.0f;
        float t = node->GetTotalPercent();
        const bool hasChildren = node->GetFirstChild() != nullptr;
        char cell[64];
        switch (m_iKind) {
        case 0:
            Put("<%s>\n", node->GetName());
            Put("<%s>%3.3f%%</%s>\n", m_names.parent, node->GetParentPercent(), m_names.parent);
            Put("<%s>%3.3f%%</%s>\n", m_names.total, node->GetTotalPercent(), m_names.total);
            Put("<%s>%3.3fms</%s>\n", m_names.perCall, node->GetTimePerCall(), m_names.perCall);
            Put("<%s>%3.3fs</%s>\n", m_names.totalTime, node->GetSeconds(), m_names.totalTime);
            Put("<%s>%6d</%s>\n", m_names.calls, node->GetCount(), m_names.calls);
            break;
        case 1:
            Put("<%s", node->GetName());
            Attributes(node);
            Put(hasChildren ? ">" : "/>");
            break;
        default:
            // The star takes depth as the width of an empty string, which puts that many spaces
            // inside the quotes as indentation.
            Put("\"%*s%s\",", depth, "", node->GetName());
            snprintf(cell, sizeof cell, "%3.3f%%", node->GetParentPercent());
            Cell(cell, false);
            snprintf(cell, sizeof cell, "%3.3f %%", node->GetTotalPercent());
            Cell(cell, false);
            // This second total column is filled for leaves and left blank for parents, so adding
            // it up does not count a parent's time on top of its children's.
            if (!hasChildren) snprintf(cell, sizeof cell, "%3.3f %%", node->GetTotalPercent());
            Cell(hasChildren ? "" : cell, false);
            snprintf(cell, sizeof cell, "%3.3fms", node->GetTimePerCall());
            Cell(cell, false);
            snprintf(cell, sizeof cell, "%3.3fs", node->GetSeconds());
            Cell(cell, false);
            snprintf(cell, sizeof cell, "%d", node->GetCount());
            Cell(cell, true);
            break;
        }
        // A leaf of kind 1 has already closed itself with "/>", so it must not reach the closing
        // tag below.
        if (m_iKind == 1 && !hasChildren) return;
        for (QvProfileNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
            if (std::find(m_listWritten.begin(), m_listWritten.end(), child) == m_listWritten.end())
                Node(child, depth + 1);
            // With children of 30% and 50% under one parent, p ends at 100 - 30 - 50 = 20, the
            // time spent in the parent outside any measured child.
            p -= child->GetParentPercent();
            t -= child->GetTotalPercent();
        }
        if (hasChildren) {
            switch (m_iKind) {
            case 0:
                Put("<%s>\n", m_names.missing);
                Put("<%s>%3.3f%%</%s>\n", m_names.parent, p, m_names.parent);
                Put("<%s>%3.3f%%</%s>\n", m_names.total, t, m_names.total);
                Put("</%s>\n", m_names.missing);
                break;
            case 1:
                Put("<%s %s=\"%.3f%%\" %s=\"%.3f%%\"/>", m_names.missing, m_names.parent, p, m_names.total, t);
                break;
            default:
                Put("\"%*s%s\",", depth + 1, "", m_names.missing);
                snprintf(cell, sizeof cell, "%3.3f%%", p);
                Cell(cell, false);
                snprintf(cell, sizeof cell, "%3.3f%%", t);
                Cell(cell, false);
                // The cell still holds t, so both total columns get it; with the three blanks the
                // row keeps the seven columns of the others.
                Cell(cell, false);
                Cell("", false);
                Cell("", false);
                Cell("", true);
                break;
            }
        }
        if (m_iKind != 2) Put("</%s>\n", node->GetName());
    }

private:
    void Attributes(QvProfileNode* node) {
        Put(" %s=\"%3.3f %%\"", m_names.parent, node->GetParentPercent());
        Put(" %s=\"%3.3f %%\"", m_names.total, node->GetTotalPercent());
        Put(" %s=\"%3.3fms\"", m_names.perCall, node->GetTimePerCall());
        Put(" %s=\"%3.3fs\"", m_names.totalTime, node->GetSeconds());
        Put(" %s=\"%7d\"", m_names.calls, node->GetCount());
    }

    QvArchive* m_pArchive;
    int32_t m_iKind;
    KindNames m_names;
    std::vector<QvProfileNode*> m_listWritten;
};

}  // namespace

// Keeps the name pointer, not a copy, so the text must outlive the node. The parent is only
// remembered; FindOrCreateChild does the linking.
QvProfileNode::QvProfileNode(const char* name, QvProfileNode* parent) : m_szName(name), m_pParent(parent) {}

QvProfileNode::~QvProfileNode() { DeleteChildren(); }

// Each delete runs the child's destructor, which comes back here for its own children, so the
// whole subtree goes. The sibling is read before the delete because it lives in the deleted node.
void QvProfileNode::DeleteChildren() {
    QvProfileNode* child = m_pFirstChild;
    m_pFirstChild = nullptr;
    while (child) {
        QvProfileNode* next = child->m_pNextSibling;
        delete child;
        child = next;
    }
}

QvProfileNode* QvProfileNode::FindOrCreateChild(const char* name, const char* varName) {
    for (QvProfileNode* child = m_pFirstChild; child; child = child->m_pNextSibling)
        if (child->m_szName == name) return child;
    QvProfileNode* child = new QvProfileNode(name, this);
    child->m_pNextSibling = m_pFirstChild;
    m_pFirstChild = child;
    // The variable is looked up only when the node is new; for a node that already exists varName
    // is ignored.
    if (varName) {
        QvVarRegistry* registry = qvGetLiveVarRegistry();
        QvVar* var = registry ? registry->Find(varName, 100) : nullptr;
        if (!var) qvAssertFailed("pVar!=NULL", "qv_performance", 108);
        if (var->GetType() != QvVar::VF_FLOAT) qvAssertFailed("pVar->GetType()==QvVar::VF_FLOAT", "qv_performance", 109);
        var->BindFloat(&child->m_fPublished);
    }
    return child;
}

void QvProfileNode::Begin() {
    ++m_iCount;
    // Only the outermost Begin takes the start time: opened at 10 and closed at 40, the time
    // becomes -10 + 40 = 30. Nested opens raise just the count and the depth.
    if (m_iDepth++ == 0) m_iTime -= int64_t(Clock().PerfCounter());
}

bool QvProfileNode::End() {
    // If the counters were reset while the node was open, its start was wiped too. The count is
    // then 0 and the end time is left out, as it has no start to match.
    if (m_iDepth-- == 1 && m_iCount != 0) m_iTime += int64_t(Clock().PerfCounter());
    return m_iDepth == 0;
}

int32_t QvProfileNode::GetChildCount() const {
    int32_t n = 0;
    for (QvProfileNode* child = m_pFirstChild; child; child = child->m_pNextSibling) ++n;
    return n;
}

QvProfileNode* QvProfileNode::GetChild(int32_t index) const {
    QvProfileNode* child = m_pFirstChild;
    while (child && index-- > 0) child = child->m_pNextSibling;
    // The loop's last test still decrements, so index is negative once the child is reached;
    // running out of siblings leaves null.
    return index < 0 || !child ? child : nullptr;
}

float QvProfileNode::GetSeconds() const { return float(double(m_iTime) * (1.0 / Clock().PerfFrequency())); }

// Nested opens count as calls too: two opens within an outer 20 ms give 10 ms per call.
float QvProfileNode::GetTimePerCall() const { return m_iCount <= 0 ? 0.0f : GetSeconds() * 1000.0f / float(m_iCount); }

float QvProfileNode::GetParentPercent() const {
    if (!m_pParent) return 100.0f;
    return Percent(GetSeconds(), m_pParent->GetSeconds());
}

float QvProfileNode::GetTotalPercent() const {
    // New children go to the front, so the whole is the newest child of Root, not the longest
    // running one.
    const QvProfileNode* top = RootNode().GetFirstChild();
    if (!top) return 100.0f;
    return Percent(GetSeconds(), top->GetSeconds());
}

// The depth stays, so open nodes remain open and their later End calls still balance.
void QvProfileNode::ResetCounters() {
    m_iCount = 0;
    m_iTime = 0;
    for (QvProfileNode* child = m_pFirstChild; child; child = child->m_pNextSibling) child->ResetCounters();
}

void qvProfileSetClock(const QvClock* clock) { g_pClock = clock; }

QvProfileNode* qvProfileGetRoot() { return &RootNode(); }
QvProfileNode* qvProfileGetAloneRoot() { return &AloneRootNode(); }
QvProfileNode* qvProfileGetCurrent() { return Current(); }

QvProfileNode* qvProfileGetNode(const char* name, const char* varName) {
    return Current()->FindOrCreateChild(name, varName);
}

QvProfileNode* qvProfileGetAloneNode(const char* name, const char* varName) {
    return AloneRootNode().FindOrCreateChild(name, varName);
}

void qvProfileBegin(const char* name) {
    QvProfileNode* current = Current();
    // Reopening the current name deepens that node instead of making a child of the same name
    // below it.
    if (current->GetName() != name) current = current->FindOrCreateChild(name, nullptr);
    g_pCurrent = current;
    current->Begin();
}

void qvProfileEnd() {
    QvProfileNode* current = Current();
    // The current node moves up only when its outermost open is closed; an inner close leaves it
    // in place for the next one.
    if (current->End() && current->GetParent()) g_pCurrent = current->GetParent();
}

void qvProfileReset() { RootNode().ResetCounters(); }

void qvProfileFree() {
    RootNode().DeleteChildren();
    // The old current node may just have been deleted, so the pointer must not keep its value.
    g_pCurrent = &RootNode();
}

bool qvProfileDump(const char* fileName, int32_t kind) {
    QvFile* fs = qvGetEngineFileSystem();
    QvArchive* archive = fs ? fs->OpenWrite(0, fileName, 0) : nullptr;
    if (!archive) return false;
    if (kind < 0 || kind > 2) kind = 0;
    DumpWriter writer(archive, kind);
    const KindNames& n = KIND_NAMES[kind];
    if (kind != 2)
        writer.Put("<?xml version='1.0' encoding='GB2312'?>\n");
    else
        writer.Put("\"Name\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\n", n.parent, n.total, n.total, n.perCall,
                   n.totalTime, n.calls);
    // Open measurements count up to now for the dump and stay open.
    QvProfileNode* root = &RootNode();
    // Read once, so that the amount added to each open node is exactly the amount taken off after
    // the walk.
    const int64_t now = int64_t(Clock().PerfCounter());
    for (QvProfileNode* node = Current(); node && node != root; node = node->GetParent()) node->AddTime(now);
    if (QvProfileNode* top = root->GetFirstChild()) writer.Node(top, 0);
    for (QvProfileNode* node = Current(); node && node != root; node = node->GetParent()) node->AddTime(-now);
    writer.Node(&AloneRootNode(), 0);
    fs->Close(archive);
    return true;
}

}  // namespace qv_base

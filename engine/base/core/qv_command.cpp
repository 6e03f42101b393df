/*
 * Turns console text into command calls. A line is matched to a registered record by its first
 * word, checked against the caller's access level, then cut in place into name and parameters, one
 * pooled node per piece. The node goes straight to the handler or waits in a queue that a later
 * pass drains. Type and node records are recycled through pools, so whoever takes one out of the
 * map or queue must also hand it back.
 */
#include "qv_command.h"

#include <cstring>

namespace qv_base {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Needs size of at least 1, since size - 1 would wrap at zero. A null src gives an empty string,
// and longer text is cut to size - 1 characters.
void CopyCut(char* dst, size_t size, const char* src) {
    const size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memmove(dst, src, n);
    dst[n] = 0;
}

}  // namespace

const char* QvCommandParams::Parse(const char* line) {
    // The next piece of a line run at once lies inside this record's own text,
    // so the copy may overlap.
    const size_t len = line ? strnlen(line, QV_CMD_TEXT_SIZE - 1) : 0;
    if (len) memmove(text, line, len);
    text[len] = 0;
    char* p = text;
    while (IsSpace(*p)) ++p;
    // Name and parameters are pointers into text, so they live only as long as this record keeps
    // its contents.
    name = p;
    while (*p && !IsSpace(*p) && *p != ';') ++p;
    count = 0;
    while (*p && *p != ';') {
        if (IsSpace(*p)) {
            *p++ = 0;
            while (IsSpace(*p)) ++p;
            // Trailing blanks end the piece here instead of adding an empty parameter; "{}" still
            // adds one.
            if (!*p || *p == ';') break;
        }
        char* start;
        if (*p == '{') {
            start = ++p;
            // Only the outermost pair is stripped: "{a {b} c}" gives the single parameter "a {b}
            // c".
            int depth = 1;
            while (*p) {
                if (*p == '{') {
                    ++depth;
                } else if (*p == '}' && --depth == 0) {
                    break;
                }
                ++p;
            }
            if (!*p) {   // a lone "{" at the end, or braces still open
                count = -1;
                return nullptr;
            }
            *p++ = 0;
        } else {
            start = p;
            while (*p && !IsSpace(*p) && *p != ';') ++p;
        }
        params[count++] = start;
        // Reaching the limit is already an error, so a successful parse holds at most 63
        // parameters.
        if (count == QV_CMD_MAX_PARAMS) {
            count = -2;
            return nullptr;
        }
    }
    if (*p != ';') return nullptr;
    *p++ = 0;
    while (IsSpace(*p)) ++p;
    return *p ? p : nullptr;
}

void QvCommandParams::Append(const char* param) {
    if (count < 0 || count >= QV_CMD_MAX_PARAMS - 1 || !param) return;
    char* dst = text;
    if (count > 0) dst = params[count - 1] + strlen(params[count - 1]) + 1;
    // If the last parameter ends at index 2047, the final terminator, dst would be text + 2048 and
    // nothing is appended.
    if (dst < text || dst >= text + QV_CMD_TEXT_SIZE) return;
    const size_t room = size_t(text + QV_CMD_TEXT_SIZE - dst);
    CopyCut(dst, room, param);
    params[count++] = dst;
}

// Each call overwrites the previous result, so copy the string if it must outlive the next call.
// Output past 2047 characters is dropped, and with no parameters the result is empty.
const char* QvCommandParams::Join(int32_t first, int32_t last, bool braced) const {
    static char buffer[QV_CMD_TEXT_SIZE];
    size_t used = 0;
    auto put = [&](char c) {
        if (used < sizeof buffer - 1) buffer[used++] = c;
    };
    if (last < 0 || last >= count) last = count - 1;
    if (first < 0) first = 0;
    for (int32_t i = first; i <= last; ++i) {
        if (i > first) {
            if (braced) put('}');
            put(' ');
        }
        if (braced) put('{');
        for (const char* s = params[i]; *s; ++s) {
            put(*s);
            if (braced && *s == '\\') put('\\');
        }
        if (braced && i == last) put('}');
    }
    buffer[used] = 0;
    return buffer;
}

QvCommandMgrInst::~QvCommandMgrInst() {
    // A destructor cannot raise the engine assertion; the leak is logged and
    // the records are given back instead.
    if (m_poolCmdType.GetAllocCount() != 0 || m_poolCmdNode.GetAllocCount() != 0) {
        qvLogBaseError("File: 'qv_command' Line: %d \nAssert: %s\n", m_poolCmdType.GetAllocCount() != 0 ? 192 : 193,
                       m_poolCmdType.GetAllocCount() != 0 ? "m_poolCmdType.GetAllocCount()==0"
                                                          : "m_poolCmdNode.GetAllocCount()==0");
        RemoveAll();
    }
}

void QvCommandMgrInst::RemoveAll() {
    for (auto& [name, type] : m_mapCommands) m_poolCmdType.Free(type);
    m_mapCommands.clear();
    m_itEnum = m_mapCommands.end();
    for (QvCommandNode* node : m_listQueue) {
        // Free does not destroy the record, so without this the pooled node would keep its
        // reference to the log.
        node->log.Reset();
        m_poolCmdNode.Free(node);
    }
    m_listQueue.clear();
}

void QvCommandMgrInst::AddCommand(const char* name, QvCommandHandler handler, const char* help, int32_t level) {
    QvCommandType* type = m_poolCmdType.Alloc();
    type->pHandler = handler;
    CopyCut(type->szHelp, sizeof type->szHelp, help);
    CopyCut(type->szName, sizeof type->szName, name);
    type->iLevel = level;
    // The key is the name as cut to 31 characters, so names that agree that far share one entry.
    auto [it, inserted] = m_mapCommands.try_emplace(type->szName, type);
    // A duplicate name replaces the earlier command; the old record returns to the pool and the
    // map entry stays.
    if (!inserted) {
        m_poolCmdType.Free(it->second);
        it->second = type;
    }
}

void QvCommandMgrInst::RemoveCommand(const char* name) {
    if (!name) return;
    auto it = m_mapCommands.find(name);
    if (it == m_mapCommands.end()) return;
    // Erasing invalidates iterators to this entry, so an enumeration about to return it moves on
    // first.
    if (m_itEnum == it) ++m_itEnum;
    m_poolCmdType.Free(it->second);
    m_mapCommands.erase(it);
}

QvCommandType* QvCommandMgrInst::SetCommandLevel(const char* name, int32_t level) {
    QvCommandType* type = FindCommand(name);
    if (type) type->iLevel = level;
    return type;
}

void QvCommandMgrInst::SetCommandHelp(const char* name, const char* help) {
    if (QvCommandType* type = FindCommand(name)) CopyCut(type->szHelp, sizeof type->szHelp, help);
}

QvCommandType* QvCommandMgrInst::SetCommandHandler(const char* name, QvCommandHandler handler) {
    QvCommandType* type = FindCommand(name);
    if (type) type->pHandler = handler;
    return type;
}

QvCommandType* QvCommandMgrInst::FindCommand(const char* name) const {
    if (!name) return nullptr;
    auto it = m_mapCommands.find(name);
    return it == m_mapCommands.end() ? nullptr : it->second;
}

QvCommandType* QvCommandMgrInst::FindCommandOfLine(const char* text) const {
    if (!text) return nullptr;
    while (IsSpace(*text)) ++text;
    size_t n = 0;
    while (text[n] && !IsSpace(text[n])) ++n;
    if (n == 0) return nullptr;
    // Cut to 31 characters to match the keys AddCommand stores.
    return FindCommand(std::string(text, std::min<size_t>(n, 31)).c_str());
}

bool QvCommandMgrInst::Execute(const char* text, int32_t user1, int32_t user2, int32_t level, SmartPtr<QvLog> log,
                               int32_t mode) {
    QvCommandType* type = FindCommandOfLine(text);
    // ExecuteLine passes level 0, so it cannot run a command whose level is above 0.
    if (!type || level < type->iLevel) return false;
    int32_t handled = 0;
    const char* piece = text;
    while (piece) {
        QvCommandNode* node = m_poolCmdNode.Alloc();
        // The returned piece points into this node's text. Free leaves that memory in place, and
        // at mode 0 the next Alloc returns the same node, hence the overlapping copy in Parse.
        piece = node->params.Parse(piece);
        node->params.user1 = user1;
        node->params.user2 = user2;
        node->params.level = level;
        if (node->params.count < 0) {
            if (log) log->Error(node->params.count == -1 ? "Parameters format error\n" : "Too many parameters\n");
            m_poolCmdNode.Free(node);
            // Pieces before the malformed one have already run or been queued, and may still make
            // the result true.
            break;
        }
        node->pType = type;
        node->log = log ? log : m_defaultLog;
        if (mode == 0) {
            if (type->pHandler && type->pHandler(&node->params, node->log)) ++handled;
            node->log.Reset();
            m_poolCmdNode.Free(node);
        } else if (m_listQueue.size() < QV_CMD_QUEUE_MAX) {
            if (mode == 1)
                m_listQueue.push_front(node);
            else
                m_listQueue.push_back(node);
            ++handled;
        } else {
            // With 20 nodes waiting, the piece is dropped and not counted as handled.
            node->log.Reset();
            m_poolCmdNode.Free(node);
        }
    }
    return handled > 0;
}

bool QvCommandMgrInst::ExecuteLine(const char* text, SmartPtr<QvLog> log, int32_t mode) {
    return Execute(text, 0, 0, 0, log, mode);
}

void QvCommandMgrInst::ProcessQueue() {
    // Runs what was queued before this pass; lines that handlers queue meanwhile
    // wait for the next tick, so a command that queues itself cannot hang the tick.
    m_listRunning.swap(m_listQueue);
    for (QvCommandNode* node : m_listRunning) {
        // The level was checked when the line was queued; here the handler's result is ignored.
        if (node->pType && node->pType->pHandler) node->pType->pHandler(&node->params, node->log);
        node->log.Reset();
        m_poolCmdNode.Free(node);
    }
    // Leaves an empty list for the next pass to swap in as the new queue.
    m_listRunning.clear();
}

// Restarts the one enumeration the manager keeps, so two callers cannot interleave theirs. The
// order is that of the hash map, not of registration or name.
bool QvCommandMgrInst::GetFirstCommand(std::string& name, std::string& help, int32_t& level) {
    if (m_mapCommands.empty()) return false;
    m_itEnum = m_mapCommands.begin();
    return GetNextCommand(name, help, level);
}

bool QvCommandMgrInst::GetNextCommand(std::string& name, std::string& help, int32_t& level) {
    if (m_itEnum == m_mapCommands.end()) return false;
    name = m_itEnum->second->szName;
    help = m_itEnum->second->szHelp;
    level = m_itEnum->second->iLevel;
    // Stepping before returning lets the caller remove the command it was just given and carry on.
    ++m_itEnum;
    return true;
}

}  // namespace qv_base

/*
 * Checks event definitions as their global objects are constructed, numbers them in a table, and
 * turns the arguments of a raised event into plain words for handlers. A definition that passes
 * takes the next free index as its id, while a repeated declaration shares the first one's id.
 * Mistakes are only recorded during construction, and qvEventSystemStartup() logs them. Start-up
 * and shutdown also manage the temporary buffer and the started flag, so the order is definitions,
 * then start-up, then raising.
 */
#include "qv_event.h"

#include "qv_base_events.h"
#include "qv_log.h"
#include "qv_object.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qv_base {

namespace {

// Constant-initialised, so definitions made by static initialisers of any
// file find it ready.
constinit QvEventDefTable g_defTable;
// A second name for the flag that qvEventSystemStarted() reads in line, so setting it here changes
// what the dispatch code sees.
bool& g_bInitialized = detail::g_bEventSystemStarted;
std::unique_ptr<uint8_t[]> g_pTempBuffer;

bool IsNetworkFlags(uint32_t flags) { return (flags & ED_NETWORK) != 0; }

QvLog* BaseLog() { return GetBaseLogger(); }

}  // namespace

bool detail::g_bEventSystemStarted = false;
QvEventDefTable& QvEvent::GetDefTable() { return g_defTable; }

// Compares names with case. A repeated declaration never gets an entry of its own, so a name
// occurs at most once in the table.
QvEventDef* QvEventDefTable::Find(const char* name) const {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < m_iCount; ++i) {
        if (std::strcmp(m_apDefs[i]->GetName(), name) == 0) return m_apDefs[i];
    }
    return nullptr;
}

// Keeps one message: a later mistake overwrites an earlier one, and text beyond 127 characters is
// cut to fit the 128-byte buffer.
void QvEventDefTable::RecordError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_szError, sizeof(m_szError), format, args);
    va_end(args);
    m_bError = true;
}

// The error flag is not cleared after logging, so another start-up reports the same text again.
void QvEventDefTable::ReportErrors() const {
    if (!m_bError) return;
    if (QvLog* log = BaseLog()) log->Error("Startup event system FAILED\n    -> %s\n", m_szError);
}

// An 's' reserves its whole 128-byte slot, whereas 'S', 'p', 'm' and 'o' take only the size of a
// pointer. Zero is how Define() recognises an unknown letter.
int QvEventDef::ArgSize(char letter) {
    switch (letter) {
    case 'b':
    case 'c': return 1;
    case 'w': return 2;
    case 'd':
    case 'i':
    case 'f': return 4;
    case 'I':
    case 'V': return 8;
    case 'v': return 12;
    case 's': return QV_EVENT_SHORT_TEXT;
    case 'S':
    case 'p':
    case 'm':
    case 'o': return int(sizeof(void*));
    default: return 0;
    }
}

QvEventDef::QvEventDef(const char* name, const char* format, uint32_t flags, QvEventSet* set)
    : m_szName(name), m_szFormat(format ? format : ""), m_dwFlags(flags), m_pEventSet(set) {
    QV_ASSERT(name);
    // The broadcast sizes its chains from the definition count when it is initialised, so an event
    // defined later would have an id without a chain.
    QV_ASSERT(!g_bInitialized);
    Define(g_defTable);
}

QvEventDef::QvEventDef(QvEventDefTable& table, const char* name, const char* format, uint32_t flags,
                       QvEventSet* set)
    : m_szName(name), m_szFormat(format ? format : ""), m_dwFlags(flags), m_pEventSet(set) {
    QV_ASSERT(name);
    Define(table);
}

void QvEventDef::Define(QvEventDefTable& table) {
    // The set is held back until the checks have passed, so a rejected definition belongs to none.
    QvEventSet* set = m_pEventSet;
    m_pEventSet = nullptr;
    const int length = int(std::strlen(m_szFormat));
    if (length > QvArg::MAX_ARG) {
        // A declaration mistake: reported at start-up like the other checks.
        table.RecordError("iNumArgs <= QvArg::MAX_ARG ('%s' '%s')", m_szName, m_szFormat);
        return;
    }
    m_iNumArgs = length;
    const bool network = IsNetworkFlags(m_dwFlags);
    for (int i = 0; i < length; ++i) {
        const char letter = m_szFormat[i];
        // Offsets are packed with no padding: "sb" gives 0 and 128 with a total size of 129, and
        // "cd" puts the integer at offset 1, unaligned.
        m_aiArgOffsets[i] = m_iArgSize;
        const int size = ArgSize(letter);
        if (size == 0) {
            table.RecordError("\xCA\xC2\xBC\xFE '%s' \xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF1\xCA\xBD\xD7\xD6\xB7\xFB\xB4\xAE '%s' \xB4\xED\xCE\xF3.", m_szName, m_szFormat);
            return;
        }
        m_iArgSize += size;
        switch (letter) {
        case 'S':
            if (m_bHasS) {
                table.RecordError("\xCA\xC2\xBC\xFE '%s' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xD2\xBB\xB8\xF6\xCA\xC2\xBC\xFE\xD6\xBB\xD4\xCA\xD0\xED\xD3\xD0\xD2\xBB\xB8\xF6\xB2\xBB\xB6\xA8\xB3\xA4\xD7\xD6\xB7\xFB\xB4\xAE ('%s').", m_szName,
                                  m_szFormat);
                return;
            }
            m_bHasS = true;
            break;
        case 'm':
            if (m_bHasM) {
                table.RecordError("\xCA\xC2\xBC\xFE '%s' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xD2\xBB\xB8\xF6\xCA\xC2\xBC\xFE\xD6\xBB\xD4\xCA\xD0\xED\xD3\xD0\xD2\xBB\xB8\xF6\xC4\xDA\xB4\xE6\xB0\xFC ('%s').", m_szName, m_szFormat);
                return;
            }
            // 'm' and 'o' exclude each other; each case tests for the other, so the mistake is
            // caught in either order.
            if (m_bHasO) {
                table.RecordError("\xCA\xC2\xBC\xFE '%s' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xC4\xDA\xB4\xE6\xB0\xFC\xB2\xCE\xCA\xFD\xBA\xCD\xB6\xD4\xCF\xF3\xB2\xCE\xCA\xFD\xB3\xE5\xCD\xBB ('%s').", m_szName, m_szFormat);
                return;
            }
            if (!network && (m_dwFlags & ED_ALLOW_PACKET) == 0) {
                table.RecordError("\xCA\xC2\xBC\xFE '%s' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xB1\xBE\xB5\xD8\xCA\xC2\xBC\xFE\xB2\xBB\xD4\xCA\xD0\xED\xCA\xB9\xD3\xC3\xD6\xB8\xD5\xEB('m')\xB2\xCE\xCA\xFD ('%s').", m_szName,
                                  m_szFormat);
                return;
            }
            m_bHasM = true;
            break;
        case 'o':
            if (m_bHasO) {
                table.RecordError("\xCA\xC2\xBC\xFE '%s' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xD2\xBB\xB8\xF6\xCA\xC2\xBC\xFE\xD6\xBB\xD4\xCA\xD0\xED\xD3\xD0\xD2\xBB\xB8\xF6\xCE\xEF\xBC\xFE\xB6\xD4\xCF\xF3 ('%s').", m_szName, m_szFormat);
                return;
            }
            if (m_bHasM) {
                table.RecordError("\xCA\xC2\xBC\xFE '%s' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xC4\xDA\xB4\xE6\xB0\xFC\xB2\xCE\xCA\xFD\xBA\xCD\xB6\xD4\xCF\xF3\xB2\xCE\xCA\xFD\xB3\xE5\xCD\xBB ('%s').", m_szName, m_szFormat);
                return;
            }
            if (!network) {
                table.RecordError("\xCA\xC2\xBC\xFE '%s' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xB1\xBE\xB5\xD8\xCA\xC2\xBC\xFE\xB2\xBB\xD4\xCA\xD0\xED\xCA\xB9\xD3\xC3\xB6\xD4\xCF\xF3('o')\xB2\xCE\xCA\xFD ('%s').", m_szName,
                                  m_szFormat);
                return;
            }
            m_bHasO = true;
            break;
        case 'p':
            // An address has no meaning in another process, so a plain pointer may only travel in
            // a local event.
            if (network) {
                table.RecordError("\xCA\xC2\xBC\xFE '%s' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xCD\xF8\xC2\xE7\xCA\xC2\xBC\xFE\xB2\xBB\xD4\xCA\xD0\xED\xCA\xB9\xD3\xC3\xD6\xB8\xD5\xEB('p')\xB2\xCE\xCA\xFD ('%s').", m_szName,
                                  m_szFormat);
                return;
            }
            break;
        default: break;
        }
    }
    if (QvEventDef* existing = table.Find(m_szName)) {
        if (std::strcmp(existing->m_szFormat, m_szFormat) == 0) {
            // Later changes of the remote id still reach this repeat, because GetRemoteID() and
            // SetRemoteID() go through m_pPrimary; the event id and the set are copied once.
            m_pPrimary = existing;
            m_iEventID = existing->m_iEventID;
            m_wRemoteID = existing->m_wRemoteID;
            m_pEventSet = existing->m_pEventSet;
        } else {
            table.RecordError("\xCA\xC2\xBC\xFE '%s' \xD6\xD8\xB6\xA8\xD2\xE5\xA3\xAC\xC3\xFB\xD7\xD6\xCF\xE0\xCD\xAC\xB5\xAB\xCA\xC7\xB8\xF1\xCA\xBD\xD7\xD6\xB7\xFB\xB4\xAE\xB2\xBB\xCD\xAC ('%s'!='%s').", m_szName, m_szFormat,
                              existing->m_szFormat);
        }
        return;
    }
    // The limit is 2047 entries, so ids run from 0 to 2046.
    if (table.m_iCount >= QvEventDefTable::MAX_DEFS) {
        table.RecordError("\xCA\xC2\xBC\xFE\xC0\xE0\xD0\xCD\xB9\xFD\xB6\xE0 (s_iCntEventDefs >= (QV_EVENT_MAX_EVENTS-1))");
        return;
    }
    // The id must equal the slot index, as Get() and the broadcast's chain lookup both index by
    // it.
    m_iEventID = table.m_iCount;
    table.m_apDefs[table.m_iCount++] = this;
    if (set != nullptr) {
        m_pEventSet = set;
        if (!set->AddEvent(this)) table.RecordError("\xCA\xC2\xBC\xFE\xBC\xAF\xD2\xD1\xBE\xAD\xC5\xC5\xD0\xF2\xB9\xFD\xC1\xCB\xA3\xAC\xB2\xBB\xD4\xCA\xD0\xED\xD4\xD9\xCC\xED\xBC\xD3");
    }
}

int QvEvent::GetEventDefCount() { return g_defTable.GetCount(); }
QvEventDef* QvEvent::GetEventDef(int id) { return g_defTable.Get(id); }

QvEventDef* QvEvent::FindEventDef(const char* name) {
    QV_ASSERT(name);
    return g_defTable.Find(name);
}

QvEventDef* QvEvent::FindCommandEvent(const char* name) {
    QV_ASSERT(name);
    for (int i = 0; i < g_defTable.GetCount(); ++i) {
        QvEventDef* def = g_defTable.Get(i);
        if ((def->GetFlags() & ED_COMMAND) != 0 && std::strcmp(def->GetName(), name) == 0) return def;
    }
    return nullptr;
}

// Words not supplied stay zero: raising "pii" with two arguments logs the wrong count and hands on
// two words followed by six zeros. A wrong type is logged too, and its word is copied as given.
void QvEvent::CopyArgs(const QvEventDef* event, int count, const QvArg* args, QvArgWord* out) {
    for (int i = 0; i < QvArg::MAX_ARG; ++i) out[i] = 0;
    if (count != event->GetArgCount()) {
        if (QvLog* log = BaseLog()) log->Error("QvEvent::CopyArgs : \xCA\xC2\xBC\xFE '%s' \xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF6\xCA\xFD\xB4\xED\xCE\xF3\xA1\xA3\n", event->GetName());
    }
    if (count > QvArg::MAX_ARG) count = QvArg::MAX_ARG;
    for (int i = 0; i < count; ++i) {
        // Surplus arguments have no format letter to compare with, so the index is tested before
        // GetArgType() reads the format.
        if (i < event->GetArgCount() && !QvEventDef::SameArgKind(args[i].m_cType, event->GetArgType(i))) {
            if (QvLog* log = BaseLog()) {
                log->Error("QvEvent::CopyArgs : \xCA\xC2\xBC\xFE '%s' \xB5\xDA %d \xB8\xF6\xB2\xCE\xCA\xFD\xC0\xE0\xD0\xCD '%c' \xB4\xED\xCE\xF3\xA3\xAC\xD3\xA6\xB8\xC3\xCE\xAA '%c'\xA1\xA3\n",
                           event->GetName(), i, args[i].m_cType, event->GetArgType(i));
            }
        }
        out[i] = args[i].m_word;
    }
}

uint8_t* qvEventTempBuffer() { return g_pTempBuffer.get(); }

void qvEventSystemStartup() {
    static_cast<void>(qvBaseEventDeclarations());
    g_defTable.ReportErrors();
    // A second start-up resets the queue but keeps the existing buffer, so pointers to it stay
    // valid.
    if (g_bInitialized) {
        if (QvLog* log = BaseLog()) log->Warn("qvEventSystemStartup ...already startup\n");
        QvEvent::ResetQueue();
        return;
    }
    QvEvent::ResetQueue();
    g_pTempBuffer = std::make_unique<uint8_t[]>(QV_EVENT_TEMP_BUFFER);
    g_bInitialized = true;
}

// Definitions stay in the table, so ids survive and the system can be started again.
void qvEventSystemShutdown() {
    if (!g_bInitialized) {
        if (QvLog* log = BaseLog()) log->Warn("qvEventSystemShutdown ... Not startup\n");
        return;
    }
    g_pTempBuffer.reset();
    QvEvent::ResetQueue();
    g_bInitialized = false;
}

}  // namespace qv_base

/*
 * Carries events over the network: it numbers the events of a set, exchanges that numbering
 * between two ends, and turns an event with its arguments into packet bytes and back. Sending runs
 * from an object through its remote sender, which supplies the packet, then WriteToPacket fills it
 * and the sender's Send takes it. Receiving runs through ReceiveEvent, where ReadFromPacket builds
 * a pooled instance that is delivered to a target or the broadcast and then freed. Both directions
 * depend on the set's table of ids and on its side, which decides the direction an event may
 * travel. Sets must therefore be numbered, or have read the peer's table, before events flow. The
 * registered sets and the temporary buffer are shared, unlocked state.
 */
#include "qv_event_remote.h"

#include "qv_event_broadcast.h"
#include "qv_event_queue.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_mem_packet_archive.h"
#include "qv_object.h"

#include <algorithm>
#include <cstring>

namespace qv_base {

uint8_t* qvEventTempBuffer();

namespace {

// Entries 0 to count - 1 are packed and in registration order. The table holds plain pointers and
// owns no set, so each set takes itself out when destroyed.
struct SetTable {
    QvEventSet* sets[QV_EVENT_MAX_SETS] = {};
    int count = 0;
};
// Constant initialisation makes the table usable while other files' initialisers are still
// running, which is when events may already be joining their sets.
constinit SetTable g_sets;

// May give null, so each use tests the pointer before logging.
QvLog* Log() { return GetBaseLogger(); }

// The flat form of a packet as a block: u16 length, then the flat form.
bool WriteFlatBlock(QvMemPacket* packet, const QvMemPacket& content, const QvEventDef* event) {
    // The buffer is shared, so its content only holds until the next user fills it; it is written
    // and copied into the packet within this one call.
    uint8_t* temp = qvEventTempBuffer();
    int32_t size = content.GetBufferSize();
    // Checked before anything is saved, since SaveToBuffer would otherwise run past the buffer.
    // The 0xFFFF limit comes from the u16 length: a size of 65536 would be stored as 0.
    if (temp == nullptr || size > QV_EVENT_TEMP_BUFFER || size > 0xFFFF) {
        if (QvLog* log = Log()) log->Error("QvEvent::WriteToPacket : \xC4\xDA\xB4\xE6\xB0\xFC\xC1\xD9\xCA\xB1\xBB\xBA\xB3\xE5\xC7\xF8\xB2\xBB\xD7\xE3.\n");
        return false;
    }
    if (!content.SaveToBuffer(temp, size) || !packet->WriteBlock(temp, size)) {
        if (QvLog* log = Log()) log->Error("QvEvent::WriteToPacket : \xC4\xDA\xB4\xE6\xB0\xFC\xD0\xB4\xC8\xEB\xB4\xED\xCE\xF3.\n");
        return false;
    }
    (void)event;
    return true;
}

// An object argument belongs to the handler that receives it; one that
// reaches no handler is deleted here.
void DeleteObjectArgs(const QvEventDef* def, const QvArgWord* words) {
    // Words are in argument order, and an 'o' word is the object's address. A null object is
    // harmless here, as deleting null does nothing.
    if (!def->HasObject()) return;
    for (int i = 0; i < def->GetArgCount(); ++i) {
        if (def->GetArgType(i) == 'o') delete reinterpret_cast<QvObject*>(words[i]);
    }
}

// A text argument from the wire: its stored length counts the terminating
// zero, which must really be there (a text without it is refused, not
// silently shortened by one byte).
bool ReadWireText(QvMemPacket* packet, const QvEventDef* event, const char*& text) {
    // Looks at the raw bytes without moving the read position, so ReadString below still starts at
    // the length. For the bytes 03 00 'h' 'i' 00 at position 0, stored is 3 and the byte tested is
    // index 0 + 2 + 3 - 1 = 4, the terminating zero.
    const uint8_t* bytes = packet->GetBuffer();
    const int32_t pos = packet->GetBytePos();
    const int32_t end = packet->GetContentBytes();
    if (bytes != nullptr && pos >= 0 && pos + 2 <= end) {
        const int32_t stored = bytes[pos] | (bytes[pos + 1] << 8);
        // Only a text that lies wholly inside the content is judged here. A zero length, or one
        // that runs past the end, goes on to ReadString, which decides its result.
        if (stored > 0 && pos + 2 + stored <= end && bytes[pos + 2 + stored - 1] != 0) {
            if (QvLog* log = Log()) {
                log->Error("QvEvent::ReadFromPacket : \xCA\xC2\xBC\xFE '%s' \xB5\xC4\xD7\xD6\xB7\xFB\xB4\xAE\xC8\xB1\xC9\xD9\xBD\xE1\xCE\xB2\xB5\xC4 0\xA1\xA3\n",
                           event->GetName());
            }
            packet->SetError();
            return false;
        }
    }
    return packet->ReadString(text);
}

// A given target is the sole receiver: if it does not handle the event, the broadcast is not
// tried. In each branch the object arguments are either handed on or deleted, so a new way out of
// this function must do one of the two.
void DeliverReceived(QvObject* target, const QvEventDef* def, const QvArgWord* words) {
    if (target != nullptr) {
        if (!target->ProcessEvent(def, words)) DeleteObjectArgs(def, words);
        return;
    }
    QvEventBroadcast* broadcast = qvGetEngineBroadcast();
    if (broadcast != nullptr && broadcast->HasListeners(def)) {
        broadcast->Dispatch(def, words);
    } else {
        DeleteObjectArgs(def, words);
    }
}

}  // namespace

// Sets ------------------------------------------------------------------------

QvEventSet::~QvEventSet() {
    for (int i = 0; i < g_sets.count; ++i) {
        if (g_sets.sets[i] == this) {
            // Closes the gap so the table stays packed. With three sets and this one at index 0,
            // entries 1 and 2 move to 0 and 1, and slot 2 is cleared. A set that never got into
            // the table finds no match and changes nothing.
            std::copy(g_sets.sets + i + 1, g_sets.sets + g_sets.count, g_sets.sets + i);
            g_sets.sets[--g_sets.count] = nullptr;
            break;
        }
    }
}

// Runs its body once per set. The first set registered under a name keeps it; a later one with the
// same name stays out of the table, so lookups by name go on finding the first.
void QvEventSet::Register() {
    if (m_bRegistered) return;
    m_bRegistered = true;
    for (int i = 0; i < g_sets.count; ++i) {
        if (std::strcmp(g_sets.sets[i]->GetName(), m_szName) == 0) return;
    }
    if (g_sets.count < QV_EVENT_MAX_SETS) g_sets.sets[g_sets.count++] = this;
}

// Compares names exactly, including case, and gives null when no registered set matches. The name
// must not be null.
QvEventSet* QvEvent::FindEventSet(const char* name) {
    QV_ASSERT(name != nullptr && "name!=NULL");
    for (int i = 0; i < g_sets.count; ++i) {
        if (std::strcmp(g_sets.sets[i]->GetName(), name) == 0) return g_sets.sets[i];
    }
    return nullptr;
}

// Joining also registers the set, even when the event has no network flag; such an event returns
// true but gets no id.
bool QvEventSet::AddEvent(QvEventDef* event) {
    Register();
    if (m_bSorted) return false;
    if (!event->IsNetwork()) return true;
    // A nonzero id means the event was already numbered. Slot 0 stays free because m_iRemoteCnt
    // starts at 1, so the first event gets id 1 and the highest id given here is
    // QV_EVENT_MAX_EVENTS - 2.
    if (event->GetRemoteID() != 0 || m_iRemoteCnt >= QV_EVENT_MAX_EVENTS - 1) return false;
    event->SetRemoteID(uint16_t(m_iRemoteCnt));
    m_apEvents[m_iRemoteCnt++] = event;
    return true;
}

void QvEventSet::SortAndNumber() {
    Register();
    // Two ends that define the same events in a different order still reach the same ids this way.
    // If "b" joined before "a", they held 1 and 2; afterwards "a" is 1 and "b" is 2. Sorting
    // starts at index 1 to leave slot 0 alone, and every slot up to m_iRemoteCnt - 1 must be
    // filled because the comparison reads its name.
    std::stable_sort(m_apEvents + 1, m_apEvents + m_iRemoteCnt, [](const QvEventDef* a, const QvEventDef* b) {
        return std::strcmp(a->GetName(), b->GetName()) < 0;
    });
    // The ids given by AddEvent were provisional; each event must be told its new slot, or it
    // would be written under a number that finds a different event.
    for (int id = 1; id < m_iRemoteCnt; ++id) m_apEvents[id]->SetRemoteID(uint16_t(id));
    m_bSorted = true;
}

QvEventDef* QvEventSet::GetEvent(int remoteId) const {
    // The limit is the total number of event definitions rather than this set's count, because a
    // table read from a peer may use higher ids. The last test keeps the index inside the array.
    if (remoteId < 0 || remoteId >= QvEvent::GetEventDefCount() || remoteId >= QV_EVENT_MAX_EVENTS) return nullptr;
    return m_apEvents[remoteId];
}

bool QvEventSet::WriteInitPacket(QvMemPacket* packet, bool withTable) const {
    // The count comes first in both forms. With two numbered events and the table wanted, the
    // packet gets 2, the first name, 1, the second name, 2.
    packet->WriteValue(uint16_t(GetEventCount()));
    if (!withTable) return true;
    for (int id = 1; id < m_iRemoteCnt; ++id) {
        const QvEventDef* event = m_apEvents[id];
        if (event == nullptr || event->GetRemoteID() == 0xFFFF) continue;
        packet->WriteString(event->GetName());
        packet->WriteValue(uint16_t(event->GetRemoteID()));
    }
    return true;
}

bool QvEventSet::ReadFromPacket(QvMemPacket* packet, bool withTable) {
    uint16_t count = 0;
    if (!packet->ReadValue(count)) {
        if (QvLog* log = Log()) log->Error("QvEventSet::ReadFromPacket : \xB4\xD3QvMemPacket\xB6\xC1\xC8\xA1\xCA\xA7\xB0\xDC.\n");
        return false;
    }
    // Without a table the ids cannot be compared, so an equal number of events is the only check
    // that both ends were built alike.
    if (!withTable) {
        if (count == GetEventCount()) return true;
        if (QvLog* log = Log()) log->Error("QvEventSet::ReadFromPacket : \xD4\xB6\xB3\xCC\xCA\xC2\xBC\xFE\xCA\xFD\xC1\xBF\xB2\xBB\xB7\xFB.\n");
        return false;
    }
    // The peer's numbering replaces the local one completely. Empty slots are also what lets the
    // duplicate test below work. A failure further down leaves the table with just the entries
    // read so far, so a false result means the set is not ready for use.
    std::fill(std::begin(m_apEvents), std::end(m_apEvents), nullptr);
    for (int i = 0; i < count; ++i) {
        const char* name = nullptr;
        uint16_t rawId = 0;
        if (!packet->ReadString(name) || !packet->ReadValue(rawId)) {
            if (QvLog* log = Log()) log->Error("QvEventSet::ReadFromPacket : \xB4\xD3QvMemPacket\xB6\xC1\xC8\xA1\xCA\xA7\xB0\xDC.\n");
            return false;
        }
        // Events are matched by name, since the peer's ids mean nothing locally until this table
        // is in place.
        QvEventDef* event = QvEvent::GetDefTable().Find(name);
        if (event == nullptr) {
            if (QvLog* log = Log()) log->Error("QvEventSet::ReadFromPacket : \xB1\xBE\xB5\xD8\xCE\xB4\xD5\xD2\xB5\xBD\xCA\xC2\xBC\xFE '%s'.\n", name);
            return false;
        }
        if (event->GetEventSet() != this) {
            if (QvLog* log = Log()) {
                log->Error("QvEventSet::ReadFromPacket : \xCA\xC2\xBC\xFE'%s'\xB5\xC4\xBC\xAF\xBA\xCF\xB4\xED\xCE\xF3 ('%s'!='%s').\n", name,
                           event->GetEventSet() ? event->GetEventSet()->GetName() : "", m_szName);
            }
            return false;
        }
        // Taken as signed, so values from 0x8000 up turn negative and are refused. 0xFFFF becomes
        // -1, the mark WriteInitPacket leaves out.
        const int id = int16_t(rawId);
        if (id < 0 || id >= QvEvent::GetEventDefCount()) {
            if (QvLog* log = Log()) log->Error("QvEventSet::ReadFromPacket : \xCA\xC2\xBC\xFE'%s'\xB5\xC4\xD4\xB6\xB3\xCCID\xB4\xED\xCE\xF3 '%d'.\n", name, id);
            return false;
        }
        if (m_apEvents[id] != nullptr) {
            if (QvLog* log = Log()) {
                log->Error("QvEventSet::ReadFromPacket : \xB6\xC1\xC8\xA1\xB5\xBD'%s'\xBA\xCD'%s'\xB5\xC4\xD4\xB6\xB3\xCCID\xD6\xD8\xB8\xB4 '%d'.\n", m_apEvents[id]->GetName(),
                           name, id);
            }
            return false;
        }
        m_apEvents[id] = event;
        // Slot and event must agree: reading goes through the slot, while writing sends the id
        // stored in the event.
        event->SetRemoteID(uint16_t(id));
    }
    return true;
}

bool QvEvent::WriteInitPacket(QvEventSet* set, QvMemPacket* packet, bool withTable) {
    QV_ASSERT(set != nullptr && "pEventSet!=NULL");
    // The name goes first because ReadInitPacket needs it to find the set that reads the rest.
    packet->WriteString(set->GetName());
    return set->WriteInitPacket(packet, withTable);
}

bool QvEvent::ReadInitPacket(QvMemPacket* packet, bool withTable) {
    const char* name = nullptr;
    if (!packet->ReadString(name)) {
        if (QvLog* log = Log()) log->Error("QvEvent::ReadInitPacket : \xB4\xD3QvMemPacket\xB6\xC1\xC8\xA1\xCA\xA7\xB0\xDC.\n");
        return false;
    }
    QvEventSet* set = FindEventSet(name);
    if (set == nullptr) {
        if (QvLog* log = Log()) log->Error("QvEvent::ReadInitPacket : \xB1\xBE\xB5\xD8\xD5\xD2\xB2\xBB\xB5\xBD\xCA\xC2\xBC\xFE\xBC\xAF\xBA\xCF '%s'.\n", name);
        return false;
    }
    // Whoever reads an init packet becomes the client side: from here on the set writes ED_C2S
    // events and accepts ED_S2C ones. This holds even if reading the table then fails.
    set->SetSide(0);
    return set->ReadFromPacket(packet, withTable);
}

// Writing -----------------------------------------------------------------------

bool QvEvent::WriteToPacket(QvMemPacket* packet, const QvEventDef* event, int count, const QvArg* args) {
    const QvEventSet* set = event->GetEventSet();
    if (set == nullptr) return false;
    // The side picks the one direction this end may send. A client-side set asked to write an
    // event flagged only ED_S2C returns false with the packet untouched.
    const uint32_t direction = set->GetSide() == 0 ? ED_C2S : ED_S2C;
    if ((event->GetFlags() & direction) == 0 || event->GetRemoteID() == 0) return false;
    if (count != event->GetArgCount()) return false;
    // Done before the first byte is written, because the loop below treats a word as a value or as
    // an address purely by the definition's type. A mismatch would make it follow a number as a
    // pointer.
    for (int i = 0; i < count; ++i) {
        if (!QvEventDef::SameArgKind(args[i].m_cType, event->GetArgType(i))) return false;
    }
    auto fail = [&]() {
        if (QvLog* log = Log()) log->Error("QvEvent::WriteToPacket : \xC4\xDA\xB4\xE6\xB0\xFC\xD0\xB4\xC8\xEB\xB4\xED\xCE\xF3.\n");
        return false;
    };
    // The wire carries the id and then the bare arguments, with no count or type marks, so both
    // ends need the same format. An event with one 'b' and one 'w' takes 2 + 1 + 2 = 5 bytes. A
    // failure later on leaves a partly written packet that must not be sent.
    if (!packet->WriteValue(uint16_t(event->GetRemoteID()))) return fail();
    for (int i = 0; i < count; ++i) {
        const QvArgWord word = args[i].m_word;
        const void* pointer = reinterpret_cast<const void*>(word);
        // Stands in for a null vector or 8-byte argument, so the reader still finds the full
        // width; 12 bytes is the largest of these, 'v'.
        uint8_t zeros[12] = {};
        bool ok = true;
        switch (event->GetArgType(i)) {
        // Tests the whole word rather than cutting it to a byte: 256 is sent as 1, while the 'c'
        // case would send its low byte, 0.
        case 'b': ok = packet->WriteValue(uint8_t(word != 0 ? 1 : 0)); break;
        case 'c': ok = packet->WriteValue(uint8_t(word)); break;
        case 'w': ok = packet->WriteValue(uint16_t(word)); break;
        case 'd':
        case 'i':
        // A float is sent as the low 32 bits of its word, with no conversion to an integer value;
        // the reader copies the same four bytes back.
        case 'f': ok = packet->WriteValue(uint32_t(word)); break;
        case 'I':
        case 'V': ok = packet->WriteData(pointer ? pointer : zeros, 8); break;
        case 'v': ok = packet->WriteData(pointer ? pointer : zeros, 12); break;
        case 's':
        case 'S': ok = packet->WriteString(pointer ? static_cast<const char*>(pointer) : ""); break;
        case 'm': {
            const QvMemPacket empty(0, 0);
            // WriteFlatBlock has already logged its own failure, so this returns directly instead
            // of through fail(). A null packet is sent as an empty one.
            if (!WriteFlatBlock(packet, pointer ? *static_cast<const QvMemPacket*>(pointer) : empty, event)) {
                return false;
            }
            break;
        }
        case 'o': {
            // The object is first serialised into a packet of its own, reserved at the maximum
            // size, so that it can travel as one block with a known length. The object itself is
            // not deleted here and stays with the caller.
            QvMemPacket temp;
            if (!temp.Reserve(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS)) return fail();
            temp.BeginWrite();
            if (pointer != nullptr) {
                QvMemPacketArchive archive(temp, false);
                if (!archive.WriteObject(static_cast<QvObject*>(const_cast<void*>(pointer)), true) ||
                    temp.IsError()) {
                    return fail();
                }
            }
            if (!WriteFlatBlock(packet, temp, event)) return false;
            break;
        }
        // An address has no meaning in another process, so the whole event is refused.
        case 'p':
            if (QvLog* log = Log()) {
                log->Error("QvEvent::WriteToPacket : \xCA\xC2\xBC\xFE '%s' \xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF1\xCA\xBD\xD7\xD6\xB7\xFB\xB4\xAE '%s' \xB4\xED\xCE\xF3\xA3\xAC\xCD\xF8\xC2\xE7\xCA\xC2\xBC\xFE\xB2\xBB\xC4\xDC\xD3\xC3\xD6\xB8\xD5\xEB\xB2\xCE\xCA\xFD\xA1\xA3\n",
                           event->GetName(), event->GetFormat());
            }
            return false;
        default:
            if (QvLog* log = Log()) {
                log->Error("QvEvent::WriteToPacket : \xCA\xC2\xBC\xFE '%s' \xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF1\xCA\xBD\xD7\xD6\xB7\xFB\xB4\xAE '%s' \xB4\xED\xCE\xF3\xA1\xA3\n", event->GetName(),
                           event->GetFormat());
            }
            return false;
        }
        if (!ok) return fail();
    }
    return true;
}

bool QvObject::PostRemoteEventArgs(QvArgWord target, const QvEventDef* event, int delayMs, int count,
                                   const QvArg* args) {
    QV_ASSERT(event);
    // True only means the event was queued. The sending comes later, so a missing sender or a
    // write error is not seen by this caller.
    if (!qvEventSystemStarted() || !event->IsNetwork()) return false;
    QvEvent* instance = QvEvent::Alloc(event, count, args);
    if (instance == nullptr) return false;
    QvEvent::ScheduleRemote(instance, this, target, delayMs);
    return true;
}

bool QvObject::ProcessRemoteEventArgs(QvArgWord target, const QvEventDef* event, int count, const QvArg* args) {
    QV_ASSERT(event);
    QV_ASSERT(qvEventSystemStarted());
    QvLog* log = Log();
    if (!event->IsNetwork()) {
        if (log) {
            log->Warn("QvObject::ProcessRemoteEventArgs : \xCA\xC2\xBC\xFE '%s' \xB7\xA2\xCB\xCD\xB4\xED\xCE\xF3\xA3\xAC\xCE\xDE ED_? \xCD\xF8\xC2\xE7\xCF\xE0\xB9\xD8\xB1\xEA\xBC\xC7\xB5\xC4\xCA\xC2\xBC\xFE\xB2\xBB\xC4\xDC\xD3\xC3\xD3\xDA\xCD\xF8\xC2\xE7\xB7\xA2\xCB\xCD\n",
                      event->GetName());
        }
        return false;
    }
    // Unlike the posted form, this one sends at once and needs the sender to be set already.
    if (m_pRemoteSender == nullptr) {
        if (log) {
            log->Warn("QvObject::ProcessRemoteEventArgs : \xCE\xDE\xB7\xA8\xB7\xA2\xCB\xCD\xCA\xC2\xBC\xFE '%s'\xA3\xAC\xCE\xB4\xC9\xE8\xD6\xC3 QvObject \xB5\xC4 m_pRemoteSender \xD6\xB8\xD5\xEB\n",
                      event->GetName());
        }
        return false;
    }
    // The packet already holds the sender's header, so the event is added behind it. The same
    // packet goes on to Send only when the whole event was written.
    QvMemPacket* packet = m_pRemoteSender->GetPacket(target, event);
    if (packet == nullptr) {
        if (log) log->Warn("QvObject::ProcessRemoteEventArgs : \xCE\xDE\xB7\xA8\xB7\xA2\xCB\xCD\xCA\xC2\xBC\xFE '%s'\xA3\xAC\xC8\xA1\xB5\xC3 QvMemPacket \xB4\xED\xCE\xF3\n", event->GetName());
        return false;
    }
    if (!QvEvent::WriteToPacket(packet, event, count, args)) return false;
    return m_pRemoteSender->Send(target, event, packet);
}

// Reading -----------------------------------------------------------------------

QvEvent* QvEvent::ReadFromPacket(QvMemPacket* packet, QvEventSet* set) {
    QvLog* log = Log();
    uint16_t rawId = 0;
    if (!packet->ReadValue(rawId)) {
        if (log) log->Error("QvEvent::ReadFromPacket : \xB6\xC1\xC8\xA1\xD4\xB6\xB3\xCCID\xCA\xB1\xB3\xF6\xB4\xED\xA1\xA3\n");
        return nullptr;
    }
    // Read as signed like the ids in the init table, so 0x8000 and above turn negative and
    // GetEvent gives null for them.
    const int id = int16_t(rawId);
    const QvEventDef* event = set ? set->GetEvent(id) : nullptr;
    if (event == nullptr) {
        if (log) {
            log->Error("QvEvent::ReadFromPacket : \xCA\xC2\xBC\xFE\xBC\xAF '%s' \xD6\xD0\xD5\xD2\xB2\xBB\xB5\xBD\xD4\xB6\xB3\xCCID\xCE\xAA %d \xB5\xC4\xCA\xC2\xBC\xFE\xA1\xA3\n", set ? set->GetName() : "",
                       id);
        }
        return nullptr;
    }
    // Mirrors the direction test in WriteToPacket: the server side accepts only events flagged
    // ED_C2S, the client side only ED_S2C. An event flagged for both passes on either side. These
    // tests come before an instance is taken, so they have nothing to give back.
    if (set->GetSide() != 0 && (event->GetFlags() & ED_C2S) == 0) {
        if (log) log->Warn("QvEvent::ReadFromPacket : \xCA\xC2\xBC\xFE '%s' \xB2\xBB\xD4\xCA\xD0\xED\xB7\xA2\xCB\xCD\xB5\xBD\xB7\xFE\xCE\xF1\xB6\xCB\xA1\xA3\n", event->GetName());
        return nullptr;
    }
    if (set->GetSide() == 0 && (event->GetFlags() & ED_S2C) == 0) {
        if (log) log->Warn("QvEvent::ReadFromPacket : \xCA\xC2\xBC\xFE '%s' \xB2\xBB\xD4\xCA\xD0\xED\xB7\xA2\xCB\xCD\xB5\xBD\xBF\xCD\xBB\xA7\xB6\xCB\xA1\xA3\n", event->GetName());
        return nullptr;
    }
    // From here on each failing path must return the instance through Free, or the pool loses an
    // entry.
    QvEvent* instance = TakeFree();
    if (instance == nullptr) {
        if (log) log->Error("QvEvent::ReadFromPacket : \xCA\xC2\xBC\xFE\xB6\xD3\xC1\xD0\xD2\xD1\xC2\xFA\xA1\xA3\n");
        return nullptr;
    }
    instance->m_bReceived = true;
    if (!instance->Prepare(event)) {
        Free(instance);
        return nullptr;
    }
    auto readFailed = [&]() {
        if (log) log->Error("QvEvent::ReadFromPacket : \xCA\xC2\xBC\xFE '%s' \xB5\xC4QvMemPacket\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3\n", event->GetName());
        Free(instance);
        return nullptr;
    };
    for (int i = 0; i < event->GetArgCount(); ++i) {
        // Each argument has its place in the instance's block, set by the definition's offsets.
        // Values are copied in as bytes, so the slot needs no particular alignment.
        uint8_t* slot = instance->m_pArgs + event->GetArgOffset(i);
        switch (event->GetArgType(i)) {
        case 'b': {
            uint8_t value = 0;
            if (!packet->ReadValue(value)) return readFailed();
            *slot = value != 0 ? 1 : 0;
            break;
        }
        case 'c':
            if (!packet->ReadData(slot, 1)) return readFailed();
            break;
        case 'w':
            if (!packet->ReadData(slot, 2)) return readFailed();
            break;
        case 'd':
        case 'i':
        case 'f':
            if (!packet->ReadData(slot, 4)) return readFailed();
            break;
        case 'I':
        case 'V':
            if (!packet->ReadData(slot, 8)) return readFailed();
            break;
        case 'v':
            if (!packet->ReadData(slot, 12)) return readFailed();
            break;
        case 's': {
            // A short text has a 128-byte slot: a longer one is cut to 127 bytes, and said so.
            const char* text = nullptr;
            if (!ReadWireText(packet, event, text)) return readFailed();
            const size_t full = std::strlen(text);
            // A text of 200 characters keeps its first 127, and the terminating zero goes to
            // slot[127], the last byte of the slot.
            const size_t length = std::min(full, size_t(QV_EVENT_SHORT_TEXT - 1));
            if (full > length && log) {
                log->Error("QvEvent::ReadFromPacket : \xCA\xC2\xBC\xFE '%s' \xB5\xC4\xD7\xD6\xB7\xFB\xB4\xAE\xB2\xCE\xCA\xFD\xB3\xA4\xB6\xC8 %d \xB3\xAC\xB9\xFD 127 \xD7\xD6\xBD\xDA\xA3\xAC\xD2\xD1\xBD\xD8\xB6\xCF\xA1\xA3\n",
                           event->GetName(), int(full));
            }
            std::memcpy(slot, text, length);
            slot[length] = 0;
            break;
        }
        case 'S': {
            const char* text = nullptr;
            if (!ReadWireText(packet, event, text)) return readFailed();
            // The instance keeps its own copy, and the slot holds just the address of its
            // characters. That address is good until the instance is freed or m_strText changes,
            // so one instance can carry only one long text.
            instance->m_strText = text;
            const char* characters = instance->m_strText.c_str();
            std::memcpy(slot, &characters, sizeof(characters));
            break;
        }
        case 'm':
        case 'o': {
            const void* data = nullptr;
            int32_t length = 0;
            if (!packet->ReadBlock(data, length)) return readFailed();
            // The instance's single packet serves both 'm' and 'o' arguments. For an object too,
            // the slot receives the packet's address here, not an object.
            QvMemPacket* owned = instance->m_pPacket.get();
            if (!owned->LoadFromBuffer(data, length)) {
                if (log) log->Error("QvEvent::ReadFromPacket : \xD4\xD8\xC8\xEB\xC4\xDA\xB4\xE6\xB5\xBD\xB0\xFC\xD6\xD0\xCA\xA7\xB0\xDC.\n");
                return readFailed();
            }
            std::memcpy(slot, &owned, sizeof(owned));
            if (event->GetArgType(i) == 'o') {
                // Only classes the protocol allows may be made from the wire.
                QvMemPacketArchive archive(*owned, true);
                const QvClassType* type = QvClassType::ReadFromArchive(&archive);
                // Finding the class consumed the start of the packet, so reading is set back to
                // the beginning for whoever creates the object later.
                owned->BeginRead();
                // An unknown class gives a null type, which is refused, as is every class when the
                // set has no filter.
                if (!set->AcceptsObjectClass(type)) {
                    if (log) {
                        log->Error("QvEvent::ReadFromPacket : \xCA\xC2\xBC\xFE '%s' \xB5\xC4\xB6\xD4\xCF\xF3\xC0\xE0 '%s' \xB2\xBB\xD4\xCA\xD0\xED\xB4\xD3\xCD\xF8\xC2\xE7\xB4\xB4\xBD\xA8\xA1\xA3\n",
                                   event->GetName(), type ? type->GetName() : "?");
                    }
                    return readFailed();
                }
            }
            break;
        }
        case 'p':
            if (log) {
                log->Error("QvEvent::ReadFromPacket : \xCA\xC2\xBC\xFE '%s' \xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF1\xCA\xBD\xD7\xD6\xB7\xFB\xB4\xAE '%s' \xB4\xED\xCE\xF3\xA3\xAC\xCD\xF8\xC2\xE7\xCA\xC2\xBC\xFE\xB2\xBB\xC4\xDC\xD3\xC3\xD6\xB8\xD5\xEB\xB2\xCE\xCA\xFD\xA1\xA3\n",
                           event->GetName(), event->GetFormat());
            }
            return readFailed();
        default: return readFailed();
        }
    }
    return instance;
}

// Accepts everything by default; a derived sender overrides it to hold back events before
// delivery.
bool QvEventRemoteSender::AcceptEvent(QvArgWord, QvEvent*, QvMemPacket*) { return true; }

bool QvEventRemoteSender::ReceiveEvent(QvMemPacket* packet, QvObject* target) {
    QvEvent* instance = QvEvent::ReadFromPacket(packet, m_pEventSet);
    if (instance == nullptr) return false;
    // A refused event is freed without being delivered, yet the result is still true, because true
    // reports that an event was read and not that someone handled it.
    if (AcceptEvent(0, instance, packet)) {
        QvArgWord words[QvArg::MAX_ARG];
        const QvEventDef* def = nullptr;
        if (QvEvent::GetEventArgs(instance, words, &def)) DeliverReceived(target, def, words);
    }
    // Must come after delivery: the words may point at text or a packet held by the instance. A
    // handler that needs them later has to make its own copy.
    QvEvent::Free(instance);
    return true;
}

}  // namespace qv_base

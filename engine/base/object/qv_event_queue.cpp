/*
 * Keeps posted events in a fixed pool until qvBaseClock reaches their due time, then hands them to
 * an object, the engine broadcast or a sender's remote path. Alloc takes an instance off the free
 * list and copies the arguments into it by format letter. Schedule stamps a due time and a
 * sequence number and pushes it on the heap. ServiceEvents turns the stored bytes back into words,
 * delivers them and frees the instance. All of this works on the one queue returned by Queue(). An
 * instance fresh from Alloc is on neither the free list nor the heap until it is scheduled or
 * freed.
 */
#include "qv_event_queue.h"

#include "qv_archive.h"
#include "qv_clock.h"
#include "qv_event_broadcast.h"
#include "qv_event_remote.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_mem_packet_archive.h"
#include "qv_memory.h"
#include "qv_object.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qv_base {

// The fixed pool of instances, the free list, and the queue: a binary
// min-heap over the pool, ordered by due time and then by scheduling order,
// so equal due times keep posting order. Nothing is allocated per post.
struct QvEventQueue {
    QvEvent instances[QV_EVENT_POOL_SIZE];
    QvEventLink freeList;
    // Entries 0 to queued - 1 are in use and the rest are null. Each queued instance keeps its own
    // index in m_iQueueSlot, so Remove needs no search.
    QvEvent* heap[QV_EVENT_POOL_SIZE] = {};
    QvEvent* scratch[QV_EVENT_POOL_SIZE] = {};   // cancelled instances, for freeing in queue order
    // Grows with each Schedule, so no two queued instances share a number. Release sets an
    // instance's number back to 0.
    uint64_t nextSequence = 1;
    int queued = 0;   // instances in the heap
    int free = 0;

    // Every link gets its instance as owner, because TakeFree finds only a link on the free list
    // and has to get from there to the instance.
    QvEventQueue() {
        for (QvEvent& instance : instances) {
            instance.m_link.m_pOwner = &instance;
            instance.m_link.AppendTo(freeList);
            instance.m_bFree = true;
        }
        free = QV_EVENT_POOL_SIZE;
    }

    // Whether a is serviced before b.
    static bool Before(const QvEvent* a, const QvEvent* b) {
        // Sequence numbers of queued instances differ, so this is a strict order without ties,
        // which both the heap and the sort in CancelEvents rely on.
        if (a->m_iDueSeconds != b->m_iDueSeconds) return a->m_iDueSeconds < b->m_iDueSeconds;
        if (a->m_iDueMs != b->m_iDueMs) return a->m_iDueMs < b->m_iDueMs;
        return a->m_qwSequence < b->m_qwSequence;
    }

    void Place(int slot, QvEvent* instance) {
        heap[slot] = instance;
        instance->m_iQueueSlot = slot;
    }

    // Holds the instance aside and pulls later parents down into the gap until its place is found.
    // Slots 5 and 6 both have parent 2.
    void SiftUp(int slot) {
        QvEvent* instance = heap[slot];
        while (slot > 0) {
            const int parent = (slot - 1) / 2;
            if (!Before(instance, heap[parent])) break;
            Place(slot, heap[parent]);
            slot = parent;
        }
        Place(slot, instance);
    }

    // The gap moves down here, and the earlier of the two children rises because it must also
    // precede its sibling. With 6 queued, slot 2 has the single child 5, and the bound check keeps
    // slot 6 from being read.
    void SiftDown(int slot) {
        QvEvent* instance = heap[slot];
        for (;;) {
            int child = 2 * slot + 1;
            if (child >= queued) break;
            if (child + 1 < queued && Before(heap[child + 1], heap[child])) ++child;
            if (!Before(heap[child], instance)) break;
            Place(slot, heap[child]);
            slot = child;
        }
        Place(slot, instance);
    }

    void Push(QvEvent* instance) {
        Place(queued++, instance);
        SiftUp(queued - 1);
    }

    // Fills the gap with the last heap entry, then restores the order around it. The removed
    // instance is never compared, so Schedule and Free may overwrite its due time before calling
    // this.
    void Remove(QvEvent* instance) {
        const int slot = instance->m_iQueueSlot;
        instance->m_iQueueSlot = -1;
        QvEvent* last = heap[--queued];
        heap[queued] = nullptr;
        // The removed instance was itself the last entry, so there is no gap to fill.
        if (slot == queued) return;
        Place(slot, last);
        // The last entry may come from another branch and be due before the gap's parent; then it
        // has to rise instead of sink.
        if (slot > 0 && Before(last, heap[(slot - 1) / 2])) SiftUp(slot);
        else SiftDown(slot);
    }

    // Restores the heap after CancelEvents has closed gaps in it. All slot numbers are rewritten
    // first, since leaves that never move would keep stale ones. Sifting starts at the last entry
    // with a child: with 5 queued that is slot 1, whose children are 3 and 4.
    void Rebuild() {
        for (int slot = 0; slot < queued; ++slot) heap[slot]->m_iQueueSlot = slot;
        for (int slot = queued / 2 - 1; slot >= 0; --slot) SiftDown(slot);
    }
};

namespace {

// Built on the first call, so its use does not depend on the order in which files initialize their
// statics.
QvEventQueue& Queue() {
    static QvEventQueue queue;
    return queue;
}

QvEvent* OwnerOf(QvEventLink* link) { return static_cast<QvEvent*>(link->m_pOwner); }

bool IsPointerLetter(char letter) { return std::strchr("IVvsSpmo", letter) != nullptr; }

// Strictly later than the given time.
bool DueAfter(const QvEvent* instance, int32_t seconds, int32_t ms) {
    // An event due exactly at the given time is not later, so ServiceEvents delivers it.
    return instance->GetDueSeconds() > seconds ||
           (instance->GetDueSeconds() == seconds && instance->GetDueMilliseconds() > ms);
}

// Copies the bytes out, so the address needs no particular alignment for T.
template <class T>
T Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

}  // namespace

QvEvent::QvEvent() = default;
QvEvent::~QvEvent() { Release(); }

// The two counts need not add up to the pool size: an instance between Alloc and Schedule, or one
// being delivered, is in neither.
int QvEvent::GetQueuedCount() { return Queue().queued; }
int QvEvent::GetFreeCount() { return Queue().free; }

// The argument block is zeroed, so arguments that are not passed, or passed as null, read back as
// zeros or an empty text. After a false return the instance is only partly set up and Alloc has to
// free it.
bool QvEvent::Prepare(const QvEventDef* event) {
    m_pDef = event;
    const int size = event->GetArgSize();
    if (size > 0) {
        m_pArgs = static_cast<uint8_t*>(qvAllocZeroed(size_t(size), __FILE__, __LINE__));
        if (m_pArgs == nullptr) return false;
    }
    if (event->HasPacket() || event->HasObject()) m_pPacket = std::make_unique<QvMemPacket>();
    return true;
}

// Copies what the argument refers to, not just its address, so the poster may change or destroy
// the original before the event is due. The exception is 'p', where the bare address is kept.
void QvEvent::StoreArg(int index, const QvArg& arg) {
    const char letter = m_pDef->GetArgType(index);
    uint8_t* slot = m_pArgs + m_pDef->GetArgOffset(index);
    // A word of another kind is never taken for an address.
    const bool kindOk = QvEventDef::SameArgKind(arg.m_cType, letter);
    // Letters for plain values take the word even when the kind differs. Pointer letters get 0
    // instead, which the cases below treat like a null argument.
    const QvArgWord word = kindOk || !IsPointerLetter(letter) ? arg.m_word : 0;
    const void* pointer = reinterpret_cast<const void*>(word);
    switch (letter) {
    case 'b': *slot = word != 0 ? 1 : 0; break;
    case 'c': *slot = uint8_t(word); break;
    case 'w': {
        const uint16_t value = uint16_t(word);
        std::memcpy(slot, &value, 2);
        break;
    }
    case 'd':
    case 'i':
    case 'f': {
        const uint32_t value = uint32_t(word);
        std::memcpy(slot, &value, 4);
        break;
    }
    case 'p': std::memcpy(slot, &word, sizeof(word)); break;
    case 'I':
    case 'V':
        if (pointer) std::memcpy(slot, pointer, 8);
        break;
    case 'v':
        if (pointer) std::memcpy(slot, pointer, 12);
        break;
    case 's':
        if (pointer) {
            const char* text = static_cast<const char*>(pointer);
            // Reads no further than the limit and leaves room for the terminator: with a limit of
            // 128, a text of 200 characters keeps its first 127.
            const size_t length = strnlen(text, QV_EVENT_SHORT_TEXT - 1);
            std::memcpy(slot, text, length);
            slot[length] = 0;
        }
        break;
    case 'S': {
        // The text is assigned before its address is taken, because assigning can move the
        // characters.
        if (pointer) m_strText = static_cast<const char*>(pointer);
        const char* characters = m_strText.c_str();
        std::memcpy(slot, &characters, sizeof(characters));
        break;
    }
    case 'm': {
        if (pointer) {
            // A failed copy marks the packet, so a handler can find out through IsError.
            if (!m_pPacket->CopyData(*static_cast<const QvMemPacket*>(pointer))) m_pPacket->SetError();
        }
        QvMemPacket* packet = m_pPacket.get();
        std::memcpy(slot, &packet, sizeof(packet));
        break;
    }
    case 'o': {
        if (pointer) {
            // The object is written out now, so its later changes or deletion do not reach the
            // event. GetEventArgs builds a new object from these bytes.
            m_pPacket->BeginWrite();
            QvMemPacketArchive archive(*m_pPacket, false);
            archive.WriteObject(static_cast<QvObject*>(const_cast<void*>(pointer)), true);
        }
        QvMemPacket* packet = m_pPacket.get();
        std::memcpy(slot, &packet, sizeof(packet));
        break;
    }
    default: break;
    }
}

// Takes from the front while Free appends at the back, so the instance that has been free longest
// is reused first. Returns null when the pool is used up.
QvEvent* QvEvent::TakeFree() {
    QvEventQueue& q = Queue();
    if (q.freeList.IsEmpty()) return nullptr;
    QvEvent* instance = OwnerOf(q.freeList.m_pNext);
    instance->m_link.Unlink();
    instance->m_bFree = false;
    --q.free;
    return instance;
}

// Returns null when no instance is free or the argument block can't be allocated. Wrong counts and
// kinds are logged but do not stop the event: surplus arguments are dropped, missing ones stay
// zero or empty. The caller must schedule or free the result, or the pool loses it.
QvEvent* QvEvent::Alloc(const QvEventDef* event, int count, const QvArg* args) {
    QvLog* log = GetBaseLogger();
    QvEvent* instance = TakeFree();
    if (instance == nullptr) {
        if (log) log->Error("QvEvent::Alloc : \xCA\xC2\xBC\xFE\xB6\xD3\xC1\xD0\xD2\xD1\xC2\xFA\xA1\xA3\n");
        return nullptr;
    }
    if (count != event->GetArgCount() && log) log->Error("QvEvent::Alloc : \xCA\xC2\xBC\xFE '%s' \xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF6\xCA\xFD\xB4\xED\xCE\xF3\xA1\xA3\n", event->GetName());
    if (!instance->Prepare(event)) {
        Free(instance);
        return nullptr;
    }
    const int stored = std::min(count, event->GetArgCount());
    for (int i = 0; i < stored; ++i) {
        if (!QvEventDef::SameArgKind(args[i].m_cType, event->GetArgType(i)) && log) {
            log->Error("QvEvent::Alloc : \xCA\xC2\xBC\xFE '%s' \xB5\xDA %d \xB8\xF6\xB2\xCE\xCA\xFD\xC0\xE0\xD0\xCD '%c' \xB4\xED\xCE\xF3\xA3\xAC\xD3\xA6\xB8\xC3\xCE\xAA '%c'\xA1\xA3\n", event->GetName(), i,
                       args[i].m_cType, event->GetArgType(i));
        }
        instance->StoreArg(i, args[i]);
    }
    // Texts and packets not passed still point at the instance's own (empty) ones.
    for (int i = stored; i < event->GetArgCount(); ++i) {
        const char letter = event->GetArgType(i);
        if (letter == 'S' || letter == 'm' || letter == 'o') instance->StoreArg(i, QvArg(letter, 0));
    }
    return instance;
}

void QvEvent::Schedule(QvEvent* instance, QvObject* target, const QvClassType* type, int delayMs, bool broadcast,
                       bool remote) {
    QV_ASSERT(qvEventSystemStarted() && "bInitialized");
    QvEventQueue& q = Queue();
    // A negative delay means now: the due time never lies before the clock.
    const int64_t total = int64_t(qvBaseClock.m_iMilliseconds) + std::max(delayMs, 0);
    // The sum carries into the seconds: at 5 s 900 ms a delay of 250 gives 1150, so the event is
    // due at 6 s 150 ms.
    instance->m_iDueSeconds = int32_t(qvBaseClock.m_iSeconds + total / 1000);
    instance->m_iDueMs = int32_t(total % 1000);
    instance->m_pTarget = target;
    instance->m_pClassType = type;
    instance->m_bBroadcast = broadcast;
    instance->m_bRemote = remote;
    // A new number on every call puts a rescheduled event behind those already waiting for the
    // same time.
    instance->m_qwSequence = q.nextSequence++;
    // An instance that is already queued is moved, not entered a second time.
    if (instance->m_iQueueSlot >= 0) {
        q.Remove(instance);
    } else if (instance->m_link.IsLinked()) {
        if (instance->m_bFree) --q.free;
        instance->m_link.Unlink();
    }
    instance->m_bFree = false;
    q.Push(instance);
}

// The sender is stored as the target, so cancelling the sender's events also drops remote ones
// that have not gone out yet.
void QvEvent::ScheduleRemote(QvEvent* instance, QvObject* sender, QvArgWord remoteTarget, int delayMs) {
    Schedule(instance, sender, sender->GetClassType(), delayMs, false, true);
    instance->m_remoteTarget = remoteTarget;
}

// The inverse of StoreArg. Words for texts, vectors, pairs and packets point into the instance and
// are valid only until it is released. The words array must have room for QvArg::MAX_ARG entries,
// as all of them are cleared first.
bool QvEvent::GetEventArgs(QvEvent* instance, QvArgWord* words, const QvEventDef** event) {
    const QvEventDef* def = instance->m_pDef;
    if (event) *event = def;
    for (int i = 0; i < QvArg::MAX_ARG; ++i) words[i] = 0;
    const int count = std::min(def->GetArgCount(), int(QvArg::MAX_ARG));
    for (int i = 0; i < count; ++i) {
        const uint8_t* slot = instance->m_pArgs + def->GetArgOffset(i);
        switch (def->GetArgType(i)) {
        case 'b': words[i] = *slot; break;
        // Sign-extended, so a stored byte 0xFE comes back as -2; the 'w' below is zero-extended
        // and keeps 0xFFFE as 65534.
        case 'c': words[i] = QvArgWord(int64_t(int8_t(*slot))); break;
        case 'w': words[i] = Load<uint16_t>(slot); break;
        case 'd':
        case 'i': words[i] = QvArgWord(int64_t(Load<int32_t>(slot))); break;
        case 'f': words[i] = Load<uint32_t>(slot); break;
        case 'p': words[i] = Load<QvArgWord>(slot); break;
        case 'I':
        case 'V':
        case 'v':
        case 's': words[i] = reinterpret_cast<QvArgWord>(slot); break;
        case 'S': words[i] = reinterpret_cast<QvArgWord>(instance->m_strText.c_str()); break;
        case 'm': words[i] = reinterpret_cast<QvArgWord>(instance->m_pPacket.get()); break;
        // Every call rewinds the packet and builds another object, which then belongs to the
        // caller.
        case 'o': {
            QvMemPacket& packet = *instance->m_pPacket;
            packet.BeginRead();
            QvMemPacketArchive archive(packet, true);
            words[i] = reinterpret_cast<QvArgWord>(archive.ReadObject(nullptr));
            break;
        }
        default:
            if (QvLog* log = GetBaseLogger()) {
                log->Error("QvEvent::GetEventArgs : \xCA\xC2\xBC\xFE '%s' \xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF1\xCA\xBD\xD7\xD6\xB7\xFB\xB4\xAE '%s' \xB4\xED\xCE\xF3.\n", def->GetName(),
                           def->GetFormat());
            }
            return false;
        }
    }
    return true;
}

// Clears the contents only. The free flag, the queue slot and the list link are left to the
// caller, which has to keep them in step with the queue.
void QvEvent::Release() {
    if (m_pArgs) qvFree(m_pArgs, __FILE__, __LINE__);
    m_pArgs = nullptr;
    m_pDef = nullptr;
    m_iDueSeconds = m_iDueMs = 0;
    m_pTarget = nullptr;
    m_pObject2 = nullptr;
    m_remoteTarget = 0;
    m_pClassType = nullptr;
    m_bBroadcast = m_bRemote = m_bReceived = false;
    // Swapping with a temporary gives the text's memory back, where clear() could leave a long
    // buffer attached to a pooled instance.
    std::string().swap(m_strText);
    m_pPacket.reset();
    m_qwSequence = 0;
}

// Accepts null and an instance that is already free, so a second call does not link it or count it
// twice. A queued instance is taken out of the heap first.
void QvEvent::Free(QvEvent* instance) {
    if (instance == nullptr || instance->m_bFree) return;
    QvEventQueue& q = Queue();
    instance->Release();
    if (instance->m_iQueueSlot >= 0) q.Remove(instance);
    if (instance->m_link.IsLinked()) instance->m_link.Unlink();
    instance->m_link.AppendTo(q.freeList);
    instance->m_bFree = true;
    ++q.free;
}

// Takes back every instance of the pool, including those handed out by Alloc and never scheduled.
// The free list ends up in pool order.
void QvEvent::ResetQueue() {
    QvEventQueue& q = Queue();
    for (QvEvent& instance : q.instances) {
        instance.Release();
        instance.m_iQueueSlot = -1;
        if (instance.m_link.IsLinked()) instance.m_link.Unlink();
    }
    std::fill(std::begin(q.heap), std::end(q.heap), nullptr);
    for (QvEvent& instance : q.instances) {
        instance.m_link.AppendTo(q.freeList);
        instance.m_bFree = true;
    }
    q.queued = 0;
    q.free = QV_EVENT_POOL_SIZE;
}

// A null event matches all of the object's events. An event whose handler is running has already
// left the heap and is not affected.
void QvEvent::CancelEvents(QvObject* object, const QvEventDef* event) {
    if (!qvEventSystemStarted()) return;
    QvEventQueue& q = Queue();
    // Keep the others in the heap, then free the cancelled ones in queue
    // order, as a walk of the queue from its head would.
    int kept = 0, cancelled = 0;
    for (int slot = 0; slot < q.queued; ++slot) {
        QvEvent* instance = q.heap[slot];
        if (instance->m_pTarget == object && (event == nullptr || instance->m_pDef == event)) {
            q.scratch[cancelled++] = instance;
            instance->m_iQueueSlot = -1;
        } else {
            // kept never runs ahead of slot, so this overwrites only entries that have been looked
            // at.
            q.heap[kept++] = instance;
        }
    }
    if (cancelled == 0) return;
    for (int slot = kept; slot < q.queued; ++slot) q.heap[slot] = nullptr;
    q.queued = kept;
    q.Rebuild();
    // The sort has to come before the freeing, because Release clears the due time and sequence
    // that Before compares.
    std::sort(q.scratch, q.scratch + cancelled, &QvEventQueue::Before);
    for (int i = 0; i < cancelled; ++i) Free(q.scratch[i]);
}

namespace {

// A due remote instance: its arguments written through the sender's object.
// An object argument was made from the instance's packet for the writing
// alone and goes with it.
void SendRemote(QvObject& sender, QvArgWord remoteTarget, const QvEventDef* def, const QvArgWord* words) {
    QvArg args[QvArg::MAX_ARG];
    const int count = std::min(def->GetArgCount(), int(QvArg::MAX_ARG));
    for (int i = 0; i < count; ++i) args[i] = QvArg(def->GetArgType(i), words[i]);
    (void)sender.ProcessRemoteEventArgs(remoteTarget, def, count, args);
    for (int i = 0; i < count; ++i) {
        if (def->GetArgType(i) == 'o') delete reinterpret_cast<QvObject*>(words[i]);
    }
}

}  // namespace

void QvEvent::ServiceEvents() {
    QvEventQueue& q = Queue();
    // Only what was queued before this call: an event that reposts itself
    // with no delay waits for the next service instead of looping here.
    const uint64_t limit = q.nextSequence;
    // The time is read once, so a handler that moves the clock does not change what is due in this
    // call.
    const int32_t nowSeconds = qvBaseClock.m_iSeconds;
    const int32_t nowMs = qvBaseClock.m_iMilliseconds;
    int delivered = 0;
    while (q.queued > 0) {
        QvEvent* instance = q.heap[0];
        // Stopping at the first new event skips no older one that is due: a new event is due no
        // earlier than the clock, and on equal times the older one has the lower sequence.
        if (DueAfter(instance, nowSeconds, nowMs) || instance->m_qwSequence >= limit) return;
        QvArgWord words[QvArg::MAX_ARG];
        const QvEventDef* def = nullptr;
        const bool ok = GetEventArgs(instance, words, &def);
        // Taken out before the handler runs. If the handler cancels the target's events or deletes
        // the target, this instance must not be freed while its words are in use.
        q.Remove(instance);
        if (ok) {
            if (instance->m_bBroadcast) {
                if (QvEventBroadcast* broadcast = qvGetEngineBroadcast()) broadcast->Dispatch(def, words);
            } else if (instance->m_bRemote) {
                QV_ASSERT(instance->m_pTarget);
                SendRemote(*instance->m_pTarget, instance->m_remoteTarget, def, words);
            } else {
                QV_ASSERT(instance->m_pTarget);
                const bool handled = instance->m_pTarget->ProcessEvent(def, words);
                // An object made for the handler is its to keep; nobody took this one.
                if (!handled && def->HasObject()) {
                    for (int i = 0; i < def->GetArgCount(); ++i) {
                        if (def->GetArgType(i) == 'o') delete reinterpret_cast<QvObject*>(words[i]);
                    }
                }
            }
        }
        // Only now may the arguments go, since the words given to the handler point into them.
        Free(instance);
        // This only logs; it is the sequence limit above that ends the loop.
        if (++delivered > QV_EVENT_OVERFLOW) {
            if (QvLog* log = GetBaseLogger()) log->Error("Event overflow.  Possible infinite loop in script.\n");
        }
    }
}

}  // namespace qv_base

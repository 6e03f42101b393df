/*
 * Registers engine classes, builds their event dispatch tables and gives objects events and named
 * variables. Each QvClassType links itself into a name-sorted global list when constructed.
 * qvObjectSystemInit later attaches the classes into a tree, fills the tables, numbers the tree
 * and builds the lookup vectors; qvObjectSystemShutdown drops tables and vectors but keeps the
 * list, so the system can start again. An event sent to a QvObject indexes its class's table by
 * event id and calls the handler found there. Posted events pass the same handler check before
 * they are queued. Event definitions need their ids before init, because the table size is fixed
 * there.
 */
#include "qv_object.h"

#include "qv_archive.h"
#include "qv_log.h"
#include "qv_mem_packet_archive.h"
#include "qv_memory.h"
#include "qv_str.h"
#include "qv_var.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace qv_base {

QvEventDef g_evImmediateRemove("<immediateremove>", "");
QvEventDef g_evRemove("remove", "");

namespace {

// Zero-initialised before any static initialiser runs, so registrations from
// any file find the list ready.
QvClassType* g_pClassList = nullptr;
// Selects the lookup path in Find and FindById: list walk while false, binary search in the
// vectors while true.
bool g_bStarted = false;
int32_t g_iLiveObjects = 0;
int32_t g_iDispatchBytes = 0;
// Event count taken at init. It is the length of each dispatch table and therefore the bound
// GetHandler checks against.
int g_iEventCount = 0;
bool g_bDuplicateRegistration = false;
// Both vectors exist only between init and shutdown. They are filled once, so a class constructed
// in between is not found by name or id until the next init.
std::vector<QvClassType*>* g_pByName = nullptr;
std::vector<QvClassType*>* g_pById = nullptr;
// Head of the sibling chain of classes without a base; those have no parent record to hold it.
QvClassType* g_pRootFirstChild = nullptr;

// The sorted list and the binary search by name must use this same byte order, otherwise
// lower_bound would miss entries.
int CompareNames(const char* a, const char* b) { return std::strcmp(a, b); }

// Handed to the variable system as a callback, hence the void pointer; it must really point to a
// QvObject. A variable whose level is above the caller's is reported as missing: level 2 is hidden
// from a caller passing 1.
QvVar* FindMemberVarOfObject(void* object, const char* name, int32_t level) {
    if (object == nullptr) return nullptr;
    QvVar* var = static_cast<QvObject*>(object)->GetClassType()->FindMemberVar(name);
    if (var == nullptr || var->GetLevel() > level) return nullptr;
    return var;
}

}  // namespace

// Keeps the global list sorted by name while inserting. A duplicate is still linked in, since
// other code may hold a pointer to the record; it is only reported.
QvClassType::QvClassType(const char* name, uint16_t id, int32_t size, Factory factory, QvClassType* base,
                         const QvEventMapEntry* eventMap)
    : m_szName(name), m_iObjectSize(size), m_wClassTypeID(id), m_pFactory(factory), m_pBase(base),
      m_pEventMap(eventMap) {
    QvClassType** place = &g_pClassList;
    for (QvClassType* other = g_pClassList; other != nullptr; other = other->m_pNext) {
        if (CompareNames(other->m_szName, name) == 0 || (id != 0 && other->m_wClassTypeID == id)) {
            // A programming mistake; the first record of the name or id keeps being found.
            std::fprintf(stderr, "QvClassType: class '%s' (id %u) registered twice\n", name, unsigned(id));
            // Remembered so that init can repeat the report through the logger.
            g_bDuplicateRegistration = true;
        }
    }
    while (*place != nullptr && CompareNames((*place)->m_szName, name) <= 0) place = &(*place)->m_pNext;
    // The walk passes equal names too, so a second "A" lands behind the first and lookups by name
    // keep returning the earlier record. Holding the address of the link, not the node, makes
    // insertion at the head need no special case.
    m_pNext = *place;
    *place = this;
}

QvClassType::~QvClassType() {
    for (QvClassType** place = &g_pClassList; *place != nullptr; place = &(*place)->m_pNext) {
        // Compared by address, because duplicate records can share a name.
        if (*place == this) {
            *place = m_pNext;
            break;
        }
    }
    // A class without handlers of its own borrows its base's table, and only the owner may free
    // it. After shutdown the flag is false, so nothing is freed twice.
    if (m_bOwnsTable) delete[] m_pDispatch;
}

QvClassType* QvClassType::GetFirst() { return g_pClassList; }

// Returns null when the class has no table or the event's id lies outside the range known at init.
// Callers take null as "not handled".
const QvEventHandler* QvClassType::GetHandler(const QvEventDef* event) const {
    const int id = event->GetEventID();
    if (m_pDispatch == nullptr || id < 0 || id >= g_iEventCount) return nullptr;
    return m_pDispatch[id];
}

// Searches just the chain hanging on this record; m_pBase is not consulted here.
QvVar* QvClassType::FindMemberVar(const char* name) const {
    if (name == nullptr) return nullptr;
    for (QvVar* var = m_pMemberVars; var != nullptr; var = var->GetNext()) {
        if (var->GetName() == name) return var;
    }
    return nullptr;
}

// Gives the same answer before and after start-up: lower_bound stops at the first of several equal
// names, as the list walk does.
QvClassType* QvClassType::Find(const char* name) {
    if (name == nullptr) return nullptr;
    if (g_bStarted) {
        auto& byName = *g_pByName;
        auto it = std::lower_bound(byName.begin(), byName.end(), name, [](QvClassType* type, const char* key) {
            return CompareNames(type->m_szName, key) < 0;
        });
        return it != byName.end() && CompareNames((*it)->m_szName, name) == 0 ? *it : nullptr;
    }
    for (QvClassType* type = g_pClassList; type != nullptr; type = type->m_pNext) {
        if (CompareNames(type->m_szName, name) == 0) return type;
    }
    return nullptr;
}

QvClassType* QvClassType::FindById(uint16_t id) {
    // Id 0 means the class has no id, and several classes may share it, so it never matches.
    if (id == 0) return nullptr;
    if (g_bStarted) {
        auto& byId = *g_pById;
        auto it = std::lower_bound(byId.begin(), byId.end(), id,
                                   [](QvClassType* type, uint16_t key) { return type->m_wClassTypeID < key; });
        return it != byId.end() && (*it)->m_wClassTypeID == id ? *it : nullptr;
    }
    for (QvClassType* type = g_pClassList; type != nullptr; type = type->m_pNext) {
        if (type->m_wClassTypeID == id) return type;
    }
    return nullptr;
}

// A class registered without a factory cannot be created; the attempt is logged and yields null,
// which callers have to check.
QvObject* QvClassType::CreateObject() const {
    if (m_pFactory == nullptr) {
        if (QvLog* log = GetBaseLogger()) {
            log->Error("QvClassType: Trying to create object which is not QV_OBJECT_DECLARE: %s.\n", m_szName);
        }
        return nullptr;
    }
    return m_pFactory();
}

QvObject* QvClassType::CreateObjectByName(const char* name) {
    const QvClassType* type = Find(name);
    return type ? type->CreateObject() : nullptr;
}

QvObject* QvClassType::CreateObjectById(uint16_t id) {
    const QvClassType* type = FindById(id);
    return type ? type->CreateObject() : nullptr;
}

QvObject* qvRefuseAbstract(const char* className) {
    if (QvLog* log = GetBaseLogger()) log->Error("Cannot instanciate abstract class %s.", className);
    return nullptr;
}

// Writes an id twice, or, for id 0, a zero word, a length byte and the name without terminator. Id
// 7 becomes the words 7, 7; "QvObject" with id 0 becomes 0, 8 and eight characters. The id 0xFFFF
// is barred because ReadFromArchive takes it as the mark of a 16-bit length.
void QvClassType::WriteToArchive(QvArchive* archive) const {
    QV_ASSERT(archive->IsStoring());
    QV_ASSERT(m_wClassTypeID != 0xFFFF);
    uint16_t id = m_wClassTypeID;
    archive->Serialize(id);
    if (id != 0) {
        archive->Serialize(id);
        return;
    }
    // Names of 64 bytes or more cannot be read back; registered names are short.
    const size_t length = std::strlen(m_szName);
    uint8_t shortLength = uint8_t(std::min<size_t>(length, 255));
    archive->Serialize(shortLength);
    archive->Serialize(const_cast<char*>(m_szName), int32_t(shortLength));
}

// The first word decides the layout: 0 is followed by a byte length, 0xFFFF by a 16-bit length,
// and anything else by a second word holding the id. Null covers both a failed read and a class
// that is not registered.
QvClassType* QvClassType::ReadFromArchive(QvArchive* archive) {
    QV_ASSERT(archive->IsLoading());
    uint16_t first = 0;
    archive->Serialize(first);
    if (qvArchiveFailed(*archive)) return nullptr;
    uint32_t length = 0;
    if (first == 0) {
        uint8_t shortLength = 0;
        archive->Serialize(shortLength);
        length = shortLength;
    } else if (first == 0xFFFF) {
        uint16_t longLength = 0;
        archive->Serialize(longLength);
        length = longLength;
    } else {
        uint16_t second = 0;
        archive->Serialize(second);
        if (qvArchiveFailed(*archive)) return nullptr;
        return FindById(second);
    }
    // At most 63 characters fit beside the terminator in the buffer. A longer name is refused
    // before its characters are read, so the archive then stands at the start of the name.
    if (qvArchiveFailed(*archive) || length >= 64) return nullptr;
    char name[64] = {};
    if (length > 0) archive->Serialize(name, int32_t(length));
    if (qvArchiveFailed(*archive)) return nullptr;
    name[length] = 0;
    return Find(name);
}

// Links the class into the tree and gives it a dispatch table. The base is attached first,
// whatever the list order, because its finished table may be shared below. The flag turns the
// later visit from the init loop into a no-op.
void QvClassType::Attach(int eventCount) {
    if (m_bAttached) return;
    m_bAttached = true;
    if (m_pBase) m_pBase->Attach(eventCount);
    QvClassType*& firstChild = m_pBase ? m_pBase->m_pFirstChild : g_pRootFirstChild;
    m_pParent = m_pBase;
    m_pNextSibling = firstChild;
    firstChild = this;
    // Until the numbering pass, m_iLast counts descendants: each class adds one to every ancestor.
    for (QvClassType* ancestor = m_pBase; ancestor != nullptr; ancestor = ancestor->m_pBase) ++ancestor->m_iLast;
    const bool ownMap = m_pEventMap != nullptr && m_pEventMap[0].m_pEvent != nullptr;
    // Without own handlers the table would equal the base's, so the pointer is shared. A root
    // class has nothing to share and gets its own table even if its map is empty.
    if (!ownMap && m_pBase) {
        m_pDispatch = m_pBase->m_pDispatch;
        m_bOwnsTable = false;
        return;
    }
    // The trailing parentheses zero the slots; the fill loop below relies on null meaning "not yet
    // taken".
    m_pDispatch = new const QvEventHandler*[size_t(eventCount) + 1]();
    m_bOwnsTable = true;
    // Counts the event slots without the extra one: 100 events with 8-byte pointers add 800.
    g_iDispatchBytes += int32_t(sizeof(QvEventHandler*) * size_t(eventCount));
    // Walks from the class up to its root, so the most derived handler claims a slot first and
    // base entries fill only what is left.
    for (const QvClassType* type = this; type != nullptr; type = type->m_pBase) {
        if (type->m_pEventMap == nullptr) continue;
        for (const QvEventMapEntry* entry = type->m_pEventMap; entry->m_pEvent != nullptr; ++entry) {
            const int id = entry->m_pEvent->GetEventID();
            if (id < 0 || id >= eventCount) {
                // A definition that failed its checks: reported at start-up already.
                if (QvLog* log = GetBaseLogger()) {
                    log->Error("QvClassType: class '%s' handles event '%s' which has no id\n", m_szName,
                               entry->m_pEvent->GetName());
                }
                continue;
            }
            if (m_pDispatch[id] != nullptr) continue;
            // Too many handler arguments only cause a warning; the handler is still entered.
            // Taking fewer arguments than the event carries is accepted silently.
            if (entry->m_handler.m_iArgs > entry->m_pEvent->GetArgCount()) {
                if (QvLog* log = GetBaseLogger()) {
                    log->Warn("QvClassType: handler of '%s' in class '%s' takes %d arguments, the event has %d\n",
                              entry->m_pEvent->GetName(), m_szName, entry->m_handler.m_iArgs,
                              entry->m_pEvent->GetArgCount());
                }
            }
            // Points into the event map itself, so the maps must outlive the tables.
            m_pDispatch[id] = &entry->m_handler;
        }
    }
}

bool qvObjectSystemStarted() { return g_bStarted; }

void qvObjectSystemInit() {
    QvLog* log = GetBaseLogger();
    if (g_bStarted) {
        if (log) log->Warn("qvObjectSystemInit ...Already init\n");
        return;
    }
    // The flag is never cleared, so each start reports the duplicate again.
    if (g_bDuplicateRegistration && log) log->Error("QvClassType: a class name or id is registered twice\n");
    g_iEventCount = QvEvent::GetEventDefCount();
    g_pRootFirstChild = nullptr;
    int classCount = 0;
    // Shutdown leaves numbers and links behind, so they are cleared here. This must be a complete
    // pass before attaching: if "A" derives from "Z", attaching "A" already raises the count in
    // "Z", and a later reset would lose it.
    for (QvClassType* type = g_pClassList; type != nullptr; type = type->m_pNext) {
        type->m_iNumber = type->m_iLast = 0;
        type->m_pFirstChild = type->m_pNextSibling = type->m_pParent = nullptr;
    }
    for (QvClassType* type = g_pClassList; type != nullptr; type = type->m_pNext) {
        type->Attach(g_iEventCount);
        ++classCount;
    }
    // Pre-order numbering, children most recently attached first.
    std::map<uint16_t, QvClassType*> byId;
    // Each class gets a number smaller than those of its descendants, which follow it without
    // gaps. With Root having children B, then C, and B having child D, the order is Root 0, C 1, B
    // 2, D 3.
    int number = 0;
    int walked = 0;
    std::vector<QvClassType*> stack;
    for (QvClassType* type = g_pRootFirstChild; type != nullptr; type = type->m_pNextSibling) stack.push_back(type);
    // The stack pops from its end, so siblings are reversed to come out in chain order.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        QvClassType* type = stack.back();
        stack.pop_back();
        type->m_iNumber = number;
        // Turns the descendant count into the last number of the subtree. In the example B holds 1
        // and becomes 2 + 1 = 3, so its range is 2 to 3; a leaf ends at its own number.
        type->m_iLast += number;
        ++number;
        ++walked;
        // emplace keeps an existing entry, so of two classes with one id the first one walked is
        // found.
        if (type->m_wClassTypeID != 0) byId.emplace(type->m_wClassTypeID, type);
        const size_t mark = stack.size();
        for (QvClassType* child = type->m_pFirstChild; child != nullptr; child = child->m_pNextSibling) {
            stack.push_back(child);
        }
        std::reverse(stack.begin() + std::ptrdiff_t(mark), stack.end());
    }
    // Each listed class has to be reached exactly once through the tree.
    QV_ASSERT(walked == classCount && "iListClassCnt==iClassCnt");
    // Neither vector needs sorting: the list is in name order already and the map iterates by
    // ascending id.
    g_pByName = new std::vector<QvClassType*>();
    for (QvClassType* type = g_pClassList; type != nullptr; type = type->m_pNext) g_pByName->push_back(type);
    g_pById = new std::vector<QvClassType*>();
    for (auto& [id, type] : byId) g_pById->push_back(type);
    qvSetVarMemberFinder(&FindMemberVarOfObject);
    g_bStarted = true;
}

// Does nothing unless started. Clearing m_bAttached is what lets the next init attach the classes
// again, with a possibly different event count.
void qvObjectSystemShutdown() {
    if (!g_bStarted) return;
    for (QvClassType* type = g_pClassList; type != nullptr; type = type->m_pNext) {
        if (type->m_bOwnsTable) delete[] type->m_pDispatch;
        type->m_pDispatch = nullptr;
        type->m_bOwnsTable = false;
        type->m_bAttached = false;
    }
    delete g_pByName;
    delete g_pById;
    g_pByName = g_pById = nullptr;
    g_iDispatchBytes = 0;
    qvSetVarMemberFinder(nullptr);
    g_bStarted = false;
}

// Prints one row per class in the same pre-order as the numbering; needs the tree built by init.
void qvDumpClassTree(QvLog* log) {
    QV_ASSERT(log != nullptr && "pLog!=NULL");
    log->Info(" %-30s %4s %4s %4s %6s\n", "\xC0\xE0\xC3\xFB", "\xC0\xE0ID", "\xD7\xD3\xC0\xE0", "\xCA\xC2\xBC\xFE", "\xB4\xF3\xD0\xA1");
    struct Item {
        QvClassType* type;
        int depth;
    };
    std::vector<Item> stack;
    std::vector<QvClassType*> roots;
    for (QvClassType* type = g_pRootFirstChild; type != nullptr; type = type->m_pNextSibling) roots.push_back(type);
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, 0});
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const QvClassType* type = item.type;
        // Counts the entries of the class's own map; inherited handlers are not included.
        int events = 0;
        if (type->m_pEventMap) {
            while (type->m_pEventMap[events].m_pEvent != nullptr) ++events;
        }
        char name[128];
        // Indents by two spaces per level, so depth 3 gives six. Longer results are cut to 127
        // characters.
        std::snprintf(name, sizeof(name), "%*s%s", item.depth * 2, "", type->m_szName);
        // The difference of the two numbers is the count of all descendants, not just direct
        // children.
        log->Info(" %-30s %4d %4d %4d %6d\n", name, int(type->m_wClassTypeID), type->m_iLast - type->m_iNumber,
                  events, type->m_iObjectSize);
        std::vector<QvClassType*> children;
        for (QvClassType* child = type->m_pFirstChild; child != nullptr; child = child->m_pNextSibling) {
            children.push_back(child);
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, item.depth + 1});
    }
}

void qvPrintObjectStatus(QvLog* log) {
    if (log == nullptr) return;
    // The byte figure is the dispatch table total; the memory of the objects is not part of it.
    log->Info("Object memory status: %i bytes allocated in %i objects\n", g_iDispatchBytes, g_iLiveObjects);
}

// QvObject -----------------------------------------------------------------

QV_EVENT_MAP_BEGIN(QvObject)
QV_EVENT_HANDLER(g_evImmediateRemove, &QvObject::DeleteSelf)
QV_EVENT_HANDLER(g_evRemove, &QvObject::OnRemove)
QV_EVENT_MAP_END()

QvClassType QvObject::s_classType("QvObject", 0, int32_t(sizeof(QvObject)), nullptr, nullptr, QvObject::s_aEventMap);

QvObject::QvObject() { ++g_iLiveObjects; }

// Events still pending for this object have to go before its memory does, or they would be
// delivered to a dead object. The same holds for its broadcast registrations. The loop ends only
// because ReleaseRecord takes the record out of m_registrations.
QvObject::~QvObject() {
    QvEvent::CancelEvents(this, nullptr);
    while (m_registrations.IsLinked()) {
        auto* record = static_cast<QvEventListener*>(m_registrations.m_pNext->m_pOwner);
        record->m_pBroadcast->ReleaseRecord(record);
    }
    --g_iLiveObjects;
}

int32_t QvObject::GetLiveObjectCount() { return g_iLiveObjects; }

int QvObject::Serialize(QvArchive*) { return 0; }

// Throws on failure because a new expression would otherwise construct the object at a null
// address.
void* QvObject::operator new(size_t size) {
    void* pointer = qvMalloc(size, __FILE__, __LINE__);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

// Serves alignments up to 16 and refuses larger ones. Such blocks must return through the aligned
// operator delete, which uses the matching free function.
void* QvObject::operator new(size_t size, std::align_val_t align) {
    if (size_t(align) > 16) throw std::bad_alloc();
    void* pointer = qvMallocAligned16(size, __FILE__, __LINE__);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

void QvObject::operator delete(void* pointer) { qvFree(pointer, __FILE__, __LINE__); }
void QvObject::operator delete(void* pointer, std::align_val_t) { qvFreeAligned16(pointer, __FILE__, __LINE__); }

// Requires an object created with new. Nothing may touch the object after this returns.
void QvObject::DeleteSelf() { delete this; }

// Posts the deletion as a separate event instead of deleting here, so whoever sent "remove" can
// still use the object when the call returns.
void QvObject::OnRemove() { PostEvent(&g_evImmediateRemove, 0); }

// Delivers at once, on the caller's stack. Looking for a handler first spares the argument copy
// when the class ignores the event; false means just that.
bool QvObject::SendEventArgs(const QvEventDef* event, int count, const QvArg* args) {
    QV_ASSERT(event);
    QV_ASSERT(qvEventSystemStarted());
    if (GetClassType()->GetHandler(event) == nullptr) return false;
    QvArgWord words[QvArg::MAX_ARG];
    QvEvent::CopyArgs(event, count, args, words);
    return ProcessEvent(event, words);
}

bool QvObject::ProcessEvent(const QvEventDef* event, const QvArgWord* words) {
    QV_ASSERT(event);
    QV_ASSERT(qvEventSystemStarted());
    const QvEventHandler* handler = GetClassType()->GetHandler(event);
    if (handler == nullptr) return false;
    // An event with more arguments than the word array holds is not delivered, yet true is
    // returned because the class does have a handler.
    if (event->GetArgCount() > QvArg::MAX_ARG) {
        if (QvLog* log = GetBaseLogger()) log->Warn("Invalid formatspec on event '%s'", event->GetName());
        return true;
    }
    // The handler may be DeleteSelf, so no member may be used after this call.
    handler->Call(this, words);
    return true;
}

// Queues the event for later. Unlike sending, posting while the event system is stopped is no
// error but returns false, as does a class without a handler; both are checked before an event
// instance is allocated.
bool QvObject::PostEventArgs(const QvEventDef* event, int delayMs, int count, const QvArg* args) {
    QV_ASSERT(event);
    if (!qvEventSystemStarted()) return false;
    if (GetClassType()->GetHandler(event) == nullptr) return false;
    QvEvent* instance = QvEvent::Alloc(event, count, args);
    if (instance == nullptr) return false;
    QvEvent::Schedule(instance, this, GetClassType(), delayMs, false, false);
    return true;
}

void QvObject::CancelEvents(const QvEventDef* event) { QvEvent::CancelEvents(this, event); }

// Member variables ------------------------------------------------------------

QvVar* QvObject::FindVar(const char* name, int32_t level) const {
    // The variable record belongs to the class, not to this object, which is why its accessors
    // take the object as a parameter.
    return FindMemberVarOfObject(const_cast<QvObject*>(this), name, level);
}

bool QvObject::HasVar(const char* name, int32_t level) const { return FindVar(name, level) != nullptr; }

// Converts the text to the variable's own type. An unknown name, a level too low, null text or a
// type not listed below leaves the object unchanged, without a report.
void QvObject::SetVarFromString(const char* name, const char* text, int32_t level) {
    QvVar* var = FindVar(name, level);
    if (var == nullptr || text == nullptr || !var->IsMember()) return;
    switch (var->GetType()) {
    case QvVar::VF_BOOL: {
        bool value;
        // Only the first 4 or 5 characters count, so "true1" is true. Other text is read as a
        // number: "0.5" gives true, while "yes" parses as 0 and gives false.
        if (QvStr::Icmpn(text, "true", 4) == 0) value = true;
        else if (QvStr::Icmpn(text, "false", 5) == 0) value = false;
        else value = std::atof(text) != 0.0;
        var->SetBool(this, value);
        break;
    }
    // Parsing stops at the first character that is not a decimal digit: "12abc" stores 12 and
    // "0x10" stores 0.
    case QvVar::VF_INT: var->SetInt(this, int32_t(std::strtol(text, nullptr, 10))); break;
    case QvVar::VF_FLOAT: var->SetFloat(this, float(std::atof(text))); break;
    case QvVar::VF_STRING: var->SetString(this, text); break;
    default: break;
    }
}

namespace {
// Shared check of the typed setters. The stored type must match exactly, with no conversion:
// setting an int on a float variable returns false and changes nothing.
template <class Setter>
bool SetTyped(QvObject* object, const char* name, int32_t level, uint32_t type, Setter set) {
    QvVar* var = object->FindVar(name, level);
    if (var == nullptr || !var->IsMember() || var->GetType() != type) return false;
    set(var);
    return true;
}
// Counterpart for the getters, with the same conditions; null makes them fall back to a default.
QvVar* FindTyped(const QvObject* object, const char* name, int32_t level, uint32_t type) {
    QvVar* var = object->FindVar(name, level);
    return var != nullptr && var->IsMember() && var->GetType() == type ? var : nullptr;
}
}  // namespace

bool QvObject::SetVarString(const char* name, const char* value, int32_t level) {
    return SetTyped(this, name, level, QvVar::VF_STRING, [&](QvVar* var) { var->SetString(this, value); });
}
bool QvObject::SetVarBool(const char* name, bool value, int32_t level) {
    return SetTyped(this, name, level, QvVar::VF_BOOL, [&](QvVar* var) { var->SetBool(this, value); });
}
bool QvObject::SetVarInt(const char* name, int32_t value, int32_t level) {
    return SetTyped(this, name, level, QvVar::VF_INT, [&](QvVar* var) { var->SetInt(this, value); });
}
bool QvObject::SetVarFloat(const char* name, float value, int32_t level) {
    return SetTyped(this, name, level, QvVar::VF_FLOAT, [&](QvVar* var) { var->SetFloat(this, value); });
}
// An empty string can mean a missing variable, a wrong type or an empty value. The other getters
// are equally ambiguous with false, 0 and null, so use HasVar to test for existence.
const char* QvObject::GetVarString(const char* name, int32_t level) const {
    const QvVar* var = FindTyped(this, name, level, QvVar::VF_STRING);
    return var ? var->GetString(this) : "";
}
bool QvObject::GetVarBool(const char* name, int32_t level) const {
    const QvVar* var = FindTyped(this, name, level, QvVar::VF_BOOL);
    return var ? var->GetBool(this) : false;
}
int32_t QvObject::GetVarInt(const char* name, int32_t level) const {
    const QvVar* var = FindTyped(this, name, level, QvVar::VF_INT);
    return var ? var->GetInt(this) : 0;
}
float QvObject::GetVarFloat(const char* name, int32_t level) const {
    const QvVar* var = FindTyped(this, name, level, QvVar::VF_FLOAT);
    return var ? var->GetFloat(this) : 0.0f;
}
void* QvObject::GetVarData(const char* name, int32_t level) {
    const QvVar* var = FindTyped(this, name, level, QvVar::VF_OBJECT);
    return var ? var->GetObject(this) : nullptr;
}
// Yields the low 32 bits of the stored pointer, so on a 64-bit build the result cannot be turned
// back into an address.
int32_t QvObject::GetVarWord(const char* name, int32_t level) const {
    const QvVar* var = FindTyped(this, name, level, QvVar::VF_OBJECTPTR);
    return var ? int32_t(reinterpret_cast<uintptr_t>(var->GetObjectPtr(this))) : 0;
}

}  // namespace qv_base

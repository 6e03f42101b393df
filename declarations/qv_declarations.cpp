/*
 * Joins the shared and client event tables into one sequence, offers lookups by name over events
 * and classes, and compares the class list with what the running program has registered. It also
 * owns the "ServerClient" event set and the rule that decides which classes may be created from
 * the wire; qvDeclareAll installs that rule on the set. The lookups return pointers into static
 * storage, so callers may keep them.
 */
#include "qv_declarations.h"

#include "qv_event.h"
#include "qv_log.h"
#include "qv_object.h"

#include <cstring>

// Defined in other source files. The explicit extern matters there too, since a const object at
// namespace scope is otherwise local to its file. The arrays have no bound here, hence the
// separate counts.
extern const SDeclaredEvent g_aDeclaredSharedEvents[];
extern const int g_aDeclaredSharedEventsCount;
extern const SDeclaredEvent g_aDeclaredClientEvents[];
extern const int g_aDeclaredClientEventsCount;
extern const SDeclaredClass g_aDeclaredClasses[];
extern const int g_aDeclaredClassesCount;

namespace {

using qv_base::QvClassType;

// Both event lists as one sequence; built on first use, after every
// declaration has been made.
const std::vector<SDeclaredEvent>& AllEvents() {
    // Filled once and not changed afterwards: spans and entry pointers handed out by the functions
    // below point into this vector, and growing it would leave them dangling.
    static const std::vector<SDeclaredEvent> all = [] {
        std::vector<SDeclaredEvent> events(g_aDeclaredSharedEvents,
                                           g_aDeclaredSharedEvents + g_aDeclaredSharedEventsCount);
        events.insert(events.end(), g_aDeclaredClientEvents, g_aDeclaredClientEvents + g_aDeclaredClientEventsCount);
        return events;
    }();
    return all;
}

}  // namespace

qv_base::QvEventSet* GetServerClientEventSet() {
    static qv_base::QvEventSet set("ServerClient");
    return &set;
}

bool qvDeclareAll() {
    GetServerClientEventSet()->SetObjectFilter(&qvIsWireCreatableClass);
    const qv_base::QvEventDefTable& table = qv_base::QvEvent::GetDefTable();
    for (const SDeclaredEvent& declared : AllEvents()) {
        // A negative id marks a definition that the event table refused. The HasError test after
        // the loop catches recorded errors that no listed event shows through its id.
        if (declared.m_pEvent->GetEventID() < 0) {
            table.ReportErrors();
            return false;
        }
    }
    if (table.HasError()) {
        table.ReportErrors();
        return false;
    }
    return true;
}

std::span<const SDeclaredEvent> qvDeclaredEvents() { return AllEvents(); }

// Linear search with an exact, case-sensitive comparison; an unknown name gives null.
const SDeclaredEvent* qvFindDeclaredEvent(std::string_view name) {
    for (const SDeclaredEvent& declared : AllEvents()) {
        if (name == declared.m_pEvent->GetName()) return &declared;
    }
    return nullptr;
}

std::span<const SDeclaredClass> qvDeclaredClasses() {
    return {g_aDeclaredClasses, size_t(g_aDeclaredClassesCount)};
}

const SDeclaredClass* qvFindDeclaredClass(std::string_view name) {
    for (const SDeclaredClass& declared : qvDeclaredClasses()) {
        if (name == declared.m_szName) return &declared;
    }
    return nullptr;
}

std::vector<const SDeclaredClass*> qvUnregisteredClasses() {
    std::vector<const SDeclaredClass*> missing;
    for (const SDeclaredClass& declared : qvDeclaredClasses()) {
        if (QvClassType::Find(declared.m_szName) == nullptr) missing.push_back(&declared);
    }
    return missing;
}

std::vector<std::string> qvCheckRegisteredClasses() {
    std::vector<std::string> problems;
    for (const SDeclaredClass& declared : qvDeclaredClasses()) {
        const QvClassType* type = QvClassType::Find(declared.m_szName);
        // An unregistered class is no difference here; qvUnregisteredClasses reports those. A
        // registered one can add up to three lines, in the order id, base, table.
        if (type == nullptr) continue;
        const std::string name = declared.m_szName;
        if (type->GetClassTypeID() != declared.m_wId) {
            problems.push_back(name + ": class id " + std::to_string(type->GetClassTypeID()) + ", listed " +
                               std::to_string(declared.m_wId));
        }
        const char* base = type->GetBase() != nullptr ? type->GetBase()->GetName() : "";
        if (std::strcmp(base, declared.m_szBase) != 0) {
            problems.push_back(name + ": base " + base + ", listed " + declared.m_szBase);
        }
        std::vector<std::string> table;
        // Stops at the entry without event. Only the class's own map is walked, so events handled
        // by a base class do not appear.
        for (const QvEventTableEntry* entry = type->GetEventMap(); entry != nullptr && entry->m_pEvent != nullptr;
             ++entry) {
            table.emplace_back(entry->m_pEvent->GetName());
        }
        const std::vector<std::string> listed(declared.m_pszTable, declared.m_pszTable + declared.m_iTableSize);
        // Order counts as well as content: the same events in another order are a difference.
        if (table != listed) {
            std::string text = name + ": event table";
            for (const std::string& event : table) text += " \"" + event + "\"";
            text += ", listed";
            for (const std::string& event : listed) text += " \"" + event + "\"";
            problems.push_back(text);
        }
    }
    return problems;
}

bool qvIsGameObjectClassId(uint16_t id) { return id >= 1001 && id <= 1012 && id != 1007; }

bool qvIsWireCreatableClass(const QvClassType* type) {
    if (type == nullptr || !qvIsGameObjectClassId(type->GetClassTypeID())) return false;
    // Looked up by name on each call because the class registers with its own code. Until
    // "CGameObject" is registered, every class is refused. Both conditions are needed: a suitable
    // id alone does not make a class a game object.
    const QvClassType* gameObject = QvClassType::Find("CGameObject");
    return gameObject != nullptr && type->IsDerivedFrom(gameObject);
}

#pragma once
// The event and class catalogue of the game logic and the client: every event
// they declare (name, argument format, flags, and for network events the set
// "ServerClient"), and the list of their registrable classes with ids, bases
// and event tables. The events are global QvEventDef objects made before the
// program entry (qv_decl_shared_events.h, qv_decl_client_events.h); the
// classes register with their own code. Main thread only.
#include "qv_event_def.h"
#include "qv_object.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv_base {
class QvClassType;
class QvEventSet;
}  // namespace qv_base

// One entry of a class's event table (event, reserved word, handler); a table
// ends at the entry without event. The classes write theirs with
// QV_EVENT_MAP_BEGIN / QV_EVENT_HANDLER / QV_EVENT_MAP_END.
using QvEventTableEntry = qv_base::QvEventMapEntry;

enum class QvDeclOwner : uint8_t { Shared, Client };

// One declared event and where it belongs.
struct SDeclaredEvent {
    qv_base::QvEventDef* m_pEvent;
    const char* m_szGroup;        // the component group that declares it
    QvDeclOwner m_owner;
    const char* m_szReceivedBy;   // server-to-client events: the receiving class, "X (listener)" or "nothing"
};

// One registrable class of the game logic or the client.
struct SDeclaredClass {
    const char* m_szName;
    uint16_t m_wId;               // 1001..1012 for the game-object classes, else 0
    const char* m_szBase;
    bool m_bAbstract;
    const char* m_szGroup;
    const char* const* m_pszTable;   // events of the class's event table, in table order
    int m_iTableSize;
};

// The network event set of the game protocol: made on first use, so that
// declarations in any source file may join it whatever the order of
// initialisation.
qv_base::QvEventSet* GetServerClientEventSet();

// Keeps every declaration of the catalogue in the program and checks the
// definitions: false (with the recorded error logged) when the event table
// refused one. Installs the rule for objects made from the wire on the set.
// Call before the event system starts.
[[nodiscard]] bool qvDeclareAll();

// Every declared event, shared game logic first, each in declaration order.
std::span<const SDeclaredEvent> qvDeclaredEvents();
const SDeclaredEvent* qvFindDeclaredEvent(std::string_view name);

// Every registrable class in the order of registration.
std::span<const SDeclaredClass> qvDeclaredClasses();
const SDeclaredClass* qvFindDeclaredClass(std::string_view name);
// The classes of the list whose code has not registered them (yet).
std::vector<const SDeclaredClass*> qvUnregisteredClasses();

// Compares each registered class of the list with its entry: class id, base
// class name and the events of its own event table in table order. Answers one
// line per difference, empty when every registered class agrees.
std::vector<std::string> qvCheckRegisteredClasses();

// The game-object ids that the protocol may create (1001..1006, 1008..1012).
bool qvIsGameObjectClassId(uint16_t id);
// An object read from the wire may only be of a registered class with one of
// those ids that derives from "CGameObject".
bool qvIsWireCreatableClass(const qv_base::QvClassType* type);

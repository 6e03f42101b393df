/*
 * Keeps the objects of one game world: creates and numbers them, finds them by id, runs the game
 * systems and creatures on each tick, and destroys objects at once or at the next flush. The world
 * owns its systems, and Shutdown deletes the objects that are left, while the user maps only refer
 * to users. Destruction is normally deferred: DestroyObject marks and queues, and FlushDestroyed
 * deletes at the end of Tick, so pointers stay usable during it. Objects can also be made from a
 * packet header, whose compact number format is defined here too.
 */
#include "game_world.h"

#include "creature_item_owner.h"
#include "game_creature.h"
#include "game_system.h"
#include "game_user.h"
#include "object_action.h"
#include "object_ai.h"
#include "gs_release_item_side.h"
#include "qv_declarations.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_performance.h"

#include <algorithm>

QV_EVENT_MAP_NONE(CGameWorld);
QV_OBJECT_IMPLEMENT(CGameWorld, CGameObject, 1002);

using qv_base::QvMemPacket;

namespace {
qv_base::QvLog* Log() { return qv_base::GetLogger(); }
}  // namespace

// A 2-bit tag gives the width: nothing for 0, then one, two or four bytes. The limits themselves
// go to the next width: 254 takes one byte, 255 two, 65535 four.
void WriteCompactUInt(QvMemPacket* packet, uint32_t value) {
    uint32_t tag = value == 0 ? 0 : value < 255 ? 1 : value < 65535 ? 2 : 3;
    packet->SerializeBits(&tag, 2);
    if (tag == 1) {
        uint8_t byte = uint8_t(value);
        packet->WriteValue(byte);
    } else if (tag == 2) {
        uint16_t word = uint16_t(value);
        packet->WriteValue(word);
    } else if (tag == 3) {
        packet->WriteValue(value);
    }
}

// Must mirror WriteCompactUInt. Running out of data is not reported by the return value, so
// callers check the packet's error state afterwards.
uint32_t ReadCompactUInt(QvMemPacket* packet) {
    uint32_t tag = 0;
    packet->SerializeBits(&tag, 2);
    switch (tag & 3) {
    case 1: {
        uint8_t byte = 0;
        packet->ReadValue(byte);
        return byte;
    }
    case 2: {
        uint16_t word = 0;
        packet->ReadValue(word);
        return word;
    }
    case 3: {
        uint32_t value = 0;
        packet->ReadValue(value);
        return value;
    }
    default: return 0;
    }
}

CGameWorld::CGameWorld() = default;

namespace {
CGameWorld* g_pMainWorld = nullptr;
}  // namespace

void SetMainGameWorld(CGameWorld* world) { g_pMainWorld = world; }
CGameWorld* GetMainGameWorld() { return g_pMainWorld; }

CGameWorld::~CGameWorld() {
    // Cleared only if it still points here, as another world may have been made the main one
    // since.
    if (g_pMainWorld == this) g_pMainWorld = nullptr;
    // Objects still here were never shut down; take them out of the world so
    // that none refers to it any more.
    for (auto& entry : m_objects) entry.second->SetWorld(nullptr);
}

void CGameWorld::OnTimer(int32_t timerId) {
    CGameObject::OnTimer(timerId);
    if (timerId == TIMER_STAT)
        if (qv_base::QvLog* log = Log())
            log->Info("STAT:user=%d obj=%d\n", int(m_usersById.size()), int(m_objects.size()));
}

// Actions and AI are set up before the systems, and any failure ends Init with false. A null ini,
// or one without the "game system" section, also fails, though only after those two have run.
bool CGameWorld::Init(qv_base::QvIni* ini) {
    if (!CObjectAction::StaticInit(ini)) {
        if (qv_base::QvLog* log = Log())
            log->Error("CGameWorld::Init: \xB3\xF5\xCA\xBC\xBB\xAF 'ObjectAction' \xB4\xED\xCE\xF3\n");
        return false;
    }
    if (!CObjectAi::StaticInit(ini)) {
        if (qv_base::QvLog* log = Log())
            log->Error("CGameWorld::Init: \xB3\xF5\xCA\xBC\xBB\xAF 'ObjectAI' \xB4\xED\xCE\xF3\n");
        return false;
    }
    qv_base::QvIniSection* section = ini ? ini->FindSection("game system") : nullptr;
    if (!section) return false;
    // The skill rules ask the creatures' bags and equipment from here on.
    SetReleaseItemSide(GetCreatureItemSide());
    // Systems are numbered from 1 for every world: the server addresses them
    // by their place in the section, whatever worlds came before.
    int32_t nextIndex = 1;
    for (qv_base::QvIniItem* item = section->FirstItem(); item; item = section->NextItem()) {
        const std::string& key = item->GetName();
        const std::string& value = item->GetValue();
        // The value names the class to create, and the key becomes the name GetGameSystem looks
        // for. An object of another kind is deleted, and the entry is skipped without failing
        // Init.
        qv_base::QvObject* made = qv_base::QvClassType::CreateObjectByName(value.c_str());
        CGameSystemImp* system = nullptr;
        if (made && made->IsKindOf(&CGameSystemImp::s_classType)) {
            system = static_cast<CGameSystemImp*>(made);
        } else {
            delete made;
        }
        if (!system) {
            if (qv_base::QvLog* log = Log())
                log->Error("create game system failed, %s = %s\n", key.c_str(), value.c_str());
            continue;
        }
        // The number advances only for a system that was made: if the second of three entries
        // fails, the third becomes 2.
        system->SetName(key.c_str(), nextIndex++);
        system->SetWorld(this);
        m_systems.emplace_back(system);
    }
    // A second pass, so that every system is already in the list and can be found by name when the
    // first Init runs.
    for (const auto& system : m_systems) {
        if (!system->Init(ini)) {
            if (qv_base::QvLog* log = Log())
                log->Info("Game System [%s] Init Failed\n", system->GetSystemName().c_str());
            return false;
        }
        if (qv_base::QvLog* log = Log()) log->Info("Game System [%s] Init ok...\n", system->GetSystemName().c_str());
    }
    SetTimer(TIMER_STAT, 60000);
    SetTimer(TIMER_SECOND, 1000);
    return true;
}

// Systems run first, then creatures, and deletions come last. An object destroyed without "now"
// during the tick therefore stays in memory until both are done.
void CGameWorld::Tick(int32_t ms) {
    for (const auto& system : m_systems) {
        qv_base::QvProfileNode* node = system->GetProfileNode();
        if (node) node->Begin();
        system->Tick(ms);
        if (node) node->End();
    }
    TickCreatures(ms);
    FlushDestroyed();
}

// Systems go in reverse order of creation, so a later one can still use those before it. Each
// leaves the list before its own Shutdown and is no longer found by name while that runs.
void CGameWorld::Shutdown() {
    FlushDestroyed();
    while (!m_systems.empty()) {
        std::unique_ptr<CGameSystemImp> system = std::move(m_systems.back());
        m_systems.pop_back();
        system->Shutdown();
        system->_ClearTimers();
    }
    FlushDestroyed();
    if (qv_base::QvLog* log = Log()) log->Info("object leak %d\n", int(m_objects.size()));
    // Leftover objects are deleted too, so that nothing outlives its world.
    while (!m_objects.empty()) {
        // The first entry is fetched afresh each time, because OnDestroy may remove or queue
        // further objects and an iterator held across the deletion could be invalid.
        CGameObject* object = m_objects.begin()->second;
        // Marked first, so that a DestroyObject call from within OnDestroy is turned away instead
        // of deleting the object twice.
        object->SetFlags(CGameObject::FLAG_DESTROYED);
        DeleteObject(object);
        FlushDestroyed();
    }
}

// Returns null when the class is not a game object, OnCreate refuses or the id is taken. The id
// and the world are set before OnCreate, which may use both, but the object enters the map only
// afterwards, so FindObject does not return it during OnCreate.
CGameObject* CGameWorld::CreateObject(int32_t classId, int32_t objectId, int32_t p1, int32_t p2) {
    const qv_base::QvClassType* type = qv_base::QvClassType::FindById(uint16_t(classId));
    if (!type || type->GetClassTypeID() == 0 || !type->IsDerivedFrom(&CGameObject::s_classType)) {
        if (qv_base::QvLog* log = Log()) log->Error("CreateObject: class %d is not a game object\n", classId);
        return nullptr;
    }
    qv_base::QvObject* made = type->CreateObject();
    if (!made) return nullptr;
    CGameObject* object = static_cast<CGameObject*>(made);
    if (objectId == 0) objectId = m_nNextId++;
    object->SetId(objectId);
    object->SetWorld(this);
    // Made before it knew its world, a creature's containers bind to the world's systems now.
    if (object->IsKindOf(&CGameCreature::s_classType)) static_cast<CGameCreature*>(object)->CreateContainers();
    if (!object->OnCreate(p1, p2)) {
        delete object;
        return nullptr;
    }
    // Checked after OnCreate, so an object that OnCreate itself made under the same id is noticed
    // as well.
    if (m_objects.count(objectId) != 0) {
        if (qv_base::QvLog* log = Log()) log->Error("CreateObject: object already exit!\n");
        delete object;
        return nullptr;
    }
    m_objects.emplace(objectId, object);
    if (object->IsKindOf(&CGameCreature::s_classType)) m_creatures.push_back(static_cast<CGameCreature*>(object));
    return object;
}

// Adds the user's periodic timers to a plain CreateObject. The user is not yet in the user maps;
// that takes AddUser, which needs the database id.
CGameUser* CGameWorld::CreateUser() {
    CGameObject* object = CreateObject(1005, 0, 0, 0);
    auto* user = dynamic_cast<CGameUser*>(object);
    if (!user) return nullptr;
    static constexpr struct {
        int32_t id;
        int32_t intervalMs;
    } kTimers[] = {{102, 2000}, {103, 60000}, {104, 3000}, {105, 3000}, {106, 60000}, {107, 1000}, {108, 60000}};
    for (const auto& timer : kTimers) user->SetTimer(timer.id, timer.intervalMs);
    return user;
}

CGameObject* CGameWorld::CreateObjectFromPacket(QvMemPacket* packet, bool* created) {
    // Frees ids still waiting for deletion. Otherwise the lookup below could hand back an object
    // already marked as destroyed instead of making a new one.
    FlushDestroyed();
    uint16_t classId = 0;
    int32_t objectId = 0;
    packet->ReadValue(classId);
    packet->ReadValue(objectId);
    const uint32_t p1 = ReadCompactUInt(packet);
    const uint32_t p2 = ReadCompactUInt(packet);
    if (created) *created = false;
    // One check after all four reads is enough, since nothing read has been used yet.
    if (packet->IsError()) {
        if (qv_base::QvLog* log = Log())
            log->Error("object header truncated, %d bytes left\n", packet->GetByteLimit() - packet->GetBytePos());
        return nullptr;
    }
    const qv_base::QvClassType* type = qv_base::QvClassType::FindById(classId);
    // The class must be listed for this world and also be allowed for creation from packets in
    // general. SetError stops the caller from reading on into data meant for an object that does
    // not exist.
    if (!type || classId == 0 || m_wireClasses.count(classId) == 0 ||
        !type->IsDerivedFrom(&CGameObject::s_classType) || !qvIsWireCreatableClass(type)) {
        if (qv_base::QvLog* log = Log()) log->Error("object header: class %u may not be created here\n", classId);
        packet->SetError();
        return nullptr;
    }
    // A known id of the same class gives the existing object with "created" false, and the two
    // parameters are dropped. A different class under that id is an error.
    if (CGameObject* existing = FindObject(objectId)) {
        if (existing->GetClassType() != type) {
            if (qv_base::QvLog* log = Log())
                log->Error("object header: object %d is a %s, not a %s\n", objectId,
                           existing->GetClassType()->GetName(), type->GetName());
            packet->SetError();
            return nullptr;
        }
        return existing;
    }
    CGameObject* object = CreateObject(classId, objectId, int32_t(p1), int32_t(p2));
    if (object && created) *created = true;
    return object;
}

// The order and widths here are what CreateObjectFromPacket reads; change both together.
void WriteObjectHeader(QvMemPacket* packet, uint16_t classId, int32_t objectId, uint32_t p1, uint32_t p2) {
    packet->WriteValue(classId);
    packet->WriteValue(objectId);
    WriteCompactUInt(packet, p1);
    WriteCompactUInt(packet, p2);
}

// Sends the parameters the object was created with, so the reader can pass them to CreateObject. A
// negative one survives the unsigned form but takes the longest width: -1 becomes 4294967295.
void CGameWorld::WriteObjectHeader(const CGameObject* object, QvMemPacket* packet) {
    ::WriteObjectHeader(packet, object->GetClassType()->GetClassTypeID(), object->GetId(),
                        uint32_t(object->GetCreateParam1()), uint32_t(object->GetCreateParam2()));
}

void CGameWorld::DestroyObject(CGameObject* object, bool now) {
    if (!object) return;
    if (object->IsDestroyed()) {
        if (qv_base::QvLog* log = Log())
            log->Error("DestroyObject: object already destroy! [%s]\n", object->GetClassType()->GetName());
        return;
    }
    // Set before anything else, so a second call is refused. With "now" the pointer is dead on
    // return; otherwise FindObject still returns the object until the flush, but FindCreature does
    // not.
    object->SetFlags(CGameObject::FLAG_DESTROYED);
    if (now) DeleteObject(object);
    else m_destroyQueue.push_back(object);
}

void CGameWorld::LeaveWorld(CGameObject* object, int32_t reason) {
    if (!object) return;
    // Stored before the destruction starts, so that OnDestroy can read the reason.
    object->GetRuntimeDict().GetOrAdd("LeaveWorldReason")->SetInt(reason);
    DestroyObject(object, false);
}

void CGameWorld::DeleteObject(CGameObject* object) {
    if (!object) return;
    object->_ClearTimers();
    // Runs while the object is still in the map and the creature list, so its clean-up can work
    // with a complete world.
    object->OnDestroy();
    if (object->IsKindOf(&CGameCreature::s_classType)) RemoveCreature(static_cast<CGameCreature*>(object));
    const auto it = m_objects.find(object->GetId());
    // The entry is erased only if it is this very object, not another one under the same id.
    if (it != m_objects.end() && it->second == object) m_objects.erase(it);
    // A deferred deletion may still be queued; it must not run on freed memory.
    std::replace(m_destroyQueue.begin(), m_destroyQueue.end(), object, static_cast<CGameObject*>(nullptr));
    object->SetFlags(CGameObject::FLAG_DELETED);
    delete object;
}

void CGameWorld::FlushDestroyed() {
    // By index and with the size read anew, because OnDestroy may queue more objects and make the
    // vector move. Those are deleted in the same pass, and null entries were deleted early.
    for (size_t i = 0; i < m_destroyQueue.size(); ++i) {
        CGameObject* object = m_destroyQueue[i];
        if (object) DeleteObject(object);
    }
    m_destroyQueue.clear();
}

CGameObject* CGameWorld::FindObject(int32_t objectId) const {
    const auto it = m_objects.find(objectId);
    return it == m_objects.end() ? nullptr : it->second;
}

CGameCreature* CGameWorld::FindCreature(int32_t objectId) const {
    CGameObject* object = FindObject(objectId);
    if (!object || object->IsDestroyed() || !object->IsKindOf(&CGameCreature::s_classType)) return nullptr;
    return static_cast<CGameCreature*>(object);
}

CGameUser* CGameWorld::FindUser(int32_t objectId) const {
    const auto it = m_usersById.find(objectId);
    return it == m_usersById.end() ? nullptr : it->second;
}

// Compares every registered user's name exactly, including case, so the cost grows with the number
// of users.
CGameUser* CGameWorld::FindUserByName(const char* name) const {
    if (!name) return nullptr;
    for (const auto& [id, user] : m_usersById)
        if (user && user->GetAttr().Name == name) return user;
    return nullptr;
}

CGameUser* CGameWorld::FindUserByDbId(int64_t dbId) const {
    const auto it = m_usersByDbId.find(dbId);
    return it == m_usersByDbId.end() ? nullptr : it->second;
}

// Replaces an earlier user under either key without deleting it. RemoveUser needs the same pair of
// ids, or one map keeps a stale pointer; DeleteObject does not touch these maps itself.
void CGameWorld::AddUser(int32_t objectId, int64_t dbId, CGameUser* user) {
    m_usersById[objectId] = user;
    m_usersByDbId[dbId] = user;
}

void CGameWorld::RemoveUser(int32_t objectId, int64_t dbId) {
    m_usersById.erase(objectId);
    m_usersByDbId.erase(dbId);
}

CGameSystemImp* CGameWorld::GetGameSystem(const char* name) const {
    if (!name) return nullptr;
    for (const auto& system : m_systems)
        if (system->GetSystemName() == name) return system.get();
    return nullptr;
}

// Takes over ownership and returns a plain pointer, or null without a name or system. Init is not
// called here.
CGameSystemImp* CGameWorld::AddGameSystem(const char* name, std::unique_ptr<CGameSystemImp> system) {
    if (!name || !system) return nullptr;
    system->SetName(name, int32_t(m_systems.size()) + 1);
    system->SetWorld(this);
    m_systems.push_back(std::move(system));
    return m_systems.back().get();
}

CGameSystemImp* CGameWorld::GetGameSystemByIndex(int32_t index) const {
    for (const auto& system : m_systems)
        if (system->GetIndex() == index) return system.get();
    return nullptr;
}

// During a walk the slot is only emptied. If the creature at index 2 removed index 0 by erasing,
// the one at index 3 would slide to 2 and miss its tick.
void CGameWorld::RemoveCreature(CGameCreature* creature) {
    const auto it = std::find(m_creatures.begin(), m_creatures.end(), creature);
    if (it == m_creatures.end()) return;
    if (m_nCreatureWalks > 0) {
        *it = nullptr;
        m_bCreatureHoles = true;
    } else {
        m_creatures.erase(it);
    }
}

void CGameWorld::TickCreatures(int32_t ms) {
    // A counter and not a flag, because a tick may start another walk. Only the outermost one may
    // close the gaps, as an inner one would shift entries under the outer index.
    ++m_nCreatureWalks;
    // Creatures made during the walk are appended and ticked in the same walk.
    for (size_t i = 0; i < m_creatures.size(); ++i)
        if (CGameCreature* creature = m_creatures[i]) creature->Tick(ms);
    if (--m_nCreatureWalks == 0 && m_bCreatureHoles) {
        std::erase(m_creatures, static_cast<CGameCreature*>(nullptr));
        m_bCreatureHoles = false;
    }
}

/*
 * Loads engines from configuration items, updates them and takes them down again. LoadItem splits
 * an item's value, gets an engine from the class creator or from a library's factory, hands it the
 * clock, starts it and enters it at the front of one or both lists. UpdateAll then runs and times
 * the engines that asked for updates, and UnloadAll empties the lists from the newest engine to
 * the oldest. Reasons for a failed load travel through the shared last-error text.
 */
#include "qv_engine.h"

#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "qv_sys_lib.h"

#include <cstring>

namespace qv_base {

QV_EVENT_MAP_NONE(QvEngine);
QV_OBJECT_IMPLEMENT_ABSTRACT(QvEngine, QvObject, 0);

namespace {
constexpr int ENGINE_ERROR_LIMIT = 127;

// Walks the base links rather than the class numbering, which exists only
// once the object system has started.
bool IsEngineClass(const QvClassType* type) {
    // The walk starts at the class itself, so QvEngine passes too; being abstract, it then yields
    // null from CreateObject.
    for (; type; type = type->GetBase())
        if (type == &QvEngine::s_classType) return true;
    return false;
}
}  // namespace

QvEngine* qvCreateEngineByClass(const char* className, bool& classFound) {
    QvClassType* type = className ? QvClassType::Find(className) : nullptr;
    classFound = type != nullptr;
    if (!type) return nullptr;
    // Has to come before the static_cast, which is valid just for engines. classFound stays true
    // here, so LoadItem reports a failed creation and not an unknown class.
    if (!IsEngineClass(type)) {
        if (QvLog* log = GetBaseLogger()) log->Error("class [%s] is not an engine\n", className);
        return nullptr;
    }
    return static_cast<QvEngine*>(type->CreateObject());
}

QvEngine::QvEngine() { SetName("Unknown"); }
QvEngine::~QvEngine() = default;
// An engine that can be loaded has to override this, since LoadItem takes false as a failed start
// and deletes the engine.
bool QvEngine::Init(QvIni*) { return false; }
void QvEngine::Update(int32_t) {}

QvEngineEntry* QvEngine::NextUpdated(const QvEngineEntry* entry) {
    const QvBase* base = QvBase::GetInstance();
    return base ? base->GetEngines().NextUpdated(entry) : nullptr;
}

void QvEngine::SetName(const char* name) {
    const size_t n = name ? strnlen(name, sizeof m_szName - 1) : 0;
    if (n) memcpy(m_szName, name, n);
    m_szName[n] = 0;
}

bool QvDynamicLib::Load(const char* path) {
    m_hModule = qvSysLoadLib(path);
    if (!m_hModule) {
        // The literal is split after \xEB because a hex escape takes in as many hex digits as
        // follow, and the D of DynamicLib is one.
        if (QvLog* log = GetBaseLogger())
            log->Error("\xD4\xD8\xC8\xEB" "DynamicLib [%s] \xCA\xA7\xB0\xDC\xA1\xA3\n", path ? path : "");
        return false;
    }
    m_strPath = path;
    return true;
}

QvDynamicLib::Proc QvDynamicLib::GetProc(const char* name) {
    Proc proc = qvSysGetProc(m_hModule, name);
    if (!proc) {
        if (QvLog* log = GetBaseLogger())
            log->Error("DynamicLib [%s] \xD6\xD0\xCE\xB4\xD5\xD2\xB5\xBD\xB4\xB4\xBD\xA8\xBA\xAF\xCA\xFD [%s]\xA1\xA3\n",
                       m_strPath.c_str(), name ? name : "");
    }
    return proc;
}

void QvDynamicLib::Free() {
    qvSysFreeLib(m_hModule);
    m_hModule = nullptr;
}

std::vector<std::string> qvSplitCommas(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, comma - start));
        // After a trailing comma, start equals the text's size, where substr still gives an empty
        // piece: "local," becomes "local" and "".
        start = comma + 1;
    }
}

QvEngineList::QvEngineList(QvEngineClassCreator creator, const QvClock* clock) {
    SetClassCreator(creator);
    SetClock(clock);
}

QvEngineList::~QvEngineList() { UnloadAll(); }

// This and SetClock replace null by a default, and the constructor calls both, so the list can use
// the two pointers without checking them.
void QvEngineList::SetClassCreator(QvEngineClassCreator creator) {
    m_pClassCreator = creator ? creator : &qvCreateEngineByClass;
}

void QvEngineList::SetClock(const QvClock* clock) { m_pClock = clock ? clock : &qvPlatformClock(); }

QvEngineEntry* QvEngineList::NextUpdated(const QvEngineEntry* entry) const {
    if (!entry) return m_listUpdate.empty() ? nullptr : m_listUpdate.front();
    return entry->m_pNextUpdate;
}

bool QvEngineList::LoadItems(const std::vector<std::pair<std::string, std::string>>& items, QvIni* config) {
    for (const auto& [key, value] : items)
        if (!LoadItem(key, value, config)) return false;
    return true;
}

bool QvEngineList::LoadItem(const std::string& key, const std::string& value, QvIni* config) {
    const std::vector<std::string> pieces = qvSplitCommas(value);
    // A wrong number of pieces leaves the last-error text as it was.
    if (pieces.size() != 2) return false;
    std::unique_ptr<QvEngine> engine;
    void* module = nullptr;
    if (pieces[0] == "local") {
        bool found = false;
        QvEngine* made = m_pClassCreator(pieces[1].c_str(), found);
        if (!found) {
            qvSetLastErrorF(ENGINE_ERROR_LIMIT, "Local engine [%s] class [%s] not found.", key.c_str(),
                            pieces[1].c_str());
            return false;
        }
        engine.reset(made);
    } else {
        module = qvSysLoadLib(pieces[0].c_str());
        if (!module) {
            if (QvLog* log = GetBaseLogger())
                log->Error("%s: %s\n", pieces[0].c_str(), qvSysLibError().c_str());
            qvSetLastErrorF(ENGINE_ERROR_LIMIT, "Loading DLL[%s] Failed.", pieces[0].c_str());
            return false;
        }
        const auto factory = reinterpret_cast<QvEngineFactory>(qvSysGetProc(module, pieces[1].c_str()));
        if (!factory) {
            qvSetLastErrorF(ENGINE_ERROR_LIMIT, "DLL [%s] function [%s] not found.", pieces[0].c_str(),
                            pieces[1].c_str());
            qvSysFreeLib(module);
            return false;
        }
        engine.reset(factory());
    }
    // Null comes from a creator that found the class but made nothing, or from a factory that
    // returned null.
    if (!engine) {
        qvSetLastErrorF(ENGINE_ERROR_LIMIT, "Create engine [%s] instance failed.", key.c_str());
        qvSysFreeLib(module);
        return false;
    }
    // Cleared so that text present after a failed Init is taken as the engine's own reason. Older
    // text would otherwise stand in place of the startup message.
    qvSetLastErrorText("");
    engine->SetClock(*m_pClock);
    if (!engine->Init(config)) {
        if (!*qvGetLastError())
            qvSetLastErrorF(ENGINE_ERROR_LIMIT, "Startup engine [%s] failed.", engine->GetName());
        // The failed engine is not entered: it is deleted here, before its library goes.
        engine.reset();
        qvSysFreeLib(module);
        return false;
    }
    auto entry = std::make_unique<QvEngineEntry>();
    entry->m_pEngine = std::move(engine);
    entry->m_hModule = module;
    entry->m_bWantsUpdate = entry->m_pEngine->NeedUpdate();
    if (entry->m_bWantsUpdate) {
        // Each link is set before the insert, while the front is still the next older entry. With
        // A, B and C loaded in turn and B wanting no updates, m_pNext runs C, B, A and
        // m_pNextUpdate runs C, A.
        entry->m_pNextUpdate = m_listUpdate.empty() ? nullptr : m_listUpdate.front();
        m_listUpdate.insert(m_listUpdate.begin(), entry.get());
    }
    entry->m_pNext = m_listAll.empty() ? nullptr : m_listAll.front().get();
    m_listAll.insert(m_listAll.begin(), std::move(entry));
    return true;
}

QvEngine* QvEngineList::FindEngine(const char* name) const {
    if (!name) return nullptr;
    for (const auto& entry : m_listAll)
        if (strcmp(entry->m_pEngine->GetName(), name) == 0) return entry->m_pEngine.get();
    return nullptr;
}

void QvEngineList::UpdateAll(int32_t elapsedMs) {
    // An engine's Update must not load or unload engines of this list, since that would change
    // m_listUpdate under the loop.
    for (QvEngineEntry* entry : m_listUpdate) {
        QvEngine::Statistics& s = entry->m_pEngine->GetStatistics();
        // The last frame's numbers move into the totals first. Then the start counter is
        // subtracted and the end counter added, so 100 and 107 leave 7; while Update runs, the
        // time field holds the negated start.
        s.m_iCallsBefore += s.m_iCallsThisFrame;
        s.m_iTimeBefore += s.m_iTimeThisFrame;
        s.m_iTimeThisFrame = 0;
        s.m_iCallsThisFrame = 0;
        s.m_iTimeThisFrame -= int64_t(m_pClock->PerfCounter());
        entry->m_pEngine->Update(elapsedMs);
        s.m_iTimeThisFrame += int64_t(m_pClock->PerfCounter());
        s.m_iCallsThisFrame += 1;
    }
}

void QvEngineList::UnloadAll() {
    m_listUpdate.clear();
    while (!m_listAll.empty()) {
        std::unique_ptr<QvEngineEntry> entry = std::move(m_listAll.front());
        // The entry leaves the list before Shutdown, so FindEngine no longer returns this engine
        // while it shuts down, though older ones can still be found.
        m_listAll.erase(m_listAll.begin());
        entry->m_pEngine->Shutdown();
        entry->m_pEngine.reset();
        qvSysFreeLib(entry->m_hModule);
    }
}

}  // namespace qv_base

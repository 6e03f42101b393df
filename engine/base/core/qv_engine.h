#pragma once
// Engines: service objects the engine base creates at start-up from the items
// of "base.engine" (a registered class, "local,ClassName", or a factory
// function of a shared library, "library,function"), starts with the whole
// configuration, updates once per tick when they ask for it, and shuts down
// newest first at exit. QvEngineList owns the loaded engines and their
// libraries. Main thread only.
#include "qv_object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv_base {

class QvClock;
class QvIni;
struct QvEngineEntry;

// Abstract: the class record "QvEngine" refuses to create, and every engine
// class registers under it so that "local,ClassName" finds only engines.
class QvEngine : public QvObject {
    QV_OBJECT_DECLARE(QvEngine)

public:
    struct Statistics {
        int32_t m_iCallsThisFrame = 0;
        int32_t m_iCallsBefore = 0;
        int64_t m_iTimeThisFrame = 0;   // counter ticks
        int64_t m_iTimeBefore = 0;
    };

    QvEngine();
    ~QvEngine() override;

    virtual const char* GetName() const { return m_szName; }
    // Starts the engine from the whole configuration; each engine reads its own
    // sections. May write its own reason with QvBase::SetError on failure.
    [[nodiscard]] virtual bool Init(QvIni* config);
    virtual void Shutdown() = 0;
    virtual void Update(int32_t elapsedMs);
    // Asked once at load time.
    virtual bool NeedUpdate() { return false; }
    // The engine base's clock, handed over before Init; it outlives the
    // engine. Engines that keep time of their own take it here.
    virtual void SetClock(const QvClock& /*clock*/) {}

    const Statistics& GetStatistics() const { return m_statistics; }
    Statistics& GetStatistics() { return m_statistics; }

    // The entry after this one on the engine base's update list (newest
    // first), the first one for null; null at the end or without a base.
    static QvEngineEntry* NextUpdated(const QvEngineEntry* entry);

protected:
    void SetName(const char* name);   // cut at 127 characters

    char m_szName[128];
    Statistics m_statistics;
};

// The signature of a library's engine factory: no arguments, returns an engine
// owned by the loader (deleted through its virtual destructor).
using QvEngineFactory = QvEngine* (*)();

// Creates an engine of a registered class. Answers null and classFound false
// when no class of that name exists.
using QvEngineClassCreator = QvEngine* (*)(const char* className, bool& classFound);
// The class registry's creator: finds the class by name; a class that is not
// an engine is refused with a logged error (null, classFound true), and an
// abstract one yields null from its own factory.
QvEngine* qvCreateEngineByClass(const char* className, bool& classFound);

// One loaded engine, owned by the engine list. The links are valid while the
// list holds the entry.
struct QvEngineEntry {
    std::unique_ptr<QvEngine> m_pEngine;
    void* m_hModule = nullptr;              // null for a registered class
    QvEngineEntry* m_pNext = nullptr;       // next of all engines (older)
    bool m_bWantsUpdate = false;            // NeedUpdate at load time
    QvEngineEntry* m_pNextUpdate = nullptr; // next on the update list (older)
};

// A loaded shared library. The destructor does not free it: its owner calls Free.
class QvDynamicLib {
public:
    QvDynamicLib() = default;
    virtual ~QvDynamicLib() = default;
    QvDynamicLib(const QvDynamicLib&) = delete;
    QvDynamicLib& operator=(const QvDynamicLib&) = delete;

    [[nodiscard]] bool Load(const char* path);   // logs on the "Base" logger on failure
    using Proc = void (*)();
    [[nodiscard]] Proc GetProc(const char* name);   // logs when missing
    void Free();
    const std::string& GetPath() const { return m_strPath; }
    bool IsLoaded() const { return m_hModule != nullptr; }

private:
    std::string m_strPath;
    void* m_hModule = nullptr;
};

class QvEngineList {
public:
    // "local" items are created by the creator (null: qvCreateEngineByClass);
    // engine updates are timed on the clock (null: the platform's).
    explicit QvEngineList(QvEngineClassCreator creator = nullptr, const QvClock* clock = nullptr);
    ~QvEngineList();
    QvEngineList(const QvEngineList&) = delete;
    QvEngineList& operator=(const QvEngineList&) = delete;

    // Loads and starts the engines of (key, value) items in order. On failure
    // the reason is in the last-error text; engines loaded before stay.
    [[nodiscard]] bool LoadItems(const std::vector<std::pair<std::string, std::string>>& items, QvIni* config);
    [[nodiscard]] bool LoadItem(const std::string& key, const std::string& value, QvIni* config);
    // Newest first, exact byte comparison of the name; null when none.
    QvEngine* FindEngine(const char* name) const;
    // Each engine that asked for updates, newest first, timed in its statistics.
    void UpdateAll(int32_t elapsedMs);
    // Shutdown and delete, newest first; libraries freed after their engine.
    void UnloadAll();
    // For the engines loaded from now on, and the updates from now on.
    void SetClassCreator(QvEngineClassCreator creator);
    void SetClock(const QvClock* clock);

    size_t GetCount() const { return m_listAll.size(); }
    // The update list, newest first.
    size_t GetUpdateCount() const { return m_listUpdate.size(); }
    QvEngine* GetUpdated(size_t index) const { return m_listUpdate[index]->m_pEngine.get(); }
    // The entry after entry on the update list, the first one for null; null at the end.
    QvEngineEntry* NextUpdated(const QvEngineEntry* entry) const;

private:
    // Both lists run newest first: new entries are inserted at the front.
    std::vector<std::unique_ptr<QvEngineEntry>> m_listAll;
    std::vector<QvEngineEntry*> m_listUpdate;
    QvEngineClassCreator m_pClassCreator = nullptr;
    const QvClock* m_pClock = nullptr;
};

// Splits at commas, keeping empty pieces ("a,,b" gives three).
std::vector<std::string> qvSplitCommas(const std::string& text);

}  // namespace qv_base

#pragma once
// Console commands: a registry of named commands with help texts, handlers
// and access levels, and the command-line parser that splits a line into
// pieces (";") and parameters (blanks; "{...}" keeps blanks and ";"). A line
// runs at once or is queued (at most 20 entries) for the engine tick.
// Records come from pools of 20-record blocks. Main thread only.
#include "qv_log.h"
#include "qv_smart_ptr.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_base {

constexpr int QV_CMD_MAX_PARAMS = 64;
constexpr int QV_CMD_TEXT_SIZE = 2048;
constexpr size_t QV_CMD_QUEUE_MAX = 20;

struct QvCommandParams {
    int32_t count = 0;   // -1 format error, -2 too many parameters
    char* name = nullptr;
    char* params[QV_CMD_MAX_PARAMS] = {};
    char text[QV_CMD_TEXT_SIZE] = {};
    int32_t user1 = 0;
    int32_t user2 = 0;
    int32_t level = 0;

    // Prepares one piece of a line (which may lie inside text) and returns where
    // the next piece starts, or null.
    const char* Parse(const char* line);
    void Append(const char* param);
    // Parameters first..last (last < 0 or past the end: the final one) in a static
    // 2048-byte buffer, blank-separated or, braced, as "{a} {b}" with backslashes doubled.
    const char* Join(int32_t first, int32_t last, bool braced) const;
};

using QvCommandHandler = bool (*)(QvCommandParams* params, SmartPtr<QvLog> output);

struct QvCommandType {
    char szName[32];
    char szHelp[128];
    QvCommandHandler pHandler;
    int32_t iLevel;
};

struct QvCommandNode {
    QvCommandType* pType = nullptr;
    QvCommandParams params;
    SmartPtr<QvLog> log;
};

// Records handed out from blocks of 20; blocks are freed with the pool.
template <class T>
class QvRecordPool {
public:
    T* Alloc() {
        if (m_listFree.empty()) {
            m_listBlocks.push_back(std::make_unique<T[]>(BLOCK));
            for (size_t i = BLOCK; i-- > 0;) m_listFree.push_back(&m_listBlocks.back()[i]);
        }
        T* record = m_listFree.back();
        m_listFree.pop_back();
        ++m_iAllocCount;
        return record;
    }
    void Free(T* record) {
        m_listFree.push_back(record);
        --m_iAllocCount;
    }
    int32_t GetAllocCount() const { return m_iAllocCount; }

private:
    static constexpr size_t BLOCK = 20;
    std::vector<std::unique_ptr<T[]>> m_listBlocks;
    std::vector<T*> m_listFree;   // the back is the front of the free list
    int32_t m_iAllocCount = 0;
};

class QvCommandMgr {
public:
    virtual ~QvCommandMgr() = default;
    virtual void Init() = 0;
    virtual void RemoveAll() = 0;
    virtual void AddCommand(const char* name, QvCommandHandler handler, const char* help, int32_t level) = 0;
    virtual void RemoveCommand(const char* name) = 0;
    virtual QvCommandType* SetCommandLevel(const char* name, int32_t level) = 0;
    virtual void SetCommandHelp(const char* name, const char* help) = 0;
    virtual QvCommandType* SetCommandHandler(const char* name, QvCommandHandler handler) = 0;
    // mode 0 runs at once, 1 queues at the front, anything else at the back.
    virtual bool Execute(const char* text, int32_t user1, int32_t user2, int32_t level, SmartPtr<QvLog> log,
                         int32_t mode) = 0;
    virtual bool ExecuteLine(const char* text, SmartPtr<QvLog> log, int32_t mode) = 0;
    virtual void ProcessQueue() = 0;
    virtual bool GetFirstCommand(std::string& name, std::string& help, int32_t& level) = 0;
    virtual bool GetNextCommand(std::string& name, std::string& help, int32_t& level) = 0;
};

class QvCommandMgrInst final : public QvCommandMgr {
public:
    QvCommandMgrInst() = default;
    // Every record should be back in its pool (RemoveAll first); a leak is logged.
    ~QvCommandMgrInst() override;
    QvCommandMgrInst(const QvCommandMgrInst&) = delete;
    QvCommandMgrInst& operator=(const QvCommandMgrInst&) = delete;

    void Init() override {}
    void RemoveAll() override;
    void AddCommand(const char* name, QvCommandHandler handler, const char* help, int32_t level) override;
    void RemoveCommand(const char* name) override;
    QvCommandType* SetCommandLevel(const char* name, int32_t level) override;
    void SetCommandHelp(const char* name, const char* help) override;
    QvCommandType* SetCommandHandler(const char* name, QvCommandHandler handler) override;
    bool Execute(const char* text, int32_t user1, int32_t user2, int32_t level, SmartPtr<QvLog> log,
                 int32_t mode) override;
    bool ExecuteLine(const char* text, SmartPtr<QvLog> log, int32_t mode) override;
    void ProcessQueue() override;
    bool GetFirstCommand(std::string& name, std::string& help, int32_t& level) override;
    bool GetNextCommand(std::string& name, std::string& help, int32_t& level) override;

    QvCommandType* FindCommand(const char* name) const;
    QvCommandType* FindCommandOfLine(const char* text) const;
    // The logger handlers get when the caller passes none (the engine's root logger).
    void SetDefaultLog(const SmartPtr<QvLog>& log) { m_defaultLog = log; }
    size_t GetQueueSize() const { return m_listQueue.size(); }
    int32_t GetTypeAllocCount() const { return m_poolCmdType.GetAllocCount(); }
    int32_t GetNodeAllocCount() const { return m_poolCmdNode.GetAllocCount(); }

private:
    QvRecordPool<QvCommandType> m_poolCmdType;
    QvRecordPool<QvCommandNode> m_poolCmdNode;
    std::deque<QvCommandNode*> m_listQueue;
    std::deque<QvCommandNode*> m_listRunning;   // the pass of ProcessQueue under way
    std::unordered_map<std::string, QvCommandType*> m_mapCommands;
    std::unordered_map<std::string, QvCommandType*>::iterator m_itEnum = m_mapCommands.end();
    SmartPtr<QvLog> m_defaultLog;
};

}  // namespace qv_base

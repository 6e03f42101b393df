#pragma once
// CUserTask: one user's task state as the task system keeps it: ten slots of
// accepted tasks with their counters, the set of finished tasks (one bit per
// task id 0..2047), the tracked task ids and today's accept counts. Its saved
// form is the record the server sends and stores. Times are whole seconds of
// the engine clock; the day of a daily count is the local day of the month.
// Main thread only.
#include <array>
#include <cstdint>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
struct STaskInfo;

constexpr int32_t USER_TASK_SLOTS = 10;
constexpr int32_t USER_TASK_MAX_ID = 2048;   // ids 0..2047 have a finished bit
constexpr int32_t USER_TASK_FINISHED_BYTES = USER_TASK_MAX_ID / 8;

struct STaskSlot {
    int32_t m_nTaskId = 0;
    uint8_t m_bActive = 0;
    int32_t m_nAcceptTime = 0;   // seconds since 1970 (stored signed 32-bit)
    std::vector<uint16_t> m_KillCounters;   // one per kill entry of the task
    uint16_t m_wRelatedCounter = 0;
    std::vector<uint16_t> m_UseCounters;    // one per use-item entry
    const STaskInfo* m_pTask = nullptr;

    // Task id, record and counters sized by the record's lists, all zero.
    void InitFrom(const STaskInfo& task);
};

// The tracked task ids, in the order they were added (the client keeps six at most).
using STrackedTaskList = std::vector<int32_t>;

struct STaskDailyCount {
    uint16_t m_wTaskId = 0;
    uint16_t m_wDay = 0;   // local day of the month
    uint8_t m_cCount = 0;
};

class CUserTask {
public:
    // The task record of an id, or null (the game's task table by default).
    using TaskLookup = const STaskInfo* (*)(int32_t taskId);

    CUserTask() = default;
    virtual ~CUserTask() = default;

    STaskSlot* GetTask(int32_t taskId);
    const STaskSlot* GetTask(int32_t taskId) const;
    int32_t GetTaskCount() const;
    STaskSlot& GetSlot(int32_t index) { return m_Slots[size_t(index)]; }
    const STaskSlot& GetSlot(int32_t index) const { return m_Slots[size_t(index)]; }
    // Takes the first free slot (nothing when all ten are active), accepted now.
    // Null when nothing was taken.
    STaskSlot* AddTask(const STaskInfo& task);
    // Clears every slot of the id, active or not; true when one matched.
    bool RemoveTask(int32_t taskId);

    // Ids outside 0..2047 have no bit: ignored, and never finished.
    void SetFinished(int32_t taskId);
    bool IsFinished(int32_t taskId) const;
    const std::array<uint8_t, USER_TASK_FINISHED_BYTES>& GetFinishedSet() const { return m_Finished; }

    STrackedTaskList& GetTracked() { return m_Tracked; }
    const STrackedTaskList& GetTracked() const { return m_Tracked; }

    // Each first drops the records of other days than today.
    void IncDailyCount(int32_t taskId);
    bool CanAcceptToday(int32_t taskId, int32_t limit);
    int32_t GetDailyCount(int32_t taskId);
    const std::vector<STaskDailyCount>& GetDailyCounts() const { return m_Daily; }

    void Save(qv_base::QvMemPacket& packet) const;
    // Reads the finished set, tracked ids and daily counts, then the task
    // records while four bytes remain, at most ten. False (logged) for a
    // finished block not 256 bytes long, a short read, or a record whose
    // counter counts exceed its task's lists; the records read before it
    // stay. An unknown task id ends the load there, still true.
    bool Load(qv_base::QvMemPacket& packet);

    static void SetTaskLookup(TaskLookup lookup);
    static const STaskInfo* FindTask(int32_t taskId);

private:
    void PruneDaily();

    std::array<STaskSlot, USER_TASK_SLOTS> m_Slots{};
    std::array<uint8_t, USER_TASK_FINISHED_BYTES> m_Finished{};
    STrackedTaskList m_Tracked;
    std::vector<STaskDailyCount> m_Daily;
};

// The engine clock's seconds (the base clock) and its local day of the month.
int64_t TaskNowSeconds();
int32_t TaskToday();

/*
 * Holds a user's accepted tasks, finished bits, tracked ids and daily counts, and moves them to
 * and from a packet. A slot is always prepared from its task record first, which sizes the
 * counters, and is marked active last. Save and Load must agree on one layout: finished block,
 * tracked ids, daily counts, then the active slots. No count precedes the slots, so Load reads
 * them until the packet runs out. The task records come from a lookup shared by all users.
 */
#include "user_task.h"

#include "qv_clock.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_loader.h"
#include "res_task.h"

#include <algorithm>

namespace {

const STaskInfo* DefaultLookup(int32_t taskId) { return GetTaskRes(taskId); }
// Never null, because SetTaskLookup puts the default back when given null; FindTask calls it
// without a check.
CUserTask::TaskLookup g_pLookup = &DefaultLookup;

// Record -1 marks a failure before the slot records were reached. Without a logger the message is
// dropped.
void LoadError(const char* what, int32_t record) {
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("user task record: %s (task record %d)\n", what, record);
}

// Reads a counter list of the saved form into counters sized by the task:
// a longer list than the task's is refused, a shorter one leaves the rest 0.
bool ReadCounters(qv_base::QvMemPacket& packet, std::vector<uint16_t>& counters) {
    int32_t count = 0;
    if (!packet.ReadValue(count) || count < 0 || size_t(count) > counters.size()) return false;
    // With two counters and a stored count of 1, only the first is read and the second keeps the
    // zero from InitFrom.
    for (int32_t i = 0; i < count; ++i)
        if (!packet.ReadValue(counters[size_t(i)])) return false;
    return true;
}

void WriteCounters(qv_base::QvMemPacket& packet, const std::vector<uint16_t>& counters) {
    packet.WriteValue(int32_t(counters.size()));
    for (uint16_t c : counters) packet.WriteValue(c);
}

}  // namespace

int64_t TaskNowSeconds() { return qv_base::qvBaseClock.m_iSeconds; }

int32_t TaskToday() { return qv_base::QvDateTime(TaskNowSeconds()).wDay; }

// Keeps a pointer to the task record, not a copy, so the record must outlive the slot. The active
// flag is left alone for the caller to set when the slot is complete.
void STaskSlot::InitFrom(const STaskInfo& task) {
    m_nTaskId = task.id;
    m_pTask = &task;
    m_KillCounters.assign(task.killNpcNum.size(), 0);
    m_UseCounters.assign(task.useItemNum.size(), 0);
    m_wRelatedCounter = 0;
    m_nAcceptTime = 0;
}

void CUserTask::SetTaskLookup(TaskLookup lookup) { g_pLookup = lookup ? lookup : &DefaultLookup; }

const STaskInfo* CUserTask::FindTask(int32_t taskId) { return g_pLookup(taskId); }

STaskSlot* CUserTask::GetTask(int32_t taskId) {
    // The active flag has to be tested too, because RemoveTask leaves the id in the slot.
    for (STaskSlot& slot : m_Slots)
        if (slot.m_bActive && slot.m_nTaskId == taskId) return &slot;
    return nullptr;
}

const STaskSlot* CUserTask::GetTask(int32_t taskId) const { return const_cast<CUserTask*>(this)->GetTask(taskId); }

int32_t CUserTask::GetTaskCount() const {
    return int32_t(std::count_if(m_Slots.begin(), m_Slots.end(), [](const STaskSlot& s) { return s.m_bActive != 0; }));
}

// Whether the user already holds the task is not checked here; that is up to the caller.
STaskSlot* CUserTask::AddTask(const STaskInfo& task) {
    for (STaskSlot& slot : m_Slots) {
        if (slot.m_bActive) continue;
        slot.InitFrom(task);
        // Must follow InitFrom, which sets the accept time to 0.
        slot.m_nAcceptTime = int32_t(TaskNowSeconds());
        slot.m_bActive = 1;
        return &slot;
    }
    return nullptr;
}

bool CUserTask::RemoveTask(int32_t taskId) {
    bool matched = false;
    for (STaskSlot& slot : m_Slots) {
        if (slot.m_nTaskId != taskId) continue;
        slot.m_bActive = 0;
        matched = true;
    }
    return matched;
}

void CUserTask::SetFinished(int32_t taskId) {
    if (taskId < 0 || taskId >= USER_TASK_MAX_ID) return;
    // Eight ids share a byte, lowest bit first: id 20 is bit 4 of byte 2, so it sets 0x10.
    m_Finished[size_t(taskId / 8)] |= uint8_t(1u << (taskId % 8));
}

bool CUserTask::IsFinished(int32_t taskId) const {
    if (taskId < 0 || taskId >= USER_TASK_MAX_ID) return false;
    return (m_Finished[size_t(taskId / 8)] >> (taskId % 8)) & 1u;
}

void CUserTask::PruneDaily() {
    const uint16_t today = uint16_t(TaskToday());
    std::erase_if(m_Daily, [today](const STaskDailyCount& d) { return d.m_wDay != today; });
}

void CUserTask::IncDailyCount(int32_t taskId) {
    // After pruning, any entry left is from today, so the loop needs to compare only the id.
    PruneDaily();
    for (STaskDailyCount& d : m_Daily) {
        if (d.m_wTaskId != uint16_t(taskId)) continue;
        if (d.m_cCount < 255) ++d.m_cCount;   // the count is one byte wide
        return;
    }
    m_Daily.push_back({uint16_t(taskId), uint16_t(TaskToday()), 1});
}

// With a limit of 2, counts 0 and 1 are accepted and 2 is refused. A limit of 0 refuses always.
bool CUserTask::CanAcceptToday(int32_t taskId, int32_t limit) { return GetDailyCount(taskId) < limit; }

int32_t CUserTask::GetDailyCount(int32_t taskId) {
    PruneDaily();
    for (const STaskDailyCount& d : m_Daily)
        if (d.m_wTaskId == uint16_t(taskId)) return d.m_cCount;
    return 0;
}

void CUserTask::Save(qv_base::QvMemPacket& packet) const {
    packet.WriteBlock(m_Finished.data(), int32_t(m_Finished.size()));
    packet.WriteValue(int32_t(m_Tracked.size()));
    for (int32_t id : m_Tracked) packet.WriteValue(id);
    packet.WriteValue(int32_t(m_Daily.size()));
    for (const STaskDailyCount& d : m_Daily) {
        packet.WriteValue(d.m_wTaskId);
        packet.WriteValue(d.m_wDay);
        packet.WriteValue(d.m_cCount);
        // A constant byte that brings each daily entry to six bytes, the size Load divides by.
        packet.WriteValue(uint8_t(1));
    }
    for (const STaskSlot& slot : m_Slots) {
        // No slot number is written, so gaps close on loading: tasks in slots 0 and 3 come back in
        // slots 0 and 1.
        if (!slot.m_bActive) continue;
        packet.WriteValue(slot.m_nTaskId);
        packet.WriteValue(slot.m_nAcceptTime);
        WriteCounters(packet, slot.m_KillCounters);
        packet.WriteValue(slot.m_wRelatedCounter);
        WriteCounters(packet, slot.m_UseCounters);
    }
}

bool CUserTask::Load(qv_base::QvMemPacket& packet) {
    const void* block = nullptr;
    int32_t length = 0;
    if (!packet.ReadBlock(block, length) || length != USER_TASK_FINISHED_BYTES) {
        LoadError("the finished set is not 256 bytes", -1);
        return false;
    }
    std::copy_n(static_cast<const uint8_t*>(block), USER_TASK_FINISHED_BYTES, m_Finished.begin());

    // Counts are checked against what remains, so a forged count reserves nothing.
    const auto remaining = [&packet] { return packet.GetByteLimit() - packet.GetBytePos(); };
    int32_t count = 0;
    // Each id takes four bytes, so with 10 bytes left a count above 2 is refused before anything
    // is allocated.
    if (!packet.ReadValue(count) || count < 0 || count > remaining() / 4) {
        LoadError("bad tracked count", -1);
        return false;
    }
    m_Tracked.assign(size_t(count), 0);
    for (int32_t& id : m_Tracked) packet.ReadValue(id);
    if (!packet.ReadValue(count) || count < 0 || count > remaining() / 6) {
        LoadError("bad daily count", -1);
        return false;
    }
    m_Daily.clear();
    for (int32_t i = 0; i < count; ++i) {
        STaskDailyCount d;
        uint8_t one = 0;
        packet.ReadValue(d.m_wTaskId);
        packet.ReadValue(d.m_wDay);
        packet.ReadValue(d.m_cCount);
        // Read only to stay in step with Save; its value is not used.
        packet.ReadValue(one);
        m_Daily.push_back(d);
    }
    // The reads above ignore their results; a failed one is caught here, before any slot is
    // touched.
    if (packet.IsError()) {
        LoadError("short record", -1);
        return false;
    }

    // Cleared only now, so a failure above leaves the tasks held before the load active.
    for (STaskSlot& slot : m_Slots) slot.m_bActive = 0;
    for (int32_t record = 0; record < USER_TASK_SLOTS && remaining() >= 4; ++record) {
        int32_t taskId = 0;
        packet.ReadValue(taskId);
        const STaskInfo* task = FindTask(taskId);
        if (!task) return true;   // an unknown task ends the record
        STaskSlot& slot = m_Slots[size_t(record)];
        slot.InitFrom(*task);
        // The order is that of Save. InitFrom must have run already, since ReadCounters takes the
        // allowed length from the size of the vectors.
        if (!packet.ReadValue(slot.m_nAcceptTime) || !ReadCounters(packet, slot.m_KillCounters) ||
            !packet.ReadValue(slot.m_wRelatedCounter) || !ReadCounters(packet, slot.m_UseCounters)) {
            LoadError("bad counters", record);
            return false;
        }
        // Set only after the whole record was read, so a record that fails is not counted as a
        // task.
        slot.m_bActive = 1;
    }
    return true;
}

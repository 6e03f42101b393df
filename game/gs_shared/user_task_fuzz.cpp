// The user's task record from arbitrary bytes, against three known tasks (ids
// 1 to 3; task 2 with two kill and one use entries): a load never takes more
// than ten tasks nor counters beyond a task's lists, and whatever it took
// saves and reads back to the same saved form.
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"
#include "res_task.h"
#include "user_task.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const STaskInfo* Rows(int32_t id) {
    static STaskInfo rows[3];
    static bool made = false;
    if (!made) {
        for (int32_t i = 0; i < 3; ++i) rows[i].id = i + 1;
        rows[1].killNpcId = {5, 6};
        rows[1].killNpcNum = {2, 3};
        rows[1].useItemId = {9};
        rows[1].useItemNum = {1};
        made = true;
    }
    return id >= 1 && id <= 3 ? &rows[id - 1] : nullptr;
}

std::string Saved(const CUserTask& tasks, size_t inputSize) {
    // A saved form is no longer than its input with each record's counters
    // written in full: ten records of at most 3 counters.
    qv_base::QvMemPacket packet(int32_t(std::min<size_t>(inputSize + 256, qv_base::QvMemPacket::MAX_BYTES)), 0);
    packet.BeginWrite();
    tasks.Save(packet);
    if (packet.IsError()) qv_fuzz::Fail("user task fuzz", "a loaded record does not save");
    return std::string(reinterpret_cast<const char*>(packet.GetBuffer()), size_t(packet.GetContentBytes()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(qv_base::QvMemPacket::MAX_BYTES)) return 0;
    CUserTask::SetTaskLookup(&Rows);
    qv_base::QvMemPacket packet;
    if (!packet.LoadData(data, int32_t(size), nullptr, 0)) return 0;
    CUserTask tasks;
    const bool ok = tasks.Load(packet);
    if (tasks.GetTaskCount() > USER_TASK_SLOTS) qv_fuzz::Fail("user task fuzz", "more than ten tasks");
    for (int32_t i = 0; i < USER_TASK_SLOTS; ++i) {
        const STaskSlot& slot = tasks.GetSlot(i);
        if (!slot.m_bActive) continue;
        if (!slot.m_pTask || slot.m_KillCounters.size() != slot.m_pTask->killNpcNum.size() ||
            slot.m_UseCounters.size() != slot.m_pTask->useItemNum.size())
            qv_fuzz::Fail("user task fuzz", "counters not sized by the task");
    }
    if (ok) {
        const std::string first = Saved(tasks, size);
        qv_base::QvMemPacket again;
        if (!again.LoadData(first.data(), int32_t(first.size()), nullptr, 0))
            qv_fuzz::Fail("user task fuzz", "the saved form does not fit");
        CUserTask copy;
        if (!copy.Load(again)) qv_fuzz::Fail("user task fuzz", "a saved form does not load");
        if (Saved(copy, first.size()) != first) qv_fuzz::Fail("user task fuzz", "the saved form reads back otherwise");
    }
    CUserTask::SetTaskLookup(nullptr);
    return 0;
}

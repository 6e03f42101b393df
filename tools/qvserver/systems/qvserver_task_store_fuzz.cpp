// Reads arbitrary text as the task store. A text that loads must write a
// text that loads to the same store, and every record it holds is handed to
// CUserTask::Load as the server does at a role's entry, which refuses or
// takes it without harm.
#include "qvserver_task.h"

#include "qv_mem_packet.h"
#include "user_task.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void TaskStoreFail(const char* what) {
    std::fprintf(stderr, "task store fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    CQvTaskStore store;
    if (!store.LoadText(text, "fuzz", error)) return 0;
    const std::string written = store.ToText();
    CQvTaskStore again;
    if (!again.LoadText(written, "written", error)) TaskStoreFail("a written store does not load");
    if (again.ToText() != written) TaskStoreFail("a written store loads differently");
    // The first record as an entering role's: read, then written again.
    for (int64_t dbId = 1; dbId < 4; ++dbId) {
        const std::vector<uint8_t>* record = store.Find(dbId);
        if (record == nullptr) continue;
        qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        if (!in.LoadData(record->data(), int32_t(record->size()), nullptr, 0)) continue;
        CUserTask tasks;
        (void)tasks.Load(in);
        if (tasks.GetTaskCount() > USER_TASK_SLOTS) TaskStoreFail("more tasks than slots");
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        tasks.Save(out);
    }
    return 0;
}

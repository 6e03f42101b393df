// Reads packets in flat form, dictionaries in both forms, class references,
// event-set init packets and remote events from arbitrary bytes.
#include "qv_archive.h"
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_event.h"
#include "qv_mem_packet.h"
#include "qv_mem_packet_archive.h"
#include "qv_memory_archive.h"
#include "qv_object.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace qv_base;

// constinit sets the set up before any dynamic initializer runs, so it is there when the
// definitions below take its address.
constinit QvEventSet g_setFuzz("fuzz_set");
// Together these formats use the argument letters except 'p'; g_evUp is the one event here with a
// single direction flag.
QvEventDef g_evScalars("fuzz_scalars", "bcwdifIVv", ED_C2S | ED_S2C, &g_setFuzz);
QvEventDef g_evTexts("fuzz_texts", "sS", ED_C2S | ED_S2C, &g_setFuzz);
QvEventDef g_evPacket("fuzz_packet", "dm", ED_C2S | ED_S2C, &g_setFuzz);
QvEventDef g_evObject("fuzz_object", "o", ED_C2S | ED_S2C, &g_setFuzz);
QvEventDef g_evUp("fuzz_up", "d", ED_C2S, &g_setFuzz);

class CFuzzItem : public QvObject {
    QV_OBJECT_DECLARE(CFuzzItem)
public:
    int Serialize(QvArchive* archive) override {
        archive->Serialize(m_iCount);
        archive->SerializeString(m_strName);
        return 1;
    }
    int32_t m_iCount = 0;
    std::string m_strName;
};
QV_EVENT_MAP_NONE(CFuzzItem)
QV_OBJECT_IMPLEMENT(CFuzzItem, QvObject, 1001);

// Compares the exact class, so a class derived from CFuzzItem is refused too.
bool AllowItems(const QvClassType* type) { return type == &CFuzzItem::s_classType; }

// The fuzzer calls the entry point many times in one process, so the global startup must run on
// the first call only.
void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    qvEventSystemStartup();
    qvObjectSystemInit();
    g_setFuzz.SetObjectFilter(&AllowItems);
}

void ReadEvents(const uint8_t* data, size_t size, uint8_t side) {
    QvMemPacket packet;
    if (!packet.LoadData(data, int32_t(size), nullptr, 0)) return;
    g_setFuzz.SetSide(side);
    // At most 16 events are read per input; a null result ends the loop sooner.
    for (int i = 0; i < 16; ++i) {
        QvEvent* instance = QvEvent::ReadFromPacket(&packet, &g_setFuzz);
        if (instance == nullptr) break;
        QvArgWord words[QvArg::MAX_ARG];
        const QvEventDef* def = nullptr;
        // GetEventArgs builds a new object for an 'o' argument and the caller owns it. In
        // fuzz_object it is the only argument, hence words[0].
        if (QvEvent::GetEventArgs(instance, words, &def) && def->HasObject()) {
            delete reinterpret_cast<QvObject*>(words[0]);
        }
        // The pool outlives this input, so each instance has to go back to it.
        QvEvent::Free(instance);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (size > QvMemPacket::MAX_BYTES) return 0;

    QvMemPacket flat;
    if (flat.LoadFromBuffer(data, int32_t(size))) {
        QvMemPacket copy(flat);
        QvDict dict;
        dict.Serialize(&copy);
    }

    QvMemPacket packet;
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        QvDict dict;
        dict.Serialize(&packet);
        // Rewinds, so the object reader gets the same bytes the dictionary has just read.
        packet.BeginRead();
        QvMemPacketArchive archive(packet, true);
        delete archive.ReadObject(nullptr);
    }

    QvMemoryArchive memory(data, int32_t(size));
    QvDict archived;
    archived.SerializeArchive(memory);

    ReadEvents(data, size, 0);
    ReadEvents(data, size, 1);

    QvMemPacket init;
    if (init.LoadData(data, int32_t(size), nullptr, 0)) {
        // The low bit of the first byte picks the mode, 0x03 with the table and 0x02 without; the
        // size test keeps empty input from being indexed. That byte is still part of the packet.
        const bool withTable = size > 0 && (data[0] & 1) != 0;
        init.BeginRead();
        // A set local to this call takes the init data, so g_setFuzz is not the one being filled.
        QvEventSet probe("fuzz_probe");
        probe.ReadFromPacket(&init, withTable);
    }
    return 0;
}

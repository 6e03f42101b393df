// Reads one network event of the catalogue, chosen by its name or by its
// place in the catalogue, from arbitrary argument bytes, both as the event
// system receives it and as the protocol tools describe it. The two readers
// must agree on what they accept; every accepted argument is checked against
// its slot and read in full.
//   byte 0: bit 0 picks by name (then a length byte and the name), else by
//           place (two bytes); bit 1 reads as the server (client-to-server
//           events) instead of the client; bit 2 lets the wrong direction in.
//   the rest: the event's argument bytes, after its remote id.
#include "qv_decl_describe.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qv_base;

[[noreturn]] void Fail(const char* what, const char* event) {
    fprintf(stderr, "declarations: %s (%s)\n", what, event);
    abort();
}

std::vector<const QvEventDef*> g_network;

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    if (!qvDeclareAll()) Fail("the catalogue did not declare", "");
    qvEventSystemStartup();
    GetServerClientEventSet()->SetSide(0);
    GetServerClientEventSet()->SortAndNumber();
    for (const SDeclaredEvent& declared : qvDeclaredEvents()) {
        if (declared.m_pEvent->IsNetwork()) g_network.push_back(declared.m_pEvent);
    }
}

void CheckArguments(const QvEventDef* event, const QvArgWord* words) {
    for (int i = 0; i < event->GetArgCount(); ++i) {
        const void* pointer = reinterpret_cast<const void*>(words[i]);
        switch (event->GetArgType(i)) {
        case 'b':
            if (words[i] > 1) Fail("a bool argument other than 0 or 1", event->GetName());
            break;
        case 's':
            if (pointer == nullptr || strnlen(static_cast<const char*>(pointer), QV_EVENT_SHORT_TEXT) >= size_t(QV_EVENT_SHORT_TEXT)) {
                Fail("a short text past its slot", event->GetName());
            }
            break;
        case 'S':
            if (pointer == nullptr) Fail("a null text", event->GetName());
            break;
        case 'I':
            if (pointer == nullptr) Fail("a null 64-bit argument", event->GetName());
            break;
        case 'm': {
            auto* packet = static_cast<QvMemPacket*>(const_cast<void*>(pointer));
            if (packet == nullptr || packet->GetMode() != QvMemPacket::MODE_READ) Fail("an unreadable packet", event->GetName());
            uint8_t byte = 0;
            int32_t bytes = 0;
            while (packet->ReadValue(byte)) ++bytes;
            if (bytes != packet->GetByteLimit()) Fail("a packet shorter than its limit", event->GetName());
            break;
        }
        default: break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    size_t used = 1;
    const QvEventDef* event = nullptr;
    if ((mode & 1) != 0) {
        const size_t length = data[1];
        if (size < 2 + length) return 0;
        const SDeclaredEvent* declared = qvFindDeclaredEvent(std::string(reinterpret_cast<const char*>(data + 2), length));
        if (declared == nullptr || !declared->m_pEvent->IsNetwork()) return 0;
        event = declared->m_pEvent;
        used = 2 + length;
    } else {
        event = g_network[(data[1] | (data[2] << 8)) % g_network.size()];
        used = 3;
    }
    const bool asServer = (mode & 2) != 0;
    const uint32_t direction = asServer ? ED_C2S : ED_S2C;
    if ((mode & 4) == 0 && (event->GetFlags() & direction) == 0) return 0;

    std::vector<uint8_t> bytes = {uint8_t(event->GetRemoteID()), uint8_t(event->GetRemoteID() >> 8)};
    bytes.insert(bytes.end(), data + used, data + size);
    if (bytes.size() > size_t(QvMemPacket::MAX_BYTES)) return 0;

    QvEventSet* set = GetServerClientEventSet();
    set->SetSide(asServer ? 1 : 0);
    QvMemPacket packet;
    if (!packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    QvEvent* instance = QvEvent::ReadFromPacket(&packet, set);
    const int32_t engineEnd = packet.GetBytePos();
    if (instance != nullptr) {
        QvArgWord words[QvArg::MAX_ARG];
        const QvEventDef* read = nullptr;
        if (!QvEvent::GetEventArgs(instance, words, &read) || read != event) Fail("arguments not given back", event->GetName());
        CheckArguments(event, words);
        QvEvent::Free(instance);
    }
    set->SetSide(0);

    QvMemPacket again;
    if (!again.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) return 0;
    const SEventDescription described = qvDescribeEvent(again, *set, direction);
    if (described.Ok() != (instance != nullptr)) Fail("the two readers disagree", event->GetName());
    if (described.Ok() && again.GetBytePos() != engineEnd) Fail("the two readers stop at different places", event->GetName());
    return 0;
}

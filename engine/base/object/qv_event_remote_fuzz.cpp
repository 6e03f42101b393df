// Reads an init packet and then remote events from arbitrary bytes and
// delivers each one, as the client does, into a target's handlers or the
// engine-wide broadcast. Every handler signature of the wire alphabet is
// registered and records what it received, so every argument is decoded and
// used; the first byte picks the table form of the init packet and the target.
// The set's numbering is restored after each input.
#include "qv_archive.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qv_base;

// constinit makes the set ready before any constructor runs; the definitions below enter
// themselves into it during dynamic initialization and would otherwise depend on its order.
constinit QvEventSet g_setRemote("fuzz_remote");
QvEventDef g_evBool("fuzz_r_bool", "b", ED_S2C, &g_setRemote);
QvEventDef g_evChar("fuzz_r_char", "c", ED_S2C, &g_setRemote);
QvEventDef g_evWord("fuzz_r_word", "w", ED_S2C, &g_setRemote);
QvEventDef g_evInts("fuzz_r_ints", "di", ED_S2C, &g_setRemote);
QvEventDef g_evFloat("fuzz_r_float", "f", ED_S2C, &g_setRemote);
QvEventDef g_evWide("fuzz_r_wide", "IV", ED_S2C, &g_setRemote);
QvEventDef g_evVector("fuzz_r_vector", "v", ED_S2C, &g_setRemote);
QvEventDef g_evTexts("fuzz_r_texts", "sS", ED_S2C, &g_setRemote);
QvEventDef g_evPacket("fuzz_r_packet", "m", ED_S2C, &g_setRemote);
QvEventDef g_evObject("fuzz_r_object", "o", ED_S2C, &g_setRemote);
// Since no map or listener names this event, an object decoded for it has to be deleted by the
// delivery code, which the live count at the end of each input checks.
QvEventDef g_evObjectQuiet("fuzz_r_object_quiet", "od", ED_S2C, &g_setRemote);   // nobody listens
QvEventDef g_evEight("fuzz_r_eight", "bcwdfsSm", ED_S2C, &g_setRemote);
QvEventDef g_evNone("fuzz_r_none", "", ED_S2C, &g_setRemote);
// Travels only towards the server, so a set on side 0 must refuse it on receipt; OnUp fails the
// run if it gets through.
QvEventDef g_evUpOnly("fuzz_r_up", "d", ED_C2S, &g_setRemote);

class CFuzzCargo : public QvObject {
    QV_OBJECT_DECLARE(CFuzzCargo)
public:
    int Serialize(QvArchive* archive) override {
        archive->Serialize(m_iCount);
        archive->SerializeString(m_strName);
        return 1;
    }
    int32_t m_iCount = 0;
    std::string m_strName;
};
QV_EVENT_MAP_NONE(CFuzzCargo)
QV_OBJECT_IMPLEMENT(CFuzzCargo, QvObject, 1002);

// A class the set refuses to make from the wire.
class CFuzzForbidden : public QvObject {
    QV_OBJECT_DECLARE(CFuzzForbidden)
};
QV_EVENT_MAP_NONE(CFuzzForbidden)
QV_OBJECT_IMPLEMENT(CFuzzForbidden, QvObject, 1003);

// Compares for the exact class, so a class derived from CFuzzCargo would be refused as well.
bool AllowCargo(const QvClassType* type) { return type == &CFuzzCargo::s_classType; }

// Copies a text argument after checking that it ends within its limit. strnlen stops at the limit,
// so a missing zero is found without reading past it: with a limit of 128, 127 characters and a
// zero pass, while 128 characters without one give length == limit and fail.
std::string TakeText(const char* text, size_t limit) {
    if (text == nullptr) qv_fuzz::Fail("event_remote", "null text argument");
    const size_t length = strnlen(text, limit);
    if (length == limit) qv_fuzz::Fail("event_remote", "text argument without its zero");
    return std::string(text, length);
}

// Reads a packet argument to its end: whole bytes until ReadValue fails, then the trailing bits.
// The byte count must equal the packet's own limit, so a packet that ends early is caught.
std::string TakePacket(QvMemPacket* packet) {
    if (packet == nullptr) qv_fuzz::Fail("event_remote", "null packet argument");
    if (packet->GetMode() != QvMemPacket::MODE_READ) qv_fuzz::Fail("event_remote", "packet argument not readable");
    std::string bytes;
    uint8_t byte = 0;
    while (packet->ReadValue(byte)) bytes.push_back(char(byte));
    if (int32_t(bytes.size()) != packet->GetByteLimit())
        qv_fuzz::Fail("event_remote", "packet argument shorter than its limit");
    uint32_t bits = 0;
    // Takes the bits in pieces of at most eight; a bit limit of 11 is read as 8 and then 3. The
    // value is dropped, because only the reading matters here.
    for (int32_t left = packet->GetBitLimit(); left > 0; left -= 8) packet->SerializeBits(&bits, left < 8 ? left : 8);
    return bytes;
}

class CFuzzReceiver : public QvObject {
    QV_OBJECT_DECLARE(CFuzzReceiver)
public:
    void OnBool(bool value) { Note(value ? 1 : 0); }
    void OnChar(int8_t value) { Note(uint64_t(value)); }
    void OnWord(uint16_t value) { Note(value); }
    void OnInts(int32_t a, int32_t b) { Note(uint64_t(int64_t(a) ^ int64_t(b))); }
    // Notes the bit pattern instead of converting the value: arbitrary bytes can form a NaN or a
    // huge number, and converting such a float to an integer is undefined.
    void OnFloat(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Note(bits);
    }
    // Both 8-byte arguments arrive as pointers. memcpy reads them without assuming alignment,
    // since argument slots are packed at plain byte offsets.
    void OnWide(const int64_t* wide, const uint8_t* pair) {
        if (wide == nullptr || pair == nullptr) qv_fuzz::Fail("event_remote", "null 8-byte argument");
        int64_t w;
        std::memcpy(&w, wide, 8);
        Note(uint64_t(w));
        uint64_t p;
        std::memcpy(&p, pair, 8);
        Note(p);
    }
    void OnVector(const float* xyz) {
        if (xyz == nullptr) qv_fuzz::Fail("event_remote", "null vector argument");
        uint32_t bits[3];
        std::memcpy(bits, xyz, 12);
        Note(bits[0] ^ bits[1] ^ bits[2]);
    }
    void OnTexts(const char* shortText, const char* longText) {
        m_texts.push_back(TakeText(shortText, QV_EVENT_SHORT_TEXT));
        // The whole input packet holds at most MAX_BYTES, so the zero of a long text must lie
        // within that many bytes.
        m_texts.push_back(TakeText(longText, QvMemPacket::MAX_BYTES));
    }
    void OnPacket(QvMemPacket* packet) { m_texts.push_back(TakePacket(packet)); }
    void OnObject(QvObject* object) {
        if (object == nullptr) return;   // an empty block makes no object
        if (!object->IsKindOf(&CFuzzCargo::s_classType))
            qv_fuzz::Fail("event_remote", "a refused class was made from the wire");
        // The cast relies on the IsKindOf check just above; the filter should have let nothing but
        // CFuzzCargo through.
        const auto* cargo = static_cast<CFuzzCargo*>(object);
        Note(uint64_t(cargo->m_iCount));
        m_texts.push_back(cargo->m_strName);
        delete object;   // an object argument belongs to its handler
    }
    // Passes its arguments to the single-type handlers, so they get the same checks in a full
    // block of eight. OnInts(d, 0) notes d itself, as XOR with 0 changes nothing.
    void OnEight(bool b, int8_t c, uint16_t w, int32_t d, float f, const char* s, const char* S, QvMemPacket* m) {
        OnBool(b);
        OnChar(c);
        OnWord(w);
        OnInts(d, 0);
        OnFloat(f);
        OnTexts(s, S);
        OnPacket(m);
    }
    void OnNone() { Note(0); }
    void OnUp(int32_t) { qv_fuzz::Fail("event_remote", "an event not meant for the client was delivered"); }

    // Folds a value into an order-dependent sum: 1 then 2 gives 33, 2 then 1 gives 63. The
    // arithmetic is unsigned, so overflow simply wraps.
    void Note(uint64_t value) {
        m_qwSum = m_qwSum * 31 + value;
        ++m_iCalls;
    }
    uint64_t m_qwSum = 0;
    int m_iCalls = 0;
    std::vector<std::string> m_texts;
};
QV_EVENT_MAP_BEGIN(CFuzzReceiver)
QV_EVENT_HANDLER(g_evBool, &CFuzzReceiver::OnBool)
QV_EVENT_HANDLER(g_evChar, &CFuzzReceiver::OnChar)
QV_EVENT_HANDLER(g_evWord, &CFuzzReceiver::OnWord)
QV_EVENT_HANDLER(g_evInts, &CFuzzReceiver::OnInts)
QV_EVENT_HANDLER(g_evFloat, &CFuzzReceiver::OnFloat)
QV_EVENT_HANDLER(g_evWide, &CFuzzReceiver::OnWide)
QV_EVENT_HANDLER(g_evVector, &CFuzzReceiver::OnVector)
QV_EVENT_HANDLER(g_evTexts, &CFuzzReceiver::OnTexts)
QV_EVENT_HANDLER(g_evPacket, &CFuzzReceiver::OnPacket)
QV_EVENT_HANDLER(g_evObject, &CFuzzReceiver::OnObject)
QV_EVENT_HANDLER(g_evEight, &CFuzzReceiver::OnEight)
QV_EVENT_HANDLER(g_evNone, &CFuzzReceiver::OnNone)
QV_EVENT_HANDLER(g_evUpOnly, &CFuzzReceiver::OnUp)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CFuzzReceiver, QvObject, 0);

// Only receives. GetPacket and Send are there because the base class wants them, and they refuse,
// so nothing is ever sent.
class Sender final : public QvEventRemoteSender {
public:
    Sender() : QvEventRemoteSender(&g_setRemote) {}
    QvMemPacket* GetPacket(QvArgWord, const QvEventDef*) override { return nullptr; }
    bool Send(QvArgWord, const QvEventDef*, QvMemPacket*) override { return false; }
};

uint64_t g_qwFunctionSum = 0;
// Weights the second word so that both are used and their order counts: (1, 2) adds 7 and (2, 1)
// adds 5.
void OnWordFunction(QvArgWord a, QvArgWord b) { g_qwFunctionSum += a + 3 * b; }

QvEventBroadcast g_broadcast;
CFuzzReceiver* g_pListener = nullptr;
std::vector<uint8_t> g_initialTable;   // the set's own numbering, as an init packet

// The fuzzer calls the entry point many times in one process, so the global set-up runs on the
// first call only. The numbering is saved as the last step, before any input has had a chance to
// change it.
void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    qvEventSystemStartup();
    qvObjectSystemInit();
    g_setRemote.SetObjectFilter(&AllowCargo);
    g_broadcast.Init();
    // This listener is never deleted and exists before an input takes its live object count, so it
    // does not disturb the comparison.
    qvSetEngineBroadcast(&g_broadcast);
    // Listeners for every event but the quiet object one.
    g_pListener = new CFuzzReceiver();
    const QvEventDef* heard[] = {&g_evBool, &g_evChar,  &g_evWord,   &g_evInts,   &g_evFloat,
                                 &g_evWide, &g_evVector, &g_evTexts, &g_evPacket, &g_evObject,
                                 &g_evEight, &g_evNone};
    for (const QvEventDef* event : heard) {
        // Takes the handler from the class's own event map, so a direct target and the broadcast
        // end up in the same methods, and an event missing from the map stops the run at start-up.
        const QvEventHandler* handler = CFuzzReceiver::s_classType.GetHandler(event);
        if (handler == nullptr || g_broadcast.AddListener(event, g_pListener, *handler) == nullptr) {
            qv_fuzz::Fail("event_remote", "cannot listen");
        }
    }
    g_broadcast.AddFunctionListener(&g_evWord, &OnWordFunction);
    g_broadcast.AddFunctionListener(&g_evInts, &OnWordFunction);

    QvMemPacket init;
    init.BeginWrite();
    if (!QvEvent::WriteInitPacket(&g_setRemote, &init, true))
        qv_fuzz::Fail("event_remote", "cannot write the init packet");
    // Copies the bytes out, because the packet is local to this function.
    g_initialTable.assign(init.GetBuffer(), init.GetBuffer() + init.GetBytePos());
}

// Replays the saved table through the normal reader. An input's init packet may have given the
// events other IDs; left in place, they would make the next input's outcome depend on this one,
// and a failing input would no longer fail by itself.
void RestoreNumbering() {
    QvMemPacket init;
    if (!init.LoadData(g_initialTable.data(), int32_t(g_initialTable.size()), nullptr, 0) ||
        !QvEvent::ReadInitPacket(&init, true)) {
        qv_fuzz::Fail("event_remote", "cannot restore the set's numbering");
    }
    g_setRemote.SetSide(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    // The size < 1 test must come first, or size - 1 would wrap around for empty input. A single
    // byte is accepted and gives an empty packet.
    if (size < 1 || size - 1 > size_t(QvMemPacket::MAX_BYTES)) return 0;
    // Bit 1 selects the table form of the init packet, bit 2 rewinds if that packet is refused,
    // bit 4 sends every second event to the broadcast and bit 8 sends them all there. Mode 5, for
    // example, reads a table and then alternates between broadcast and target.
    const uint8_t mode = data[0];
    QvMemPacket packet;
    if (!packet.LoadData(data + 1, int32_t(size - 1), nullptr, 0)) return 0;

    // A peer's init packet first; the events that follow are read either way.
    if (!QvEvent::ReadInitPacket(&packet, (mode & 1) != 0) && (mode & 2) != 0) {
        packet.BeginRead();   // no init packet: events from the start
    }

    Sender sender;
    CFuzzReceiver target;
    g_pListener->m_texts.clear();
    // Counted after the target is built, since the target is still alive when the count is
    // compared.
    const int32_t live = QvObject::GetLiveObjectCount();
    // The cap bounds the work for one input, as an event without arguments takes only its two ID
    // bytes. Reading stops earlier at the first event that is refused.
    for (int i = 0; i < 32; ++i) {
        QvObject* to = (mode & 4) != 0 && (i & 1) == 0 ? nullptr : &target;
        if ((mode & 8) != 0) to = nullptr;
        if (!sender.ReceiveEvent(&packet, to)) break;
    }
    // Every object made from the wire was kept by a handler (which deleted it) or deleted.
    if (QvObject::GetLiveObjectCount() != live) qv_fuzz::Fail("event_remote", "an object argument outlived its event");
    // The earlier returns skip this step without harm, because they leave before any init packet
    // is read.
    RestoreNumbering();
    return 0;
}

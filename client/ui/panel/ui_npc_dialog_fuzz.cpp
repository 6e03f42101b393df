// The "ghttp data" payload of an NPC dialogue as a server sends it: the
// NPC's id, then the text's stored length and bytes, cut or lying anywhere.
// The read must stay within the packet, take a text only with its
// terminator, and never abort.
#include "qv_mem_packet.h"
#include "ui_npc_dialog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(qv_base::QvMemPacket::MAX_BYTES)) return 0;
    static qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (!packet.LoadData(data, int32_t(size), nullptr, 0)) return 0;
    SNpcDialogPayload payload;
    const SNpcDialogPayload::ERead read = payload.Read(packet);
    using R = SNpcDialogPayload::ERead;
    // A text is never longer than what followed the id and its length.
    if (read == R::Text && (payload.text.empty() || payload.text.size() + 7 > size)) std::abort();
    if (read != R::Text && !payload.text.empty()) std::abort();
    if (read == R::Bad && size >= 4) std::abort();
    return 0;
}

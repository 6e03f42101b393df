// Reads arbitrary bytes as a mail list message, a single attachment and a
// stored mail's attachment value. Checks that a refused list leaves at most
// the mails read before the fault and that a list never exceeds its count.
#include "gs_item_system.h"
#include "gs_mail.h"
#include "qv_dict.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64000) return 0;
    static CGsItem items;
    SetItemSystem(&items);
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        SUserMail mails;
        uint32_t count = 0;
        if (size >= 4) std::memcpy(&count, data, 4);
        const bool ok = mails.Unserialize(&packet);
        if (ok && mails.GetMails().size() != count) std::abort();
        if (mails.GetMails().size() > count) std::abort();
    }
    if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
        SMailAccessory accessory;
        (void)accessory.Serialize(&packet);
    }
    qv_base::QvDict dict;
    dict.GetOrAdd("haveaccessory")->SetByte(1);
    dict.SetBinary("accessory", data, int32_t(size));
    SMail mail;
    (void)mail.Load(&dict);
    SetItemSystem(nullptr);
    return 0;
}

/*
 * Hands archive transfers to the packet's byte part, and looks for failure in both objects, since
 * a refused transfer marks the packet alone.
 */
#include "qv_mem_packet_archive.h"

#include "qv_mem_packet.h"

namespace qv_base {

QvMemPacketArchive::QvMemPacketArchive(QvMemPacket& packet, bool loading) : m_packet(packet) {
    SetLoading(loading);
}

int32_t QvMemPacketArchive::Serialize(void* buffer, int32_t length) {
    m_packet.SerializeBytes(buffer, length);
    // Returned even after a refused transfer, so the count proves nothing.
    return length;
}

bool qvArchiveFailed(const QvArchive& archive) {
    if (archive.IsError()) return true;
    const auto* packetArchive = dynamic_cast<const QvMemPacketArchive*>(&archive);
    return packetArchive != nullptr && packetArchive->GetPacket().IsError();
}

}  // namespace qv_base

#pragma once
// QvMemPacketArchive: a QvArchive over a QvMemPacket's byte part. The packet
// is borrowed and its mode decides the direction (read in read mode, write
// otherwise); overflow sets the packet's error flag, not the archive's. It has
// no position or size and never reports end of file.
#include "qv_archive.h"

namespace qv_base {

class QvMemPacket;

class QvMemPacketArchive final : public QvArchive {
public:
    QvMemPacketArchive(QvMemPacket& packet, bool loading);

    int32_t Serialize(void* buffer, int32_t length) override;
    using QvArchive::Serialize;

    QvMemPacket& GetPacket() const { return m_packet; }

private:
    QvMemPacket& m_packet;
};

// True when the archive, or the packet under a packet archive, has failed:
// what readers of archives test to stop early on short input.
bool qvArchiveFailed(const QvArchive& archive);

}  // namespace qv_base

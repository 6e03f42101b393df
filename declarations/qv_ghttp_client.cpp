/*
 * Turns gurl texts and ghttp packets into local events and writes the header that such packets
 * start with. Both ways in look up a handler in a map of their own and end in Deliver; only gurls
 * try the default handler in between. The header is a bit for the names, the two names if it is
 * set, then a bit for the kind, and the writers and OnGhttpPacket must keep the same order. The
 * parsed record and the XML document are locals, so a handler copies what it wants to keep.
 */
#include "qv_ghttp_client.h"

#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_gurl.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_object.h"
#include "qv_xml.h"

using qv_base::QvEventDef;
using qv_base::QvMemPacket;
using qv_base::QvObject;

namespace {

// Raises the event on the handler, else on every listener of the broadcast.
template <class... A>
void Deliver(QvObject* handler, const QvEventDef& event, const A&... args) {
    // The handler's answer is dropped, and with neither handler nor broadcast nothing is raised;
    // the callers still return true.
    if (handler) {
        (void)handler->SendEvent(&event, args...);
    } else if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        (void)broadcast->SendEvent(&event, args...);
    }
}

QvObject* Find(const std::unordered_map<std::string, QvObject*>& book, const char* address) {
    const auto it = book.find(address ? address : "");
    return it == book.end() ? nullptr : it->second;
}

bool WriteNames(QvMemPacket* packet, const char* receiver, const char* address) {
    uint32_t hasNames = receiver ? 1 : 0;
    // A receiver needs a sender's address with it; without a receiver the address is ignored and
    // no names are written.
    if (receiver && !address) qv_base::qvAssertFailed("szAddress!=NULL", "shared\\event\\ghttp_server", 0);
    packet->SerializeBits(&hasNames, 1);
    if (receiver && (!packet->WriteString(receiver) || !packet->WriteString(address))) return false;
    return !packet->IsError();
}

}  // namespace

bool CGhttpClient::Go(const char* text) {
    SGurl gurl = MakeEmptyGurl();
    if (!gurl.Parse(text)) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("CGhttpClient::Go: \xBD\xD3\xCA\xD5\xB5\xC4Gurl\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3 '%s'\n", text ? text : "");
        return false;
    }
    QvObject* handler = Find(m_mapGurlHandlers, gurl.szAddress);
    if (!handler) handler = m_pDefaultHandler;
    Deliver(handler, g_evgurl, static_cast<void*>(this), static_cast<void*>(nullptr), static_cast<void*>(&gurl));
    return true;
}

bool CGhttpClient::OnGhttpPacket(QvMemPacket* packet) {
    if (!packet) return false;
    uint32_t hasNames = 0;
    packet->SerializeBits(&hasNames, 1);
    // A packet without names keeps these empty texts, so it is looked up under the empty receiver
    // name.
    const char* receiver = "";
    const char* address = "";
    if (hasNames && (!packet->ReadString(receiver) || !packet->ReadString(address))) return false;
    uint32_t isXml = 0;
    packet->SerializeBits(&isXml, 1);
    // One check after both bit reads covers them, as their own results are not looked at.
    if (packet->IsError()) return false;
    QvObject* handler = Find(m_mapDataHandlers, receiver);
    if (!isXml) {
        Deliver(handler, g_evghttp_data, static_cast<void*>(this), receiver, address, static_cast<void*>(packet));
        return true;
    }
    qv_base::QvXmlDoc document;
    // The document is read completely before the event is raised, so no handler sees half of one.
    if (!document.Serialize(*packet, false)) return false;
    Deliver(handler, g_evghttp_xml, static_cast<void*>(this), receiver, address, static_cast<void*>(&document));
    return true;
}

void CGhttpClient::RegisterGurlHandler(const char* address, QvObject* handler) {
    if (address) m_mapGurlHandlers.try_emplace(address, handler);
}

void CGhttpClient::RegisterDataHandler(const char* address, QvObject* handler) {
    if (address) m_mapDataHandlers.try_emplace(address, handler);
}

bool WriteGhttpDataHeader(QvMemPacket* packet, const char* receiver, const char* address) {
    if (!packet || !WriteNames(packet, receiver, address)) return false;
    uint32_t isXml = 0;
    packet->SerializeBits(&isXml, 1);
    return !packet->IsError();
}

bool WriteGhttpXml(QvMemPacket* packet, const char* receiver, const char* address, qv_base::QvXmlDoc& document) {
    if (!packet || !WriteNames(packet, receiver, address)) return false;
    uint32_t isXml = 1;
    packet->SerializeBits(&isXml, 1);
    return !packet->IsError() && document.Serialize(*packet, false);
}

#pragma once
// CGhttpClient: the dispatcher of Gurls and ghttp packets. A Gurl (a parsed
// command text, SGurl) goes to the handler registered for its address, else
// to the default handler (the game client, which sends it to the server as
// message 1019), else to every listener of the broadcast, as the local event
// "gurl"(ppp). A ghttp packet from the server goes, by its receiver name, to
// a data handler as "ghttp data" (the packet at its payload) or "ghttp xml"
// (the document read from it). Handlers are borrowed and must outlive their
// entries. Main thread only.
#include <string>
#include <unordered_map>

namespace qv_base {
class QvMemPacket;
class QvObject;
class QvXmlDoc;
}  // namespace qv_base

class CGhttpClient {
public:
    CGhttpClient() = default;
    CGhttpClient(const CGhttpClient&) = delete;
    CGhttpClient& operator=(const CGhttpClient&) = delete;

    // Parses the text and raises "gurl" (this, null, the record) at once on
    // its handler. False, logged and nothing raised, when it does not parse.
    bool Go(const char* text);
    // Reads the ghttp header of a received packet and dispatches its payload;
    // false (nothing raised) for a packet that cannot be read.
    bool OnGhttpPacket(qv_base::QvMemPacket* packet);
    void SetDefaultHandler(qv_base::QvObject* handler) { m_pDefaultHandler = handler; }
    qv_base::QvObject* GetDefaultHandler() const { return m_pDefaultHandler; }
    // Adds an entry when the address has none (an existing entry is kept).
    void RegisterGurlHandler(const char* address, qv_base::QvObject* handler);
    void RegisterDataHandler(const char* address, qv_base::QvObject* handler);

private:
    qv_base::QvObject* m_pDefaultHandler = nullptr;
    std::unordered_map<std::string, qv_base::QvObject*> m_mapGurlHandlers;
    std::unordered_map<std::string, qv_base::QvObject*> m_mapDataHandlers;
};

// The sender's side of the ghttp header: the names part (receiver and the
// sender's address, or none when receiver is null), then the kind bit. The
// data form's payload follows; the XML form writes the document.
bool WriteGhttpDataHeader(qv_base::QvMemPacket* packet, const char* receiver, const char* address);
bool WriteGhttpXml(qv_base::QvMemPacket* packet, const char* receiver, const char* address, qv_base::QvXmlDoc& document);

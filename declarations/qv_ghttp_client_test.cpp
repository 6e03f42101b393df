/*
 * Checks which listener hears a gurl or a ghttp packet, and with what content. Each listener adds
 * a line starting with its own name to g_heard, and the tests compare those lines. Named listeners
 * are reached through the client's maps or its default handler, while the fixture's "all" listens
 * on the broadcast and hears only what nobody else took. Packets are made by the real header
 * writers and loaded into a second packet before being dispatched, so writer and reader are tested
 * against each other.
 */
#include "qv_ghttp_client.h"

#include "qv_decl_shared_events.h"
#include "qv_event_test_util.h"
#include "qv_gurl.h"
#include "qv_mem_packet.h"
#include "qv_object.h"
#include "qv_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv_base;

namespace {

// Shared by all listeners, so its order is the order of delivery across them.
std::vector<std::string> g_heard;

}  // namespace

// A handler of the three ghttp events that writes down what it heard.
class CGhttpListener : public QvObject {
    QV_OBJECT_DECLARE(CGhttpListener)
public:
    CGhttpListener() = default;
    explicit CGhttpListener(std::string name) : m_name(std::move(name)) {}
    void OnGurl(void* ghttp, void* unused, void* record) {
        const auto* gurl = static_cast<const SGurl*>(record);
        // A " ?" at the end marks a call without the dispatcher or with a second argument that is
        // not null, and so breaks the comparison.
        g_heard.push_back(m_name + " gurl " + gurl->szAddress + ":" + gurl->szCommand + (ghttp && !unused ? "" : " ?"));
    }
    void OnData(void*, const char* receiver, const char* address, void* packet) {
        uint16_t payload = 0;
        // Gives the right number only if the dispatcher left the packet standing exactly behind
        // the header.
        static_cast<QvMemPacket*>(packet)->ReadValue(payload);
        g_heard.push_back(m_name + " data " + receiver + " " + address + " " + std::to_string(payload));
    }
    void OnXml(void*, const char* receiver, const char* address, void* document) {
        const QvXmlNode* root = static_cast<QvXmlDoc*>(document)->GetRoot();
        g_heard.push_back(m_name + " xml " + receiver + " " + address + " " + (root ? root->GetName() : "(none)"));
    }
    std::string m_name;
};
// The map serves events sent straight to a listener; the broadcast uses the methods given to
// AddListener.
QV_EVENT_MAP_BEGIN(CGhttpListener)
QV_EVENT_HANDLER(g_evgurl, &CGhttpListener::OnGurl)
QV_EVENT_HANDLER(g_evghttp_data, &CGhttpListener::OnData)
QV_EVENT_HANDLER(g_evghttp_xml, &CGhttpListener::OnXml)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGhttpListener, QvObject, 0);

namespace {

struct GhttpTest : qv_test::EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        g_heard.clear();
        broadcast.AddListener(&g_evgurl, &everyone, &CGhttpListener::OnGurl);
        broadcast.AddListener(&g_evghttp_data, &everyone, &CGhttpListener::OnData);
        broadcast.AddListener(&g_evghttp_xml, &everyone, &CGhttpListener::OnXml);
    }
    // The written packet as the receiver sees it.
    void Received(const QvMemPacket& out, QvMemPacket& in) {
        // Bytes and loose bits are kept apart in a packet, and the header's two flags are bits, so
        // both parts have to be handed over.
        ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetBytePos(), out.GetBitBuffer(), out.GetBitPos()));
    }
    CGhttpListener everyone{"all"};
};

}  // namespace

TEST_F(GhttpTest, AGurlGoesToItsAddressThenTheDefaultThenEveryone) {
    CGhttpClient ghttp;
    CGhttpListener task("task"), client("client");
    ghttp.RegisterGurlHandler("task", &task);
    ghttp.RegisterGurlHandler("task", &client);   // the first entry stays
    EXPECT_TRUE(ghttp.Go("task:locate?x=10&y=20"));
    EXPECT_TRUE(ghttp.Go("shop:open"));
    ghttp.SetDefaultHandler(&client);
    EXPECT_TRUE(ghttp.Go("shop:open"));
    EXPECT_FALSE(ghttp.Go("no address"));
    EXPECT_EQ(g_heard, (std::vector<std::string>{"task gurl task:locate", "all gurl shop:open", "client gurl shop:open"}));
}

TEST_F(GhttpTest, APacketGoesToItsReceiverWithItsPayloadOrDocument) {
    CGhttpClient ghttp;
    CGhttpListener dialog("dialog");
    ghttp.RegisterDataHandler("npc_dialog", &dialog);
    QvXmlDoc document;
    ASSERT_TRUE(document.LoadFromString("<quest id=\"7\"/>"));
    struct Case {
        const char* receiver;
        bool xml;
        const char* heard;
    };
    // Without a receiver the address "npc:12" is not sent either, and two empty names leave three
    // spaces before 513.
    const Case cases[] = {
        {"npc_dialog", false, "dialog data npc_dialog npc:12 513"},
        {nullptr, false, "all data   513"},
        {"npc_dialog", true, "dialog xml npc_dialog npc:12 quest"},
        {"board", true, "all xml board npc:12 quest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard);
        g_heard.clear();
        QvMemPacket out;
        out.BeginWrite();
        if (c.xml) {
            ASSERT_TRUE(WriteGhttpXml(&out, c.receiver, "npc:12", document));
        } else {
            ASSERT_TRUE(WriteGhttpDataHeader(&out, c.receiver, "npc:12"));
            ASSERT_TRUE(out.WriteValue(uint16_t(513)));
        }
        QvMemPacket in;
        Received(out, in);
        EXPECT_TRUE(ghttp.OnGhttpPacket(&in));
        EXPECT_EQ(g_heard, std::vector<std::string>{c.heard});

        // Cut short anywhere in the header or the document: refused, nothing raised.
        const int32_t headerBytes = c.xml ? out.GetBytePos() : out.GetBytePos() - 2;
        for (int32_t cut = 0; cut < headerBytes; ++cut) {
            g_heard.clear();
            QvMemPacket shortPacket;
            // Only the bytes are shortened; the bits stay complete, so the flags still announce
            // names or a document that is no longer all there.
            ASSERT_TRUE(shortPacket.LoadData(out.GetBuffer(), cut, out.GetBitBuffer(), out.GetBitPos()));
            if (cut == 0 && !c.receiver && !c.xml) continue;   // no names, no payload: still a valid header
            EXPECT_FALSE(ghttp.OnGhttpPacket(&shortPacket)) << cut;
            EXPECT_TRUE(g_heard.empty());
        }
    }
}

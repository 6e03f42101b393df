/*
 * Checks what qvDescribeEvent prints and reports for packets built by hand. A case puts an event's
 * remote id in front of raw argument bytes, loads them into a QvMemPacket and compares the printed
 * line, the error and, on success, the end position. Remote ids exist only once the shared event
 * set has been numbered, so both tests call SortedSet before they build a packet.
 */
#include "qv_decl_describe.h"

#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv_base;

namespace {

using Bytes = std::vector<uint8_t>;

// The set lives as long as the process and another test may have numbered it already, so it is
// sorted only while still open.
QvEventSet* SortedSet() {
    QvEventSet* set = GetServerClientEventSet();
    if (!set->IsSorted()) {
        set->SetSide(0);
        set->SortAndNumber();
    }
    return set;
}

// Gives the id low byte first, as the packet carries it: id 99 becomes 0x63, 0x00. The name must
// be one of the catalogue.
Bytes IdOf(const char* name) {
    const uint16_t id = qvFindDeclaredEvent(name)->m_pEvent->GetRemoteID();
    return {uint8_t(id), uint8_t(id >> 8)};
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

}  // namespace

TEST(QvDescribeEvent, PrintsEachArgumentByItsLetterAndRefusesWhatDoesNotFit) {
    SortedSet();
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t direction;
        const char* text;
        const char* error;   // part of the error, or "" for success
    };
    // A text's length counts its terminating zero, so "hi" travels as 3, 0, 'h', 'i', 0. In the
    // packet block the leading 7 covers everything after it: byte count 2, the bytes AB CD, bit
    // count 1 and one byte of bits. The broken block claims 9 bytes inside a block of 3.
    const Case cases[] = {
        {"chat line", Concat(IdOf("c2s_chat"), {5, 0, 0, 0, 3, 0, 'h', 'i', 0, 4, 0, 'y', 0xC4, '"', 0}), ED_C2S,
         "c2s_chat(i 5, s \"hi\", S \"y\\xC4\\\"\")", ""},
        {"no arguments", IdOf("c2s_team_dismiss"), ED_C2S, "c2s_team_dismiss()", ""},
        {"all eight places", Concat(IdOf("daz_cre_die"), {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xF0, 7, 0, 0, 0, 8, 0, 0, 0, 1, 0, 2}),
         ED_S2C, "daz_cre_die(d 1, d -2, c -16, i 7, i 8, b 1, b 0, b 2)", ""},
        {"floats", Concat(IdOf("user_move_to"), {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 3}), ED_C2S,
         "user_move_to(f 1, f -2, c 3)", ""},
        {"64-bit", Concat(IdOf("c2s_team_invite_by_id"), {8, 7, 6, 5, 4, 3, 2, 1}), 0,
         "c2s_team_invite_by_id(I 72623859790382856)", ""},
        {"packet block", Concat(IdOf("QV_C2S_UserBrowseItem"), {7, 0, 2, 0, 0xAB, 0xCD, 1, 0, 0x01}), ED_C2S,
         "QV_C2S_UserBrowseItem(m [2 bytes, 1 bits: AB CD])", ""},
        {"wrong way", IdOf("c2s_team_dismiss"), ED_S2C, "c2s_team_dismiss", "does not travel this way"},
        {"unknown id", {0xFF, 0x7F}, 0, "#32767", "no event 32767"},
        {"no id", {1}, 0, "", "no event id"},
        {"cut argument", Concat(IdOf("user_move_to"), {0, 0, 0x80}), ED_C2S, "user_move_to(f ", "argument 1 past the end"},
        {"text without its zero", Concat(IdOf("c2s_team_invite_by_name"), {3, 0, 'a', 'b', 'c'}), ED_C2S,
         "c2s_team_invite_by_name(s ", "without its terminating zero"},
        {"text past the end", Concat(IdOf("c2s_team_invite_by_name"), {30, 0, 'a', 0}), ED_C2S,
         "c2s_team_invite_by_name(s ", "past the end"},
        {"broken block", Concat(IdOf("QV_C2S_UserBrowseItem"), {3, 0, 9, 0, 0}), ED_C2S, "QV_C2S_UserBrowseItem(m ",
         "broken packet block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QvMemPacket packet;
        ASSERT_TRUE(packet.LoadData(c.bytes.data(), int32_t(c.bytes.size()), nullptr, 0));
        const SEventDescription described = qvDescribeEvent(packet, *GetServerClientEventSet(), c.direction);
        EXPECT_EQ(described.m_strText, c.text);
        if (*c.error == 0) {
            EXPECT_TRUE(described.Ok()) << described.m_strError;
            // Success must also use up the packet exactly; a reader that stopped early could still
            // print the right line.
            EXPECT_EQ(packet.GetBytePos(), int32_t(c.bytes.size()));
        } else {
            EXPECT_NE(described.m_strError.find(c.error), std::string::npos) << described.m_strError;
        }
    }
}

TEST(QvDescribeEvent, MarksAShortTextLongerThanItsSlot) {
    SortedSet();
    // 201 is 200 letters plus the zero. A text too long for its slot is marked in the output but
    // is no error.
    Bytes bytes = Concat(IdOf("c2s_team_invite_by_name"), {201, 0});
    bytes.insert(bytes.end(), 200, 'x');
    bytes.push_back(0);
    QvMemPacket packet;
    ASSERT_TRUE(packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    const SEventDescription described = qvDescribeEvent(packet, *GetServerClientEventSet(), ED_C2S);
    EXPECT_TRUE(described.Ok());
    EXPECT_NE(described.m_strText.find("(200 bytes, over the 127 of its slot)"), std::string::npos);
}

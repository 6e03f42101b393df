#pragma once
// Reading a network event of the catalogue without raising it: its remote id,
// then each argument by its letter, every length checked against what is left
// of the packet, into one printable line such as
// c2s_chat(i 5, s "hi", S "yo"). The protocol tools print captured traffic with it.
#include <cstdint>
#include <string>

namespace qv_base {
class QvEventDef;
class QvEventSet;
class QvMemPacket;
}  // namespace qv_base

struct SEventDescription {
    const qv_base::QvEventDef* m_pEvent = nullptr;   // null when the id was not read or is unknown
    std::string m_strText;                           // what was read, also up to a failure
    std::string m_strError;                          // empty on success
    bool Ok() const { return m_strError.empty(); }
};

// Reads the event at the packet's read position. direction is ED_C2S or ED_S2C
// for the way the event travelled (an event without that flag is refused), 0 for either.
SEventDescription qvDescribeEvent(qv_base::QvMemPacket& packet, const qv_base::QvEventSet& set, uint32_t direction);

// A text as the tools print it: quoted, printable ASCII kept, any other byte as \xNN.
std::string qvQuoteText(const char* text, size_t length);

/*
 * Turns an event packet into readable text for people, such as a name followed by typed arguments
 * in parentheses. qvDescribeEvent reads the id, finds the definition in the set, then lets the
 * definition's type letters decide how many bytes to read and how to print them. Every read
 * advances the one packet, so arguments must be taken in order. On an error it returns the text
 * gathered so far together with the reason.
 */
#include "qv_decl_describe.h"

#include "qv_event.h"
#include "qv_mem_packet.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qv_base;

namespace {

// A text of the wire: 16-bit length counting the zero, the bytes, the zero.
bool ReadText(QvMemPacket& packet, std::string& out, std::string& error) {
    uint16_t stored = 0;
    if (!packet.ReadValue(stored)) {
        error = "text length past the end";
        return false;
    }
    // The text is checked in place in the buffer before anything is copied; the read position
    // already stands past the length field.
    const int32_t pos = packet.GetBytePos();
    if (stored == 0) {
        error = "text of length 0";
        return false;
    }
    if (pos + int32_t(stored) > packet.GetContentBytes()) {
        error = "text of " + std::to_string(stored) + " bytes past the end";
        return false;
    }
    const char* text = reinterpret_cast<const char*>(packet.GetBuffer() + pos);
    // This check also keeps strlen below within the text's own bytes.
    if (text[stored - 1] != 0) {
        error = "text without its terminating zero";
        return false;
    }
    // Copies up to the first zero: "abc" is stored with length 4 and gives 3 characters, and a
    // zero in the middle cuts the shown text short.
    out.assign(text, std::strlen(text));
    // Reads the full stored length into a throwaway buffer just to move the packet on to the next
    // argument.
    std::vector<uint8_t> skip(stored);
    return packet.ReadData(skip.data(), stored);
}

// Shows at most the given number of bytes: 20 bytes with a limit of 16 print 16 pairs and then "
// ...". Four chars in part hold a space, two digits and the zero.
std::string Hex(const uint8_t* data, int32_t length, int32_t shown) {
    std::string out;
    char part[4];
    for (int32_t i = 0; i < length && i < shown; ++i) {
        std::snprintf(part, sizeof(part), i == 0 ? "%02X" : " %02X", data[i]);
        out += part;
    }
    if (length > shown) out += " ...";
    return out;
}

}  // namespace

// The result is plain ASCII whatever the input: a quote or backslash gets a backslash in front,
// and a byte such as 0xC4 becomes \xC4. The length is explicit, so zero bytes are shown too.
std::string qvQuoteText(const char* text, size_t length) {
    std::string out = "\"";
    char part[8];
    for (size_t i = 0; i < length; ++i) {
        const auto byte = uint8_t(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += char(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += char(byte);
        } else {
            std::snprintf(part, sizeof(part), "\\x%02X", byte);
            out += part;
        }
    }
    return out + "\"";
}

SEventDescription qvDescribeEvent(QvMemPacket& packet, const QvEventSet& set, uint32_t direction) {
    SEventDescription result;
    uint16_t id = 0;
    if (!packet.ReadValue(id)) {
        result.m_strError = "no event id";
        return result;
    }
    const QvEventDef* event = set.GetEvent(id);
    if (event == nullptr) {
        result.m_strText = "#" + std::to_string(id);
        result.m_strError = "no event " + std::to_string(id) + " in the set \"" + set.GetName() + "\"";
        return result;
    }
    // Set before the direction check, so a caller still gets the definition for an event going the
    // wrong way.
    result.m_pEvent = event;
    result.m_strText = event->GetName();
    // A direction of 0 skips the check; otherwise one shared flag bit is enough.
    if (direction != 0 && (event->GetFlags() & direction) == 0) {
        result.m_strError = std::string("\"") + event->GetName() + "\" does not travel this way";
        return result;
    }
    result.m_strText += "(";
    char value[96];
    for (int i = 0; i < event->GetArgCount(); ++i) {
        const char letter = event->GetArgType(i);
        if (i > 0) result.m_strText += ", ";
        result.m_strText += letter;
        result.m_strText += ' ';
        bool ok = true;
        // Texts and blocks append to the result themselves, so value must be empty or the line
        // after the switch would add the previous argument again.
        value[0] = 0;
        switch (letter) {
        case 'b':
        case 'c': {
            uint8_t v = 0;
            ok = packet.ReadValue(v);
            // The same byte is read either way but printed differently: 0xFF is 255 under 'b' and
            // -1 under 'c'.
            if (letter == 'b') std::snprintf(value, sizeof(value), "%u", unsigned(v));
            else std::snprintf(value, sizeof(value), "%d", int(int8_t(v)));
            break;
        }
        case 'w': {
            uint16_t v = 0;
            ok = packet.ReadValue(v);
            std::snprintf(value, sizeof(value), "%u", unsigned(v));
            break;
        }
        case 'd':
        case 'i': {
            int32_t v = 0;
            ok = packet.ReadValue(v);
            std::snprintf(value, sizeof(value), "%" PRId32, v);
            break;
        }
        case 'f': {
            float v = 0;
            ok = packet.ReadValue(v);
            std::snprintf(value, sizeof(value), "%g", double(v));
            break;
        }
        case 'I':
        case 'V': {
            int64_t v = 0;
            ok = packet.ReadValue(v);
            std::snprintf(value, sizeof(value), "%" PRId64, v);
            break;
        }
        case 'v': {
            float v[3] = {};
            ok = packet.ReadData(v, 12);
            std::snprintf(value, sizeof(value), "(%g %g %g)", double(v[0]), double(v[1]), double(v[2]));
            break;
        }
        case 's':
        case 'S': {
            std::string text, error;
            // ReadText gives its own reason, so this returns directly instead of using the general
            // "past the end" message.
            if (!ReadText(packet, text, error)) {
                result.m_strError = "argument " + std::to_string(i + 1) + ": " + error;
                return result;
            }
            result.m_strText += qvQuoteText(text.data(), text.size());
            // An overlong short text is only remarked on. It has been read in full, so decoding
            // goes on.
            if (letter == 's' && text.size() >= size_t(QV_EVENT_SHORT_TEXT)) {
                result.m_strText += " (" + std::to_string(text.size()) + " bytes, over the 127 of its slot)";
            }
            break;
        }
        case 'm':
        case 'o': {
            const void* data = nullptr;
            int32_t length = 0;
            ok = packet.ReadBlock(data, length);
            if (ok) {
                // The block holds a packet of its own, loaded separately so that its byte and bit
                // counts can be shown. Only its first 16 bytes are printed.
                QvMemPacket inner;
                if (!inner.LoadFromBuffer(data, length)) {
                    result.m_strError = "argument " + std::to_string(i + 1) + ": a broken packet block";
                    return result;
                }
                std::snprintf(value, sizeof(value), "[%d bytes, %d bits: ", int(inner.GetContentBytes()),
                              int(inner.GetContentBits()));
                result.m_strText += value;
                value[0] = 0;
                result.m_strText += Hex(inner.GetBuffer(), inner.GetContentBytes(), 16) + "]";
            }
            break;
        }
        default:
            // The size of an unknown type is unknown too, so the arguments after it could not be
            // located and decoding stops.
            result.m_strError = std::string("letter '") + letter + "' cannot travel";
            return result;
        }
        // The value formatted from a failed read is discarded here, before it can reach the text.
        if (!ok) {
            result.m_strError = "argument " + std::to_string(i + 1) + " past the end";
            return result;
        }
        result.m_strText += value;
    }
    // Added only once all arguments have been read, so an argument list without it broke off
    // early.
    result.m_strText += ")";
    return result;
}

/*
 * Splits a gurl text into the fixed fields of a record and joins a record back into text. Parse
 * goes from left to right, from ':' to '?' and then from '=' to '&', and writes each field as soon
 * as its end is found. A field with a separator behind it must fit whole, while the one that ends
 * the text is cut to size. Format puts the pieces back in the same order through Append, which
 * tracks the length used so far.
 */
#include "qv_gurl.h"

#include <cstring>

namespace {

// Copies [begin, end) into a field of `capacity` bytes; false when it is longer than capacity - 1.
bool CopyExact(char* field, size_t capacity, const char* begin, const char* end) {
    const size_t length = size_t(end - begin);
    // Refused before anything is copied, so the field keeps its old content.
    if (length > capacity - 1) return false;
    std::memcpy(field, begin, length);
    field[length] = 0;
    return true;
}

// Copies at most capacity - 1 bytes of [begin, end).
void CopyCut(char* field, size_t capacity, const char* begin, const char* end) {
    size_t length = size_t(end - begin);
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(field, begin, length);
    field[length] = 0;
}

// Appends piece to out at *used; false when piece and the terminating zero do not fit.
bool Append(char* out, size_t size, size_t& used, const char* piece) {
    const size_t length = std::strlen(piece);
    // With size 4 and 2 bytes used, one more character fits (2 + 1 + 1 = 4) and two do not.
    if (used + length + 1 > size) return false;
    std::memcpy(out + used, piece, length + 1);
    used += length;
    return true;
}

}  // namespace

SGurl MakeEmptyGurl() {
    SGurl gurl;
    std::memset(&gurl, 0, sizeof gurl);
    return gurl;
}

bool SGurl::Parse(const char* text) {
    if (!text) return false;
    // The first colon counts; later ones stay in the text behind it, so "a:b:c" has the command
    // "b:c".
    const char* colon = std::strchr(text, ':');
    if (!colon) {
        szAddress[0] = 0;
        szCommand[0] = 0;
        nParamCount = 0;
        return false;
    }
    if (!CopyExact(szAddress, sizeof szAddress, text, colon)) return false;
    const char* command = colon + 1;
    const char* question = std::strchr(command, '?');
    if (!question) {
        CopyCut(szCommand, sizeof szCommand, command, command + std::strlen(command));
        nParamCount = 0;
        return true;
    }
    if (!CopyExact(szCommand, sizeof szCommand, command, question)) return false;
    nParamCount = 0;
    const char* cursor = question + 1;
    for (;;) {
        SGurlParam& param = aParams[nParamCount];
        const char* equals = std::strchr(cursor, '=');
        if (!equals) {
            // A last key without '=' still counts as a pair. Its value is not written, so start
            // from a zeroed record, as CGhttpClient::Go does.
            CopyCut(param.szKey, sizeof param.szKey, cursor, cursor + std::strlen(cursor));
            ++nParamCount;
            return true;
        }
        if (!CopyExact(param.szKey, sizeof param.szKey, cursor, equals)) return false;
        const char* value = equals + 1;
        const char* amp = std::strchr(value, '&');
        if (!amp) {
            CopyCut(param.szValue, sizeof param.szValue, value, value + std::strlen(value));
            ++nParamCount;
            return true;
        }
        if (!CopyExact(param.szValue, sizeof param.szValue, value, amp)) return false;
        // Leaves before the index can reach the end of aParams; any text after the fourth pair is
        // ignored.
        if (++nParamCount == MAX_PARAMS) return true;
        cursor = amp + 1;
    }
}

const char* SGurl::Format(char* out, size_t size) const {
    if (!out || size == 0) return nullptr;
    out[0] = 0;
    size_t used = 0;
    // The fields are fixed arrays: a record not made by Parse may lack its zero.
    char field[41];
    auto piece = [&](const char* text, size_t capacity) {
        // strnlen keeps the read inside the field. The capacity counts characters, so one is added
        // for the zero; the longest, 39, needs 40 of the 41 bytes.
        CopyCut(field, capacity + 1 < sizeof field ? capacity + 1 : sizeof field, text, text + strnlen(text, capacity));
        return Append(out, size, used, field);
    };
    if (!piece(szAddress, sizeof szAddress - 1) || !Append(out, size, used, ":") ||
        !piece(szCommand, sizeof szCommand - 1))
        return nullptr;
    // The count may come from a record that Parse did not fill, so it is held to 0 to 4 before it
    // is used as an index.
    const int count = nParamCount < 0 ? 0 : (nParamCount > MAX_PARAMS ? MAX_PARAMS : nParamCount);
    for (int i = 0; i < count; ++i) {
        // The '=' is written even for an empty value: "a:b?k" comes back as "a:b?k=".
        if (!Append(out, size, used, i == 0 ? "?" : "&") || !piece(aParams[i].szKey, sizeof aParams[i].szKey - 1) ||
            !Append(out, size, used, "=") || !piece(aParams[i].szValue, sizeof aParams[i].szValue - 1))
            return nullptr;
    }
    return out;
}

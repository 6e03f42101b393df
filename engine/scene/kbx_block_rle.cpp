/*
 * Packs arrays of 1, 2 or 8 byte elements into run and literal records and unpacks them again.
 * Encode and Decode check their arguments and pick the template for the element width; EncodeN and
 * DecodeN then do the work and test the bounds before each record is copied.
 */
#include "kbx_block_rle.h"

#include <cstring>

namespace {

// A plain byte array has no alignment need, so one template serves all widths. Equality is
// bitwise.
template <int32_t N>
struct Element {
    uint8_t bytes[N];
    bool operator==(const Element& other) const { return std::memcmp(bytes, other.bytes, N) == 0; }
};

// Five one-byte elements A A A A B become 0x83 A 0x00 B. A run of 130 gives a full record of 128,
// and the two left over go out as a literal.
template <int32_t N>
int32_t EncodeN(const Element<N>* in, int32_t count, uint8_t* dest, int64_t capacity) {
    int64_t out = 0;
    // A run counts only where three equal elements remain.
    auto runAt = [&](int32_t i) { return count - i >= 3 && in[i] == in[i + 1] && in[i] == in[i + 2]; };
    int32_t i = 0;
    while (i < count) {
        if (runAt(i)) {
            int32_t length = 3;
            while (length < KbxBlockRle::MAX_RECORD && i + length < count && in[i + length] == in[i]) ++length;
            if (out + 1 + N > capacity) return -1;
            dest[out++] = uint8_t(0x80 | (length - 1));
            std::memcpy(dest + out, &in[i], N);
            out += N;
            i += length;
            continue;
        }
        // Element i starts no run, so it is taken unchecked; the literal then grows until a run
        // begins, the record is full or the input ends.
        int32_t length = 1;
        while (length < KbxBlockRle::MAX_RECORD && i + length < count && !runAt(i + length)) ++length;
        if (out + 1 + int64_t(length) * N > capacity) return -1;
        dest[out++] = uint8_t(length - 1);
        std::memcpy(dest + out, &in[i], size_t(length) * N);
        out += int64_t(length) * N;
        i += length;
    }
    return int32_t(out);
}

template <int32_t N>
int32_t DecodeN(const uint8_t* code, int64_t size, Element<N>* out, int32_t capacity) {
    int64_t at = 0;
    int32_t produced = 0;
    while (at < size) {
        const uint8_t control = code[at++];
        const int32_t length = (control & 0x7F) + 1;
        // Compared with the room left before anything is written. Control 0x83 asks for four
        // elements, so with room for three the code is refused.
        if (length > capacity - produced) return -1;
        if (control & 0x80) {
            if (size - at < N) return -1;
            Element<N> value;
            std::memcpy(value.bytes, code + at, N);
            at += N;
            for (int32_t k = 0; k < length; ++k) out[produced + k] = value;
        } else {
            if (size - at < int64_t(length) * N) return -1;
            std::memcpy(out + produced, code + at, size_t(length) * N);
            at += int64_t(length) * N;
        }
        produced += length;
    }
    return produced;
}

}  // namespace

int32_t KbxBlockRle::Encode(const void* source, int32_t count, int32_t elementSize, uint8_t* dest,
                            int64_t capacity) {
    // Null pointers are accepted when count is 0, and the answer is then 0 bytes for a supported
    // width.
    if (count < 0 || (count > 0 && (source == nullptr || dest == nullptr))) return -1;
    switch (elementSize) {
    case 1: return EncodeN<1>(static_cast<const Element<1>*>(source), count, dest, capacity);
    case 2: return EncodeN<2>(static_cast<const Element<2>*>(source), count, dest, capacity);
    case 8: return EncodeN<8>(static_cast<const Element<8>*>(source), count, dest, capacity);
    default: return -1;
    }
}

int32_t KbxBlockRle::Decode(const uint8_t* code, int64_t size, int32_t elementSize, void* dest, int32_t capacity) {
    // An empty code likewise decodes to 0 elements, even with null pointers.
    if (size < 0 || capacity < 0 || (size > 0 && (code == nullptr || dest == nullptr))) return -1;
    switch (elementSize) {
    case 1: return DecodeN<1>(code, size, static_cast<Element<1>*>(dest), capacity);
    case 2: return DecodeN<2>(code, size, static_cast<Element<2>*>(dest), capacity);
    case 8: return DecodeN<8>(code, size, static_cast<Element<8>*>(dest), capacity);
    default: return -1;
    }
}

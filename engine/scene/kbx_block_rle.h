#pragma once
// The run-length code of the block files. A code is a sequence of records:
// a run record, one control byte 0x80 | (L - 1) and one element meaning L
// copies (L 1..128), or a literal record, one control byte L - 1 (0..127)
// and L elements. Elements are 1, 2 or 8 bytes wide. Runs start only where
// three equal elements follow one another.
#include <cstddef>
#include <cstdint>

class KbxBlockRle {
public:
    static constexpr int32_t MAX_RECORD = 128;
    // Size of the block files' shared scratch: the code of a 512 x 512 map in
    // the worst case.
    static constexpr int32_t SCRATCH_SIZE = 264192;

    // Bytes the code of count elements of elementSize bytes can take at most.
    static constexpr int64_t MaxCodeSize(int64_t count, int32_t elementSize) {
        return count * elementSize + (count + MAX_RECORD - 1) / MAX_RECORD;
    }

    // Encodes count elements into dest (capacity bytes). Answers the bytes
    // written, or -1 when capacity is too small (dest then holds a partial code).
    static int32_t Encode(const void* source, int32_t count, int32_t elementSize, uint8_t* dest, int64_t capacity);
    // Decodes size code bytes into dest, which holds capacity elements.
    // Answers the elements produced, or -1 when the code is damaged: a record
    // runs past the code's end or would write past capacity.
    static int32_t Decode(const uint8_t* code, int64_t size, int32_t elementSize, void* dest, int32_t capacity);

    static int32_t EncodeRle8(const uint8_t* source, int32_t count, uint8_t* dest, int64_t capacity) {
        return Encode(source, count, 1, dest, capacity);
    }
    static int32_t EncodeRle16(const uint16_t* source, int32_t count, uint8_t* dest, int64_t capacity) {
        return Encode(source, count, 2, dest, capacity);
    }
    static int32_t EncodeRle64(const uint64_t* source, int32_t count, uint8_t* dest, int64_t capacity) {
        return Encode(source, count, 8, dest, capacity);
    }
    static int32_t DecodeRle8(const uint8_t* code, int64_t size, uint8_t* dest, int32_t capacity) {
        return Decode(code, size, 1, dest, capacity);
    }
    static int32_t DecodeRle16(const uint8_t* code, int64_t size, uint16_t* dest, int32_t capacity) {
        return Decode(code, size, 2, dest, capacity);
    }
    static int32_t DecodeRle64(const uint8_t* code, int64_t size, uint64_t* dest, int32_t capacity) {
        return Decode(code, size, 8, dest, capacity);
    }
};

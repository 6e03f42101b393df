#pragma once
// KbxBlockDoc: reads and writes the files of one block. The logical block has
// content only in its base file ".blb" (the walk-cell flags) and saves an empty
// extra file ".ble" beside it; the graph file ".blc" belongs to the renderable
// block, whose document derives from this one. Files are chunked: a magic, the version,
// chunks of a 16-bit tag and a 32-bit length, and the magic again. Created by
// KbxBlock::CreateBlockDoc and deleted by its user after one load or save.
#include "kbx_block_rle.h"

#include <cstdint>

namespace qv_base {
class QvArchive;
}

class KbxArchiveIo;

class KbxBlock;

constexpr uint32_t KBX_BLB_MAGIC = 0x000ADFC3;
constexpr uint16_t KBX_BLB_TAG_HEAD = 0x0211;
constexpr uint16_t KBX_BLB_TAG_CELLS = 0x0212;
// Base files up to this version hold the walk cells as 65536 raw bytes.
constexpr uint32_t KBX_BLB_RAW_VERSION = 259;
// The version the writers put into ".blb" and ".blc"; readers refuse newer files.
constexpr uint32_t KBX_BLOCK_FILE_VERSION = 1286;

class KbxBlockDoc {
public:
    explicit KbxBlockDoc(KbxBlock* block) : m_pBlock(block) {}
    virtual ~KbxBlockDoc() = default;
    KbxBlockDoc(const KbxBlockDoc&) = delete;
    KbxBlockDoc& operator=(const KbxBlockDoc&) = delete;

    virtual void OnLoaded(bool /*base*/, bool /*terrain*/, bool /*extra*/, bool /*detail*/) {}
    // The ".blb" content in the archive's direction; false on a bad file.
    [[nodiscard]] virtual bool SerializeBase(qv_base::QvArchive* archive);
    [[nodiscard]] virtual bool SerializeGraph(qv_base::QvArchive* /*archive*/, bool /*terrain*/, bool /*detail*/) {
        return true;
    }
    [[nodiscard]] virtual bool SerializeExtra(qv_base::QvArchive* /*archive*/) { return true; }
    // Whether a save writes ".blc" beside ".blb" and ".ble": only documents
    // of blocks that keep graph content do.
    virtual bool HasGraphFiles() const { return false; }

    // path is the block's path without extension. Parts already read are
    // skipped; OnLoaded runs after the parts asked for were read.
    [[nodiscard]] bool LoadBlockFile(const char* path, bool loadBase, bool loadTerrain, bool loadExtra,
                                     bool loadDetail);
    // Writes the block's files, each through a temporary file that replaces
    // the old one; the first failure stops the save.
    [[nodiscard]] bool SaveBlockFile(const char* path);

    KbxBlock* GetBlock() const { return m_pBlock; }

    // The run-length code of the block files (KbxBlockRle) by element width:
    // 8, 16 or 64 bits. Encoders answer the bytes written, or -1 when
    // capacity (bytes) is too small; decoders the elements produced into a
    // destination of capacity elements, or -1 for damaged code.
    static int32_t EncodeRle8(const uint8_t* source, int32_t count, uint8_t* dest, int64_t capacity) {
        return KbxBlockRle::EncodeRle8(source, count, dest, capacity);
    }
    static int32_t EncodeRle16(const uint16_t* source, int32_t count, uint8_t* dest, int64_t capacity) {
        return KbxBlockRle::EncodeRle16(source, count, dest, capacity);
    }
    static int32_t EncodeRle64(const uint64_t* source, int32_t count, uint8_t* dest, int64_t capacity) {
        return KbxBlockRle::EncodeRle64(source, count, dest, capacity);
    }
    static int32_t DecodeRle8(const uint8_t* code, int64_t size, uint8_t* dest, int32_t capacity) {
        return KbxBlockRle::DecodeRle8(code, size, dest, capacity);
    }
    static int32_t DecodeRle16(const uint8_t* code, int64_t size, uint16_t* dest, int32_t capacity) {
        return KbxBlockRle::DecodeRle16(code, size, dest, capacity);
    }
    static int32_t DecodeRle64(const uint8_t* code, int64_t size, uint64_t* dest, int32_t capacity) {
        return KbxBlockRle::DecodeRle64(code, size, dest, capacity);
    }

private:
    KbxBlock* m_pBlock;
};

// The ".blb" content of any block in the archive's direction: the one reader
// and writer of the format. Writing puts writeVersion into the file: the walk
// cells raw up to version 259, run-length coded after it. Reading checks the
// magics, refuses a version above 1286, and bounds every chunk and code by
// what the file holds; the cells change only when the whole file is good.
[[nodiscard]] bool KbxSerializeBaseFile(qv_base::QvArchive* archive, KbxBlock* block,
                                        uint32_t writeVersion = KBX_BLOCK_FILE_VERSION);
// The whole load of a block's files: the parts asked for and not yet loaded,
// then OnLoaded (also when nothing was read). path is without extension.
[[nodiscard]] bool KbxLoadBlockFiles(KbxBlockDoc& doc, const char* path, bool base, bool terrain, bool extra,
                                     bool detail);
// Writes ".blb", for a document with graph files ".blc", then ".ble".
[[nodiscard]] bool KbxSaveBlockFiles(KbxBlockDoc& doc, const char* path);

// Coded arrays of the block files, through the shared scratch: a uint32 size
// and the run-length code of count elements of width bytes.
bool KbxWriteCoded(KbxArchiveIo& io, const void* data, int32_t count, int32_t width);
// Reads the size and decodes exactly count elements into data; a size beyond
// the scratch or the archive, or a code that does not give count elements, is
// logged and refused.
bool KbxReadCoded(KbxArchiveIo& io, void* data, int32_t count, int32_t width, const char* what);
// bytes raw bytes; refused when the archive holds fewer.
bool KbxReadRaw(KbxArchiveIo& io, void* data, int64_t bytes, const char* what);

#pragma once
// KbxBlockDoc: reads and writes the files of one block. The logical block has
// content only in its base file ".blb" (the walk-cell flags); the graph file
// ".blc" and the extra file ".ble" belong to the renderable block, whose
// document derives from this one. Files are chunked: a magic, the version,
// chunks of a 16-bit tag and a 32-bit length, and the magic again. Created by
// KbxBlock::CreateBlockDoc and deleted by its user after one load or save.
#include <cstdint>

namespace qv_base {
class QvArchive;
}

class KbxBlock;

constexpr uint32_t KBX_BLB_MAGIC = 0x000ADFC3;
constexpr uint16_t KBX_BLB_TAG_HEAD = 0x0211;
constexpr uint16_t KBX_BLB_TAG_CELLS = 0x0212;
// Base files up to this version hold the walk cells as 65536 raw bytes.
constexpr uint32_t KBX_BLB_RAW_VERSION = 259;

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

    // path is the block's path without extension. Parts already read are skipped.
    [[nodiscard]] bool LoadBlockFile(const char* path, bool loadBase, bool loadTerrain, bool loadExtra,
                                     bool loadDetail);
    // Writes the base file (through a temporary file that replaces the old one).
    [[nodiscard]] bool SaveBlockFile(const char* path);

    KbxBlock* GetBlock() const { return m_pBlock; }

private:
    KbxBlock* m_pBlock;
};

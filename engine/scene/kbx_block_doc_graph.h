#pragma once
// The files of a renderable block: the base file ".blb" (walk cells,
// run-length coded from version 260 on), the graph file ".blc" (bounds,
// terrain vertices, shadow maps, texture layers, objects and map cells) and
// the extra file ".ble" (empty). Writers always write version 1286. Readers
// check every chunk against its length, every run-length size against the
// scratch and every decoded size against its array; a truncated file, a
// damaged code or an id outside its table is refused with a logged error.
// The scratch buffer is shared: main thread only.
#include "kbxb_block_doc.h"

#include <cstdint>

class KbxBlockGraph;

constexpr uint32_t KBX_BLC_MAGIC = 0x001ADFC3;
constexpr uint16_t KBX_BLC_TAG_BOUNDS = 0x0221;
constexpr uint16_t KBX_BLC_TAG_VERTICES = 0x0222;
constexpr uint16_t KBX_BLC_TAG_LAYERS = 0x0223;
constexpr uint16_t KBX_BLC_TAG_OBJECTS = 0x0224;
constexpr uint16_t KBX_BLC_TAG_MAPS = 0x0225;

class KbxBlockDocGraph : public KbxBlockDoc {
public:
    explicit KbxBlockDocGraph(KbxBlockGraph* block);

    void OnLoaded(bool base, bool terrain, bool extra, bool detail) override;
    [[nodiscard]] bool SerializeBase(qv_base::QvArchive* archive) override;
    [[nodiscard]] bool SerializeGraph(qv_base::QvArchive* archive, bool terrain, bool detail) override;
    bool HasGraphFiles() const override { return true; }

private:
    bool ReadGraph(qv_base::QvArchive* archive, bool terrain, bool detail);
    bool WriteGraph(qv_base::QvArchive* archive);
    KbxBlockGraph* m_pGraph;
};

// Fuzz targets of the scene and block files, chosen at build time by
// KBX_FILES_FUZZ: 0 run-length decoder, 1 scene file (renderable scene),
// 2 block base file, 3 block graph file. What reads must write back and
// read the same.
#include "kbx_block_doc_graph.h"
#include "kbx_block_graph.h"
#include "kbx_block_rle.h"
#include "kbx_scene_doc.h"
#include "kbxb_block_doc.h"
#include "kbxb_scene.h"
#include "qv_memory_archive.h"
#include "qv_object.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Aborts so that the fuzzer records the input as a crash; unlike assert, it still works in builds
// with NDEBUG.
void Check(bool condition) {
    if (!condition) std::abort();
}

// Decodes the input, encodes the result and decodes that again, this time through KbxBlockRle
// directly, so the typed wrappers are checked against the general decoder.
void Rle(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // The first byte picks the width and the destination's size.
    const int32_t widths[3] = {1, 2, 8};
    const int32_t width = widths[data[0] % 3];
    // Counted in elements, not bytes. A first byte of 7 gives 7 % 3 = 1, so width 2, and room for
    // 28 elements; 0 gives width 1 and no room, and 255 the largest, 1020.
    const int32_t capacity = int32_t(data[0]) * 4;
    // The block document's typed decoders, into arrays of their element type.
    std::vector<uint64_t> out(size_t(capacity) + 1);
    const uint8_t* code = data + 1;
    const int64_t codeSize = int64_t(size - 1);
    // The width is 1, 2 or 8, so exactly one decoder below replaces this value.
    int32_t n = -1;
    if (width == 1) n = KbxBlockDoc::DecodeRle8(code, codeSize, reinterpret_cast<uint8_t*>(out.data()), capacity);
    if (width == 2) n = KbxBlockDoc::DecodeRle16(code, codeSize, reinterpret_cast<uint16_t*>(out.data()), capacity);
    if (width == 8) n = KbxBlockDoc::DecodeRle64(code, codeSize, out.data(), capacity);
    // A decoder may answer -1 for refused input, but a count above the capacity would mean it
    // wrote past its destination.
    Check(n >= -1 && n <= capacity);
    if (n <= 0) return;
    // The buffer has exactly the size MaxCodeSize promises, so the check on coded below also tests
    // that this bound is large enough.
    std::vector<uint8_t> recoded(size_t(KbxBlockRle::MaxCodeSize(n, width)));
    int32_t coded = -1;
    if (width == 1)
        coded = KbxBlockDoc::EncodeRle8(reinterpret_cast<const uint8_t*>(out.data()), n, recoded.data(),
                                        int64_t(recoded.size()));
    if (width == 2)
        coded = KbxBlockDoc::EncodeRle16(reinterpret_cast<const uint16_t*>(out.data()), n, recoded.data(),
                                         int64_t(recoded.size()));
    if (width == 8) coded = KbxBlockDoc::EncodeRle64(out.data(), n, recoded.data(), int64_t(recoded.size()));
    Check(coded > 0);
    std::vector<uint8_t> back(size_t(n) * size_t(width));
    Check(KbxBlockRle::Decode(recoded.data(), coded, width, back.data(), n) == n);
    // Compares just the decoded part: 28 elements of width 2 are 56 bytes, and the rest of out is
    // not output.
    Check(std::memcmp(back.data(), out.data(), size_t(n) * size_t(width)) == 0);
}

// Refused input is a normal outcome and ends in the release; accepted input must be writable, and
// the written bytes must be readable.
void SceneFile(const uint8_t* data, size_t size) {
    KbxScene scene;
    (void)scene.Attach(nullptr);
    KbxSceneEnv env;
    {
        KbxSceneDocGraph doc(&scene, &env);
        qv_base::QvMemoryArchive in(data, int32_t(size));
        if (doc.Read(&in)) {
            qv_base::QvMemoryArchive out;
            Check(out.BeginWrite(256));
            Check(doc.Write(&out));
            KbxScene copy;
            (void)copy.Attach(nullptr);
            // The second reading gets its own scene and environment, so nothing left from the
            // first can hide a loss.
            KbxSceneEnv copyEnv;
            KbxSceneDocGraph again(&copy, &copyEnv);
            qv_base::QvMemoryArchive back(out.GetStart(), out.GetSize());
            Check(again.Read(&back));
            Check(copy.GetWidth() == scene.GetWidth());
            copy.Release();
        }
    }
    scene.Release();
}

// There is no write-back here; the rule tested is that the result and the block's m_bBaseLoaded
// flag agree, on failure as well as success.
void BaseFile(const uint8_t* data, size_t size) {
    KbxBlock block;
    qv_base::QvMemoryArchive in(data, int32_t(size));
    const bool ok = KbxSerializeBaseFile(&in, &block);
    Check(ok == (block.m_bBaseLoaded != 0));
}

void GraphFile(const uint8_t* data, size_t size) {
    // Both blocks are built on this one environment, so the second reading meets the same ground
    // texture as the first.
    KbxSceneEnv env;
    env.m_terrain.AddTexture();
    KbxBlockGraph block(&env);
    KbxBlockDocGraph doc(&block);
    qv_base::QvMemoryArchive in(data, int32_t(size));
    if (!doc.SerializeGraph(&in, true, true)) return;
    qv_base::QvMemoryArchive out;
    Check(out.BeginWrite(4096));
    Check(doc.SerializeGraph(&out, true, true));
    KbxBlockGraph copy(&env);
    KbxBlockDocGraph again(&copy);
    qv_base::QvMemoryArchive back(out.GetStart(), out.GetSize());
    Check(again.SerializeGraph(&back, true, true));
    Check(copy.m_vecHeights == block.m_vecHeights);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 1 MiB limit also keeps the casts of size to int32_t in the targets exact.
    if (size > (1u << 20)) return 0;
    // The fuzzer calls this function many times in one process, so the object system is started on
    // the first call and left running.
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    switch (KBX_FILES_FUZZ) {
    case 0: Rle(data, size); break;
    case 1: SceneFile(data, size); break;
    case 2: BaseFile(data, size); break;
    default: GraphFile(data, size); break;
    }
    return 0;
}

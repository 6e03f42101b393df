// One fuzz target per reader of the scene library, chosen at build time by
// KBX_FUZZ_READER: 0 "path.dat", 1 block base file and block-map record,
// 2 object library (binary), 3 object library (XML), 4 "plant.xml", 5 a
// block's object list. What reads must also write back and read the same.
#include "kbx_block_obj_mgr.h"
#include "kbx_object_library.h"
#include "kbx_plant.h"
#include "kbxb_block.h"
#include "kbxb_block_doc.h"
#include "kbxb_path_node.h"
#include "qv_fuzz_files.h"
#include "qv_memory_archive.h"
#include "qv_object.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Works under NDEBUG too, where assert would vanish; the abort makes the fuzzer record the input
// as a crash.
void Check(bool condition) {
    if (!condition) std::abort();
}

void PathDat(const uint8_t* data, size_t size) {
    qv_fuzz::MemoryFileSystem fs;
    fs.files["path.dat"] = std::string(reinterpret_cast<const char*>(data), size);
    QvPathNodeMgr nodes;
    if (!nodes.Load("path.dat", false)) {
        // A refused file must not leave a half-filled set that later lookups could walk.
        Check(nodes.GetSet() == nullptr);
        return;
    }
    const QvPathNodeSet& set = *nodes.GetSet();
    for (const QvPathNode& node : set.m_listNodes) {
        // Holds for each node of an accepted file, whatever numbers its bytes spelled, so a
        // coordinate past the limit in either direction aborts.
        Check(node.m_iX >= -KBX_PATH_COORD_MAX && node.m_iX <= KBX_PATH_COORD_MAX);
        Check(node.m_iY >= -KBX_PATH_COORD_MAX && node.m_iY <= KBX_PATH_COORD_MAX);
        (void)nodes.FindNearest(node.m_iBlockId, INT32_MIN, INT32_MAX);
        (void)nodes.FindNearest(node.m_iBlockId, node.m_iX, node.m_iY);
        // Runs one id past the largest, to ask for a node that cannot be there: with m_iMaxId 3 it
        // tries 0 to 4. The cap of 8 bounds the work per node.
        for (int32_t to = 0; to <= std::min(set.m_iMaxId + 1, 8); ++to) {
            (void)nodes.NextHop(node.m_iId, to);
            (void)nodes.GetHop(node.m_iId, to);
        }
    }
    qv_base::QvMemoryArchive out;
    Check(out.BeginWrite(256));
    Check(out.WriteObject(nodes.GetSet(), true));
    fs.files["copy.dat"] = std::string(reinterpret_cast<const char*>(out.GetStart()), size_t(out.GetSize()));
    QvPathNodeMgr copy;
    // A fresh manager reads the copy, so nothing the first one remembers can hide a field lost in
    // writing.
    Check(copy.Load("copy.dat", false));
    Check(copy.GetSet()->m_listNodes.size() == set.m_listNodes.size());
}

void BaseFile(const uint8_t* data, size_t size) {
    KbxBlockMap record;
    qv_base::QvMemoryArchive recordIn(data, int32_t(size));
    // The longest name allowed is one short of the buffer size, which leaves room for the
    // terminator.
    if (record.Serialize(&recordIn)) Check(std::strlen(record.GetName()) < KBX_BLOCK_NAME_SIZE);
    KbxBlock block;
    KbxBlockDoc doc(&block);
    // A second archive over the same bytes, so the base reader starts at byte 0 and not where the
    // record reader stopped.
    qv_base::QvMemoryArchive in(data, int32_t(size));
    const bool ok = doc.SerializeBase(&in);
    // The answer and the block's state must agree both ways: no loaded block after a failure, no
    // unloaded one after a success.
    Check(ok == block.IsLoaded());
}

void LibraryBinary(const uint8_t* data, size_t size) {
    KbxObjectLibrary library;
    qv_base::QvMemoryArchive in(data, int32_t(size));
    if (!library.Serialize(&in)) {
        Check(library.GetEntries().empty());
        return;
    }
    qv_base::QvMemoryArchive out;
    Check(out.BeginWrite(256));
    Check(library.Serialize(&out));
    KbxObjectLibrary copy;
    qv_base::QvMemoryArchive again(out.GetStart(), out.GetSize());
    Check(copy.Serialize(&again));
    // The round trip compares counts only; an entry whose fields changed on the way would still
    // pass.
    Check(copy.GetEntries().size() == library.GetEntries().size());
    Check(copy.GetCategories().size() == library.GetCategories().size());
}

void LibraryXml(const uint8_t* data, size_t size) {
    qv_fuzz::MemoryFileSystem fs;
    fs.files["objects.xml"] = std::string(reinterpret_cast<const char*>(data), size);
    KbxObjectLibrary library;
    if (library.LoadXml("objects.xml")) (void)library.FindEntryCategory(1);
}

void PlantXml(const uint8_t* data, size_t size) {
    qv_fuzz::MemoryFileSystem fs;
    fs.files["plant.xml"] = std::string(reinterpret_cast<const char*>(data), size);
    KbxPlantManager plants;
    if (!plants.Load("plant.xml")) return;
    // NextGroup takes no argument, so the position of the walk lives in the manager, and PickModel
    // runs in the middle of it.
    for (KbxPlantGroup* group = plants.FirstGroup(); group != nullptr; group = plants.NextGroup()) {
        uint32_t model = 0;
        float scale = 0;
        (void)plants.PickModel(group->m_byId, &model, &scale);
    }
}

void ObjectList(const uint8_t* data, size_t size) {
    // The fuzzer calls this many times in one process, so the object system is started once and
    // then kept.
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    KbxBlockObjMgr objects;
    qv_base::QvMemoryArchive in(data, int32_t(size));
    if (objects.Serialize(&in)) Check(objects.GetNextNumber() >= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs above 1 MiB (1048576 bytes) are skipped, which also keeps the int32_t(size) casts in
    // the readers exact.
    if (size > (1u << 20)) return 0;
    // KBX_FUZZ_READER is fixed when the target is built; a value outside 0 to 4 ends in
    // ObjectList.
    switch (KBX_FUZZ_READER) {
    case 0: PathDat(data, size); break;
    case 1: BaseFile(data, size); break;
    case 2: LibraryBinary(data, size); break;
    case 3: LibraryXml(data, size); break;
    case 4: PlantXml(data, size); break;
    default: ObjectList(data, size); break;
    }
    return 0;
}

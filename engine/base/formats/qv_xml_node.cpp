#include "qv_xml.h"

#include <sanitizer/asan_interface.h>

#include "qv_ascii.h"
#include "qv_log.h"
#include "qv_str.h"

#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace qv_base {

// Documents hold many nodes: the line number rides in the padding after the
// node's type and costs no size.
static_assert(sizeof(void*) != 8 || sizeof(QvXmlNode) == 88, "a node grew");

namespace {

bool HasHexPrefix(const char* text) { return text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

uint32_t HexValue(const char* text) {
    if (!HasHexPrefix(text) || text[2] == 0) return 0;
    uint32_t value = 0;
    for (const char* p = text + 2; *p; ++p) {
        const int digit = qvHexDigitValue(*p);
        if (digit < 0) return 0;
        value = (value << 4) | uint32_t(digit);
    }
    return value;
}

// The decimal reading of the C library's atoi, without its undefined overflow.
uint32_t DecimalValue(const char* text) { return uint32_t(strtol(text, nullptr, 10)); }

}  // namespace

namespace {

// Spare arena blocks kept for the next document. A large document's tree is
// many megabytes; the allocator would hand such blocks back to the system
// when the document goes and fault every page in again for the next one,
// which costs more than reading the text. Blocks of the arena's standard
// sizes are kept here instead, up to SPARE_LIMIT bytes in all; documents
// load on more than one thread, so the pool is locked.
class QvXmlBlockPool {
public:
    static constexpr size_t SPARE_LIMIT = size_t(32) << 20;

    // Never destroyed: a document that outlives the program's statics still gives its blocks back.
    static QvXmlBlockPool& Get() {
        static QvXmlBlockPool* const pool = new QvXmlBlockPool;
        return *pool;
    }
    // A block of size bytes, a spare one if there is one.
    std::unique_ptr<char[]> Take(size_t size, int32_t sizeClass) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::vector<std::unique_ptr<char[]>>& spares = m_vecSpares[sizeClass];
            if (!spares.empty()) {
                std::unique_ptr<char[]> block = std::move(spares.back());
                spares.pop_back();
                m_uSpareBytes -= size;
                ASAN_UNPOISON_MEMORY_REGION(block.get(), size);
                return block;
            }
        }
        return std::unique_ptr<char[]>(new char[size]);
    }
    // Keeps the block as a spare while there is room; frees it otherwise.
    void Give(std::unique_ptr<char[]> block, size_t size, int32_t sizeClass) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_uSpareBytes + size > SPARE_LIMIT) return;
        // A stale node pointer into a gone document still reads as freed memory.
        ASAN_POISON_MEMORY_REGION(block.get(), size);
        m_vecSpares[sizeClass].push_back(std::move(block));
        m_uSpareBytes += size;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int32_t sizeClass = 0; sizeClass < SIZE_CLASSES; ++sizeClass) {
            for (std::unique_ptr<char[]>& block : m_vecSpares[sizeClass])
                ASAN_UNPOISON_MEMORY_REGION(block.get(), ClassSize(sizeClass));
            m_vecSpares[sizeClass].clear();
        }
        m_uSpareBytes = 0;
    }
    size_t SpareBytes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_uSpareBytes;
    }

    static constexpr int32_t SIZE_CLASSES = 9;   // 4 KB doubling to 1 MB
    static constexpr size_t ClassSize(int32_t sizeClass) { return size_t(4096) << sizeClass; }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<char[]>> m_vecSpares[SIZE_CLASSES];
    size_t m_uSpareBytes = 0;
};

}  // namespace

// Blocks of memory that nodes, texts and attribute arrays are cut from, all
// freed together; given-back nodes are kept for reuse.
class QvXmlArena {
public:
    QvXmlArena() = default;
    QvXmlArena(const QvXmlArena&) = delete;
    QvXmlArena& operator=(const QvXmlArena&) = delete;
    ~QvXmlArena() { Reset(); }

    // align is a power of two; texts ask for 1.
    void* Allocate(size_t bytes, size_t align) {
        const uintptr_t at = (reinterpret_cast<uintptr_t>(m_pNext) + align - 1) & ~uintptr_t(align - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(m_pEnd);
        if (!m_pNext || at > end || bytes > size_t(end - at)) return AllocateSlow(bytes, align);
        m_pNext = reinterpret_cast<char*>(at + bytes);
        return reinterpret_cast<void*>(at);
    }
    // A copy of text with a zero after it.
    QvXmlText Copy(std::string_view text) {
        auto* out = static_cast<char*>(Allocate(text.size() + 1, 1));
        if (!text.empty()) std::memcpy(out, text.data(), text.size());
        out[text.size()] = 0;
        return {out, text.size()};
    }
    // A value's copy, with the bytes its storage holds kept in front of it,
    // so a later value that fits takes the same storage.
    QvXmlText CopyValue(std::string_view text) {
        const size_t room = text.size();
        auto* out = static_cast<char*>(Allocate(sizeof room + text.size() + 1, 1));
        std::memcpy(out, &room, sizeof room);
        out += sizeof room;
        if (!text.empty()) std::memcpy(out, text.data(), text.size());
        out[text.size()] = 0;
        return {out, text.size()};
    }
    static size_t ValueRoom(const QvXmlText& value) {
        size_t room = 0;
        std::memcpy(&room, value.c_str() - sizeof room, sizeof room);
        return room;
    }
    QvXmlNode* NewNode(int32_t type, QvXmlNode* parent, std::string_view name) {
        void* place = m_pFreeNodes;
        if (place) {
            m_pFreeNodes = m_pFreeNodes->m_pNextSibling;
        } else {
            place = Allocate(sizeof(QvXmlNode), alignof(QvXmlNode));
        }
        auto* node = new (place) QvXmlNode(type, parent, this);
        node->m_name = Copy(name);
        return node;
    }
    // The node's own memory is reused; its texts and attributes stay until the arena is emptied.
    void GiveBack(QvXmlNode* node) {
        node->m_pNextSibling = m_pFreeNodes;
        m_pFreeNodes = node;
    }
    // Standard blocks go to the spare pool, odd-sized ones are freed.
    void Reset() {
        for (SBlock& block : m_vecBlocks) {
            if (block.sizeClass >= 0) QvXmlBlockPool::Get().Give(std::move(block.memory), block.size, block.sizeClass);
        }
        m_vecBlocks.clear();
        m_pNext = m_pEnd = nullptr;
        m_pFreeNodes = nullptr;
        m_uNextBlock = FIRST_BLOCK;
        m_iNextClass = 0;
    }

private:
    static constexpr size_t FIRST_BLOCK = 4096;
    static constexpr size_t LAST_BLOCK = size_t(1) << 20;   // blocks double up to this size
    static_assert(QvXmlBlockPool::ClassSize(0) == FIRST_BLOCK &&
                      QvXmlBlockPool::ClassSize(QvXmlBlockPool::SIZE_CLASSES - 1) == LAST_BLOCK,
                  "the pool's classes are the arena's block sizes");

    void* AllocateSlow(size_t bytes, size_t align) {
        // A request larger than a quarter block gets a block of its own; the current one stays open.
        // Blocks are left uninitialised (operator new aligns them for any node).
        if (bytes + align > m_uNextBlock / 4) {
            m_vecBlocks.push_back({std::unique_ptr<char[]>(new char[bytes]), bytes, -1});
            return m_vecBlocks.back().memory.get();
        }
        const size_t size = m_uNextBlock;
        const int32_t sizeClass = m_iNextClass;
        m_vecBlocks.push_back({QvXmlBlockPool::Get().Take(size, sizeClass), size, sizeClass});
        m_pNext = m_vecBlocks.back().memory.get();
        m_pEnd = m_pNext + size;
        if (m_uNextBlock < LAST_BLOCK) {
            m_uNextBlock *= 2;
            ++m_iNextClass;
        }
        return Allocate(bytes, align);
    }

    struct SBlock {
        std::unique_ptr<char[]> memory;
        size_t size;
        int32_t sizeClass;   // the spare pool's, -1 for a block made to a request's size
    };
    std::vector<SBlock> m_vecBlocks;
    char* m_pNext = nullptr;
    char* m_pEnd = nullptr;
    QvXmlNode* m_pFreeNodes = nullptr;
    size_t m_uNextBlock = FIRST_BLOCK;
    int32_t m_iNextClass = 0;   // m_uNextBlock's class in the spare pool
};


size_t QvXmlDoc::GetSpareBlockBytes() { return QvXmlBlockPool::Get().SpareBytes(); }

void QvXmlDoc::ReleaseSpareBlocks() { QvXmlBlockPool::Get().Release(); }

size_t QvXmlNode::LowerBound(std::string_view name) const {
    size_t low = 0, high = m_uAttributeCount;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (m_pAttributes[middle].first.view() < name) low = middle + 1;
        else high = middle;
    }
    return low;
}

void QvXmlNode::SetName(std::string_view name) { m_name = m_pArena->Copy(name); }

const char* QvXmlNode::FindAttribute(const char* name) const {
    if (!name) return nullptr;
    const std::string_view key(name);
    const size_t at = LowerBound(key);
    return at < m_uAttributeCount && m_pAttributes[at].first.view() == key ? m_pAttributes[at].second.c_str() : nullptr;
}
const char* QvXmlNode::GetAttribute(const char* name) const {
    const char* value = FindAttribute(name);
    return value ? value : "";
}

int32_t QvXmlNode::GetAttributeInt(const char* name) const { return int32_t(GetAttributeUInt(name)); }

uint32_t QvXmlNode::GetAttributeUInt(const char* name) const {
    const char* value = FindAttribute(name);
    if (!value) return 0;
    return HasHexPrefix(value) ? HexValue(value) : DecimalValue(value);
}

int32_t QvXmlNode::GetAttributeHex(const char* name) const {
    const char* value = FindAttribute(name);
    return value ? int32_t(HexValue(value)) : 0;
}

float QvXmlNode::GetAttributeFloat(const char* name) const {
    const char* value = FindAttribute(name);
    return value ? float(strtod(value, nullptr)) : 0.0f;
}

bool QvXmlNode::GetAttributeBool(const char* name) const {
    const char* value = FindAttribute(name);
    if (!value) return false;
    if (QvStr::Icmp(value, "true") == 0) return true;
    if (QvStr::Icmp(value, "false") == 0) return false;
    return DecimalValue(value) != 0;
}

bool QvXmlNode::SetAttribute(const char* name, const char* value) {
    if (!name) qvAssertFailed("szItem", __FILE__, __LINE__);
    if (!value) qvAssertFailed("szItemContent", __FILE__, __LINE__);
    const std::string_view key(name);
    const std::string_view text(value);
    const size_t at = LowerBound(key);
    if (at < m_uAttributeCount && m_pAttributes[at].first.view() == key) {
        QvXmlAttribute& attribute = m_pAttributes[at];
        if (text.size() <= QvXmlArena::ValueRoom(attribute.second)) {
            // The old storage takes the new value (memmove: it may be a part of it).
            char* place = const_cast<char*>(attribute.second.c_str());
            std::memmove(place, text.data(), text.size());
            place[text.size()] = 0;
            attribute.second = QvXmlText(place, text.size());
        } else {
            attribute.second = m_pArena->CopyValue(text);
        }
        return true;
    }
    if (m_uAttributeCount == m_uAttributeRoom) {
        const uint32_t room = m_uAttributeRoom ? m_uAttributeRoom * 2 : 4;
        auto* grown =
            static_cast<QvXmlAttribute*>(m_pArena->Allocate(sizeof(QvXmlAttribute) * room, alignof(QvXmlAttribute)));
        if (m_uAttributeCount) std::memcpy(static_cast<void*>(grown), m_pAttributes, sizeof(QvXmlAttribute) * m_uAttributeCount);
        m_pAttributes = grown;
        m_uAttributeRoom = room;
    }
    // Insertion keeps a walk's cursor on the same next attribute.
    std::memmove(static_cast<void*>(m_pAttributes + at + 1), m_pAttributes + at,
                 sizeof(QvXmlAttribute) * (m_uAttributeCount - at));
    QvXmlAttribute& attribute = m_pAttributes[at];
    attribute.first = m_pArena->Copy(key);
    attribute.second = m_pArena->CopyValue(text);
    ++m_uAttributeCount;
    if (at < m_uAttributeCursor) ++m_uAttributeCursor;
    return true;
}

bool QvXmlNode::SetAttributeInt(const char* name, int32_t value, bool decimal) {
    char text[16];
    snprintf(text, sizeof text, decimal ? "%d" : "0x%X", value);
    return SetAttribute(name, text);
}

bool QvXmlNode::SetAttributeUInt(const char* name, uint32_t value, bool decimal) {
    char text[16];
    snprintf(text, sizeof text, decimal ? "%u" : "0x%X", value);
    return SetAttribute(name, text);
}

bool QvXmlNode::SetAttributeFloat(const char* name, float value) {
    char text[64];
    snprintf(text, sizeof text, "%.3f", double(value));
    return SetAttribute(name, text);
}

bool QvXmlNode::SetAttributeBool(const char* name, bool value) { return SetAttribute(name, value ? "true" : "false"); }

bool QvXmlNode::RemoveAttribute(const char* name) {
    if (!name) return false;
    const std::string_view key(name);
    const size_t at = LowerBound(key);
    if (at >= m_uAttributeCount || m_pAttributes[at].first.view() != key) return false;
    std::memmove(static_cast<void*>(m_pAttributes + at), m_pAttributes + at + 1,
                 sizeof(QvXmlAttribute) * (m_uAttributeCount - at - 1));
    --m_uAttributeCount;
    if (at < m_uAttributeCursor) --m_uAttributeCursor;   // a walk goes on after the removed one
    return true;
}

bool QvXmlNode::FirstAttribute(const char** name, const char** value) {
    m_uAttributeCursor = 0;
    return NextAttribute(name, value);
}

bool QvXmlNode::NextAttribute(const char** name, const char** value) {
    if (m_uAttributeCursor >= m_uAttributeCount) return false;
    if (name) *name = m_pAttributes[m_uAttributeCursor].first.c_str();
    if (value) *value = m_pAttributes[m_uAttributeCursor].second.c_str();
    ++m_uAttributeCursor;
    return true;
}

QvXmlNode* QvXmlNode::Append(int32_t type, std::string_view name) {
    QvXmlNode* child = m_pArena->NewNode(type, this, name);
    if (m_pLastChild) {
        m_pLastChild->m_pNextSibling = child;
    } else {
        m_pFirstChild = child;
    }
    m_pLastChild = child;
    return child;
}

QvXmlNode* QvXmlNode::AddElement(const char* name) {
    if (!name) qvAssertFailed("szTagName", __FILE__, __LINE__);
    return Append(ELEMENT, name);
}

QvXmlNode* QvXmlNode::AddText(const char* text) {
    if (!text) qvAssertFailed("szItemContent", __FILE__, __LINE__);
    return Append(TEXT, text);
}

QvXmlNode* QvXmlNode::FindElement(const char* name) const {
    if (!name) return nullptr;
    for (QvXmlNode* child = m_pFirstChild; child; child = child->m_pNextSibling) {
        if (child->IsElement() && std::strcmp(child->m_name.c_str(), name) == 0) return child;
    }
    return nullptr;
}

void QvXmlNode::Unlink(QvXmlNode* child, QvXmlNode* previous) {
    QvXmlNode* next = child->m_pNextSibling;
    if (previous) {
        previous->m_pNextSibling = next;
    } else {
        m_pFirstChild = next;
    }
    if (m_pLastChild == child) m_pLastChild = previous;
    child->m_pNextSibling = nullptr;
    child->m_pParent = nullptr;
    DeleteTree(child);
}

bool QvXmlNode::RemoveElement(const char* name, bool all) {
    if (!name) qvAssertFailed("szTagName", __FILE__, __LINE__);
    bool removed = false;
    QvXmlNode* previous = nullptr;
    for (QvXmlNode* child = m_pFirstChild; child;) {
        QvXmlNode* next = child->m_pNextSibling;
        if (child->IsElement() && std::strcmp(child->m_name.c_str(), name) == 0) {
            Unlink(child, previous);
            removed = true;
            if (!all) return true;
        } else {
            previous = child;
        }
        child = next;
    }
    return removed || all;
}

bool QvXmlNode::RemoveText(const char* text) {
    if (!text) qvAssertFailed("szTag", __FILE__, __LINE__);
    QvXmlNode* previous = nullptr;
    for (QvXmlNode* child = m_pFirstChild; child; previous = child, child = child->m_pNextSibling) {
        if (child->IsText() && std::strcmp(child->m_name.c_str(), text) == 0) {
            Unlink(child, previous);
            return true;
        }
    }
    return false;
}

void QvXmlNode::DeleteTree(QvXmlNode* node) {
    if (!node) return;
    // Through the child links, each node given back after its children were reached.
    QvXmlArena* arena = node->m_pArena;
    QvXmlNode* pending = node;
    node->m_pNextSibling = nullptr;
    while (pending) {
        QvXmlNode* current = pending;
        pending = current->m_pNextSibling;
        for (QvXmlNode* child = current->m_pFirstChild; child;) {
            QvXmlNode* next = child->m_pNextSibling;
            child->m_pNextSibling = pending;
            pending = child;
            child = next;
        }
        arena->GiveBack(current);
    }
}

QvXmlNode* QvXmlDoc::NewRoot(const char* name) {
    if (!m_pArena) m_pArena = std::make_unique<QvXmlArena>();
    return m_pArena->NewNode(QvXmlNode::ELEMENT, nullptr, name);
}

void QvXmlDoc::FreeNodes() {
    m_pRoot = nullptr;
    m_pCurrent = nullptr;
    if (m_pArena) m_pArena->Reset();
}

QvXmlDoc::QvXmlDoc() : m_strDeclaration(DEFAULT_DECLARATION) {}

QvXmlDoc::~QvXmlDoc() = default;

}  // namespace qv_base

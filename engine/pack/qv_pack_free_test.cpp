/*
 * Checks CPackFreeList against a plain vector that does the same work by scanning. Both get the
 * same releases and takes, first in small cases with the expected order written out, then in long
 * random sequences that also copy the list. The comparison covers the order of the gaps as well as
 * the gaps themselves, because that order decides which of several equal gaps the next take gets.
 */
#include "qv_pack_free.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The free list as a vector in list order, merged and searched by a scan of
// the whole list: the behaviour the indexed list must keep.
struct ReferenceFreeList {
    std::vector<SFreeBlock> list;

    void Release(SFreeBlock block) {
        if (block.m_dwSize == 0) return;
        bool startMoved = false, endMoved = false;
        // The index stays put after an erase, because the next gap has moved into that slot. Each
        // side can merge only once, so the scan stops when both have.
        for (size_t i = 0; i < list.size() && !(startMoved && endMoved);) {
            const SFreeBlock gap = list[i];
            // Still right after a merge at the start: that lowers the offset and raises the size
            // by the same amount, so the end does not move.
            if (!endMoved && gap.m_dwOffset == uint64_t(block.m_dwOffset) + block.m_dwSize) {
                block.m_dwSize += gap.m_dwSize;
                list.erase(list.begin() + ptrdiff_t(i));
                endMoved = true;
            } else if (!startMoved && uint64_t(gap.m_dwOffset) + gap.m_dwSize == block.m_dwOffset) {
                block.m_dwOffset = gap.m_dwOffset;
                block.m_dwSize += gap.m_dwSize;
                list.erase(list.begin() + ptrdiff_t(i));
                startMoved = true;
            } else {
                ++i;
            }
        }
        // Inserting before the first gap of at least this size keeps the sizes ascending and puts
        // the newest ahead of its equals.
        auto at = std::find_if(list.begin(), list.end(), [&](const SFreeBlock& g) { return g.m_dwSize >= block.m_dwSize; });
        list.insert(at, block);
    }

    // The list ascends by size, so the first gap that fits is also the smallest. space is written
    // only on success.
    bool Take(uint32_t size, SFreeBlock& space) {
        auto it = std::find_if(list.begin(), list.end(), [&](const SFreeBlock& g) { return g.m_dwSize >= size; });
        if (it == list.end()) return false;
        const SFreeBlock gap = *it;
        list.erase(it);
        if (gap.m_dwSize > size) Release({gap.m_dwOffset + size, gap.m_dwSize - size});
        space = {gap.m_dwOffset, size};
        return true;
    }
};

using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;

Blocks Pairs(const std::vector<SFreeBlock>& blocks) {
    Blocks out;
    for (const SFreeBlock& b : blocks) out.emplace_back(b.m_dwOffset, b.m_dwSize);
    return out;
}

// Small cases whose expected list order is written out: merging on either
// side, equal sizes (the later freed first), and the rest of a taken gap.
TEST(PackFreeListTest, MergesAndOrdersAsTheTableStoresThem) {
    struct Case {
        const char* what;
        std::vector<SFreeBlock> released;
        std::vector<uint32_t> taken;   // sizes taken after the releases
        Blocks expected;
    };
    // In the best fit case, taking 8 picks the 9-byte gap at 200 and leaves one byte at 208, which
    // sorts first. In the 4 GiB case the second block ends at 0xFFFFFFF0, where the first starts,
    // so they join into 0x20 bytes from 0xFFFFFFE0.
    const Case cases[] = {
        {"equal sizes: the later freed first", {{100, 8}, {200, 8}, {300, 8}}, {}, {{300, 8}, {200, 8}, {100, 8}}},
        {"ascending size whatever the order", {{100, 30}, {200, 10}, {300, 20}}, {}, {{200, 10}, {300, 20}, {100, 30}}},
        {"merge with the gap before", {{100, 10}, {110, 5}}, {}, {{100, 15}}},
        {"merge with the gap after", {{110, 5}, {100, 10}}, {}, {{100, 15}}},
        {"merge on both sides", {{100, 10}, {120, 10}, {110, 10}, {500, 40}}, {}, {{100, 30}, {500, 40}}},
        {"empty block ignored", {{100, 0}, {200, 4}}, {}, {{200, 4}}},
        {"best fit, the rest listed again", {{100, 16}, {200, 9}, {300, 40}}, {8}, {{208, 1}, {100, 16}, {300, 40}}},
        {"of equal fits the later freed", {{100, 8}, {200, 8}}, {8}, {{100, 8}}},
        {"exact fit leaves nothing", {{100, 8}}, {8}, {}},
        {"too large takes nothing", {{100, 8}}, {9}, {{100, 8}}},
        {"block ending at 4 GiB", {{0xFFFFFFF0u, 0x10u}, {0xFFFFFFE0u, 0x10u}}, {}, {{0xFFFFFFE0u, 0x20u}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPackFreeList list;
        ReferenceFreeList reference;
        for (const SFreeBlock& b : c.released) {
            list.Release(b);
            reference.Release(b);
        }
        for (uint32_t size : c.taken) {
            SFreeBlock expected{};
            const bool found = reference.Take(size, expected);
            const std::optional<SFreeBlock> got = list.Take(size);
            // Has to stop the test on a mismatch, since got is dereferenced below.
            ASSERT_EQ(got.has_value(), found);
            if (found) {
                EXPECT_EQ(got->m_dwOffset, expected.m_dwOffset);
                EXPECT_EQ(got->m_dwSize, expected.m_dwSize);
            }
        }
        EXPECT_EQ(Pairs(list.Blocks()), c.expected);
        // Holding the reference to the written order too shows that it is a sound yardstick for
        // the random test.
        EXPECT_EQ(Pairs(reference.list), c.expected);
        // Size counts the index by offset while Blocks walks the lists by size, so a gap missing
        // from one of them shows up here.
        EXPECT_EQ(list.Size(), c.expected.size());
    }
}

// Random takes, releases of whole or partial used blocks, and copies (as a
// flush makes), against the reference; the two lists must agree after every
// step, and so must every block handed out.
TEST(PackFreeListTest, AgreesWithTheScanningListOverRandomSequences) {
    // The standard fixes the output of mt19937, so a failing seed and step can be replayed
    // exactly.
    for (uint32_t seed : {1u, 2u, 3u, 20261213u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        CPackFreeList list;
        ReferenceFreeList reference;
        // Blocks handed out and not yet freed. Releases draw only from here, so a block never
        // overlaps a gap.
        std::vector<SFreeBlock> used;
        uint32_t dataEnd = 76;
        for (int step = 0; step < 4000; ++step) {
            // Of the ten values, 0 to 4 take, 5 to 8 release and 9 copies the list. With nothing
            // in use a take is forced, as the release branch needs a block to choose and random()
            // % 0 is undefined.
            const uint32_t action = random() % 10;
            // About a third of the takes ask for 1, 9, 17 or 25 bytes, the others for 1 to 100.
            if (action < 5 || used.empty()) {
                // Sizes from a few values, so equal sizes and exact fits are common.
                const uint32_t size = random() % 3 == 0 ? 1 + random() % 4 * 8 : 1 + random() % 100;
                SFreeBlock expected{};
                const std::optional<SFreeBlock> got = list.Take(size);
                if (reference.Take(size, expected)) {
                    ASSERT_TRUE(got.has_value()) << "step " << step;
                    ASSERT_EQ(got->m_dwOffset, expected.m_dwOffset) << "step " << step;
                    ASSERT_EQ(got->m_dwSize, expected.m_dwSize) << "step " << step;
                } else {
                    ASSERT_FALSE(got.has_value()) << "step " << step;
                    // When no gap fits, the block is placed at the end of the data, beyond all
                    // earlier ones, which is how new space enters the test.
                    expected = {dataEnd, size};
                    dataEnd += size;
                }
                used.push_back(expected);
            } else if (action < 9) {
                const size_t at = random() % used.size();
                SFreeBlock block = used[at];
                used.erase(used.begin() + ptrdiff_t(at));
                // The cut lies between 1 and size - 1, so neither part is empty. A block of 10 at
                // 200 cut at 3 gives 3 bytes at 200 and 7 at 203.
                if (block.m_dwSize > 1 && random() % 3 == 0) {
                    // Free only one end of it; the other stays in use.
                    const uint32_t cut = 1 + random() % (block.m_dwSize - 1);
                    const SFreeBlock head{block.m_dwOffset, cut}, tail{block.m_dwOffset + cut, block.m_dwSize - cut};
                    const bool freeHead = random() % 2 == 0;
                    // The part still in use can be freed in a later step, which exercises merging
                    // with the part freed now.
                    used.push_back(freeHead ? tail : head);
                    block = freeHead ? head : tail;
                }
                list.Release(block);
                reference.Release(block);
            } else {
                // Runs both the copy constructor and the assignment. The copy dies at the end of
                // this block, so links left pointing into its nodes would dangle in the steps that
                // follow.
                CPackFreeList copy = list;
                list = copy;
            }
            // Compared after every step, so a failure names the first operation at which the lists
            // part.
            ASSERT_EQ(Pairs(list.Blocks()), Pairs(reference.list)) << "step " << step;
            ASSERT_EQ(list.Size(), reference.list.size());
        }
    }
}

}  // namespace

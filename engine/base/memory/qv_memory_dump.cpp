/*
 * Turns the debug heap's live blocks into text or CSV files. Both dumps first copy the live blocks
 * into a vector through the heap walk, then work only on the copies, so formatting, sorting and
 * file output happen after the walk has let go of the shards. The full dump writes one entry per
 * block, while the compressed one merges blocks of the same site and stack into groups, sorts them
 * and filters them by size. The console commands and the exit-time leak reports are thin callers
 * of these two. Paths pass through a normalizer that shares static buffers between calls.
 */
#include "qv_memory_dump.h"

#include "qv_ascii.h"
#include "qv_log.h"
#include "qv_memory_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qv_base {

namespace {

// An empty name means that no leak reports are written.
char g_szLeakName[256] = "";

// Holds what a dump needs after the walk, when the block itself may already be freed. The file
// name is copied as a pointer only, so its text must still exist when the dump is written.
struct BlockCopy {
    const char* file;
    int32_t line;
    int32_t frameNumber;
    int32_t size;
    void* callStack[QV_CALLSTACK_DEPTH];
    char preview[32];
};

// One less than the preview array, which leaves room for the terminating zero.
constexpr int PREVIEW_BYTES = 31;

std::vector<BlockCopy> SnapshotLiveBlocks() {
    std::vector<BlockCopy> blocks;
    blocks.reserve(1024);
    // Reserve outside the walk: growing a vector inside it is fine (it does not
    // use the debug heap), but keeping the lock short matters more.
    qvWalkLiveBlocks(
        [](const QvDebugBlock& b, void* context) {
            // The visitor is a plain function pointer and cannot capture, so the vector arrives
            // through the context argument.
            auto& out = *static_cast<std::vector<BlockCopy>*>(context);
            BlockCopy c{};
            c.file = b.file;
            c.line = b.line;
            c.frameNumber = b.frameNumber;
            c.size = b.size;
            std::memcpy(c.callStack, b.callStack, sizeof c.callStack);
            const auto* data = reinterpret_cast<const uint8_t*>(&b) + QV_DEBUG_HEADER_SIZE;
            const int n = std::min(b.size, PREVIEW_BYTES);
            // Control bytes, zeros included, become '_' so that the preview stays on one line and
            // is not cut short: the bytes 'A', 0, 10, 'B' read as "A__B". Bytes from 128 up pass
            // unchanged.
            for (int i = 0; i < n; ++i) c.preview[i] = (data[i] < 32 || data[i] == 127) ? '_' : char(data[i]);
            c.preview[n] = 0;
            out.push_back(c);
        },
        &blocks);
    return blocks;
}

std::string StackText(void* const* frames) {
    char text[1024];
    qvFormatCallStack(frames, QV_CALLSTACK_DEPTH, text, sizeof text);
    return text;
}

// Folds "dir/../" away in place, so that a path as a unity batch includes it
// ("<batch folder>/../../<file>") reads as the file's own.
void FoldParentSteps(char* path) {
    // Each pass removes one directory and the "/../" after it, then searches again from the start,
    // so nested steps unwind from the inside: "x/y/../../z.cpp" becomes "x/../z.cpp", then
    // "z.cpp". The text only shrinks, which is why it can be done in place and why the loop ends.
    for (char* up; (up = std::strstr(path, "/../"));) {
        char* dirStart = up;
        while (dirStart > path && dirStart[-1] != '/') --dirStart;
        std::memmove(dirStart, up + 4, std::strlen(up + 4) + 1);
    }
}

// The source root: this file's own path, folded, minus its place in the tree
// (empty when the compiler gave a path without it). Compared with folded
// paths, so that it holds whether the compiler saw absolute or relative
// paths, through a unity batch or not.
const std::string& SourceRoot() {
    static const std::string root = [] {
        std::string self = __FILE__;
        FoldParentSteps(self.data());
        // Folding moves the terminating zero forward but leaves the string's length as it was, so
        // the length is cut to match before the search.
        self.resize(std::strlen(self.c_str()));
        const size_t tail = self.find("engine/base/memory/qv_memory_dump.cpp");
        return tail == std::string::npos ? std::string() : self.substr(0, tail);
    }();
    return root;
}

// One line of the compressed dump: size is the sum over its blocks, and file, line and stack are
// the key they share.
struct Group {
    const char* file;
    int32_t line;
    int64_t size;
    int32_t count;
    void* callStack[QV_CALLSTACK_DEPTH];
};

const char* HELP_TEXT =
    "memoryDumpCompressed [options] [filename]\noptions:\n  -s      sort on size\n  -l      sort on location\n"
    "  -a      sort on the number of allocations\n  -cs1    sort on first function on call stack\n"
    "  -cs2    sort on second function on call stack\n  -cs3    sort on third function on call stack\n"
    "  -csv    CSV format output\n  -f<X>   only report allocations the last X frames\n"
    "  -min<X> min alloc bytes\n  -max<X> max alloc bytes\n"
    "By default the memory allocations are sorted on location.\n"
    "By default a 'memorydump.txt' is written if no file name is specified.\n";

}  // namespace

void qvSetLeakReportName(const char* name) {
    if (!name) name = "";
    std::snprintf(g_szLeakName, sizeof g_szLeakName, "%s", name);
}

// A result stays valid through the next three calls and is overwritten by the fourth, so a caller
// that keeps it longer must copy it. Null gives an empty string, and a path over 1023 characters
// is cut.
const char* qvNormalizeSourcePath(const char* path) {
    static char buffers[4][1024];
    static int index = 0;
    index = (index + 1) & 3;
    char* out = buffers[index];
    if (!path) {
        out[0] = 0;
        return out;
    }
    std::snprintf(out, sizeof buffers[0], "%s", path);
    // Separators are unified first because the folding looks for '/' only, and folding comes
    // before the prefix test because the root is itself a folded path.
    for (char* p = out; *p; ++p)
        if (*p == '\\') *p = '/';
    FoldParentSteps(out);
    const std::string& root = SourceRoot();
    if (!root.empty() && std::strncmp(out, root.c_str(), root.size()) == 0)
        std::memmove(out, out + root.size(), std::strlen(out + root.size()) + 1);
    return out;
}

bool qvMemoryDump(const char* fileName) {
    if (!fileName) return false;
    const std::vector<BlockCopy> blocks = SnapshotLiveBlocks();
    FILE* f = std::fopen(fileName, "wb");
    if (!f) return false;
    int64_t total = 0;
    for (const BlockCopy& b : blocks) {
        const std::string stack = StackText(b.callStack);
        const char* file = qvNormalizeSourcePath(b.file);
        // The shift rounds down: 2048 bytes print as 2 KB, and 1500 as 1 KB.
        if (b.size >= 1024)
            std::fprintf(f, "size: %6d KB: %s, line: %d [%s], call stack: \r\n%s\r\n", b.size >> 10, file, b.line,
                         b.preview, stack.c_str());
        else
            std::fprintf(f, "size: %7d B: %s, line: %d [%s], call stack: \r\n%s\r\n", b.size, file, b.line, b.preview,
                         stack.c_str());
        total += b.size;
    }
    std::fprintf(f, "%8d total memory blocks allocated\r\n", int(blocks.size()));
    std::fprintf(f, "%8d KB memory allocated\r\n", int(total >> 10));
    std::fclose(f);
    return true;
}

bool qvMemoryDumpCompressed(const char* fileName, int32_t sortKind, int32_t stackIndex, int32_t frames, bool csv,
                            int32_t minSize, int32_t maxSize) {
    if (!fileName) return false;
    const std::vector<BlockCopy> blocks = SnapshotLiveBlocks();
    const int32_t frameNow = qvHeapFrameNumber();
    std::vector<Group> groups;
    int32_t count = 0;
    int64_t total = 0;
    for (const BlockCopy& b : blocks) {
        // Zero turns the filter off. Otherwise, at frame 100 with frames 10, blocks from frame 90
        // on are kept. Skipped blocks are also missing from the totals.
        if (frames != 0 && b.frameNumber < frameNow - frames) continue;
        ++count;
        total += b.size;
        auto same = [&b](const Group& g) {
            // File names are compared by content, since equal names may sit at different
            // addresses. A null name counts as empty.
            return g.line == b.line && std::memcmp(g.callStack, b.callStack, sizeof g.callStack) == 0 &&
                   std::strcmp(g.file ? g.file : "", b.file ? b.file : "") == 0;
        };
        auto it = std::find_if(groups.begin(), groups.end(), same);
        if (it != groups.end()) {
            it->size += b.size;
            ++it->count;
        } else {
            Group g{b.file, b.line, b.size, 1, {}};
            std::memcpy(g.callStack, b.callStack, sizeof g.callStack);
            groups.push_back(g);
        }
    }
    if (stackIndex < 0 || stackIndex >= QV_CALLSTACK_DEPTH) stackIndex = 0;
    switch (sortKind) {
    case QV_DUMP_SORT_SIZE:
        // The sorts are stable, so groups that tie keep the order in which the walk first met
        // them.
        std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.size > b.size; });
        break;
    case QV_DUMP_SORT_LOCATION:
        std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
            // Sorts on the normalized path, so different spellings of one file end up together,
            // then on the line.
            const std::string fa = qvNormalizeSourcePath(a.file);
            const int c = std::strcmp(fa.c_str(), qvNormalizeSourcePath(b.file));
            return c != 0 ? c < 0 : a.line < b.line;
        });
        break;
    case QV_DUMP_SORT_ALLOCS:
        std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.count > b.count; });
        break;
    case QV_DUMP_SORT_CALLSTACK:
        std::stable_sort(groups.begin(), groups.end(), [stackIndex](const Group& a, const Group& b) {
            // Orders by raw code address, not by function name; its use is to bring groups with
            // the same frame together.
            return reinterpret_cast<uintptr_t>(a.callStack[stackIndex]) < reinterpret_cast<uintptr_t>(b.callStack[stackIndex]);
        });
        break;
    default: std::reverse(groups.begin(), groups.end()); break;   // newest group first
    }
    FILE* f = std::fopen(fileName, "wb");
    if (!f) return false;
    if (csv) std::fprintf(f, "size,allocs,file,call stack\r\n");
    for (const Group& g : groups) {
        // The bounds apply to a group's sum, not to single blocks: two blocks of 1500 bytes make
        // 3000 and fail a maximum of 2500. Zero means no bound. Groups dropped here still count in
        // the totals below.
        if ((minSize && g.size < minSize) || (maxSize && g.size > maxSize)) continue;
        const std::string stack = StackText(g.callStack);
        const char* file = qvNormalizeSourcePath(g.file);
        // CSV sizes are in bytes, those of the text form in KB. The stack text holds line breaks,
        // so it is quoted and one record spans several lines.
        if (csv)
            std::fprintf(f, "%d,%d,\"%s, line: %d\",\"%s\"\r\n", int(g.size), g.count, file, g.line, stack.c_str());
        else
            std::fprintf(f, "size: %6d KB, allocs: %5d: %s, line: %d, call stack: \r\n%s\r\n", int(g.size >> 10), g.count,
                         file, g.line, stack.c_str());
    }
    if (!csv) {
        std::fprintf(f, "%8d total memory blocks allocated\r\n", count);
        std::fprintf(f, "%8d KB memory allocated\r\n", int(total >> 10));
    }
    std::fclose(f);
    return true;
}

bool qvMemoryDumpCommand(const std::vector<std::string>& args) {
    return qvMemoryDump(args.empty() ? "memorydump.txt" : args[0].c_str());
}

bool qvMemoryDumpCompressedCommand(const std::vector<std::string>& args) {
    int32_t kind = QV_DUMP_SORT_LOCATION, index = 0, frames = 0, minSize = 0, maxSize = 0;
    bool csv = false;
    size_t i = 0;
    // Options end at the first argument without a leading '-'. That one is the file name, and
    // whatever follows it is ignored.
    for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
        const char* o = args[i].c_str();
        // The -cs options count against the stored stack: -cs1 sorts on entry 2, -cs2 on entry 1
        // and -cs3 on entry 0. For -f, -min and -max the number follows directly, as in
        // "-min1000"; text that is no number reads as 0, which switches that filter off.
        if (qvEqualsNoCase(o, "-s")) kind = QV_DUMP_SORT_SIZE;
        else if (qvEqualsNoCase(o, "-l")) kind = QV_DUMP_SORT_LOCATION;
        else if (qvEqualsNoCase(o, "-a")) kind = QV_DUMP_SORT_ALLOCS;
        else if (qvEqualsNoCase(o, "-cs1")) kind = QV_DUMP_SORT_CALLSTACK, index = 2;
        else if (qvEqualsNoCase(o, "-cs2")) kind = QV_DUMP_SORT_CALLSTACK, index = 1;
        else if (qvEqualsNoCase(o, "-cs3")) kind = QV_DUMP_SORT_CALLSTACK, index = 0;
        else if (qvEqualsNoCase(o, "-csv")) csv = true;
        else if (qvStartsWithNoCase(o, "-f")) frames = std::atoi(o + 2);
        else if (qvStartsWithNoCase(o, "-min")) minSize = std::atoi(o + 4);
        else if (qvStartsWithNoCase(o, "-max")) maxSize = std::atoi(o + 4);
        else {
            if (QvLog* log = GetLogger()) log->Info("%s", HELP_TEXT);
            return false;
        }
    }
    const char* file = i < args.size() ? args[i].c_str() : (csv ? "memorydump.csv" : "memorydump.txt");
    return qvMemoryDumpCompressed(file, kind, index, frames, csv, minSize, maxSize);
}

void qvWriteHeapLeakFiles() {
    if (!g_szLeakName[0]) return;
    // Fits the longest case: 255 characters of name, 18 of "_leak_location.txt" and the
    // terminating zero make 274.
    char name[300];
    std::snprintf(name, sizeof name, "%s_leak_size.txt", g_szLeakName);
    qvMemoryDumpCompressed(name, QV_DUMP_SORT_SIZE, 0, 0, true, 0, 0);
    std::snprintf(name, sizeof name, "%s_leak_location.txt", g_szLeakName);
    qvMemoryDumpCompressed(name, QV_DUMP_SORT_LOCATION, 0, 0, true, 0, 0);
    std::snprintf(name, sizeof name, "%s_leak_cs1.txt", g_szLeakName);
    // Entry 2 is the same one that the -cs1 option selects; keep the two in step.
    qvMemoryDumpCompressed(name, QV_DUMP_SORT_CALLSTACK, 2, 0, true, 0, 0);
}

}  // namespace qv_base

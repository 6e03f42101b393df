#pragma once
// Files made from the debug heap's live blocks: a full dump, a dump grouped by
// allocation site and sorted, the leak reports written at exit, and the page
// list. The walk holds each heap shard in turn; the files are written after it.
#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {

// Base name of the leak reports (at most 255 characters); none by default.
void qvSetLeakReportName(const char* name);

// "/"-separated, the source root's own prefix removed, "dir/../" folded.
// Answers one of four rotating static buffers.
const char* qvNormalizeSourcePath(const char* path);

// Sort kinds of the compressed dump.
enum : int32_t {
    QV_DUMP_SORT_SIZE = 0,
    QV_DUMP_SORT_LOCATION = 1,
    QV_DUMP_SORT_ALLOCS = 2,
    QV_DUMP_SORT_CALLSTACK = 3,
};

// False when the file cannot be opened (then nothing is written).
bool qvMemoryDump(const char* fileName);
bool qvMemoryDumpCompressed(const char* fileName, int32_t sortKind, int32_t stackIndex, int32_t frames,
                            bool csv, int32_t minSize, int32_t maxSize);

// The console command forms: arguments after the command name. "memoryDump"
// [file]; "memoryDumpCompressed" [options] [file]. An unknown option logs the
// help text and writes nothing; answers whether a file was written.
bool qvMemoryDumpCommand(const std::vector<std::string>& args);
bool qvMemoryDumpCompressedCommand(const std::vector<std::string>& args);

// Logs the heap's pages at INFO on the root logger.
void qvHeapDumpPages();

}  // namespace qv_base

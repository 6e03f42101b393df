// Fuzz target of one image reader (chosen when built): any bytes are either
// refused or decoded into a consistent image, never read or written past a
// buffer. Pictures are capped small so a lying header cannot make a run slow.
#include "qv_memory_archive.h"
#include "qvm_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#ifndef QVM_FUZZ_READER
#define QVM_FUZZ_READER 0
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv_base;
    qvmImageMaxPixels = 1 << 18;
    qvmImageKeepCompressed = (size & 1) != 0;
    QvMemoryArchive stream(data, int32_t(size));
    QvmImage image;
    bool ok = false;
    switch (QVM_FUZZ_READER) {
        case 0: ok = qvmReadDds(&stream, &image); break;
        case 1: ok = qvmReadTga(&stream, &image); break;
        case 2: ok = qvmReadBmp(&stream, &image); break;
        default: ok = qvmReadJpeg(&stream, &image); break;
    }
    if (ok) {
        if (!image.data || image.dataSize <= 0) abort();
        // Touch every byte the image claims to hold.
        unsigned sum = 0;
        for (int32_t i = 0; i < image.dataSize; ++i) sum += image.data[i];
        if (!image.compressed && int64_t(image.width) * image.height * 4 > image.dataSize) abort();
        (void)sum;
    } else if (image.data) {
        abort();
    }
    return 0;
}

// Conversion handles over glibc iconv.
#include "qv_sys_iconv.h"

#include <iconv.h>

QvSysIconv qvSysIconvOpen(const char* to, const char* from) {
    if (!to || !from) return QV_SYS_ICONV_NONE;
    iconv_t conv = iconv_open(to, from);
    // iconv_open signals failure with the pointer value -1, not null, so a null test would miss
    // it.
    if (conv == reinterpret_cast<iconv_t>(-1)) return QV_SYS_ICONV_NONE;
    return reinterpret_cast<QvSysIconv>(conv);
}

void qvSysIconvClose(QvSysIconv handle) {
    if (handle != QV_SYS_ICONV_NONE) iconv_close(reinterpret_cast<iconv_t>(handle));
}

long qvSysIconvConvert(QvSysIconv handle, const void* in, size_t inBytes, void* out,
                       size_t outBytes, size_t* inUsed, size_t* outUsed) {
    if (inUsed) *inUsed = 0;
    if (outUsed) *outUsed = 0;
    if (handle == QV_SYS_ICONV_NONE) return -1;
    iconv_t conv = reinterpret_cast<iconv_t>(handle);
    iconv(conv, nullptr, nullptr, nullptr, nullptr);   // start from the initial shift state
    char* src = const_cast<char*>(static_cast<const char*>(in));
    char* dst = static_cast<char*>(out);
    size_t srcLeft = inBytes, dstLeft = outBytes;
    // A null input passes a null source pointer, which makes iconv write out any closing shift
    // sequence instead of converting; srcLeft then stays put and inUsed is 0.
    const size_t r = iconv(conv, in ? &src : nullptr, &srcLeft, &dst, &dstLeft);
    if (inUsed) *inUsed = inBytes - srcLeft;
    if (outUsed) *outUsed = outBytes - dstLeft;
    // Invalid input, a cut sequence and a full output all become -1, so the caller judges progress
    // from inUsed and outUsed, which are filled in before this.
    return r == static_cast<size_t>(-1) ? -1 : static_cast<long>(r);
}

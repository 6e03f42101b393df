/*
 * Delivers the pack library's messages to standard output, the engine log or standard error, and
 * holds the two process-wide sink pointers, where null selects a built-in default.
 */
#include "qv_pack_err.h"

#include "qv_log.h"
#include "qv_sys.h"

#include <atomic>
#include <cstdio>

CPackErr& CPackErrStd::Append(std::string_view text) {
    fwrite(text.data(), 1, text.size(), stdout);
    return *this;
}

CFileErr& CFileErrStd::Append(std::string_view text) {
    fwrite(text.data(), 1, text.size(), stdout);
    return *this;
}

void CQvDebug::Print(const char* text) {
    if (!text) return;
    const bool isError = m_strMode == "err";
    // The text is passed as an argument to "%s", so percent signs in it are not taken as format
    // directives.
    if (qv_base::QvLog* log = qv_base::GetLogger()) {
        if (isError)
            log->Error("%s", text);
        else
            log->Info("%s", text);
    } else if (isError) {
        const std::string charset = qvSysConsoleCharset();
        fputs(qvSysConsoleText(text, charset.c_str()).c_str(), stderr);
    }
}

namespace {
CNullDebug g_nullTrace;
CQvDebug g_defaultError("err");
std::atomic<CDebugInterface*> g_traceSink{nullptr};
std::atomic<CDebugInterface*> g_errorSink{nullptr};
}  // namespace

CDebugInterface& qvPackTraceSink() {
    CDebugInterface* sink = g_traceSink.load(std::memory_order_acquire);
    return sink ? *sink : g_nullTrace;
}

CDebugInterface& qvPackErrorSink() {
    CDebugInterface* sink = g_errorSink.load(std::memory_order_acquire);
    return sink ? *sink : g_defaultError;
}

// The release store pairs with the acquire load in the getters. The sink is borrowed and must
// outlive its use.
void qvPackSetTraceSink(CDebugInterface* sink) { g_traceSink.store(sink, std::memory_order_release); }
void qvPackSetErrorSink(CDebugInterface* sink) { g_errorSink.store(sink, std::memory_order_release); }

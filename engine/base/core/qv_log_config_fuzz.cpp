// Reads arbitrary log configuration files (from an in-memory file system that
// opens no file for writing) into a fresh logger tree, then writes one line
// through the root and a child so that configured layouts and priorities are
// used. Every refusal must say why.
#include "qv_fuzz_files.h"
#include "qv_log.h"
#include "qv_log_config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    qv_fuzz::MemoryFileSystem fs;
    fs.files["log.xml"] = std::string(reinterpret_cast<const char*>(data), size);
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    std::string report;
    if (!qv_base::qvLoadLogConfig("log.xml", *root, &report)) {
        if (report.empty()) abort();
        return 0;
    }
    root->LogText(qv_base::QV_LOG_ERRO, "r\n");
    root->GetChild("net")->LogText(qv_base::QV_LOG_WARN, "n\n");
    root->RemoveAllChildren();
    root->RemoveAllOutputs();
    return 0;
}

// Types arbitrary bytes into the open in-game console: every Enter runs the
// typed line through a command manager (the console's commands are parsed
// there), every byte also lands in the console lines as text, and the panel
// is drawn on a recording device now and then. The lines, the input line and
// the prompt must stay within their bounds.
#include "qv_command.h"
#include "qv_framework.h"
#include "qvg_device_null.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool Echo(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    if (output && params->count > 0) output->Info("%s", params->params[0]);
    return params->count > 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    qv_base::QvCommandMgrInst commands;
    commands.AddCommand("echo", &Echo, "echo", 2);
    commands.AddCommand("high", &Echo, "above the console", 3);
    qv_graph::QvgDeviceNull device;
    device.ResizeToWindow();
    {
        qv_graph::QvFramework framework;
        framework.m_pDevice = &device;
        framework.m_bConsoleEnabled = true;
        framework.m_bConsoleOpen = true;
        framework.SetCommandMgr(&commands);
        framework.Setup();
        const qv_graph::QvInGameConsole& console = framework.GetConsole();
        for (size_t i = 0; i < size; ++i) {
            framework.HandleChar(nullptr, char(data[i]));
            if (i % 64 == 63) {
                framework.AddConsoleText(std::string(reinterpret_cast<const char*>(data) + i - 63, 64).c_str());
                framework.DrawConsole();
                device.ClearCalls();
            }
            const char* input = console.GetInputLine();
            if (std::strncmp(input, "> ", 2) != 0 || std::strlen(input) > 99) abort();
            if (console.GetLineCount() < 0 || console.GetLineCount() > 20) abort();
        }
        for (int i = 0; i < console.GetLineCount(); ++i) {
            if (std::strlen(console.GetLine(i)) > 99) abort();
        }
    }
    commands.RemoveAll();
    return 0;
}

// A shared library with one engine factory, loaded by the engine tests. Its
// engine records its calls in a log that the test reads back through the
// exported function below; the engine symbols resolve against the test program.
#include "qv_engine.h"

#include <string>

namespace {

std::string g_strCalls;

class LibEngine final : public qv_base::QvEngine {
public:
    LibEngine() { SetName("LibEngine"); }
    ~LibEngine() override { g_strCalls += "lib:delete;"; }
    bool Init(qv_base::QvIni*) override {
        g_strCalls += "lib:init;";
        return true;
    }
    void Shutdown() override { g_strCalls += "lib:shutdown;"; }
    void Update(int32_t elapsedMs) override { g_strCalls += "lib:update" + std::to_string(elapsedMs) + ";"; }
    bool NeedUpdate() override { return true; }
};

}  // namespace

extern "C" qv_base::QvEngine* CreateLibEngine() { return new LibEngine; }
extern "C" const char* LibEngineCalls() { return g_strCalls.c_str(); }
extern "C" void LibEngineClearCalls() { g_strCalls.clear(); }

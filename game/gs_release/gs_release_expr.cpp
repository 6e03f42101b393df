/*
 * Compiles table texts into owned expressions through the installed manager or, with none
 * installed, a fallback built on first use. The manager is looked up at each compile, so a change
 * takes effect from the next text on. A failed compile logs that manager's error text, unless such
 * logging is switched off.
 */
#include "gs_release_expr.h"

#include "qv_log.h"

#include <cstdarg>
#include <cstdio>

namespace {

class CReleaseOwnExprManager final : public qv_base::QvExprManager {
public:
    CReleaseOwnExprManager() { GetAnalyser().SetCallsOnly(false); }
    // Accepts any name and leaves the output values alone, so unknown names do not stop a compile.
    bool OnVariable(const char*, int, qv_base::QvExprValue**, qv_base::QvExprValue*) override { return true; }
};

qv_base::QvExprManager* g_pExprManager = nullptr;
bool g_bLogCompileErrors = true;

qv_base::QvExprManager& OwnManager() {
    static CReleaseOwnExprManager manager;
    return manager;
}

void LogCompileError() {
    if (g_bLogCompileErrors) ReleaseLogError("%s\n", GetReleaseExprManager().GetErrorText());
}

}  // namespace

qv_base::QvExprManager& GetReleaseExprManager() { return g_pExprManager ? *g_pExprManager : OwnManager(); }
void SetReleaseExprManager(qv_base::QvExprManager* manager) { g_pExprManager = manager; }
bool GetReleaseLogCompileErrors() { return g_bLogCompileErrors; }
void SetReleaseLogCompileErrors(bool on) { g_bLogCompileErrors = on; }

QvExprPtr ReleaseCompile(const std::string& text) {
    if (text.empty()) return nullptr;
    QvExprPtr expr(GetReleaseExprManager().Compile(text.c_str()));
    if (!expr) LogCompileError();
    return expr;
}

QvExprListPtr ReleaseCompileList(const std::string& text) {
    if (text.empty()) return nullptr;
    QvExprListPtr list(GetReleaseExprManager().CompileList(text.c_str()));
    if (!list) LogCompileError();
    return list;
}

void ReleaseLogError(const char* format, ...) {
    qv_base::QvLog* log = qv_base::GetLogger();
    if (!log) return;
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in it is not taken as a format;
    // texts over 2047 bytes are cut.
    log->Error("%s", text);
}

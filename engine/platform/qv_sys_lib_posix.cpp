#include "qv_sys_lib.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstring>

std::string qvSysLibFileName(const char* path) {
    std::string name = path ? path : "";
    const size_t len = name.size();
    if (len > 4 && strcasecmp(name.c_str() + len - 4, ".dll") == 0) {
        const size_t slash = name.find_last_of("/\\");
        const size_t start = slash == std::string::npos ? 0 : slash + 1;
        std::string dir = name.substr(0, start);
        for (char& c : dir)
            if (c == '\\') c = '/';
        name = dir + "lib" + name.substr(start, len - 4 - start) + ".so";
    }
    return name;
}

namespace {
thread_local std::string t_lastError;
}

void* qvSysLoadLib(const char* path) {
    if (!path || !*path) {
        t_lastError = "empty library name";
        return nullptr;
    }
    const std::string name = qvSysLibFileName(path);
    void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* err = dlerror();
        t_lastError = err ? err : "unknown error";
    }
    return lib;
}

QvSysProc qvSysGetProc(void* lib, const char* name) {
    if (!lib || !name) return nullptr;
    dlerror();
    void* sym = dlsym(lib, name);
    if (!sym) {
        const char* err = dlerror();
        t_lastError = err ? err : "symbol not found";
        return nullptr;
    }
    QvSysProc proc;
    static_assert(sizeof proc == sizeof sym);
    memcpy(&proc, &sym, sizeof proc);
    return proc;
}

void qvSysFreeLib(void* lib) {
    if (lib) dlclose(lib);
}

std::string qvSysLibError() { return t_lastError; }

/*
 * Puts the dynamic loader behind plain handles and keeps the text of the last failure per thread,
 * so a caller must ask for it on the thread that failed. A later success does not clear that text.
 * The constant test is separate: it compares an address range with the program's own loaded
 * segments.
 */
#include "qv_sys_lib.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <cstring>

std::string qvSysLibFileName(const char* path) {
    std::string name = path ? path : "";
    const size_t len = name.size();
    // "mods\Foo.DLL" becomes "mods/libFoo.so". Other names, and a bare ".dll", pass through
    // unchanged, backslashes included.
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
    // RTLD_NOW makes an unresolved function fail here rather than at its first call.
    void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* err = dlerror();
        t_lastError = err ? err : "unknown error";
    }
    return lib;
}

QvSysProc qvSysGetProc(void* lib, const char* name) {
    if (!lib || !name) return nullptr;
    // Drops any older error, so the text read below belongs to this lookup.
    dlerror();
    void* sym = dlsym(lib, name);
    if (!sym) {
        const char* err = dlerror();
        t_lastError = err ? err : "symbol not found";
        return nullptr;
    }
    QvSysProc proc;
    static_assert(sizeof proc == sizeof sym);
    // Copies the bytes because C++ does not guarantee a cast from object to function pointer.
    memcpy(&proc, &sym, sizeof proc);
    return proc;
}

void qvSysFreeLib(void* lib) {
    if (lib) dlclose(lib);
}

std::string qvSysLibError() { return t_lastError; }

bool qvSysIsProgramConstant(const void* address, size_t length) {
    struct Query {
        uintptr_t begin;
        uintptr_t end;
        bool constant;
    };
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
    // Rejects a length that would wrap begin + length past the top of the address space.
    if (!address || length > UINTPTR_MAX - begin) return false;
    Query query{begin, begin + length, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            Query& q = *static_cast<Query*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type != PT_LOAD || (header.p_flags & PF_W)) continue;
                const uintptr_t start = info->dlpi_addr + header.p_vaddr;
                // The whole range must fit within one segment.
                if (q.begin >= start && q.end <= start + header.p_memsz) q.constant = true;
            }
            return 1;   // the first object is the program: the others are never asked
        },
        &query);
    return query.constant;
}

#pragma once
// Facts about the machine for reports: processor, memory, operating system,
// network adapters and mounted drives, read from /proc, uname, getifaddrs and
// statvfs. The text parsers are exposed so they can be tested on fixtures.
// Each call reads afresh; thread-safe.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct QvSysCpuFacts {
    std::string name;         // "model name"
    std::string vendor;       // "vendor_id"
    std::string identifier;   // "family %d model %d stepping %d"
    int32_t mhz = 0;          // 0 when unknown
    bool mmx = false, sse = false, sse2 = false, amd3dnow = false;
};
// Facts of the first processor listed in /proc/cpuinfo text.
QvSysCpuFacts qvSysParseCpuInfo(std::string_view text);
QvSysCpuFacts qvSysCpuFacts();

struct QvSysMemoryFacts {
    uint64_t totalPhys = 0, availPhys = 0;     // bytes
    uint64_t totalSwap = 0, availSwap = 0;     // bytes
    int32_t load = 0;                          // percent of physical memory in use
};
// False when the text has no "MemTotal" line.
bool qvSysParseMemInfo(std::string_view text, QvSysMemoryFacts& out);
bool qvSysMemoryFacts(QvSysMemoryFacts& out);

// "Linux 6.1.0 x86_64" and the like; "Unknown" when uname fails.
std::string qvSysOsText();

struct QvSysAdapterAddress {
    std::string address, mask;   // dotted IPv4 texts
};
struct QvSysAdapter {
    std::string name;
    uint8_t mac[8] = {};
    int32_t macLength = 0;
    int32_t index = 0;            // interface index
    bool up = false;
    std::vector<QvSysAdapterAddress> addresses;
};
// Network adapters except loopback, in the order the system lists them.
std::vector<QvSysAdapter> qvSysAdapters();

struct QvSysDrive {
    std::string root;         // mount point
    int32_t type = 0;         // 3 for a disk-backed file system, 0 otherwise
    uint64_t totalBytes = 0, freeBytes = 0;   // free = available to this user
};
// Mounted file systems named in /proc/mounts text that are backed by a device
// ("/dev/..."), at most maxCount, duplicates of a mount point dropped.
std::vector<std::string> qvSysParseMounts(std::string_view text, size_t maxCount);
std::vector<QvSysDrive> qvSysDrives(size_t maxCount);

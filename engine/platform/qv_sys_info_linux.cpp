/*
 * Collects machine facts by feeding whole /proc files to parsers that work on text alone, and by
 * asking the system directly for adapters, drive sizes and the OS name. The processor and memory
 * parsers share one line splitter that hands each key and value to a callback, which can stop the
 * walk. A /proc file that cannot be opened reads as empty text, so a parser's answer for empty
 * input is also the answer for a failed read.
 */
#include "qv_sys_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The result is a view into the caller's text and lives only as long as that text. A trailing
// carriage return goes too, so CRLF text parses alike.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Calls fn(key, value) for each "key: value" line of the text.
template <class Fn>
void ForEachKeyLine(std::string_view text, Fn fn) {
    // The walk ends when the text runs out or fn answers false.
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline. Adding 1 to npos would wrap to 0 and yield the same
        // line forever, so the rest is set empty instead.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Only the first colon splits the line; later ones stay in the value.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            // A line without a colon still reaches fn, as a key with an empty value.
            if (!fn(Trim(line), std::string_view())) return;
            continue;
        }
        if (!fn(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)))) return;
    }
}

// Reads leading digits only: "2999.998" gives 2999, "1000 kB" gives 1000, and text that starts
// with no digit gives 0. The limit is tested before each multiplication, which keeps v far below
// int64 overflow on endless digits.
int64_t ToInt(std::string_view s) {
    int64_t v = 0;
    size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < (int64_t(1) << 50)) v = v * 10 + (s[i++] - '0');
    return v;
}

// Compares whole blank-separated words, so "sse" is not found in "ssse3" or "sse2".
bool HasWord(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        const size_t sp = list.find(' ');
        if (list.substr(0, sp) == word) return true;
        // The last word has no blank after it; without this break, npos + 1 would remove nothing
        // and the loop would not end.
        if (sp == std::string_view::npos) break;
        list.remove_prefix(sp + 1);
    }
    return false;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Copies until end of file without asking for a size, since /proc files report a size of 0.
std::string ReadWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

QvSysCpuFacts qvSysParseCpuInfo(std::string_view text) {
    QvSysCpuFacts f;
    // -1 marks a line not seen. Only a missing family suppresses the identifier; a missing model
    // or stepping is printed as -1.
    int64_t family = -1, model = -1, stepping = -1;
    bool seenProcessor = false;
    ForEachKeyLine(text, [&](std::string_view key, std::string_view value) {
        if (key == "processor") {
            // Stopping here keeps later processors from overwriting the fields already read.
            if (seenProcessor) return false;   // only the first processor
            seenProcessor = true;
        } else if (key == "model name") {
            f.name = std::string(value.substr(0, 63));
        } else if (key == "vendor_id") {
            f.vendor = std::string(value.substr(0, 63));
        } else if (key == "cpu family") {
            family = ToInt(value);
        } else if (key == "model") {
            model = ToInt(value);
        } else if (key == "stepping") {
            stepping = ToInt(value);
        } else if (key == "cpu MHz") {
            // The cap keeps the value within int32_t whatever the text claims.
            f.mhz = int32_t(std::min<int64_t>(ToInt(value), 1000000));
        } else if (key == "flags") {
            f.mmx = HasWord(value, "mmx");
            f.sse = HasWord(value, "sse");
            f.sse2 = HasWord(value, "sse2");
            f.amd3dnow = HasWord(value, "3dnow");
        }
        return true;
    });
    if (family >= 0) {
        char buf[64];
        snprintf(buf, sizeof buf, "family %lld model %lld stepping %lld", (long long)family, (long long)model,
                 (long long)stepping);
        f.identifier = buf;
    }
    return f;
}

QvSysCpuFacts qvSysCpuFacts() { return qvSysParseCpuInfo(ReadWholeFile("/proc/cpuinfo")); }

bool qvSysParseMemInfo(std::string_view text, QvSysMemoryFacts& out) {
    bool haveTotal = false;
    // avail starts at -1 because 0 is a valid reading; only -1 selects the fallback sum below.
    int64_t avail = -1, freeKb = 0, buffers = 0, cached = 0;
    out = {};
    ForEachKeyLine(text, [&](std::string_view key, std::string_view value) {
        // The file counts in units of 1024 bytes. Despite its name, freeKb also receives bytes.
        const uint64_t bytes = uint64_t(ToInt(value)) * 1024;
        if (key == "MemTotal") {
            out.totalPhys = bytes;
            haveTotal = true;
        } else if (key == "MemAvailable") {
            avail = int64_t(bytes);
        } else if (key == "MemFree") {
            freeKb = int64_t(bytes);
        } else if (key == "Buffers") {
            buffers = int64_t(bytes);
        } else if (key == "Cached") {
            cached = int64_t(bytes);
        } else if (key == "SwapTotal") {
            out.totalSwap = bytes;
        } else if (key == "SwapFree") {
            out.availSwap = bytes;
        }
        return true;
    });
    if (!haveTotal) {
        // Swap figures may already be stored, so they are cleared to leave a failed parse all
        // zero.
        out = {};
        return false;
    }
    out.availPhys = uint64_t(avail >= 0 ? avail : freeKb + buffers + cached);
    // Without this clamp the unsigned subtraction below could wrap to a huge value.
    if (out.availPhys > out.totalPhys) out.availPhys = out.totalPhys;
    // Rounds down: 1024000 total and 256000 available give 768000 * 100 / 1024000 = 75. A total of
    // 0 would divide by zero, hence the test.
    out.load = out.totalPhys ? int32_t((out.totalPhys - out.availPhys) * 100 / out.totalPhys) : 0;
    return true;
}

bool qvSysMemoryFacts(QvSysMemoryFacts& out) { return qvSysParseMemInfo(ReadWholeFile("/proc/meminfo"), out); }

std::string qvSysOsText() {
    utsname u{};
    if (uname(&u) != 0) return "Unknown";
    std::string text = std::string(u.sysname) + " " + u.release + " " + u.machine;
    return text.substr(0, 63);
}

// getifaddrs lists an interface once per address, so entries are merged by name into one adapter.
// The result is empty when the call fails.
std::vector<QvSysAdapter> qvSysAdapters() {
    std::vector<QvSysAdapter> list;
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0) return list;
    // The returned reference points into the vector and is good only until the next push_back, so
    // it is fetched anew for each entry.
    auto findOrAdd = [&](const char* name) -> QvSysAdapter& {
        for (QvSysAdapter& a : list)
            if (a.name == name) return a;
        QvSysAdapter a;
        a.name = name;
        a.index = int32_t(if_nametoindex(name));
        list.push_back(a);
        return list.back();
    };
    for (ifaddrs* it = head; it; it = it->ifa_next) {
        // ifa_addr may be null for an interface without an address, and the family test below
        // reads through it.
        if (!it->ifa_name || (it->ifa_flags & IFF_LOOPBACK) || !it->ifa_addr) continue;
        QvSysAdapter& a = findOrAdd(it->ifa_name);
        a.up = (it->ifa_flags & IFF_UP) != 0;
        // AF_PACKET entries carry the hardware address and AF_INET entries an IPv4 address. Other
        // families still add the adapter and set its up flag.
        if (it->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
            // Clamped to the size of the mac array, as the copy below trusts this length.
            a.macLength = std::min<int32_t>(ll->sll_halen, 8);
            memcpy(a.mac, ll->sll_addr, size_t(a.macLength));
        } else if (it->ifa_addr->sa_family == AF_INET) {
            char addr[INET_ADDRSTRLEN] = "", mask[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr, addr, sizeof addr);
            if (it->ifa_netmask)
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr, mask,
                          sizeof mask);
            a.addresses.push_back({addr, mask});
        }
    }
    // Names and addresses have been copied by now, so nothing in the result points into the freed
    // list.
    freeifaddrs(head);
    return list;
}

std::vector<std::string> qvSysParseMounts(std::string_view text, size_t maxCount) {
    std::vector<std::string> roots;
    while (!text.empty() && roots.size() < maxCount) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t sp1 = line.find(' ');
        if (sp1 == std::string_view::npos) continue;
        const std::string_view device = line.substr(0, sp1);
        std::string_view rest = line.substr(sp1 + 1);
        // Blanks inside a mount point are escaped, so the first plain blank ends it.
        const std::string_view point = rest.substr(0, rest.find(' '));
        if (device.substr(0, 5) != "/dev/" || point.empty()) continue;
        // Mount points escape blanks as octal ("\040").
        std::string root;
        for (size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size() && IsOctal(point[i + 1]) && IsOctal(point[i + 2]) &&
                IsOctal(point[i + 3])) {
                // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three
                // octal digits after it is copied as it stands.
                root += char((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 + (point[i + 3] - '0'));
                i += 3;
            } else {
                root += point[i];
            }
        }
        bool dup = false;
        // Compares the unescaped names; the first mention keeps its place in the order.
        for (const std::string& r : roots) dup = dup || r == root;
        if (!dup) roots.push_back(root);
    }
    return roots;
}

std::vector<QvSysDrive> qvSysDrives(size_t maxCount) {
    std::vector<QvSysDrive> drives;
    for (const std::string& root : qvSysParseMounts(ReadWholeFile("/proc/mounts"), maxCount)) {
        QvSysDrive d;
        d.root = root;
        struct statvfs st {};
        // A mount that cannot be queried stays in the list with type 0 and zero sizes.
        if (statvfs(root.c_str(), &st) == 0) {
            d.type = 3;
            // f_blocks and f_bavail count units of f_frsize, not f_bsize. Widening first keeps the
            // product in 64 bits.
            d.totalBytes = uint64_t(st.f_blocks) * st.f_frsize;
            d.freeBytes = uint64_t(st.f_bavail) * st.f_frsize;
        }
        drives.push_back(d);
    }
    return drives;
}

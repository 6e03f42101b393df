/*
 * Turns a network capture, or one bare message, into printed lines. A capture is walked frame by
 * frame: the header gives the length, then the payload is unscrambled, decompressed and unpacked
 * into a packet whose content is described as a message. A seed frame met on the way sets the key
 * for the frames after it, so frames must come in their sent order. The describing functions share
 * the packet's read position, so they must read in wire order, and what they leave is reported as
 * left over. The event set and object systems they need are started on first use and kept for the
 * process, without locking.
 */
#include "qvnet_decode.h"

#include "game_user.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "gs_sync_commands.h"
#include "gs_sync_formats.h"
#include "qv_event_broadcast.h"
#include "qv_event_queue.h"
#include "qv_object.h"
#include "qv_decl_describe.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_mem_packet.h"
#include "qv_net_packet.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// The first four numbers are matched only on traffic from the server and the two MSG_CLIENT_ ones
// only on traffic from the client. A number seen in the other direction is shown as plain bytes.
constexpr uint16_t MSG_GAME_SYSTEM = 1;
constexpr uint16_t MSG_ENTER_GAME = 1003;
constexpr uint16_t MSG_EVENT = 1013;
constexpr uint16_t MSG_SYS_EVENT = 1014;
constexpr uint16_t MSG_CLIENT_EVENT = 1016;
constexpr uint16_t MSG_CLIENT_SYS_EVENT = 1017;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One word may hold several bytes: "0A1f" appends 10 and 31. On a bad digit the pairs before it
// have already been appended, so out is not to be used after false.
bool ParseHexWord(const std::string& word, std::vector<uint8_t>& out) {
    if (word.empty() || word.size() % 2 != 0) return false;
    for (size_t i = 0; i < word.size(); i += 2) {
        const int high = HexValue(word[i]);
        const int low = HexValue(word[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(uint8_t(high * 16 + low));
    }
    return true;
}

std::string HexOf(const uint8_t* data, int length, int shown) {
    std::string out;
    // Room for a space, two digits and the terminating zero.
    char part[4];
    for (int i = 0; i < length && i < shown; ++i) {
        std::snprintf(part, sizeof(part), i == 0 ? "%02X" : " %02X", data[i]);
        out += part;
    }
    // The mark tells a cut dump from a whole one: 3 bytes with 2 shown give "0A 1F ...".
    if (length > shown) out += " ...";
    return out;
}

// The set numbered as the client numbers it when it starts.
qv_base::QvEventSet* NumberedSet() {
    qv_base::QvEventSet* set = GetServerClientEventSet();
    // Declaring and choosing the side must come before the sort, since the numbers are given out
    // there and event ids in the traffic are looked up by them.
    if (!set->IsSorted()) {
        static_cast<void>(qvDeclareAll());
        set->SetSide(0);
        set->SortAndNumber();
    }
    return set;
}

// The user record reads its object forms through the object model, which
// wants the event and object systems running; a decoder that finds them off
// starts them once for the rest of the process.
void StartObjectSystems() {
    // Only the event system is asked; when it is already running, the host's own setup is left as
    // it is.
    if (qv_base::qvEventSystemStarted()) return;
    // Static because the engine is given its address below and goes on using it after this
    // function returns.
    static qv_base::QvEventBroadcast broadcast;
    // These four lines do nothing at run time. They refer to the class types, so the program must
    // contain their definitions.
    static_cast<void>(&CGameUser::s_classType);
    static_cast<void>(&CGameNpc::s_classType);
    static_cast<void>(&CGameDoor::s_classType);
    static_cast<void>(&CGameFlagNpc::s_classType);
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    // Initialised after both systems are up, and handed to the engine only once it is ready.
    broadcast.Init();
    qv_base::qvSetEngineBroadcast(&broadcast);
}

// The local user's record after the entry message's event set, field by field.
bool DescribeUserRecord(qv_base::QvMemPacket& packet, std::string& line) {
    StartObjectSystems();
    std::vector<SGsRecordField> fields;
    const bool ok = GsSyncDescribeUserRecord(&packet, &fields);
    line += "; user record:";
    for (size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? " " : ", ") + fields[i].m_strName + " " + fields[i].m_strValue;
    }
    // The fields read so far are already in the line, so the last one's name tells where the
    // record broke off.
    if (!ok) {
        line += " error: the record ends or cannot be read after " +
                (fields.empty() ? std::string("its start") : fields.back().m_strName);
        return false;
    }
    // Bytes left over are only noted; the record still counts as decoded.
    const int left = packet.GetContentBytes() - packet.GetBytePos();
    if (left > 0) line += " (" + std::to_string(left) + " bytes left over)";
    return true;
}

// A sync command's fields as the client's sync system reads them.
bool DescribeSyncCommand(uint16_t command, qv_base::QvMemPacket& packet, std::string& line) {
    // Works as DescribeUserRecord does, but the line already ends in the command's name, so the
    // fields follow a bare colon.
    StartObjectSystems();
    std::vector<SGsRecordField> fields;
    const bool ok = GsSyncDescribeCommand(command, &packet, &fields);
    line += ":";
    for (size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? " " : ", ") + fields[i].m_strName + " " + fields[i].m_strValue;
    }
    if (!ok) {
        line += " error: the command ends or cannot be read after " +
                (fields.empty() ? std::string("its start") : fields.back().m_strName);
        return false;
    }
    const int left = packet.GetContentBytes() - packet.GetBytePos();
    if (left > 0) line += " (" + std::to_string(left) + " bytes left over)";
    return true;
}

// One message of the frame's byte part.
bool DescribeMessage(qv_base::QvMemPacket& packet, bool fromServer, std::string& line) {
    uint16_t message = 0;
    // The number takes two bytes, so a packet holding a single byte is called empty too.
    if (!packet.ReadValue(message)) {
        line += "empty message";
        return false;
    }
    line += "message " + std::to_string(message);
    const qv_base::QvEventSet& set = *NumberedSet();
    const uint32_t direction = fromServer ? qv_base::ED_S2C : qv_base::ED_C2S;
    const bool plainEvent = fromServer ? message == MSG_EVENT : message == MSG_CLIENT_EVENT;
    const bool systemEvent = fromServer ? message == MSG_SYS_EVENT : message == MSG_CLIENT_SYS_EVENT;
    if (systemEvent) {
        uint8_t system = 0;
        // The system id stands before the event and has to be taken off first, or the event would
        // be read one byte early.
        if (!packet.ReadValue(system)) {
            line += " system id past the end";
            return false;
        }
        line += " system " + std::to_string(system);
    }
    if (plainEvent || systemEvent) {
        const SEventDescription described = qvDescribeEvent(packet, set, direction);
        line += " event " + described.m_strText;
        if (!described.Ok()) {
            line += " error: " + described.m_strError;
            return false;
        }
        const int left = packet.GetContentBytes() - packet.GetBytePos();
        if (left > 0) line += " (" + std::to_string(left) + " bytes left over)";
        return true;
    }
    if (fromServer && message == MSG_ENTER_GAME) {
        const char* name = nullptr;
        uint16_t count = 0;
        // The name is read before the count, as they are sent; a failed name skips the count.
        if (!packet.ReadString(name) || !packet.ReadValue(count)) {
            line += " enter game: event set past the end";
            return false;
        }
        // A count that differs from this set's is only noted: 410 against 412 prints "with 410
        // events (412 here, refused)", and reading goes on.
        line += " enter game: set " + qvQuoteText(name, std::char_traits<char>::length(name)) + " with " +
                std::to_string(count) + " events (" + std::to_string(set.GetEventCount()) + " here" +
                (count == set.GetEventCount() ? ")" : ", refused)");
        // The user record is optional: a message that ends after the count is complete.
        if (packet.GetBytePos() >= packet.GetContentBytes()) return true;
        return DescribeUserRecord(packet, line);
    }
    if (fromServer && message == MSG_GAME_SYSTEM) {
        uint8_t system = 0;
        uint16_t command = 0;
        if (!packet.ReadValue(system) || !packet.ReadValue(command)) {
            line += " game system command past the end";
            return false;
        }
        line += " system " + std::to_string(system) + " command " + std::to_string(command);
        // The server numbers its systems itself; a command of the sync
        // system's range is named as what it is when the system is "sync".
        if (const char* name = GsSyncCommandName(command)) {
            line += std::string(" (sync: ") + name + ")";
            return DescribeSyncCommand(command, packet, line);
        }
    }
    // Reached by messages that have no reader here and by game system commands without a sync
    // name. Not knowing a message is no failure, so the answer is true with at most 32 bytes
    // shown.
    const int left = packet.GetContentBytes() - packet.GetBytePos();
    line += ", " + std::to_string(left) + " bytes";
    if (left > 0) line += ": " + HexOf(packet.GetBuffer() + packet.GetBytePos(), left, 32);
    return true;
}

}  // namespace

// bytes is emptied first but out is not, so options that are not given keep the caller's values.
// On false both may be partly filled.
bool qvNetParseDecode(const std::vector<std::string>& args, QvNetDecodeOptions& out, std::vector<uint8_t>& bytes,
                      std::string& error) {
    bytes.clear();
    std::string file;
    bool haveHex = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--message") {
            out.message = true;
            continue;
        }
        if (arg == "--from" || arg == "--seed" || arg == "--file") {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            // The next argument is taken as the value whatever it looks like, even when it starts
            // with dashes.
            const std::string& value = args[++i];
            if (arg == "--from") {
                if (value != "client" && value != "server") {
                    error = "--from is client or server";
                    return false;
                }
                out.fromServer = value == "server";
            } else if (arg == "--seed") {
                char* end = nullptr;
                // Base 0 also takes hex and octal: "0x10" is 16 and "010" is 8. A number too large
                // for long long comes back as its limit, so the range check below catches it
                // without errno.
                const long long seed = std::strtoll(value.c_str(), &end, 0);
                // The empty string needs its own test, since end then points at the terminator and
                // looks like a full parse.
                if (value.empty() || *end != 0 || seed < INT32_MIN || seed > INT32_MAX) {
                    error = "bad --seed " + value;
                    return false;
                }
                out.seed = int32_t(seed);
            } else {
                file = value;
            }
            continue;
        }
        // Everything else must be hex, so a misspelt option ends here too. Words are joined: "01
        // 02" gives the same bytes as "0102".
        if (!ParseHexWord(arg, bytes)) {
            error = "not hex bytes: " + arg;
            return false;
        }
        haveHex = true;
    }
    // With a file, bytes stays empty and only the path is passed on. The last --file wins, and an
    // empty value counts as none.
    if (!file.empty()) {
        if (haveHex) {
            error = "give either --file or hex bytes";
            return false;
        }
        out.file = file;
        return true;
    }
    if (bytes.empty()) {
        error = "no bytes to decode";
        return false;
    }
    return true;
}

bool qvNetReadCapture(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t limit) {
    bytes.clear();
    // Asked before opening: a directory or a device opens fine and then fails
    // or never ends when read.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        error = "cannot open " + path;
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = path + " is not a regular file";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = "cannot read the size of " + path;
        return false;
    }
    if (size == 0) {
        error = path + " is empty";
        return false;
    }
    // Checked before the buffer is sized, so the limit also bounds the memory taken. A file of
    // exactly limit bytes passes.
    if (size > limit) {
        error = path + " is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // Only the bytes stat counted: a file that grows meanwhile is cut there.
    bytes.resize(size_t(size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    // A file that shrank since its size was asked gives fewer bytes and is refused whole, not
    // decoded in part.
    if (in.gcount() != std::streamsize(size)) {
        bytes.clear();
        error = "cannot read " + path;
        return false;
    }
    return true;
}

// options is changed: a seed frame writes its seed back, so the caller can decode a later capture
// with it. The answer is false when any frame failed, though the walk goes on past a bad payload.
bool qvNetDecodeCapture(std::span<const uint8_t> capture, QvNetDecodeOptions& options, QvNetDecodePrint print) {
    qv_base::QvMemPacket packet(QV_NET_MAX_BYTE_PART, QV_NET_MAX_BIT_PART);
    if (options.message) {
        std::string line;
        // The size is compared first, so the cast to int32_t only sees values within the byte
        // part's limit. A bare message has no bit part, hence the null and 0.
        if (capture.size() > size_t(QV_NET_MAX_BYTE_PART) || !packet.LoadData(capture.data(), int32_t(capture.size()), nullptr, 0)) {
            print("message larger than 64000 bytes");
            return false;
        }
        const bool ok = DescribeMessage(packet, options.fromServer, line);
        print(line);
        return ok;
    }
    QV_NetPacket frame;
    uint8_t key[QV_NET_KEY_SIZE] = {};
    // Seed 0 means no key, the same as no seed; a scrambled frame is then reported and skipped.
    bool haveKey = options.seed.has_value() && *options.seed != 0;
    if (haveKey) qvNetMakeSessionKey(*options.seed, key);
    bool allGood = true;
    size_t offset = 0;
    for (int index = 0; offset < capture.size(); ++index) {
        // Capped at one frame's maximum, which also keeps the value within int for a large
        // capture.
        const int available = int(std::min<size_t>(capture.size() - offset, size_t(QV_NET_MAX_FRAME)));
        const int length = frame.ParseHeader(capture.data() + offset, available);
        std::string line = "frame " + std::to_string(index) + " at " + std::to_string(offset) + ": ";
        // Zero asks for more bytes than the capture has, below zero is a bad header. Without a
        // length the next frame's start is unknown.
        if (length <= 0) {
            print(line + (length == 0 ? "incomplete frame, " + std::to_string(capture.size() - offset) + " bytes left"
                                      : "bad frame header"));
            return false;   // the framing is lost from here on
        }
        // Moved on before the payload is looked at, so each continue below lands on the next
        // frame.
        offset += size_t(length);
        line += "flags " + HexOf(frame.GetData(), 1, 1);
        if (frame.IsScrambled()) {
            if (!haveKey) {
                print(line + " scrambled, and no seed is known");
                allGood = false;
                continue;
            }
            // Unscrambling has to come before Decompress, and both before Unpack, as each works on
            // the result of the one before.
            frame.Unscramble(key, QV_NET_KEY_SIZE);
        }
        line += " seq " + std::to_string(frame.GetSequence());
        if (frame.IsCompressed() && !frame.Decompress()) {
            print(line + " broken compressed payload");
            allGood = false;
            continue;
        }
        if (!frame.Unpack(packet)) {
            print(line + " payload does not fit its sizes");
            allGood = false;
            continue;
        }
        line += ", ";
        if (frame.IsSystem()) {
            uint16_t type = 0;
            uint32_t first = 0, second = 0;
            if (!packet.ReadValue(type)) {
                print(line + "system frame without a type");
                allGood = false;
                continue;
            }
            // A seed frame too short for both values falls to the other branch and is printed by
            // its type number, without counting as an error.
            if (type == QV_NET_SYS_SEED && packet.ReadValue(first) && packet.ReadValue(second)) {
                line += "seed frame: version " + std::to_string(first) + ", seed " + std::to_string(int32_t(second));
                // Replaces a seed given by the caller from this frame on. The raw value is read
                // unsigned, so 0xFFFFFFFB becomes seed -5.
                options.seed = int32_t(second);
                // Seed 0 also drops a key that was in use before.
                haveKey = second != 0;
                if (haveKey) qvNetMakeSessionKey(int32_t(second), key);
            } else {
                line += "system frame type " + std::to_string(type);
            }
            print(line);
            continue;
        }
        // The line is printed either way, so the part read before an error is still shown.
        if (!DescribeMessage(packet, options.fromServer, line)) allGood = false;
        print(line);
    }
    return allGood;
}

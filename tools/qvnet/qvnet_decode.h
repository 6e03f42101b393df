#pragma once
// The decoder of qvnet: takes captured bytes of one direction of a game
// connection, splits them into frames, removes the session scrambling and the
// compression, and prints each frame's message; a network event (messages
// 1013, 1014, 1016, 1017) is printed by name with its arguments, using the
// event catalogue. Frames that cannot be read are reported, never trusted.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

using QvNetDecodePrint = void (*)(const std::string& line);

struct QvNetDecodeOptions {
    bool fromServer = true;          // the side that sent the captured bytes
    std::optional<int32_t> seed;     // session seed; a seed frame in the capture sets it
    bool message = false;            // the bytes are one message's byte part, not frames
    std::string file;                // the capture file given by --file (read by qvNetReadCapture)
};

// The largest capture file the decoder reads.
constexpr uint64_t QV_NET_CAPTURE_LIMIT = 64 * 1024 * 1024;

// Parses "decode" arguments: [--from client|server] [--seed S] [--message] then either
// --file PATH (kept in out.file, bytes left empty) or the bytes as hex words
// ("F8 03 63 00" or "f8036300").
bool qvNetParseDecode(const std::vector<std::string>& args, QvNetDecodeOptions& out, std::vector<uint8_t>& bytes,
                      std::string& error);

// Reads a capture file: only a regular file of 1 to limit bytes, its size
// checked before anything is read. False with a one-line reason otherwise
// (missing, a directory or a device, empty, too large, unreadable).
bool qvNetReadCapture(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                      uint64_t limit = QV_NET_CAPTURE_LIMIT);

// Prints one line per frame; false when any frame could not be decoded.
bool qvNetDecodeCapture(std::span<const uint8_t> capture, QvNetDecodeOptions& options, QvNetDecodePrint print);

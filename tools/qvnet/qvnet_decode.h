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
};

// Parses "decode" arguments: [--from client|server] [--seed S] [--message] then either
// --file PATH or the bytes as hex words ("F8 03 63 00" or "f8036300").
bool qvNetParseDecode(const std::vector<std::string>& args, QvNetDecodeOptions& out, std::vector<uint8_t>& bytes,
                      std::string& error);

// Prints one line per frame; false when any frame could not be decoded.
bool qvNetDecodeCapture(std::span<const uint8_t> capture, QvNetDecodeOptions& options, QvNetDecodePrint print);

#pragma once
// The server messages each stage takes, in the order the stage registers
// them. A stage registers handlers only for its own ids; any other id that
// arrives while it is current is logged by its channel and dropped. Message 3
// (the server's close reason) is taken in every stage. Constant data.
#include <cstdint>
#include <span>

struct SStageMessage {
    const char* szStage;
    int32_t nId;
    const char* szName;
};

constexpr int32_t MSG_SYS_CLOSE_REASON = 3;

// Every stage's messages, stage after stage.
std::span<const SStageMessage> GetStageMessages();
// The entry of the stage's table with that id, or null when the stage does
// not take it.
const SStageMessage* FindStageMessage(const char* stage, int32_t id);

#pragma once
// A chat channel as the send controls change it: its wire id, the content
// about to be sent and the private target. The channel list, the send checks
// and the display of received lines build on this record. Main thread only.
#include <cstdint>
#include <string>

class CChannel {
public:
    CChannel() = default;
    explicit CChannel(int32_t id) : m_iId(id) {}
    virtual ~CChannel() = default;

    int32_t GetId() const { return m_iId; }
    // Overwrites the id (the channel-switch control); conditions, prefixes
    // and colour stay the channel's own.
    void SetId(int32_t id) { m_iId = id; }
    bool IsId(int32_t id) const { return m_iId == id; }

    const std::string& GetContent() const { return m_strContent; }
    void SetContent(const std::string& content) { m_strContent = content; }
    const std::string& GetTarget() const { return m_strTarget; }
    void SetTarget(const std::string& target) { m_strTarget = target; }

private:
    int32_t m_iId = 0;
    std::string m_strContent;
    std::string m_strTarget;
};

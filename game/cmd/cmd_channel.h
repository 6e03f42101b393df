#pragma once
// CCmdChannel: maps numeric command ids to handlers (a plain function or a
// member function of an object) and runs the handler for a received packet.
// Game systems and client stages each own one. Handlers answer 0 for success.
// Records live by value in one array; dispatch allocates nothing. Main thread.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

struct SCmdHandler {
    using Function = int (*)(qv_base::QvMemPacket* packet);
    using Thunk = int (*)(const SCmdHandler& record, qv_base::QvMemPacket* packet);

    Function m_pFunction = nullptr;   // null for a member handler
    void* m_pObject = nullptr;
    Thunk m_pThunk = nullptr;         // calls the member handler stored below
    alignas(void*) unsigned char m_aMember[2 * sizeof(void*)] = {};
    int32_t m_nCmdId = 0;
    std::string m_strName;
    std::string m_strDesc;

    int Call(qv_base::QvMemPacket* packet) const {
        return m_pFunction ? m_pFunction(packet) : m_pThunk(*this, packet);
    }
};

class CCmdChannel {
public:
    using DefaultHandler = int (*)(int32_t cmdId, qv_base::QvMemPacket* packet);

    CCmdChannel() = default;
    virtual ~CCmdChannel() = default;
    CCmdChannel(const CCmdChannel&) = delete;
    CCmdChannel& operator=(const CCmdChannel&) = delete;

    template <class C>
    bool RegisterCmd(int32_t cmdId, C* object, int (C::*handler)(qv_base::QvMemPacket*), const char* name,
                     const char* desc) {
        SCmdHandler record;
        record.m_pObject = object;
        static_assert(sizeof(handler) <= sizeof(record.m_aMember));
        std::memcpy(record.m_aMember, &handler, sizeof(handler));
        record.m_pThunk = [](const SCmdHandler& self, qv_base::QvMemPacket* packet) {
            int (C::*member)(qv_base::QvMemPacket*);
            std::memcpy(&member, self.m_aMember, sizeof(member));
            return (static_cast<C*>(self.m_pObject)->*member)(packet);
        };
        return Append(std::move(record), cmdId, name, desc);
    }
    bool RegisterStaticCmd(int32_t cmdId, SCmdHandler::Function handler, const char* name, const char* desc);

    // The first record with that id, in registration order.
    const SCmdHandler* FindCmd(int32_t cmdId) const;
    const SCmdHandler* FindCmdByName(const char* name) const;
    // True when the handler answered 0; an unknown id takes the default
    // handler or is logged at INFO and answers false.
    bool Dispatch(int32_t cmdId, qv_base::QvMemPacket* packet);
    bool DispatchByName(const char* name, qv_base::QvMemPacket* packet);

    void SetName(std::string name) { m_strName = std::move(name); }
    const std::string& GetName() const { return m_strName; }
    void SetDefaultHandler(DefaultHandler handler) { m_pDefault = handler; }
    int32_t GetCount() const { return int32_t(m_handlers.size()); }

private:
    bool Append(SCmdHandler record, int32_t cmdId, const char* name, const char* desc);

    std::string m_strName;
    std::vector<SCmdHandler> m_handlers;
    DefaultHandler m_pDefault = nullptr;
};

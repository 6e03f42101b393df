#pragma once
// The scripted server's god system: each role's god record (god level, god
// experience, god power, the stored experience and nimbus the practice
// gathered, the practice parameters and the god state), kept by the role's
// database id while the server runs. The record goes into the user before
// the entry's user record is written, so the client's god page shows the
// role's god level and form; the stored bars and the state follow the
// entry. Answers the god page's two take requests and the practice form's
// parameters. Main thread only.
#include "qvserver_bounty.h"

#include <cstdint>
#include <map>
#include <string>

class CGameUser;
namespace qv_base {
class QvEventDef;
}

// The god system's id in the client's world (data/client_game.ini).
constexpr uint8_t QVS_GOD_SYSTEM_ID = 18;

class CQvGods {
public:
    // What a role starts with on its first entry: the first god level (the
    // god page then shows its form), half its god power, and some of both
    // stored gains to take.
    static constexpr int16_t START_GOD_LEVEL = 1;
    static constexpr int32_t GOD_POWER_MAX = 100;
    static constexpr int32_t START_GOD_POWER = 50;
    static constexpr int32_t STORED_EXP_MAX = 1000;
    static constexpr int32_t STORED_NIMBUS_MAX = 200;
    static constexpr int32_t START_STORED_EXP = 300;
    static constexpr int32_t START_STORED_NIMBUS = 50;
    // The god state of a practising role.
    static constexpr uint8_t STATE_PRACTISING = 1;

    struct SRecord {
        int16_t godLevel = START_GOD_LEVEL;
        int32_t godExp = 0;
        int32_t godPower = START_GOD_POWER;
        int32_t storedExp = START_STORED_EXP;
        int32_t storedNimbus = START_STORED_NIMBUS;
        bool useItem1 = false;
        bool useItem2 = false;
        bool started = false;
        uint8_t state = 0;
    };

    explicit CQvGods(IQvBountyHost& host) : m_host(host) {}

    // Before the user record is written: the role's god values into the user
    // (a first entry makes the record).
    void Prepare(CGameUser& user);
    // After the entry: the stored bars and the god state.
    void OnEnter(CGameUser& user);
    // The user's god level and experience go back into the record.
    void OnLeave(const CGameUser& user);
    // A god request of the user; false for any other event.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words);

    // The record of a role (by database id), or null.
    const SRecord* Find(int64_t dbId) const;

private:
    bool SendStored(CGameUser& user, const SRecord& record);
    bool SendState(CGameUser& user, const SRecord& record);

    IQvBountyHost& m_host;
    std::map<int64_t, SRecord> m_records;
};

#pragma once
// CGSGodClt: the client side of the god system ("god"). It follows the
// server's changes of the local player's god state, sends the player's three
// god requests (take the stored experience, take the stored nimbus, set the
// practice parameters) and owns the god window object, which drives the god
// page of the character window and the practice form. The window exists only
// while the configuration's "OpenFlag" is set and the interface has a
// desktop. Main thread only.
#include "gs_god.h"
#include "net_remote_event.h"

#include <cstdint>
#include <memory>

class CGSGodCltUI;
class CGameWorld;

class CGSGodClt : public CGSGod {
    QV_OBJECT_DECLARE(CGSGodClt)

public:
    CGSGodClt();
    ~CGSGodClt() override;

    // The shared configuration, then the window when the interface has a
    // desktop (a layout that lacks one of its widgets stops the start).
    bool Init(qv_base::QvIni* ini) override;
    // The window's tick (the model's turn and the bars).
    void Tick(int32_t ms) override;
    // The window first, then the god script.
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // Requests; each answers whether the event went out.
    bool RequestStoredExp();
    bool RequestStoredNimbus();
    // "vuv_set_practise_param": the two use-item choices and the start mark.
    bool SetPractiseParam(bool useItem1, bool useItem2, bool start);

    // The server's events; a system's events reach only it, so those the
    // window shows go on to the window.
    void OnGodStateChanged(int8_t state);
    void OnRefreshGodStoredInfo(int32_t a, int32_t b, int32_t c, int32_t d);
    void OnGodPractiseInfo(const char* text);

    CGSGodCltUI* GetUi() const { return m_pUI.get(); }
    // The process-wide god client (the last made, until it goes), or null.
    static CGSGodClt* GetClient();

private:
    CNetSysEventClient m_Sender;
    std::unique_ptr<CGSGodCltUI> m_pUI;
};

// The world's "god" system as the client's, or null.
CGSGodClt* GetGodClient(CGameWorld* world);

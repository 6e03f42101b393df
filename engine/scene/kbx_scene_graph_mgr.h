#pragma once
// KbxSceneGraphMgr: the scene engine service "Kestrilon" of a program that
// renders scenes. It makes KbxSceneGraph scenes, registers the console
// commands "sstat" (the statistics line) and "render" (every scene's render
// switches) and, in debug builds only, "crash" (a forced engine assertion);
// at shut-down it reports scene objects never deleted before the base
// reports scenes never deleted. Main thread only.
#include "kbxb_scene.h"
#include "qv_command.h"

class KbxSceneGraphMgr : public KbxSceneMgr {
    QV_OBJECT_DECLARE(KbxSceneGraphMgr)

public:
    KbxSceneGraphMgr() = default;

    // The base's Init, then the objects' set-up, then the commands.
    [[nodiscard]] bool Init(qv_base::QvIni* config) override;
    // The objects' leak report, then the base's Shutdown (which reports the scenes).
    void Shutdown() override;
    KbxScene* NewScene() override;

    // The command handlers (public so a console without the engine can run them).
    static bool HandleRender(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output);
    static bool HandleStat(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output);
    static bool HandleCrash(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output);
    // Whether this build registers "crash".
    static constexpr bool HasCrashCommand() {
#ifdef NDEBUG
        return false;
#else
        return true;
#endif
    }

private:
    bool m_bCommandsAdded = false;
};

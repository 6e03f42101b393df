/*
 * Checks that the globals are reachable just while their object lives, and that the sight limit
 * exists once as an engine variable. Both tests work on process-wide state, so each needs it
 * untouched at its start and withdraws what it set up.
 */
#include "client_globals.h"

#include "cre_pair.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_var.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qv_base;

TEST(ClientGlobals, MadeOnceAndPublishedWhileHeld) {
    EXPECT_EQ(GetClientGlobals(), nullptr);
    {
        // The inner scope ends the object's life before the last checks, so its destructor has to
        // withdraw the pointer.
        CClientGlobals globals;
        SetClientGlobals(&globals);
        ASSERT_EQ(GetClientGlobals(), &globals);
        // Every object starts empty or in its class's default state.
        EXPECT_EQ(globals.m_Params.GetCount(), 0);
        EXPECT_EQ(globals.m_Cursor.GetCurrentType(), game_cursor_normal);
        EXPECT_FALSE(globals.m_Cursor.IsReady());
        EXPECT_TRUE(globals.m_strCrashDumpName.empty());
        EXPECT_EQ(std::strlen(globals.m_szReportAccount), 0u);
        EXPECT_TRUE(globals.m_mapScriptCache.empty());
        globals.m_Formatter.Parse("level %d");
        EXPECT_EQ(globals.m_Formatter.Arg(int32_t(7)).Str(), "level 7");
    }
    // Destroyed: no longer published.
    EXPECT_EQ(GetClientGlobals(), nullptr);
    EXPECT_EQ(GetMemPacket(), nullptr);
    EXPECT_EQ(GetGameClient(), nullptr);
}

TEST(ClientGlobals, TheSightLimitIsOneEngineVariableStartingAt50) {
    // Read before the engine starts: the value does not depend on qvBaseInit.
    EXPECT_EQ(GetMaxViewCre(), 50);
    ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0)) << qvGetLastError();
    qv_base::QvVarRegistry* vars = qv_base::qvGetLiveVarRegistry();
    ASSERT_NE(vars, nullptr);
    int found = 0;
    for (qv_base::QvVar* v = vars->GetFirst(); v; v = vars->GetNext()) found += v->GetName() == "MaxViewCre";
    EXPECT_EQ(found, 1);
    // The 9 differs from 50, so a fallback could not pass for the variable's value.
    EXPECT_EQ(vars->GetInt("MaxViewCre", 9), 50);
    qvBaseShutdown();
}

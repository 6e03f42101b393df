#include "gs_guild_clt.h"

#include "game_client.h"
#include "game_world.h"
#include "qv_log.h"
#include "res_loader.h"

namespace {
CGsGuildClt* s_pGuildSystem = nullptr;   // cleared when that system goes
}  // namespace

QV_EVENT_MAP_BEGIN(CGsGuildClt)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsGuildClt, CGsGuild, 0);

CGsGuildClt::CGsGuildClt() { m_ParseChain.Append(std::make_shared<CDisplayContentParse>()); }

CGsGuildClt::~CGsGuildClt() {
    if (s_pGuildSystem == this) s_pGuildSystem = nullptr;
}

bool CGsGuildClt::Init(qv_base::QvIni* ini) {
    if (!CGsGuild::Init(ini)) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("%s", "guild: the guild settings or building table could not be read, defaults in use\n");
    }
    const std::string path = GetLocalDir() + BANNED_WORDS_FILE;
    if (!LoadNameFilter(path.c_str())) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("guild: no banned words (%s), names are shown unmasked\n", path.c_str());
    }
    return true;
}

void CGsGuildClt::Shutdown() {
    if (s_pGuildSystem == this) s_pGuildSystem = nullptr;
    CGsGuild::Shutdown();
}

bool CGsGuildClt::LoadNameFilter(const char* path) {
    CParseChain loaded;
    const bool ok = path != nullptr && loaded.LoadBannedWordsFromPath(path);
    if (!ok) loaded.Append(std::make_shared<CDisplayContentParse>());
    m_ParseChain = std::move(loaded);
    return ok;
}

CGsGuildClt* GetGuildClientSystem(CGameWorld* world) {
    return world != nullptr ? dynamic_cast<CGsGuildClt*>(world->GetGameSystem("guild")) : nullptr;
}

CGsGuildClt* GetGuildClientSystem() {
    if (s_pGuildSystem == nullptr) s_pGuildSystem = GetGuildClientSystem(GetGameWorld());
    return s_pGuildSystem;
}

#include "gs_inherence_clt.h"

#include "qv_log.h"
#include "res_loader.h"

QV_EVENT_MAP_NONE(CGameSystemInherenceClt)
QV_OBJECT_IMPLEMENT(CGameSystemInherenceClt, CGameSystemInherence, 0);

CGameSystemInherenceClt::CGameSystemInherenceClt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

CGameSystemInherenceClt::~CGameSystemInherenceClt() = default;

bool CGameSystemInherenceClt::Init(qv_base::QvIni* ini) {
    m_bLoaded = CGameSystemInherence::Init(ini);
    if (!m_bLoaded) {
        // Without the tables every inherence skill lookup answers 0: say so
        // loudly rather than let the skills go missing without a word.
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("CGameSystemInherenceClt::Init: the inherence tables (%stable/inherence_series.csv, "
                       "table/inherence.csv, table/inherence_level.csv) could not be loaded; inherence skills "
                       "are unknown\n",
                       GetCommonResDir().c_str());
    }
    return true;
}

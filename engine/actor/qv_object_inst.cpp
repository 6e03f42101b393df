/*
 * Registers the instance classes by name and defines the destructor they share. They derive from
 * QV_ObjectInst, the material and effect kinds through an abstract base of their own, so generic
 * code can hold any of them by that type.
 */
#include "qv_actor_instance.h"
#include "qv_eft_inst_blur.h"
#include "qv_eft_inst_dyn_ribbon.h"
#include "qv_eft_inst_emitter.h"
#include "qv_eft_inst_projector.h"
#include "qv_eft_inst_ribbon.h"
#include "qv_effect_instance.h"
#include "qv_mtl_instance.h"
#include "qv_object_data.h"
#include "qv_skin_instance.h"

namespace qv_base {

// Every instance class registers here, beside the destructor every instance
// runs, so that any program that makes instances can also make them by name.
QV_EVENT_MAP_NONE(QV_ObjectInst);
QV_OBJECT_IMPLEMENT(QV_ObjectInst, QvObject, 0);
QV_EVENT_MAP_NONE(QV_ActorInstance);
QV_OBJECT_IMPLEMENT(QV_ActorInstance, QV_ObjectInst, 0);
QV_EVENT_MAP_NONE(QV_SkinInstance);
QV_OBJECT_IMPLEMENT(QV_SkinInstance, QV_ObjectInst, 0);
QV_EVENT_MAP_NONE(QV_MtlLibInstance);
QV_OBJECT_IMPLEMENT(QV_MtlLibInstance, QV_ObjectInst, 0);
QV_EVENT_MAP_NONE(QV_MtlInstance);
// Needed as the base of the two classes below, but cannot be made by name itself.
QV_OBJECT_IMPLEMENT_ABSTRACT(QV_MtlInstance, QV_ObjectInst, 0);
QV_EVENT_MAP_NONE(QV_MtlInstStandard);
QV_OBJECT_IMPLEMENT(QV_MtlInstStandard, QV_MtlInstance, 0);
QV_EVENT_MAP_NONE(QV_MtlInstBlend);
QV_OBJECT_IMPLEMENT(QV_MtlInstBlend, QV_MtlInstance, 0);
QV_EVENT_MAP_NONE(QV_EffectInstance);
QV_OBJECT_IMPLEMENT_ABSTRACT(QV_EffectInstance, QV_ObjectInst, 0);
QV_EVENT_MAP_NONE(QV_EftInstEmitter);
QV_OBJECT_IMPLEMENT(QV_EftInstEmitter, QV_EffectInstance, 0);
QV_EVENT_MAP_NONE(QV_EftInstRibbon);
QV_OBJECT_IMPLEMENT(QV_EftInstRibbon, QV_EffectInstance, 0);
QV_EVENT_MAP_NONE(QV_EftInstDynRibbon);
QV_OBJECT_IMPLEMENT(QV_EftInstDynRibbon, QV_EffectInstance, 0);
QV_EVENT_MAP_NONE(QV_EftInstBlur);
QV_OBJECT_IMPLEMENT(QV_EftInstBlur, QV_EffectInstance, 0);
QV_EVENT_MAP_NONE(QV_EftInstProjector);
QV_OBJECT_IMPLEMENT(QV_EftInstProjector, QV_EffectInstance, 0);

// Does not touch m_pData, which is not owned, and does not leave the data's list. RemoveInstance
// must run before, or NotifyInstances would call a deleted instance.
QV_ObjectInst::~QV_ObjectInst() = default;

}  // namespace qv_base

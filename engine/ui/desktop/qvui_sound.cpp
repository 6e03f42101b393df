/*
 * Finds the sound engine by name at the moment of playing, so a missing engine or file name just
 * means silence.
 */
#include "qvui_sound.h"

#include "qv_base.h"
#include "qv_sound.h"
#include "qvm_vertex.h"

namespace ui {

void QvUiSoundImpl_Qv::PlaySound(const char* file) {
    qv_base::QvBase* base = qv_base::QvBase::GetInstance();
    auto* sound = base ? dynamic_cast<qv_audio::QvSound*>(base->FindEngine("Sound")) : nullptr;
    if (sound && file) sound->PlaySound(file, false, 1.0f, qv_base::QvVector3(0.0f, 0.0f, 0.0f));
}

}  // namespace ui

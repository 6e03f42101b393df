#pragma once
// QV_EftInstBlur: after-images of a moving owner. While enabled by its track
// it snapshots the owner's world matrix and pose frame at a fixed interval
// whenever the owner has moved; each snapshot waits its delay, then ages and
// fades over its life. Main thread only.
#include "qv_effect_instance.h"

#include <cstdint>
#include <vector>

namespace qv_base {

struct SBlurSnapshot {
    int32_t m_iReserved = 0;
    uint32_t m_dwAge = 0;      // ms, counted once the delay has run out
    QvMatrix16 m_matWorld;
    int32_t m_iFrame = 0;      // owner's pose frame, rounded
    int32_t m_iDelay = 0;      // ms before the snapshot is drawn by a redrawn owner
};

class QV_EftInstBlur final : public QV_EffectInstance {
    QV_OBJECT_DECLARE(QV_EftInstBlur)
public:
    QV_EftInstBlur();
    ~QV_EftInstBlur() override;
    QV_EftInstBlur(const QV_EftInstBlur&) = delete;
    QV_EftInstBlur& operator=(const QV_EftInstBlur&) = delete;

    void BindEffect(QV_Effect* effect) override;
    void Detach() override;
    // Makes the ghost actor anew (none when the data names none).
    void OnDataChange(int code, int index) override;
    bool NeedsTick() const override { return true; }
    void Tick(uint32_t elapsedMs) override;
    bool HasKeys() const override;
    void SetFrame(uint32_t frame) override;
    [[nodiscard]] bool Init(qv_graph::QvgDevice* device, QV_EffectOwner* owner) override;
    void Render(qv_graph::QvgDevice* device, int mode) override;

    // Oldest first.
    const std::vector<SBlurSnapshot>& Snapshots() const { return m_vecSnapshots; }
    bool IsEnabled() const { return m_bEnabled; }
    // The alpha of a snapshot at its age: alpha start toward alpha end over
    // the life (a life of 0 gives alpha end).
    float SnapshotAlpha(const SBlurSnapshot& snapshot) const;
    QV_EffectActor* Ghost() const { return m_pGhost; }

private:
    void ReleaseGhost();

    QV_EffectBlur* m_pBlur = nullptr;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    int32_t m_iTimer = 0;
    bool m_bEnabled = true;
    QV_EffectOwner* m_pOwner = nullptr;
    QV_EffectActor* m_pGhost = nullptr;   // released through the owner
    std::vector<SBlurSnapshot> m_vecSnapshots;
    QvMatrix16 m_matLast;
};

}  // namespace qv_base

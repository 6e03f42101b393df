#pragma once
// IUiSound: how the desktop plays widget sounds (a pressed widget's Sound).
// QvUiSoundImpl_Qv plays through the engine's sound service, once, not
// positioned, at full volume; without a sound service it stays silent.
namespace ui {

class IUiSound {
public:
    virtual ~IUiSound() = default;
    virtual void PlaySound(const char* file) = 0;
};

class QvUiSoundImpl_Qv final : public IUiSound {
public:
    void PlaySound(const char* file) override;
};

}  // namespace ui

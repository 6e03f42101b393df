#pragma once
// What the scene-area and region managers ask of the client around them: the
// clocks, the music engine and its folder, the world layer's area title, the
// war system, the message texts, the random numbers and the head icons of the
// user interface. CPresentAreaEngineHost answers from the running engine;
// tests give their own. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

class IPresentAreaHost {
public:
    virtual ~IPresentAreaHost() = default;
    // The engine clock in whole seconds and in milliseconds.
    virtual uint32_t NowSeconds() const = 0;
    virtual uint32_t NowMs() const = 0;
    // Whether "music\" + file exists in the engine's file system.
    virtual bool MusicFileExists(const char* file) = 0;
    // Plays the file once; false without a music engine.
    virtual bool PlayMusic(const char* file) = 0;
    // Sets, shows and lets fade the world layer's area title (nothing without one).
    virtual void ShowAreaTitle(const char* text) = 0;
    virtual bool IsWarZone(int32_t zone) = 0;
    virtual std::string MessageText(const char* key) = 0;
    // A whole number from lower to upper - 1.
    virtual int32_t RandRange(int32_t upper, int32_t lower) = 0;
    // A user-interface image of the head icon (0 when it fails) and its release.
    virtual uint32_t LoadHeadIcon(const char* name) = 0;
    virtual void ReleaseHeadIcon(uint32_t handle) = 0;
};

class CPresentAreaEngineHost final : public IPresentAreaHost {
public:
    // The world layer installs these when it exists (the title widget and the
    // image factory live above the presentation).
    std::function<void(const char*)> m_fnShowTitle;
    std::function<uint32_t(const char*)> m_fnLoadImage;
    std::function<void(uint32_t)> m_fnReleaseImage;

    uint32_t NowSeconds() const override;
    uint32_t NowMs() const override;
    bool MusicFileExists(const char* file) override;
    bool PlayMusic(const char* file) override;
    void ShowAreaTitle(const char* text) override;
    bool IsWarZone(int32_t zone) override;
    std::string MessageText(const char* key) override;
    int32_t RandRange(int32_t upper, int32_t lower) override;
    uint32_t LoadHeadIcon(const char* name) override;
    void ReleaseHeadIcon(uint32_t handle) override;
};

// The one host of the running client.
CPresentAreaEngineHost& PresentAreaEngineHost();

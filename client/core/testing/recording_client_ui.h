#pragma once
// Test support: the client's interface hook as a list of what the stages
// asked of it ("show 1", "hide 1", "close boxes", "box login_connect_failed
// cancel", "question keep TEXT"). It takes no input and answers no box: a
// game window's text or question box is recorded with whether it closes the
// open ones, and reported as not shown. Main thread only.
#include "client_hooks.h"

#include <string>
#include <vector>

struct RecordingClientUi : IClientUi {
    bool Init() override { return true; }
    void Shutdown() override {}
    void LateSetup() override {}
    void Tick(int32_t) override {}
    void Render() override {}
    void OnDeviceReset() override {}
    bool OnMouseDown(int, int, int) override { return false; }
    bool OnMouseUp(int, int, int) override { return false; }
    void OnMouseMove(int, int) override {}
    bool OnMouseWheel(int, int, int) override { return false; }
    bool OnKeyDown(uint8_t) override { return false; }
    bool OnKeyUp(uint8_t) override { return false; }
    bool OnChar(char) override { return false; }
    void OnPaste(const char*) override {}
    void ShowLayer(int index) override { calls.push_back("show " + std::to_string(index)); }
    void HideLayer(int index) override { calls.push_back("hide " + std::to_string(index)); }
    bool ShowMessageBox(const char* key, bool ok, bool cancel) override {
        calls.push_back(std::string("box ") + key + (ok ? " ok" : "") + (cancel ? " cancel" : ""));
        return true;
    }
    void CloseMessageBoxes() override { calls.push_back("close boxes"); }
    void AddBulletin(const char* text, int32_t, uint32_t) override { calls.push_back(std::string("bulletin ") + (text ? text : "")); }
    bool ConfirmQuit(std::function<void()>) override { return false; }
    bool ShowTextBox(EBoxOthers others, const std::string& text, bool, std::function<void()>) override {
        calls.push_back("text " + Others(others) + text);
        return false;
    }
    bool ShowQuestionBox(EBoxOthers others, const std::string& text, std::function<void()>,
                         std::function<void()>) override {
        calls.push_back("question " + Others(others) + text);
        return false;
    }
    int OnWorldKeyDown(uint8_t) override { return 0; }
    int OnWorldKeyUp(uint8_t) override { return 0; }
    IUiShortcut* GetShortcut() override { return nullptr; }
    void AddEscapeWindow(ui::QvUiWidget*) override {}
    void RemoveEscapeWindow(ui::QvUiWidget*) override {}
    ui::QvUiDesktop* GetDesktop() override { return nullptr; }
    void SetHelpPrompt(const char*) override {}

    // The message boxes shown, by text key, in order.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const std::string& call : calls)
            if (call.rfind("box ", 0) == 0) boxes.push_back(call.substr(4, call.find(' ', 4) - 4));
        return boxes;
    }

    std::vector<std::string> calls;

private:
    static std::string Others(EBoxOthers others) { return others == EBoxOthers::KeepOpen ? "keep " : "close "; }
};

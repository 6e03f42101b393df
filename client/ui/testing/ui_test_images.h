#pragma once
// Test support: an image factory that loads only the pictures the character
// frames load by name (ui_frame_pictures.h), as recording images, when the
// working folder's copy of the sample interface holds them; every other
// picture (the layouts') stays absent, as with the plain no-image factory.
#include "qvui_image.h"
#include "qvui_recording_image.h"
#include "ui_frame_pictures.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

class CFramePictureImages final : public ui::IUiImageFactory {
public:
    ui::IUiImage* CreateImage() override { return new ui::QvUiRecordingImage(); }
    ui::IUiImage* LoadImage(const char* name) override {
        if (!name) return nullptr;
        const std::vector<std::string>& names = UiFramePictureNames();
        if (std::find(names.begin(), names.end(), name) == names.end()) return nullptr;
        const std::string file = std::string("ui/") + name;
        if (!std::filesystem::exists(file) && !std::filesystem::exists(file + ".bmp")) return nullptr;
        return IUiImageFactory::LoadImage(name);
    }
};

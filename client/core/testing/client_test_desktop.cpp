/*
 * Prepares the sample interface for tests in two steps: CopySampleUi fills a scratch folder, then
 * StartSampleDesktop loads the texts and starts a desktop from it. The second step uses relative
 * names, so the working folder must be changed to the scratch folder in between.
 */
#include "client_test_desktop.h"

#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qvui_recording_device.h"
#include "res_language.h"

#include <memory>
#include <system_error>

namespace client_test {

namespace fs = std::filesystem;

// Stops at the first failed copy and reports it through the error code instead of throwing.
// Existing files are overwritten, so a folder can be filled again.
bool CopySampleUi(const fs::path& dataDir, const fs::path& scratch) {
    std::error_code ec;
    fs::copy(dataDir / "ui", scratch / "ui", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    // The key bindings' tables the world layer reads.
    fs::create_directories(scratch / "misc", ec);
    if (ec) return false;
    for (const char* name : {"misc/virtual_key.dat", "misc/default_key_setting.dat"}) {
        fs::copy(dataDir / name, scratch / name, fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
    }
    fs::create_directories(scratch / "local/cn/language", ec);
    if (ec) return false;
    fs::copy(dataDir / "local/cn/language/message.csv", scratch / "local/cn/language/message.csv",
             fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool StartSampleDesktop(ui::QvUiDesktop& desktop, ui::QvUiRecordingDevice** device,
                        std::unique_ptr<ui::IUiImageFactory> images) {
    if (!AddLanguageTable("local/cn/language/message.csv", nullptr)) return false;
    desktop.SetLanguageName("zh");
    auto recording = std::make_unique<ui::QvUiRecordingDevice>(ui::SUiRect{0, 0, 1023, 767});
    // The pointer is taken before the move below empties the owner.
    if (device != nullptr) *device = recording.get();
    if (!images) images = std::make_unique<ui::QvUiNoImageFactory>();
    return desktop.Init(std::move(recording), std::move(images),
                        std::make_unique<ui::QvUiTestFontManager>(), "ui/", "ui/", "ui/theme/", "ui/start.xml");
}

}  // namespace client_test

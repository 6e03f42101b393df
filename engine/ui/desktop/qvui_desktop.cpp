// QvUiDesktop: life cycle, start file, registry, update, rendering and path
// lookup. Input routing is in qvui_desktop_input.cpp.
#include "qvui_desktop.h"

#include "qv_base.h"
#include "qv_clock.h"
#include "qv_file_path.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_script_mgr.h"
#include "qv_unicode.h"
#include "qv_xml.h"
#include "qvui_clipboard.h"
#include "qvui_controls.h"
#include "qvui_draw.h"
#include "qvui_editbox.h"
#include "qvui_font.h"
#include "qvui_font_text.h"
#include "qvui_hold.h"
#include "qvui_image.h"
#include "qvui_input_box.h"
#include "qvui_language.h"
#include "qvui_layer.h"
#include "qvui_xml_loader.h"
#include "qvui_media_frame.h"
#include "qvui_messagebox.h"
#include "qvui_model.h"
#include "qvui_render_device.h"
#include "qvui_script.h"
#include "qvui_sound.h"
#include "qvui_theme.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"
#include "qvui_widgets.h"
#include "qvui_controls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ui {

namespace {

// The desktop that the static TranslateText works through. Init sets it before the theme and the
// start file are read; TearDown and the destructor clear it only while it still points at their
// own desktop.
QvUiDesktop* g_pRunning = nullptr;

// Full dotted paths, as FindWidget expects them. Init fails when one of the widgets named here is
// absent.
constexpr const char* SYSTEM_LAYER = "$laySystem";
constexpr const char* AUTO_SBV = "$laySystem.$AutoSbv";
constexpr const char* AUTO_SBH = "$laySystem.$AutoSbh";
constexpr const char* DEFAULT_HINT = "$laySystem.$DefaultHint";
constexpr const char* POPUP_MENU = "$laySystem.$PopupMenu";
constexpr const char* SYSTEM_BUTTONS[] = {"$laySystem.$MessageBox.$Ok", "$laySystem.$MessageBox.$Cancel",
                                          "$laySystem.$InputBox.$Ok", "$laySystem.$InputBox.$Cancel"};

// The top byte is the alpha: 0xAA is 170 of 255, so about a third of the picture shows through the
// panel.
constexpr uint32_t DEBUG_PANEL_COLOR = 0xAA000000;
// What lies under a shown modal window is drawn at half its brightness.
constexpr uint32_t MODAL_SHADE = 0x80000000;
constexpr uint32_t DEBUG_HEADER_COLOR = 0xffb0fbf0;
constexpr uint32_t DEBUG_LINE_COLOR = 0xffeaff70;

// Exactly "false" counts. A missing attribute (null), "False" or "0" does not, so a Font without a
// Load attribute is loaded.
bool IsFalseText(const char* text) { return text && std::string_view(text) == "false"; }

// Keeps the widget classes of the control, widget and edit libraries in the
// link, so that the factory finds them in the class registry by name.
void LinkWidgetClasses() {
    (void)UiLinkControls();
    (void)UiLinkWidgets();
    (void)&QvUiEditBox::s_classType;
}

}  // namespace

QvUiDesktop::QvUiDesktop() = default;

// Frees its own storage only: the program's desktop is destroyed with the
// other globals at exit, when the services a shut-down needs may be gone.
QvUiDesktop::~QvUiDesktop() {
    if (g_pRunning == this) g_pRunning = nullptr;
}

QvUiDesktop* QvUiDesktop::GetRunning() { return g_pRunning; }

// Static, so that it can be handed as a plain function pointer to the XML reader and the rich text
// source. Without a running desktop or a language table the key itself comes back, so callers
// still have something to show.
const char* QvUiDesktop::TranslateText(const char* key) {
    QvUiDesktop* desktop = g_pRunning;
    if (!desktop || !desktop->m_pLanguageTable) return key;
    return desktop->m_pLanguageTable->Lookup(key);
}

// The comparison is case-sensitive. Null and a name that is not in the table both give
// UI_TYPE_UNKNOWN.
int32_t QvUiDesktop::GetWidgetTypeByName(const char* name) {
    if (!name) return UI_TYPE_UNKNOWN;
    for (int32_t type = 0; type < UI_TYPE_COUNT; ++type) {
        if (std::string_view(UiTypeName(type)) == name) return type;
    }
    return UI_TYPE_UNKNOWN;
}

// A 32-bit tick count that wraps around; compare two values by unsigned subtraction, as Update
// does, and not by which is larger.
uint32_t QvUiDesktop::NowMs() const { return (m_pClock ? *m_pClock : qv_base::qvPlatformClock()).TickMs(); }

// Takes over the back ends and brings the interface up in a fixed order: services and factory,
// containers, scripts, theme, system widgets, start file, default font. Later steps use what
// earlier ones made. From the scripts on, a failure goes through `fail`, which stores the reason
// and tears down everything built so far. m_State changes only at the very end, so a failed start
// can be tried again.
bool QvUiDesktop::Init(std::unique_ptr<IUiRenderDevice> device, std::unique_ptr<IUiImageFactory> images,
                       std::unique_ptr<IUiFontManager> fonts, const char* path, const char* texturePath,
                       const char* themePath, const char* startFile) {
    // A desktop that was shut down starts again like a new one: the engine
    // service restarts the user interface through it.
    if (m_State == dsRun) {
        qv_base::qvLogBaseError("File: '%s' Line: %d \nAssert: %s\n", __FILE__, __LINE__, "m_State == dsInvalid");
        m_strStartError = "the user interface is already running";
        return false;
    }
    m_strStartError.clear();
    // A null font manager passes this check, but the start then ends at the default-font check
    // further down.
    if (!device || !images) {
        m_strStartError = "no render device or image factory";
        return false;
    }
    LinkWidgetClasses();
    m_strPath = path ? path : "";
    m_pRenderDevice = std::move(device);
    m_pImageFactory = std::move(images);
    m_pFontManager = std::move(fonts);
    // The drawer refers to the font manager, so TearDown has to drop the drawer first.
    if (m_pFontManager) m_pTextDrawer = std::make_unique<QvUiFontText>(*m_pFontManager);

    // Filled before the factory exists, because the factory hands this same structure to the
    // widgets it creates and puts itself into the factory slot.
    m_services = SUiServices{};
    m_services.m_pDesktop = this;
    m_services.m_pDevice = m_pRenderDevice.get();
    m_services.m_pText = m_pTextDrawer.get();
    m_services.m_pImages = m_pImageFactory.get();
    // The image factory searches the desktop's image paths; edit boxes find
    // their services on the desktop (IUiEditServicesSource).
    m_pImageFactory->SetSearchPaths(&m_listTexturePaths);
    m_richTextSource = SUiRichTextSource{};
    m_richTextSource.lookup = &QvUiDesktop::TranslateText;
    m_richTextSource.images = m_pImageFactory.get();
    m_editServices = SUiEditServices{};
    // May still be null here; SetClipboard updates this pointer when a clipboard arrives later.
    m_editServices.m_pClipboard = m_pClipboard.get();
    m_editServices.m_pKeys = this;
    m_editServices.m_pClock = m_pClock ? m_pClock : &qv_base::qvPlatformClock();
    m_editServices.m_pRichTextSource = &m_richTextSource;
    m_pFactory = std::make_unique<QvUiWidgetFactory>(m_services);
    // Must come before any layout is read: Render casts the layers to QvUiLayer without a check,
    // so a layer made from another class would break it.
    m_pFactory->SetTypeClass(UI_TYPE_LAYER, &QvUiLayer::s_classType);
    m_pFactory->SetTypeClass(UI_TYPE_MEDIA_FRAME, &QvUiMediaFrame::s_classType);
    m_pThemeManager = std::make_unique<QvUiThemeManager>();
    m_pLanguageTable = std::make_unique<QvUiLanguageTable>();
    m_pXmlLoader = std::make_unique<QvUiXmlLoader>(*this);
    // The language hook reads the running desktop; the start file and the
    // theme are read through it.
    g_pRunning = this;

    // These exist before the theme and the layouts load, because AddWidget and AddTopRenderWidget
    // silently ignore a widget while their container is null.
    m_pModalWidgets = QvUiWidgetContainer::CreateContainer();
    m_pWidgets = QvUiWidgetContainer::CreateContainer();
    m_pTopRenderWidgets = QvUiWidgetContainer::CreateContainer();
    m_pGarbages = QvUiWidgetContainer::CreateContainer();
    m_pRecentWindows = QvUiWidgetContainer::CreateContainer();

    // A failed start is undone whole, as Shutdown does: nothing of it may
    // outlive the graphics device or the script manager it was made on.
    const auto fail = [this](std::string reason) {
        m_strStartError = std::move(reason);
        TearDown();
        return false;
    };

    m_pScript = std::make_unique<QvUiScript>();
    // A script manager set on the desktop beforehand wins; otherwise the engine service is asked
    // for its own. The cast gives null when that engine is missing or of another class.
    qv_base::QvScriptMgr* scripts = m_pScriptManager;
    if (!scripts) {
        qv_base::QvBase* base = qv_base::QvBase::GetInstance();
        scripts = base ? dynamic_cast<qv_base::QvScriptMgr*>(base->FindEngine("QvScriptMgr")) : nullptr;
    }
    if (!m_pScript->Init(scripts)) {
        qv_base::qvLogBaseError("[UI] Init Script FAILED!\n");
        return fail("the layout scripts did not start");
    }

    (void)AddTexturePath(texturePath ? texturePath : "");
    (void)AddFilePath(m_strPath.c_str());

    if (!m_pThemeManager->Load(themePath, *m_pXmlLoader)) {
        qv_base::qvLogBaseError("[UI] Init Theme FAILED\n");
        return fail(m_pThemeManager->GetLastError());
    }
    (void)m_pThemeManager->SelectTheme("Default");

    // Done before the start file is read, so that its layouts load with the default hint and the
    // popup menu already in place.
    if (!BindSystemWidgets()) {
        qv_base::qvLogBaseError("[UI] Init SystemWidgets FAILED\n");
        return fail(std::string(themePath ? themePath : "") +
                    "Default/theme.xml: the system widgets ($laySystem with $AutoSbv, $AutoSbh, $DefaultHint, "
                    "$PopupMenu) are missing");
    }

    qv_base::QvXmlDoc start;
    const std::string startName = startFile ? startFile : "";
    // This read already goes through TranslateText, although the languages are only added by
    // ParseStartFile: the file that names them has to be open first.
    if (!startFile || !start.LoadFromFile(startFile, &QvUiDesktop::TranslateText)) {
        // "[UI] 打开起始文件失败，请确认文件存在并且正确"
        qv_base::qvLogBaseError("[UI] \xb4\xf2\xbf\xaa\xc6\xf0\xca\xbc\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc\xa3\xac"
                                "\xc7\xeb\xc8\xb7\xc8\xcf\xce\xc4\xbc\xfe\xb4\xe6\xd4\xda\xb2\xa2\xc7\xd2"
                                "\xd5\xfd\xc8\xb7\n");
        const char* reason = start.GetErrorText();
        return fail(startName + ": " + (*reason ? reason : "cannot be read"));
    }
    std::string reason;
    if (!ParseStartFile(start.GetRoot(), startName, reason)) {
        // "[UI] 解析起始文件失败，请确认文件格式正确"
        qv_base::qvLogBaseError("[UI] \xbd\xe2\xce\xf6\xc6\xf0\xca\xbc\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc\xa3\xac"
                                "\xc7\xeb\xc8\xb7\xc8\xcf\xce\xc4\xbc\xfe\xb8\xf1\xca\xbd\xd5\xfd\xc8\xb7\n");
        return fail(reason);
    }

    // One font that fails to load is tolerated during the parse. What counts is whether a default
    // font exists afterwards, since the console text, for one, is drawn with it.
    IUiFont* font = m_pFontManager ? m_pFontManager->GetDefaultFont() : nullptr;
    if (!font) {
        // "[UI] 错误！没有任何字体载入成功"
        qv_base::qvLogBaseError("[UI] \xb4\xed\xce\xf3\xa3\xa1\xc3\xbb\xd3\xd0\xc8\xce\xba\xce\xd7\xd6\xcc\xe5"
                                "\xd4\xd8\xc8\xeb\xb3\xc9\xb9\xa6\n");
        return fail(startName + ": none of its fonts loaded");
    }
    // "[UI] 默认字体为：(TextFace = %s, Name = %s)"
    if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("[UI] \xc4\xac\xc8\xcf\xd7\xd6\xcc\xe5\xce\xaa\xa3\xba(TextFace = %s, Name = %s)\n",
                  font->GetFaceName().c_str(), font->GetFontName().c_str());
    }

    // The theme made these buttons before the language was loaded, so their captions still hold
    // the keys. They are translated here, once the start file has chosen the language.
    for (const char* buttonPath : SYSTEM_BUTTONS) {
        QvUiWidget* button = FindWidget(buttonPath);
        if (!button) return fail(std::string("the system widget '") + buttonPath + "' is missing");
        const std::string caption = button->GetText();
        button->SetText(TranslateText(caption.c_str()));
    }
    // The first sweep of the garbage list thus comes a full period after the start.
    m_dwLastCollection = NowMs();
    m_nPendingLeadByte = 0;
    m_keysDown.reset();
    m_bInputHandled = true;
    m_bDragStartedByMove = false;
    // Set last: until now Update, Render and CreateMessageBox do nothing, so no frame can run on a
    // half-built desktop.
    m_State = dsRun;
    return true;
}

// Finds the fixed widgets of the system layer and keeps the ones the desktop works with. The two
// automatic scroll bars are only checked for presence; the hint and the popup menu are held and
// also put among the top-drawn widgets.
bool QvUiDesktop::BindSystemWidgets() {
    QvUiWidget* layer = nullptr;
    if (!FindLayer(SYSTEM_LAYER, &layer)) return false;
    UiClear(m_pSystemLayer);
    // FindLayer already added a reference to `layer`, and the member takes it over. UiAssign here
    // would count it twice.
    m_pSystemLayer = layer;
    if (!FindWidget(AUTO_SBV) || !FindWidget(AUTO_SBH)) return false;
    QvUiWidget* hint = FindWidget(DEFAULT_HINT);
    QvUiWidget* popup = FindWidget(POPUP_MENU);
    if (!hint || !popup) return false;
    SetDefaultHint(hint);
    UiAssign(m_pPopupMenu, popup);
    AddTopRenderWidget(popup);
    return true;
}

// Walks the start file three times, because the font filter depends on the language and the
// layouts need both. The sections may therefore stand in any order in the file. Languages and
// fonts that do not load let the start go on; a wrong root or a failed layout ends it, with
// `reason` filled in.
bool QvUiDesktop::ParseStartFile(const qv_base::QvXmlNode* root, const std::string& startName, std::string& reason) {
    if (!root || std::string_view(root->GetName()) != "Ui") {
        reason = startName + ": the root must be Ui";
        return false;
    }
    // Visits the direct child elements with the given tag and stops at the first visit that
    // returns false, passing that false up through nested calls. No matching child counts as
    // success, so a file without a Loader section still parses.
    const auto children = [](const qv_base::QvXmlNode* parent, const char* tag, auto&& visit) {
        for (const qv_base::QvXmlNode* node = parent->GetFirstChild(); node; node = node->GetNextSibling()) {
            if (node->IsElement() && std::string_view(node->GetName()) == tag) {
                if (!visit(node)) return false;
            }
        }
        return true;
    };
    // A missing attribute reads as "", which atoi turns into 0 and the comparisons below treat as
    // not given.
    const auto attribute = [](const qv_base::QvXmlNode* node, const char* name) {
        const char* value = node->FindAttribute(name);
        return value ? value : "";
    };
    // Pass 1: the language of the desktop's language name.
    (void)children(root, "Languages", [&](const qv_base::QvXmlNode* languages) {
        return children(languages, "Language", [&](const qv_base::QvXmlNode* language) {
            // Returning true only means going on to the next element. Languages under another name
            // are passed over without reading their files.
            if (m_strLanguageName != attribute(language, "Name")) return true;
            const char* file = attribute(language, "TextFile");
            // The file name comes from data, so it is checked before use. A refused file is logged
            // and skipped, and the start continues without its texts.
            if (!qv_base::qvIsSafeRelativePath(file)) {
                qv_base::qvLogBaseError("[UI] language file '%s' is refused: it leaves the game directory\n", file);
                return true;
            }
            (void)m_pLanguageTable->AddLanguage(attribute(language, "Name"), file);
            return true;
        });
    });
    if (!m_strLanguageName.empty()) (void)m_pLanguageTable->SetCurrentLanguage(m_strLanguageName.c_str());
    // Pass 2: the fonts meant for this code page and language.
    (void)children(root, "Config", [&](const qv_base::QvXmlNode* config) {
        return children(config, "Fonts", [&](const qv_base::QvXmlNode* fonts) {
            return children(fonts, "Font", [&](const qv_base::QvXmlNode* font) {
                const char* load = font->FindAttribute("Load");
                // UsageCode 0, or none, suits any system; 936, for example, loads the font only
                // where the default code page is 936. UsagePath is compared with the language name
                // and is not a file path; empty suits any language.
                const int32_t usageCode = std::atoi(attribute(font, "UsageCode"));
                const std::string_view usagePath = attribute(font, "UsagePath");
                if (IsFalseText(load)) return true;
                if (usageCode != 0 && usageCode != qv_base::qvGetDefaultCodePage()) return true;
                if (!usagePath.empty() && usagePath != m_strLanguageName) return true;
                if (m_pFontManager) {
                    (void)m_pFontManager->AddFont(attribute(font, "Name"), attribute(font, "TextFace"),
                                                  std::atoi(attribute(font, "RenderSize")),
                                                  std::atoi(attribute(font, "Size")), attribute(font, "File"));
                }
                return true;
            });
        });
    });
    // Pass 3: the layout files, in order; the first failure ends the parse.
    return children(root, "Loader", [&](const qv_base::QvXmlNode* loader) {
        return children(loader, "File", [&](const qv_base::QvXmlNode* file) {
            const char* name = file->FindAttribute("Name");
            // The reason carries the file name and the line, as in "start.xml:12: a File of the
            // Loader has no Name", so that a data error can be found from the message alone.
            if (!name || !*name) {
                reason = startName + ":" + std::to_string(file->GetLine()) + ": a File of the Loader has no Name";
                return false;
            }
            if (m_pXmlLoader->LoadFromFile(name, nullptr)) return true;
            // The loader's own message is preferred, as it can be more exact; the file name with a
            // general text stands in when it left none.
            const std::string& error = m_pXmlLoader->GetLastError();
            reason = error.empty() ? std::string(name) + ": the layout did not load" : error;
            return false;
        });
    });
}

// Drops every widget reference the desktop holds. It runs twice in a shut-down, once directly and
// once from TearDown, and also after a failed start, so it must work on members that are already
// empty.
void QvUiDesktop::ReleaseReferences() {
    // The boxes give their widgets back while the desktop's lists still exist.
    m_listMessageBoxes.clear();
    UiClear(m_pTopRenderWidgets);
    UiClear(m_pModalWidgets);
    UiClear(m_pWidgets);
    UiClear(m_pCaptureWidget);
    UiClear(m_pHighlightWidget);
    UiClear(m_pDragWidget);
    UiClear(m_pFocusWidget);
    UiClear(m_pKeyInputWidget);
    UiClear(m_pDefaultHint);
    UiClear(m_pPopupMenu);
    UiClear(m_pHintOwner);
    UiClear(m_pSystemLayer);
    UiClear(m_pGarbages);
    UiClear(m_pRecentWindows);
    UiClear(m_pPendingMediaFrame);
    m_listInputBoxes.clear();
    m_keysDown.reset();
    // The member list is emptied before the first Release, so code that runs while a layer is
    // destroyed does not meet a released layer in it.
    std::vector<QvUiWidget*> layers;
    layers.swap(m_listLayers);
    for (QvUiWidget* layer : layers) layer->Release();
}

// Ends a running desktop; a failed start has already been torn down by Init and is refused here.
// The order matters: widgets go first, then the services they may use, then the back ends.
bool QvUiDesktop::Shutdown() {
    if (m_State != dsRun) {
        qv_base::qvLogBaseError("File: '%s' Line: %d \nAssert: %s\n", __FILE__, __LINE__, "m_State==dsRun");
        return false;
    }
    // The widgets first (a model view holds models), then what the engine
    // service handed in after the start, then the start itself.
    ReleaseReferences();
    // Whatever is still alive now is held outside the user interface: a leak
    // to be found, reported here where the widgets can still be named.
    if (m_pFactory && m_pFactory->GetLiveCount() > 0) {
        // The count covers all the widgets left, while at most 12 are named, which keeps the line
        // readable after a large leak. It has to come before TearDown destroys the factory.
        qv_base::qvLogBaseError("[UI] %zu widgets are still alive at shut-down: %s\n", m_pFactory->GetLiveCount(),
                                m_pFactory->DescribeLive(12).c_str());
    }
    // TearDown leaves these three alone, so a failed Init keeps what was handed in, and the next
    // attempt picks up the clipboard again.
    m_pModelFactory.reset();
    m_pSound.reset();
    m_pClipboard.reset();
    TearDown();
    m_State = dsShutdown;
    return true;
}

void QvUiDesktop::TearDown() {
    // Init's steps undone in reverse: the widgets of the start file and the
    // theme, the fonts the start file added, the layout scripts, the running
    // desktop, the readers and tables, and last the text drawer, the fonts,
    // the pictures and the render device, which hold glyph pages and atlas
    // pages on the graphics device.
    ReleaseReferences();
    if (m_pFontManager) m_pFontManager->RemoveAllFonts();
    if (m_pScript) (void)m_pScript->Shutdown();
    m_pScript.reset();
    // Cleared before the language table goes, so that TranslateText falls back to returning the
    // key.
    if (g_pRunning == this) g_pRunning = nullptr;
    m_pXmlLoader.reset();
    m_pLanguageTable.reset();
    m_pThemeManager.reset();
    // Follows the release of the widgets, because a widget takes itself out of the factory's live
    // set on its last Release.
    m_pFactory.reset();
    // These structures borrow pointers to objects freed just below, so they are emptied first.
    m_editServices = SUiEditServices{};
    m_richTextSource = SUiRichTextSource{};
    m_services = SUiServices{};
    // Users go before what they use: the drawer refers to the font manager, and the font manager's
    // host may refer to the render device.
    m_pTextDrawer.reset();
    m_pFontManager.reset();
    m_pImageFactory.reset();
    m_pRenderDevice.reset();
}

void QvUiDesktop::SetSound(std::unique_ptr<IUiSound> sound) { m_pSound = std::move(sound); }

// One tick: drops focus and key input from hidden widgets, sweeps the garbage list when due,
// updates the free widgets and then the layers, and last destroys the boxes that have been
// answered. Nothing happens while the desktop is hidden or not running, so finished boxes stay in
// their lists until updates resume.
void QvUiDesktop::Update(int32_t elapsedMs) {
    if (!m_bVisible || m_State != dsRun) return;
    if (m_pFocusWidget && !m_pFocusWidget->IsVisible()) SetFocusWidget(nullptr);
    if (m_pKeyInputWidget && !m_pKeyInputWidget->IsVisible()) UiClear(m_pKeyInputWidget);

    const uint32_t now = NowMs();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms.
    if (uint32_t(now - m_dwLastCollection) > GC_PERIOD_MS) {
        // A count of 1 means that the list itself is the last holder. The walk goes backwards
        // because removing an entry moves the later ones down.
        for (int32_t i = m_pGarbages->GetCount() - 1; i >= 0; --i) {
            if (m_pGarbages->GetAt(i)->GetRefCount() == 1) m_pGarbages->RemoveWidget(i);
        }
        m_dwLastCollection = now;
    }

    m_pWidgets->UpdateAll(elapsedMs);
    // By index, with the size read again at each step: an update may add or remove layers, which
    // would invalidate an iterator.
    for (size_t i = 0; i < m_listLayers.size(); ++i) m_listLayers[i]->Update(elapsedMs);

    // Message boxes and input boxes whose frame was shown and is hidden again
    // are done. Their handlers may create new boxes: the walks run over copies.
    std::vector<QvUiMessageBox*> messageBoxes;
    messageBoxes.reserve(m_listMessageBoxes.size());
    for (const auto& box : m_listMessageBoxes) messageBoxes.push_back(box.get());
    for (QvUiMessageBox* box : messageBoxes) {
        // A box that was created but not shown yet is kept. One that was shown and hidden again is
        // destroyed here, so the pointer that CreateMessageBox returned must not be used after the
        // Update that follows its closing.
        if (box->GetShown() == 0 || box->GetFrame()->IsVisible()) continue;
        const auto it = std::find_if(m_listMessageBoxes.begin(), m_listMessageBoxes.end(),
                                     [box](const auto& owned) { return owned.get() == box; });
        if (it != m_listMessageBoxes.end()) m_listMessageBoxes.erase(it);
    }
    std::vector<QvUiInputBox*> boxes;
    boxes.reserve(m_listInputBoxes.size());
    for (const auto& box : m_listInputBoxes) boxes.push_back(box.get());
    for (QvUiInputBox* box : boxes) {
        // The same rule as for message boxes: not yet shown means still in use.
        if (!box->IsShown() || box->IsFrameVisible()) continue;
        const auto it = std::find_if(m_listInputBoxes.begin(), m_listInputBoxes.end(),
                                     [box](const auto& owned) { return owned.get() == box; });
        if (it != m_listInputBoxes.end()) m_listInputBoxes.erase(it);
    }
}

// Draws back to front in a single pass: free widgets, layers, recent windows, top-drawn widgets,
// modal windows, the dragged widget and the debug panel. The Show flags of the recent and
// top-drawn widgets are taken away and given back on the way, so the two lists must not change
// between saving and restoring: the saved words are matched by position.
void QvUiDesktop::Render() {
    if (!m_bVisible || m_State != dsRun) return;
    const SUiRect viewport = GetViewport();
    m_pRenderDevice->BeginRender();
    const float alpha = float(m_dAlpha);

    // Top-drawn widgets and recent windows are drawn after the layers: they
    // are hidden while the layers draw.
    m_scratchFlags.clear();
    // The saved words lie in one array, top-drawn widgets first and recent windows after them.
    // With 2 top widgets, the recent window at index 1 has its word at 2 + 1 = 3.
    for (QvUiWidget* widget : *m_pTopRenderWidgets) {
        m_scratchFlags.push_back(widget->GetFlag());
        widget->ModifyFlag(0, Flag::Show);
    }
    for (QvUiWidget* widget : *m_pRecentWindows) {
        m_scratchFlags.push_back(widget->GetFlag());
        widget->ModifyFlag(0, Flag::Show);
    }
    m_pWidgets->RenderAll(alpha, nullptr, viewport);
    for (size_t i = 0; i < m_listLayers.size(); ++i) static_cast<QvUiLayer*>(m_listLayers[i])->RenderLayer(alpha, nullptr);

    // A widget in both lists restores the word saved first, which is the
    // original one.
    const size_t topCount = size_t(m_pTopRenderWidgets->GetCount());
    // A widget in both lists was already hidden when its second word was saved, so this loop
    // leaves it hidden. It gets Show back from its first word below, and is then drawn among the
    // top widgets.
    for (size_t i = size_t(m_pRecentWindows->GetCount()); i-- > 0;) {
        m_pRecentWindows->GetAt(int32_t(i))->ModifyFlag(m_scratchFlags[topCount + i] & Flag::Show, 0);
    }
    for (QvUiWidget* widget : *m_pRecentWindows) widget->Draw(alpha, &viewport, false);
    for (size_t i = topCount; i-- > 0;) {
        m_pTopRenderWidgets->GetAt(int32_t(i))->ModifyFlag(m_scratchFlags[i] & Flag::Show, 0);
    }
    m_pTopRenderWidgets->RenderAll(alpha, nullptr, viewport);
    if (m_pModalWidgets->GetCount() > 0) {
        // A shown modal window stands out at full brightness over a dimmed
        // screen (its own first drawing among the top widgets included), so
        // the player sees at once that it waits for an answer.
        if (m_pModalWidgets->GetShownCount() > 0) m_pRenderDevice->FillRect(viewport, UiScaleAlpha(MODAL_SHADE, alpha));
        m_pModalWidgets->RenderAll(alpha, nullptr, viewport);
    }

    if (m_pDragWidget) {
        QvUiWidget* drag = m_pDragWidget;
        // Keeps the widget alive should something during the moves or the drawing clear
        // m_pDragWidget.
        const UiHold hold(drag);
        m_bDrawingDrag = true;
        const SUiPoint home = drag->GetRect().TopLeft();
        // The widget is carried to the mouse just for the drawing. With its home at (100, 50) and
        // the mouse at (300, 200) it moves by (200, 150) and afterwards back by (-200, -150). The
        // way back is computed from where it then stands, so it ends at home even if the first
        // move fell short.
        drag->Move(m_nMouseX - home.x, m_nMouseY - home.y, false, false);
        drag->Draw(alpha, &viewport, true);
        const SUiPoint moved = drag->GetRect().TopLeft();
        drag->Move(home.x - moved.x, home.y - moved.y, false, false);
        m_bDrawingDrag = false;
    }
    if (m_bDebug) RenderDebugPanel(viewport);
    m_pRenderDevice->EndRender();
}

// Lists the widgets that hold focus, key input, highlight, capture and drag, on the half of the
// screen away from the mouse. In a viewport from 0 to 600 the middle is 300: with the mouse at 400
// the panel covers 0 to 300, with the mouse at 100 it covers 300 to 600. It runs inside the pass
// that Render has opened.
void QvUiDesktop::RenderDebugPanel(const SUiRect& viewport) {
    SUiRect panel = viewport;
    const int32_t middle = (viewport.top + viewport.bottom + 1) / 2;
    if (m_nMouseY > middle) {
        panel.bottom = middle;
    } else {
        panel.top = middle;
    }
    m_pRenderDevice->FillRect(panel, DEBUG_PANEL_COLOR);
    if (!m_pTextDrawer) return;
    // snprintf cuts a longer line, such as one with a deep widget path, and still ends it with a
    // zero.
    char line[512];
    int32_t y = panel.top + 8;
    const auto draw = [&](const char* text, uint32_t color) {
        // Lines are 15 high and 16 apart, starting 8 below the panel's top. One header and two
        // lines for each of five widgets make 11 lines, ending 183 below the top.
        const SUiRect rect{panel.left + 10, y, viewport.right, y + 15};
        m_pTextDrawer->DrawText(text, rect, color, false, 0, false, nullptr, 0, "");
        y += 16;
    };
    std::snprintf(line, sizeof line, "[ViewPort] WIDTH = %4d, HEIGHT = %4d, X = %4d, Y = %4d", viewport.Width(),
                  viewport.Height(), m_nMouseX, m_nMouseY);
    draw(line, DEBUG_HEADER_COLOR);
    const std::pair<const char*, QvUiWidget*> widgets[] = {{"[FocusWidget]", m_pFocusWidget},
                                                          {"[KeyInputWidget]", m_pKeyInputWidget},
                                                          {"[HighlightWidget]", m_pHighlightWidget},
                                                          {"[CaptureWidget]", m_pCaptureWidget},
                                                          {"[DragWidget]", m_pDragWidget}};
    for (const auto& [title, widget] : widgets) {
        draw(title, DEBUG_HEADER_COLOR);
        if (widget) {
            std::snprintf(line, sizeof line,
                          "  %s  (  Id=%d  Type=%s  Flag=0x%x  Anchors=%d  Param1=0x%x  Param2=0x%x  )",
                          widget->GetPath().c_str(), widget->GetId(), UiTypeName(widget->GetType()),
                          widget->GetFlag(), int32_t(widget->GetAnchors().size()), uint32_t(widget->GetParam1()),
                          uint32_t(widget->GetParam2()));
            draw(line, DEBUG_LINE_COLOR);
        } else {
            draw("  null", DEBUG_LINE_COLOR);
        }
    }
    // Text is held back until a flush, so it has to go out here, after the panel's background and
    // before Render ends the pass.
    m_pTextDrawer->FlushAll();
}

// The render device recovers first, then the cached glyphs are dropped, and the handlers run last,
// so they find the interface ready to draw again. The handlers get a null sender.
void QvUiDesktop::OnDeviceReset() {
    if (m_pRenderDevice) m_pRenderDevice->OnDeviceReset();
    if (m_pFontManager) m_pFontManager->ClearAllCaches();
    if (m_eventDeviceReset.GetCount() > 0) {
        SUiEventArgs args(UI_EVENT_SIZE);
        m_eventDeviceReset.Fire(nullptr, &args);
    }
}

SUiRect QvUiDesktop::GetViewport() const {
    SUiRect viewport;
    if (m_pRenderDevice) m_pRenderDevice->GetViewport(viewport);
    return viewport;
}

// The list takes a reference of its own. A layer whose Id is already listed is refused and its
// count left alone. `atFront` means the front of the list: Render walks from there, so such a
// layer is drawn first and lies beneath the others.
bool QvUiDesktop::AddLayer(QvUiWidget* layer, bool atFront) {
    if (!layer || layer->GetType() != UI_TYPE_LAYER) return false;
    for (QvUiWidget* existing : m_listLayers) {
        if (existing->GetId() == layer->GetId()) return false;
    }
    layer->AddRef();
    m_listLayers.insert(atFront ? m_listLayers.begin() : m_listLayers.end(), layer);
    return true;
}

bool QvUiDesktop::RemoveLayer(int32_t id) {
    const auto it = std::find_if(m_listLayers.begin(), m_listLayers.end(),
                                 [id](const QvUiWidget* layer) { return layer->GetId() == id; });
    if (it == m_listLayers.end()) return false;
    QvUiWidget* layer = *it;
    // The entry goes before the Release, which may be the last one and destroy the layer.
    m_listLayers.erase(it);
    layer->Release();
    return true;
}

// `out` must not be null. On success it carries a reference that the caller has to release;
// otherwise it is null.
bool QvUiDesktop::FindLayer(int32_t id, QvUiWidget** out) const {
    *out = nullptr;
    for (QvUiWidget* layer : m_listLayers) {
        if (layer->GetId() == id) {
            UiAssign(*out, layer);
            return true;
        }
    }
    return false;
}

bool QvUiDesktop::FindLayer(const char* name, QvUiWidget** out) const {
    *out = nullptr;
    if (!name) return false;
    for (QvUiWidget* layer : m_listLayers) {
        if (layer->GetPath() == name) {
            UiAssign(*out, layer);
            return true;
        }
    }
    return false;
}

// Layers go to the layer list and everything else to the free widgets; `insertFirst` picks the
// start of either. Before Init and after a shut-down the call does nothing, for layers too.
void QvUiDesktop::AddWidget(QvUiWidget* widget, bool insertFirst) {
    if (!widget || !m_pWidgets) return;
    if (widget->GetType() == UI_TYPE_LAYER) {
        (void)AddLayer(widget, insertFirst);
    } else if (insertFirst) {
        (void)m_pWidgets->InsertWidget(widget, 0);
    } else {
        (void)m_pWidgets->AddWidget(widget);
    }
}

// Climbs to the outermost ancestor below a layer: for a button in a window on a layer this is the
// window. A layer gives itself, and without a layer above, the root of the chain is returned.
QvUiWidget* QvUiDesktop::TopLevelWindow(QvUiWidget* widget) {
    if (!widget) return nullptr;
    QvUiWidget* top = widget;
    for (QvUiWidget* w = widget; w; w = w->GetParent()) {
        if (w->GetType() == UI_TYPE_LAYER) break;
        top = w;
    }
    return top;
}

// Takes the widget out of the interface wherever it is held: the input roles first, then the
// recent windows, then the free widgets, the garbage list and the layers. The result tells whether
// one of the last three held it.
bool QvUiDesktop::RemoveWidget(int32_t id) {
    // True for the widget with this Id and for anything inside it, so removing a window also frees
    // the focus or capture held by one of its buttons. Null gives false.
    const auto holds = [id](QvUiWidget* widget) {
        for (QvUiWidget* w = widget; w; w = w->GetParent()) {
            if (w->GetId() == id) return true;
        }
        return false;
    };
    if (holds(m_pFocusWidget)) {
        QvUiWidget* focus = m_pFocusWidget;
        // Cleared before the event, so that a handler sees no focus and may set a new one. The old
        // reference is kept until the handlers are done, since they still receive the widget.
        m_pFocusWidget = nullptr;
        if (focus->EventFocusLost.GetCount() > 0) {
            SUiEventArgs args(UI_EVENT_FOCUS_LOST, 0);
            focus->EventFocusLost.Fire(focus, &args);
        }
        focus->Release();
    }
    if (holds(m_pCaptureWidget)) UiClear(m_pCaptureWidget);
    if (holds(m_pHighlightWidget)) UiClear(m_pHighlightWidget);
    if (holds(m_pDragWidget)) UiClear(m_pDragWidget);
    for (int32_t i = m_pRecentWindows->GetCount() - 1; i >= 0; --i) {
        if (holds(m_pRecentWindows->GetAt(i))) m_pRecentWindows->RemoveWidget(i);
    }
    if (m_pWidgets->RemoveWidgetById(id, true) || m_pGarbages->RemoveWidgetById(id, true)) return true;
    // A copy: removing a layer changes the list.
    const std::vector<QvUiWidget*> layers = m_listLayers;
    for (QvUiWidget* layer : layers) {
        if (layer->GetId() == id) return RemoveLayer(id);
        if (layer->RemoveChild(id, true)) return true;
    }
    return false;
}

// Widgets are compared by their full path, so the search grows a prefix one name at a time.
// "$laySystem.$MessageBox.$Ok" looks for "$laySystem" among the layers, then
// "$laySystem.$MessageBox" among its children, then the whole text among the children of that. The
// first name is sought in the layers before the free widgets. On success `out` holds a reference
// for the caller.
bool QvUiDesktop::FindWidget(const char* path, QvUiWidget** out) const {
    *out = nullptr;
    if (!path || !*path) return false;
    const std::string_view whole = path;
    size_t dot = whole.find('.');
    // Without a dot the position is npos, and the prefix is then the whole path.
    std::string prefix(whole.substr(0, dot));
    QvUiWidget* current = nullptr;
    for (QvUiWidget* layer : m_listLayers) {
        if (layer->GetPath() == prefix) {
            current = layer;
            break;
        }
    }
    if (!current) {
        QvUiWidget* found = nullptr;
        if (!m_pWidgets || !m_pWidgets->FindWidget(prefix.c_str(), &found, false)) return false;
        current = found;
        found->Release();   // held by the Widgets list
    }
    while (dot != std::string_view::npos) {
        dot = whole.find('.', dot + 1);
        prefix.assign(whole.substr(0, dot));
        QvUiWidget* child = nullptr;
        if (!current->GetChildren() || !current->GetChildren()->FindWidget(prefix.c_str(), &child, false)) return false;
        current = child;
        child->Release();   // held by its parent
    }
    UiAssign(*out, current);
    return true;
}

QvUiWidget* QvUiDesktop::FindWidget(const char* path) const {
    QvUiWidget* found = nullptr;
    if (!FindWidget(path, &found)) return nullptr;
    found->Release();   // borrowed: its parent or the desktop holds it
    return found;
}

void QvUiDesktop::AddTopRenderWidget(QvUiWidget* widget) {
    if (widget && m_pTopRenderWidgets) (void)m_pTopRenderWidgets->AddWidget(widget);
}

void QvUiDesktop::RemoveTopRenderWidget(int32_t id) {
    if (m_pTopRenderWidgets) m_pTopRenderWidgets->RemoveWidgetById(id, false);
}

void QvUiDesktop::AddModalWidget(QvUiWidget* widget) {
    if (widget && m_pModalWidgets) (void)m_pModalWidgets->AddWidget(widget);
}

void QvUiDesktop::RemoveModalWidget(int32_t id) {
    if (m_pModalWidgets) m_pModalWidgets->RemoveWidgetById(id, false);
}

// The list's reference keeps the widget alive until a sweep in Update finds that nothing else
// holds it.
void QvUiDesktop::AddGarbage(QvUiWidget* widget) {
    if (widget && m_pGarbages) (void)m_pGarbages->AddWidget(widget);
}

void QvUiDesktop::SetDefaultHint(QvUiWidget* widget) {
    // The old hint leaves the top-drawn list while its Id can still be read; the assignment below
    // may release it for the last time. A null widget just removes the hint.
    if (m_pDefaultHint) RemoveTopRenderWidget(m_pDefaultHint->GetId());
    UiAssign(m_pDefaultHint, widget);
    AddTopRenderWidget(widget);
}

// Paths keep the order in which they were added, and a repeated one is ignored. Null counts as the
// empty path.
bool QvUiDesktop::AddTexturePath(const char* path) {
    const std::string text = path ? path : "";
    if (std::find(m_listTexturePaths.begin(), m_listTexturePaths.end(), text) == m_listTexturePaths.end()) {
        m_listTexturePaths.push_back(text);
    }
    return true;
}

bool QvUiDesktop::AddFilePath(const char* path) {
    const std::string text = path ? path : "";
    if (std::find(m_listFilePaths.begin(), m_listFilePaths.end(), text) == m_listFilePaths.end()) {
        m_listFilePaths.push_back(text);
        // The rich text source is given the list anew after each addition, so that it knows the
        // new path too.
        m_richTextSource.searchPaths = m_listFilePaths;
    }
    return true;
}

void QvUiDesktop::SetModelFactory(std::unique_ptr<IUiModelFactory> models) {
    m_pModelFactory = std::move(models);
    // Models are searched for in the same paths as pictures. Null simply removes the factory.
    if (m_pModelFactory) m_pModelFactory->SetSearchPaths(&m_listTexturePaths);
}

void QvUiDesktop::SetClipboard(std::unique_ptr<IUiClipboard> clipboard) {
    m_pClipboard = std::move(clipboard);
    // The assignment above destroyed the former clipboard, so the pointer that the edit boxes use
    // must follow at once.
    m_editServices.m_pClipboard = m_pClipboard.get();
}

// The desktop owns the box, and the caller borrows it. It joins the list only after Init has
// succeeded, so Update meets no half-made box, and its address stays the same when the list grows.
QvUiMessageBox* QvUiDesktop::CreateMessageBox() {
    if (m_State != dsRun) return nullptr;
    auto box = std::make_unique<QvUiMessageBox>(m_services);
    if (!box->Init()) return nullptr;
    m_listMessageBoxes.push_back(std::move(box));
    return m_listMessageBoxes.back().get();
}

// Returns whether a visible box was closed. The boxes stay in the list; Update destroys them once
// their frames are hidden.
bool QvUiDesktop::CloseMessageBoxes() {
    bool any = false;
    // Close fires the box's handlers, which may open another box: the walk
    // runs over a copy.
    std::vector<QvUiMessageBox*> boxes;
    boxes.reserve(m_listMessageBoxes.size());
    for (const auto& box : m_listMessageBoxes) boxes.push_back(box.get());
    for (QvUiMessageBox* box : boxes) {
        if (box->GetFrame() && box->GetFrame()->IsVisible()) {
            box->Close();
            any = true;
        }
    }
    return any;
}

// Searched from the back, so of several visible boxes the one created last is returned.
QvUiMessageBox* QvUiDesktop::GetShownMessageBox() const {
    for (auto it = m_listMessageBoxes.rbegin(); it != m_listMessageBoxes.rend(); ++it)
        if ((*it)->GetFrame() && (*it)->GetFrame()->IsVisible()) return it->get();
    return nullptr;
}

// Ownership works as with message boxes: the pointer is borrowed and ends when Update finds the
// box shown and hidden again.
QvUiInputBox* QvUiDesktop::CreateInputBox() {
    auto box = std::make_unique<QvUiInputBox>(*this);
    if (!box->Init()) return nullptr;
    m_listInputBoxes.push_back(std::move(box));
    return m_listInputBoxes.back().get();
}

bool QvUiDesktop::CloseInputBoxes() {
    bool any = false;
    for (const auto& box : m_listInputBoxes) {
        if (box->IsFrameVisible()) {
            box->Close();
            any = true;
        }
    }
    return any;
}

// False before Init and after a shut-down, when there is no loader. The loader's own failures also
// come back as false.
bool QvUiDesktop::LoadLayout(const char* file, QvUiWidget* parent) {
    return m_pXmlLoader && m_pXmlLoader->LoadFromFile(file, parent);
}

void QvUiDesktop::Dump() {
    qv_base::QvLog* log = qv_base::GetLogger();
    if (!log) return;
    for (QvUiWidget* layer : m_listLayers) layer->Dump("");
    if (m_pWidgets) m_pWidgets->Dump("Widgets", "");
}

// Built on the first call and destroyed with the other statics at exit, so the program should call
// Shutdown itself while the engine's services still exist.
QvUiDesktop& UiMain() {
    static QvUiDesktop desktop;
    return desktop;
}

}  // namespace ui

#pragma once
// QvUiDesktop: the root of the user interface. It owns the back-end objects
// (render device, image factory, font manager, sound), the widget factory, the
// theme manager, the language table, the layout reader and the script holder;
// keeps the layers and the widget lists; starts from a start file; updates
// and renders every frame; resolves dotted widget paths; and routes mouse,
// key, character and paste input to the widgets (qvui_desktop_input.cpp).
// Every widget reference it keeps holds one reference. The program has one
// (UiMain); tests make their own. Main thread only.
#include "qvui_controls.h"
#include "qvui_edit_services.h"
#include "qvui_event.h"
#include "qvui_rect.h"
#include "qvui_richtext.h"
#include "qvui_services.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvClock;
class QvScriptMgr;
class QvXmlNode;
}  // namespace qv_base

namespace ui {

class IUiClipboard;
class IUiFontManager;
class IUiImageFactory;
class IUiModelFactory;
class IUiRenderDevice;
class IUiSound;
class QvUiInputBox;
class QvUiLanguageTable;
class QvUiLayer;
class QvUiXmlLoader;
class QvUiMediaFrame;
class QvUiMessageBox;
class QvUiScript;
class QvUiThemeManager;
class QvUiWidgetContainer;
class QvUiWidgetFactory;

// Besides IUiDesktop it answers the keyboard state of the keys it routed
// (IUiKeyState) and takes widgets out of "TopRenderWidgets" (IUiTopRenderList):
// widgets find both by asking their desktop for the interface. Edit boxes
// find their services (clipboard, keys, clock, rich-text source) the same way
// (IUiEditServicesSource).
class QvUiDesktop final : public IUiDesktop,
                          public IUiKeyState,
                          public IUiTopRenderList,
                          public IUiEditServicesSource {
public:
    enum State : int32_t { dsInvalid = 0, dsRun = 1, dsShutdown = 2 };
    static constexpr uint32_t GC_PERIOD_MS = 2000;
    static constexpr int32_t MAX_RECENT_WINDOWS = 10;
    static constexpr int32_t BUTTON_LEFT = 1;
    static constexpr int32_t BUTTON_RIGHT = 2;
    static constexpr int32_t BUTTON_MIDDLE = 4;

    QvUiDesktop();
    ~QvUiDesktop() override;
    QvUiDesktop(const QvUiDesktop&) = delete;
    QvUiDesktop& operator=(const QvUiDesktop&) = delete;

    // The desktop that is running (between a successful Init and Shutdown),
    // or null; the language hook and the driving functions use it.
    static QvUiDesktop* GetRunning();
    // The language hook handed to the XML reader of every UI file.
    static const char* TranslateText(const char* key);
    // The index of a type name ("Widget", "Layer", ...), 1 ("Unknown") when
    // it is not one.
    static int32_t GetWidgetTypeByName(const char* name);

    // Seams set before Init: the script manager (default: the engine named
    // "QvScriptMgr"), the clock of the garbage collection (default: the
    // platform's). Both are borrowed and outlive the desktop.
    void SetScriptManager(qv_base::QvScriptMgr* manager) { m_pScriptManager = manager; }
    void SetClock(const qv_base::QvClock* clock) { m_pClock = clock; }

    // Life cycle. Init takes the back ends (null render device or image
    // factory: false); a failure undoes every step taken, in reverse order,
    // back ends included, and GetStartError names the file and the reason. A
    // desktop that was shut down may be started again.
    [[nodiscard]] bool Init(std::unique_ptr<IUiRenderDevice> device, std::unique_ptr<IUiImageFactory> images,
                            std::unique_ptr<IUiFontManager> fonts, const char* path, const char* texturePath,
                            const char* themePath, const char* startFile);
    bool Shutdown();
    void Update(int32_t elapsedMs);
    void Render();
    void OnDeviceReset();
    State GetState() const { return m_State; }
    // Why the last Init failed ("ui/layout/login.xml: ..."); empty after a start.
    const std::string& GetStartError() const { return m_strStartError; }

    // Registry.
    [[nodiscard]] bool AddLayer(QvUiWidget* layer, bool atFront);
    bool RemoveLayer(int32_t id);
    // The layer with one reference in `out`.
    [[nodiscard]] bool FindLayer(int32_t id, QvUiWidget** out) const;
    [[nodiscard]] bool FindLayer(const char* name, QvUiWidget** out) const;
    void AddWidget(QvUiWidget* widget, bool insertFirst);
    bool RemoveWidget(int32_t id);
    // The widget with one reference in `out`; false leaves it null.
    [[nodiscard]] bool FindWidget(const char* path, QvUiWidget** out) const;
    void RemoveTopRenderWidget(int32_t id) override;
    void SetDefaultHint(QvUiWidget* widget);
    bool AddTexturePath(const char* path);
    bool AddFilePath(const char* path);
    const std::vector<std::string>& GetTexturePaths() const { return m_listTexturePaths; }
    const std::vector<std::string>& GetFilePaths() const { return m_listFilePaths; }
    // A new input box (owned by the desktop, deleted after its frame hides
    // again), or null when the system widgets it copies are missing.
    QvUiInputBox* CreateInputBox();
    bool CloseInputBoxes();
    // A new message box (owned by the desktop, deleted by Update once its
    // frame was shown and is hidden again), or null when its Init fails.
    QvUiMessageBox* CreateMessageBox();
    // Closes every message box whose frame is visible; true when one was.
    bool CloseMessageBoxes();
    size_t GetMessageBoxCount() const { return m_listMessageBoxes.size(); }
    // The newest message box whose frame is visible, or null (borrowed).
    QvUiMessageBox* GetShownMessageBox() const;
    // Loads a layout file under `parent` (a layer, a widget or null).
    [[nodiscard]] bool LoadLayout(const char* file, QvUiWidget* parent);
    // The one layout loader (null before Init).
    QvUiXmlLoader* GetXmlLoader() const { return m_pXmlLoader.get(); }
    // Logs the layers and the Widgets list as a tree, one widget a line.
    void Dump();

    // IUiDesktop.
    QvUiWidget* GetFocusWidget() const override { return m_pFocusWidget; }
    void SetFocusWidget(QvUiWidget* widget) override;
    void BringToFront(QvUiWidget* window) override;
    QvUiWidget* GetCaptureWidget() const override { return m_pCaptureWidget; }
    QvUiWidget* GetHighlightWidget() const override { return m_pHighlightWidget; }
    QvUiWidget* GetKeyInputWidget() const override { return m_pKeyInputWidget; }
    QvUiWidget* GetDragWidget() const override { return m_pDragWidget; }
    bool IsDrawingDrag() const override { return m_bDrawingDrag; }
    SUiPoint GetMouseDelta() const override { return {m_nMouseDx, m_nMouseDy}; }
    QvUiWidget* GetHintOwner() const override { return m_pHintOwner; }
    void SetHintOwner(QvUiWidget* widget) override;
    void HideHint() override;
    QvUiWidget* GetDefaultHintWidget() const override { return m_pDefaultHint; }
    bool IsAutoHintSize() const override { return m_bAutoHintSize; }
    bool IsAutoHintPosition() const override { return m_bAutoHintPosition; }
    void AddTopRenderWidget(QvUiWidget* widget) override;
    void AddModalWidget(QvUiWidget* widget) override;
    void RemoveModalWidget(int32_t id) override;
    void AddGarbage(QvUiWidget* widget) override;
    SUiRect GetViewport() const override;
    // Borrowed: the widget stays held by its parent.
    QvUiWidget* FindWidget(const char* path) const override;
    bool IsDebug() const override { return m_bDebug; }
    QvUiEvent& GetDeviceResetEvent() override { return m_eventDeviceReset; }
    QvUiEvent& GetDragInEvent() override { return m_eventDragIn; }
    QvUiEvent& GetDragBeginEvent() override { return m_eventDragBegin; }
    QvUiEvent& GetDragEndEvent() override { return m_eventDragEnd; }

    // IUiKeyState: whether the key is held, from the key-down and key-up
    // input routed to the desktop. Shift and Control also answer for their
    // left and right keys.
    bool IsKeyDown(int32_t virtualKey) const override;

    // IUiEditServicesSource: the services every edit box made on this
    // desktop uses; they live as long as the desktop.
    const SUiEditServices* GetEditServices() const override { return &m_editServices; }
    // The clipboard copy and paste go through (owned; null: they do nothing).
    // May be set before or after Init; Shutdown deletes it.
    void SetClipboard(std::unique_ptr<IUiClipboard> clipboard);
    IUiClipboard* GetClipboard() const { return m_pClipboard.get(); }
    // The factory of the layouts' models (owned; null: models load as none).
    // May be set before or after Init; it searches the texture paths and
    // Shutdown deletes it.
    void SetModelFactory(std::unique_ptr<IUiModelFactory> models);
    IUiModelFactory* GetModelFactory() const { return m_pModelFactory.get(); }

    // Input routing: true when the user interface consumed the input.
    bool OnMouseMove(int32_t x, int32_t y);
    bool OnMouseDown(int32_t button);
    bool OnMouseUp(int32_t button);
    bool OnMouseWheel(int32_t delta, int32_t x, int32_t y);
    bool OnKeyDown(int32_t key);
    bool OnKeyUp(int32_t key);
    bool OnChar(uint8_t character);
    bool OnPaste(const char* text);
    // The hit widget (one reference in `out`) and its layer (borrowed; null
    // outside the layers). Layers listed in `excludedLayers` are skipped.
    [[nodiscard]] bool HitTest(QvUiWidget** out, QvUiWidget** outLayer, uint32_t mask,
                               const std::vector<int32_t>* excludedLayers, QvUiWidgetContainer* excluded);
    // Adds Pick to the mask; while a modal widget is open only those are searched.
    [[nodiscard]] bool HitTestPick(QvUiWidget** out, QvUiWidget** outLayer, uint32_t mask,
                                   const std::vector<int32_t>* excludedLayers, QvUiWidgetContainer* excluded);
    // Whether a widget whose Flag has every bit of `mask` lies under the
    // mouse, the widgets held by `excluded` not counting (the world asks this
    // before it takes the mouse). Either output may be null; `out` receives
    // the widget with one reference, `outLayer` its layer (borrowed).
    [[nodiscard]] bool GetWidgetUnderMouse(QvUiWidget** out, QvUiWidget** outLayer, uint32_t mask,
                                           const std::vector<int32_t>* excludedLayers, QvUiWidgetContainer* excluded);
    void SetKeyInputWidget(QvUiWidget* widget);
    void BeginDrag(QvUiWidget* widget);
    void ShowPopupMenu();
    void SetPendingMediaFrame(QvUiMediaFrame* frame);
    bool IsInputHandled() const { return m_bInputHandled; }
    void SetInputHandled(bool handled) { m_bInputHandled = handled; }
    SUiPoint GetMousePosition() const { return {m_nMouseX, m_nMouseY}; }

    // Settings and owned objects.
    const std::string& GetLanguageName() const { return m_strLanguageName; }
    void SetLanguageName(const char* name) { m_strLanguageName = name ? name : ""; }
    bool IsEnableSameName() const { return m_bEnableSameName; }
    void SetEnableSameName(bool on) { m_bEnableSameName = on; }
    void SetDebug(bool on) { m_bDebug = on; }
    bool IsVisible() const { return m_bVisible; }
    void SetVisible(bool on) { m_bVisible = on; }
    double GetAlpha() const { return m_dAlpha; }
    void SetAlpha(double alpha) { m_dAlpha = alpha; }
    uint32_t GetHyperLinkColor() const { return m_dwHyperLinkColor; }
    uint32_t GetHyperLinkHighlightColor() const { return m_dwHyperLinkHighlightColor; }
    bool GetHyperLinkStyle() const { return m_bHyperLinkStyle; }
    const std::string& GetPath() const { return m_strPath; }
    void SetSound(std::unique_ptr<IUiSound> sound);
    IUiSound* GetSound() const { return m_pSound.get(); }
    IUiRenderDevice* GetRenderDevice() const { return m_pRenderDevice.get(); }
    IUiImageFactory* GetImageFactory() const { return m_pImageFactory.get(); }
    IUiFontManager* GetFontManager() const { return m_pFontManager.get(); }
    QvUiWidgetFactory* GetFactory() const { return m_pFactory.get(); }
    QvUiThemeManager* GetThemeManager() const { return m_pThemeManager.get(); }
    QvUiLanguageTable* GetLanguageTable() const { return m_pLanguageTable.get(); }
    QvUiScript* GetScript() const { return m_pScript.get(); }
    QvUiWidget* GetPopupMenu() const { return m_pPopupMenu; }
    QvUiWidget* GetSystemLayer() const { return m_pSystemLayer; }
    QvUiWidgetContainer* GetModalWidgets() const { return m_pModalWidgets; }
    QvUiWidgetContainer* GetWidgets() const { return m_pWidgets; }
    QvUiWidgetContainer* GetTopRenderWidgets() const { return m_pTopRenderWidgets; }
    QvUiWidgetContainer* GetGarbages() const { return m_pGarbages; }
    QvUiWidgetContainer* GetRecentWindows() const { return m_pRecentWindows; }
    const std::vector<QvUiWidget*>& GetLayers() const { return m_listLayers; }
    QvUiMediaFrame* GetPendingMediaFrame() const { return m_pPendingMediaFrame; }
    size_t GetInputBoxCount() const { return m_listInputBoxes.size(); }

    // The desktop's first two events; nothing fires them.
    QvUiEvent EventSpare1, EventSpare2;

    // The widget's ancestor just below a layer (or the widget itself).
    static QvUiWidget* TopLevelWindow(QvUiWidget* widget);

private:
    // False with the file and the reason in `reason`.
    bool ParseStartFile(const qv_base::QvXmlNode* root, const std::string& startName, std::string& reason);
    // Undoes Init's steps in reverse order (Shutdown and a failed Init).
    void TearDown();
    bool BindSystemWidgets();
    void RouteChar(uint8_t character, bool& answer);
    void RenderDebugPanel(const SUiRect& viewport);
    void ReleaseReferences();
    static bool IsInLayer(QvUiWidget* widget, const std::vector<int32_t>* excludedLayers);
    uint32_t NowMs() const;

    std::string m_strLanguageName;
    bool m_bDrawingDrag = false;
    bool m_bEnableSameName = true;
    State m_State = dsInvalid;
    std::unique_ptr<IUiRenderDevice> m_pRenderDevice;
    std::unique_ptr<IUiImageFactory> m_pImageFactory;
    std::unique_ptr<IUiFontManager> m_pFontManager;
    std::unique_ptr<IUiSound> m_pSound;
    std::unique_ptr<QvUiScript> m_pScript;
    std::unique_ptr<QvUiWidgetFactory> m_pFactory;
    std::unique_ptr<QvUiThemeManager> m_pThemeManager;
    std::unique_ptr<QvUiLanguageTable> m_pLanguageTable;
    QvUiWidgetContainer* m_pModalWidgets = nullptr;
    QvUiWidgetContainer* m_pWidgets = nullptr;
    std::vector<QvUiWidget*> m_listLayers;            // each holds a reference
    QvUiWidgetContainer* m_pTopRenderWidgets = nullptr;
    QvUiWidget* m_pSystemLayer = nullptr;
    QvUiWidgetContainer* m_pGarbages = nullptr;
    QvUiMediaFrame* m_pPendingMediaFrame = nullptr;
    QvUiWidgetContainer* m_pRecentWindows = nullptr;
    QvUiWidget* m_pDefaultHint = nullptr;
    QvUiWidget* m_pPopupMenu = nullptr;
    std::vector<std::unique_ptr<QvUiMessageBox>> m_listMessageBoxes;
    std::vector<std::unique_ptr<QvUiInputBox>> m_listInputBoxes;
    std::unique_ptr<QvUiXmlLoader> m_pXmlLoader;
    double m_dAlpha = 1.0;
    QvUiWidget* m_pFocusWidget = nullptr;
    QvUiWidget* m_pCaptureWidget = nullptr;
    QvUiWidget* m_pHighlightWidget = nullptr;
    QvUiWidget* m_pDragWidget = nullptr;
    QvUiWidget* m_pKeyInputWidget = nullptr;
    QvUiWidget* m_pHintOwner = nullptr;
    int32_t m_nMouseX = 0, m_nMouseY = 0, m_nMouseDx = 0, m_nMouseDy = 0;
    uint32_t m_dwHyperLinkColor = 0xff22bb44;
    uint32_t m_dwHyperLinkHighlightColor = 0xffcc4433;
    bool m_bHyperLinkStyle = true;
    bool m_bDebug = false;
    bool m_bVisible = true;
    std::string m_strPath;
    std::vector<std::string> m_listTexturePaths;
    std::vector<std::string> m_listFilePaths;
    int32_t m_nPendingLeadByte = 0;
    std::bitset<256> m_keysDown;   // virtual-key codes now held
    bool m_bInputHandled = true;
    bool m_bDragStartedByMove = false;
    QvUiEvent m_eventDeviceReset, m_eventDragIn, m_eventDragBegin, m_eventDragEnd;

    // Our own: the services handed to every widget, the text drawer over the
    // font manager, hint settings, the seams and the garbage clock.
    SUiServices m_services;
    std::unique_ptr<IUiClipboard> m_pClipboard;
    std::unique_ptr<IUiModelFactory> m_pModelFactory;
    SUiEditServices m_editServices;
    SUiRichTextSource m_richTextSource;   // its search paths follow the file paths
    std::unique_ptr<IUiTextDrawer> m_pTextDrawer;
    bool m_bAutoHintSize = true;
    bool m_bAutoHintPosition = true;
    qv_base::QvScriptMgr* m_pScriptManager = nullptr;
    const qv_base::QvClock* m_pClock = nullptr;
    uint32_t m_dwLastCollection = 0;
    std::vector<uint32_t> m_scratchFlags;   // Render's saved Flag words, reused
    std::string m_strStartError;
};

// The program's one desktop, created on first use and destroyed at exit.
QvUiDesktop& UiMain();

}  // namespace ui

#ifdef _WIN32

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <exdisp.h>
// clang-format on

#include <QGuiApplication>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "app/web_browser.h"

namespace tallowin {
namespace {

// How long the control may take to show a page before the window offers the way round it.
constexpr int kPollMilliseconds = 500;
constexpr int kPageSeconds = 20;

QString Hresult(HRESULT result) {
    return QStringLiteral("0x%1").arg(static_cast<unsigned long>(result), 8, 16, QLatin1Char('0'));
}

// The smallest container the control needs to draw itself in a window of ours: one object that is its client
// site, its in-place site and its frame. The view owns it and outlives the control, so the counts COM keeps on it
// decide nothing.
class ControlSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
public:
    explicit ControlSite(HWND window) : window_(window) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IOleClientSite)) {
            *object = static_cast<IOleClientSite*>(this);
        } else if (IsEqualIID(id, IID_IOleWindow) || IsEqualIID(id, IID_IOleInPlaceSite)) {
            *object = static_cast<IOleInPlaceSite*>(this);
        } else if (IsEqualIID(id, IID_IOleInPlaceUIWindow) || IsEqualIID(id, IID_IOleInPlaceFrame)) {
            *object = static_cast<IOleInPlaceFrame*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, for the in-place site and the frame
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        *window = window_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        *frame = this;
        *document = nullptr;
        GetClientRect(window_, position);
        *clip = *position;
        info->fMDIApp = FALSE;
        info->hwndFrame = window_;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus, toolbars or status line of the control's own.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return OLE_E_INVALIDRECT; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    HWND window_;
};

class ControlBrowserView final : public BrowserView {
public:
    explicit ControlBrowserView(QWidget* parent) : BrowserView(parent), poll_(new QTimer(this)) {
        // The control draws into a window of the system: this widget must have one of its own.
        setAttribute(Qt::WA_NativeWindow);
        poll_->setInterval(kPollMilliseconds);
        connect(poll_, &QTimer::timeout, this, [this] { CheckPage(); });
    }

    ~ControlBrowserView() override {
        if (browser_ != nullptr) {
            browser_->Stop();
            browser_->Release();
        }
        if (object_ != nullptr) {
            object_->Close(OLECLOSE_NOSAVE);
            object_->SetClientSite(nullptr);
            object_->Release();
        }
        if (oleStarted_)
            OleUninitialize();
    }

    Q_DISABLE_COPY_MOVE(ControlBrowserView)

    // Creates the control in this widget's window; false with the reason when the system has none to give.
    bool Create(QString* problem) {
        oleStarted_ = SUCCEEDED(OleInitialize(nullptr));
        const auto window = reinterpret_cast<HWND>(winId());
        site_ = std::make_unique<ControlSite>(window);
        HRESULT result = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                          reinterpret_cast<void**>(&object_));
        if (FAILED(result)) {
            *problem = QStringLiteral("系统的网页浏览控件无法创建（%1）。").arg(Hresult(result));
            return false;
        }
        object_->SetClientSite(site_.get());
        RECT area;
        GetClientRect(window, &area);
        result = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, window, &area);
        if (SUCCEEDED(result))
            result = object_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_));
        if (FAILED(result)) {
            *problem = QStringLiteral("系统的网页浏览控件无法启动（%1）。").arg(Hresult(result));
            return false;
        }
        // A script error on a page would otherwise stop the window with a dialog of the control's own.
        browser_->put_Silent(VARIANT_TRUE);
        return true;
    }

    void Show(const QUrl& address) override {
        BSTR url = SysAllocString(reinterpret_cast<const OLECHAR*>(address.toString(QUrl::FullyEncoded).utf16()));
        VARIANT none;
        VariantInit(&none);
        const HRESULT result = browser_->Navigate(url, &none, &none, &none, &none);
        SysFreeString(url);
        waited_ = 0;
        if (FAILED(result)) {
            poll_->stop();
            const QString reason = QStringLiteral("系统的网页浏览控件打不开这个网页（%1）。").arg(Hresult(result));
            QTimer::singleShot(0, this, [this, reason] { emit pageFailed(reason); });
            return;
        }
        poll_->start();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        BrowserView::resizeEvent(event);
        IOleInPlaceObject* inPlace = nullptr;
        if (object_ == nullptr ||
            FAILED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
            return;
        }
        RECT area;
        GetClientRect(reinterpret_cast<HWND>(winId()), &area);
        inPlace->SetObjectRects(&area, &area);
        inPlace->Release();
    }

private:
    // A page counts as shown once the control holds a document for it; without an engine to draw pages (or without
    // an answer) it never does.
    void CheckPage() {
        READYSTATE state = READYSTATE_UNINITIALIZED;
        browser_->get_ReadyState(&state);
        IDispatch* document = nullptr;
        browser_->get_Document(&document);
        const bool shown = document != nullptr && state >= READYSTATE_INTERACTIVE;
        if (document != nullptr)
            document->Release();
        if (shown) {
            poll_->stop();
            return;
        }
        if (++waited_ * kPollMilliseconds >= kPageSeconds * 1000) {
            poll_->stop();
            emit pageFailed(QStringLiteral("系统的网页浏览控件在%1秒内没有显示出网页。").arg(kPageSeconds));
        }
    }

    std::unique_ptr<ControlSite> site_;
    IOleObject* object_ = nullptr;
    IWebBrowser2* browser_ = nullptr;
    QTimer* poll_;
    int waited_ = 0;
    bool oleStarted_ = false;
};

}  // namespace

BrowserView* CreateBrowserView(QWidget* parent, QString* problem) {
    // Only the Windows platform gives a widget a window of the system (not the tests' offscreen one).
    if (QGuiApplication::platformName() != QLatin1String("windows")) {
        *problem = QStringLiteral("没有可用的系统窗口来显示网页。");
        return nullptr;
    }
    auto view = std::make_unique<ControlBrowserView>(parent);
    if (!view->Create(problem))
        return nullptr;
    return view.release();
}

}  // namespace tallowin

#endif

#pragma once
// The page engine of the GTK port: a WebKitWebView. Every navigation action is put to the
// web view's policy decision (a followed link as link activated, anything else as other) and
// waits for its decision handler; a finished load is reported from load-changed, a failed one
// with its error (and the page that showed stays, without WebKit's error page), an ended web
// process with its reason; scripts
// run through evaluate_javascript and answer a text, number, truth value, object (as JSON),
// nothing, or the script's error. The pages' own dialogs (alert, confirm, prompt) never show,
// and the engine reaches no network: only local files under the granted folders load.

#include <gtk/gtk.h>

#include <memory>

#include "platform/core/Export.h"
#include "platform/ui/WebEngine.h"

typedef struct _WebKitWebView WebKitWebView;

namespace platform::gtk {

class BW_EXPORT WebKitWebEngine final : public ui::WebEngine {
public:
    explicit WebKitWebEngine(ui::WebEngineClient& client);
    ~WebKitWebEngine() override;

    void loadFileURL(const std::string& url, const std::string& readAccessURL) override;
    void evaluateJavaScript(const std::string& script, ui::ScriptCompletion completion) override;
    std::optional<std::string> currentURL() const override;

    // Pages may load the files under the folder (their own and the pictures they show), and
    // no other local file (PageReadAccess).
    static void allowReading(const std::string& folder);

    // The widget that shows the page; the engine holds a reference.
    GtkWidget* widget() const;
    WebKitWebView* webView() const { return view_; }

    // Web views made by engines that WebKit has not yet finalized: a screen that went takes
    // its view with it, so this stays flat as screens come and go.
    static int liveWebViews();

private:
    struct Signals;
    WebKitWebView* view_;
    GCancellable* cancellable_;
    // Script callbacks that arrive after the engine has gone find it empty.
    std::shared_ptr<WebKitWebEngine*> self_;
    // The load under way has failed: its end is no finished load.
    bool loadFailed_ = false;
};

}  // namespace platform::gtk

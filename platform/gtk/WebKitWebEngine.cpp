#include "platform/gtk/WebKitWebEngine.h"

#include <webkit/webkit.h>

#include <cmath>

#include "platform/gtk/PageReadAccess.h"

namespace platform::gtk {

using ui::DecisionHandler;
using ui::NavigationAction;
using ui::NavigationActionPolicy;
using ui::NavigationType;
using ui::ScriptObject;
using ui::ScriptResult;
using ui::ScriptValue;

namespace {

// Loads reach only local files: every network request goes to a proxy on a loopback port
// that nothing serves, so it fails at once.
constexpr const char* kNowhere = "http://127.0.0.1:9";

WebKitNetworkSession* localSession() {
    static WebKitNetworkSession* session = [] {
        WebKitNetworkSession* made = webkit_network_session_new_ephemeral();
        const char* noIgnoredHosts[] = {nullptr};
        WebKitNetworkProxySettings* proxy =
            webkit_network_proxy_settings_new(kNowhere, noIgnoredHosts);
        webkit_network_session_set_proxy_settings(made, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
        return made;
    }();
    return session;
}

// A web process keeps what each page load leaves (script heaps, decoded images) until memory
// runs short, and by default that is 1 GB away (a third of a 3 GB limit): screen after screen
// it grows by megabytes. Under this limit it lets go from a third of it on, and is never ended
// for its size. Each check reads the process's whole memory map and lets go again: every
// second, that kept an idle kiosk's web process at 1 % of a core.
constexpr unsigned kWebProcessMemoryLimitMB = 256;
constexpr double kMemoryPollSeconds = 5;

WebKitWebContext* pageContext() {
    static WebKitWebContext* context = [] {
        WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMB);
        webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
        auto* made = WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
        webkit_memory_pressure_settings_free(pressure);
        return made;
    }();
    return context;
}

ScriptResult resultOf(JSCValue* value) {
    if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) return ScriptValue{};
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        std::string result = text ? text : "";
        g_free(text);
        return ScriptValue{result};
    }
    if (jsc_value_is_number(value)) return ScriptValue{jsc_value_to_double(value)};
    if (jsc_value_is_boolean(value))
        return ScriptValue{static_cast<bool>(jsc_value_to_boolean(value))};
    char* json = jsc_value_to_json(value, 0);
    if (!json) return Error{0, "the script's value cannot be handed back"};
    ScriptObject object{json};
    g_free(json);
    return ScriptValue{object};
}

int liveViews = 0;

}  // namespace

struct WebKitWebEngine::Signals {
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
        auto* engine = static_cast<WebKitWebEngine*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        auto* client = engine->client();
        if (!client) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        WebKitNavigationAction* navigation =
            webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        NavigationAction action;
        action.navigationType = webkit_navigation_action_get_navigation_type(navigation) ==
                                        WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
                                    ? NavigationType::linkActivated
                                    : NavigationType::other;
        if (WebKitURIRequest* request = webkit_navigation_action_get_request(navigation)) {
            if (const char* uri = webkit_uri_request_get_uri(request)) action.requestURL = uri;
        }
        // The application has one page per view: a new window never opens.
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        g_object_ref(decision);
        client->webEngineDecidePolicy(
            action, DecisionHandler([decision, newWindow](NavigationActionPolicy policy) {
                if (policy == NavigationActionPolicy::allow && !newWindow) {
                    webkit_policy_decision_use(decision);
                } else {
                    webkit_policy_decision_ignore(decision);
                }
                g_object_unref(decision);
            }));
        return TRUE;
    }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* engine = static_cast<WebKitWebEngine*>(data);
        if (event == WEBKIT_LOAD_STARTED) engine->loadFailed_ = false;
        if (event != WEBKIT_LOAD_FINISHED) return;
        // WebKit ends a failed load with a finish too, which the delegate must not hear.
        if (engine->loadFailed_) return;
        if (auto* client = engine->client()) client->webEngineDidFinishLoad();
    }

    // A load that fails (a navigation a script started to a URL that nothing serves, say)
    // leaves the page that showed: WebKit's own error page would replace it.
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                               gpointer data) {
        auto* engine = static_cast<WebKitWebEngine*>(data);
        engine->loadFailed_ = true;
        // A load replaced by the next one has not failed.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            return TRUE;
        if (auto* client = engine->client())
            client->webEngineDidFailLoad(uri ? uri : "", Error{error->code, error->message});
        return TRUE;
    }

    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
        auto* client = static_cast<WebKitWebEngine*>(data)->client();
        if (!client) return;
        switch (reason) {
            case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
                client->webEngineWebProcessDidTerminate(
                    ui::WebProcessTermination::exceededMemoryLimit);
                break;
            case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
                client->webEngineWebProcessDidTerminate(ui::WebProcessTermination::terminatedByAPI);
                break;
            default:
                client->webEngineWebProcessDidTerminate(ui::WebProcessTermination::crashed);
                break;
        }
    }

    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
                break;
            default:
                break;
        }
        return TRUE;
    }

    // Pages get no context menu of the browser's own.
    static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer) {
        return TRUE;
    }
};

WebKitWebEngine::WebKitWebEngine(ui::WebEngineClient& client)
    : WebEngine(client),
      cancellable_(g_cancellable_new()),
      self_(std::make_shared<WebKitWebEngine*>(this)) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // A page shares the web process of the last one that still lives (the screens below it
    // in the stack): a new process for each screen's page would cost most of a second.
    static WebKitWebView* lastView = nullptr;
    if (lastView) {
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings,
                                             "related-view", lastView, "user-content-manager",
                                             PageReadAccess::shared().contentManager(), nullptr));
    } else {
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings,
                                             "web-context", pageContext(), "network-session",
                                             localSession(), "user-content-manager",
                                             PageReadAccess::shared().contentManager(), nullptr));
    }
    if (lastView)
        g_object_remove_weak_pointer(G_OBJECT(lastView), reinterpret_cast<gpointer*>(&lastView));
    lastView = view_;
    g_object_add_weak_pointer(G_OBJECT(lastView), reinterpret_cast<gpointer*>(&lastView));
    g_object_unref(settings);
    g_object_ref_sink(view_);
    ++liveViews;
    g_object_weak_ref(
        G_OBJECT(view_), [](gpointer, GObject*) { --liveViews; }, nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::loadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::webProcessTerminated),
                     this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(Signals::scriptDialog), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(Signals::contextMenu), this);
}

WebKitWebEngine::~WebKitWebEngine() {
    *self_ = nullptr;
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_web_view_stop_loading(view_);
    g_object_unref(view_);
}

int WebKitWebEngine::liveWebViews() { return liveViews; }

GtkWidget* WebKitWebEngine::widget() const { return GTK_WIDGET(view_); }

void WebKitWebEngine::allowReading(const std::string& folder) {
    PageReadAccess::shared().allow(folder);
}

void WebKitWebEngine::loadFileURL(const std::string& url, const std::string&) {
    // The read access is the page filter's, for the folders granted (allowReading).
    std::weak_ptr<WebKitWebEngine*> weak = self_;
    PageReadAccess::shared().whenReady([weak, url](const Result<void>& ready) {
        auto engine = weak.lock();
        if (!engine || !*engine) return;
        if (!ready) {
            if (auto* client = (*engine)->client())
                client->webEngineDidFailLoad(url, ready.error());
            return;
        }
        webkit_web_view_load_uri((*engine)->view_, url.c_str());
    });
}

std::optional<std::string> WebKitWebEngine::currentURL() const {
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri || !*uri) return std::nullopt;
    return std::string(uri);
}

void WebKitWebEngine::evaluateJavaScript(const std::string& script,
                                         ui::ScriptCompletion completion) {
    struct Pending {
        std::weak_ptr<WebKitWebEngine*> engine;
        ui::ScriptCompletion completion;
    };
    auto* pending = new Pending{self_, std::move(completion)};
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            auto engine = pending->engine.lock();
            const bool reachable = engine && *engine && (*engine)->client();
            if (reachable && pending->completion) {
                if (value) {
                    pending->completion(resultOf(value));
                } else {
                    pending->completion(
                        ScriptResult(Error{error ? error->code : 0,
                                           error ? error->message : "the script gave no value"}));
                }
            }
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
        },
        pending);
}

}  // namespace platform::gtk

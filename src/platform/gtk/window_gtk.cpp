// The one window with its web view, the own URL scheme's registration, and the window icon.
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "bridge/navigation.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/platform.h"

namespace ferrodoc::platform {

namespace {

// Beside the executable in a build tree, else where the package puts it relative to the
// executable's folder; empty when absent (the page then sends large bytes by the slower route).
std::string webProcessExtensionsDirectory() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = 0;
  std::string folder(exe);
  folder = folder.substr(0, folder.rfind('/'));
  for (const std::string dir : {folder + "/webext", folder + "/../" FERRODOC_WEBEXT_DIR})
    if (g_file_test((dir + "/libferrodoc-webext.so").c_str(), G_FILE_TEST_IS_REGULAR)) return dir;
  return {};
}

// GTK 4 takes window icons only from the icon theme; on X11 the pixels can go to the window
// manager directly, which is what shows them in title bars and task lists.
void setX11Icon(GtkWidget* window, const WindowIcon& icon) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  GdkDisplay* display = gtk_widget_get_display(window);
  if (!surface || !GDK_IS_X11_DISPLAY(display) || !GDK_IS_X11_SURFACE(surface)) return;
  Display* x = gdk_x11_display_get_xdisplay(display);
  ::Window xid = gdk_x11_surface_get_xid(surface);
  std::vector<unsigned long> data;
  data.reserve(2 + size_t{icon.width} * icon.height);
  data.push_back(icon.width);
  data.push_back(icon.height);
  for (size_t i = 0; i + 3 < icon.rgba.size(); i += 4)
    data.push_back((unsigned long)icon.rgba[i + 3] << 24 | (unsigned long)icon.rgba[i] << 16 |
                   (unsigned long)icon.rgba[i + 1] << 8 | icon.rgba[i + 2]);
  XChangeProperty(x, xid, XInternAtom(x, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
}

struct ReadyContext {
  std::function<void()> callback;
};

void onReadyMessage(WebKitUserContentManager*, JSCValue*, gpointer data) {
  static_cast<ReadyContext*>(data)->callback();
}

struct DropContext {
  std::function<void(double, double, std::vector<std::string>)> callback;
};

gboolean onDrop(GtkDropTarget*, const GValue* value, double x, double y, gpointer data) {
  if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
  std::vector<std::string> paths;
  GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
  for (GSList* l = files; l; l = l->next) {
    // An item with no local path (a remote location) still counts, as one the page skips.
    char* path = g_file_get_path(G_FILE(l->data));
    paths.emplace_back(path ? path : "");
    g_free(path);
  }
  g_slist_free(files);
  if (paths.empty()) return FALSE;
  static_cast<DropContext*>(data)->callback(x, y, std::move(paths));
  return TRUE;
}

// Hands an address to the desktop without waiting: the system browser for a web address, the
// mail program for a mail address (when there is one).
void handToDesktop(const char* uri, NavigationRoute route) {
  if (route == NavigationRoute::AskSystem) {
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(schemeOf(uri).c_str());
    if (!handler) return;
    g_object_unref(handler);
  }
  GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
  g_app_info_launch_default_for_uri_async(uri, G_APP_LAUNCH_CONTEXT(launch), nullptr, nullptr,
                                          nullptr);
  g_object_unref(launch);
}

// The main window's close (its title-bar button, Alt+F4, the window manager's close) while a
// save dialog is open: GTK drops it for the dialog's sake, and a page that opens one dialog
// after another would keep the application for good. The open dialogs end as cancelled and the
// window goes, as it would without them.
gboolean closeWithDialogs(gpointer) {
  cancelSaveDialogs();
  if (GtkWindow* main = liveMainWindow()) gtk_window_destroy(main);
  return G_SOURCE_REMOVE;
}

// Sees every event of every surface before GTK hands it on (a hook runs before the handlers).
gboolean onSurfaceEvent(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2 || !saveDialogOpen()) return TRUE;
  auto* event = static_cast<GdkEvent*>(g_value_get_pointer(&values[1]));
  GtkWindow* main = liveMainWindow();
  if (event && main && gdk_event_get_event_type(event) == GDK_DELETE &&
      G_VALUE_HOLDS_OBJECT(&values[0]) &&
      g_value_get_object(&values[0]) == gtk_native_get_surface(GTK_NATIVE(main)))
    g_idle_add(closeWithDialogs, nullptr);
  return TRUE;  // stay
}

void watchCloseWithDialogs() {
  static const gulong hook = g_signal_add_emission_hook(
      g_signal_lookup("event", GDK_TYPE_SURFACE), 0, onSurfaceEvent, nullptr, nullptr);
  (void)hook;
}

// Storage kinds the page does not use, switched off: each would hold up to 1 GiB of the
// user's disk, by the web view's own bound, for any script in the page. What the page keeps (a
// few small settings in local storage) has a bound of its own of 5 MiB, and more is refused.
void boundStorage(WebKitSettings* settings) {
  static const char* const kUnused[] = {"IndexedDBAPI", "CacheAPI", "FileSystem", "AccessHandle",
                                        "StorageAPI"};
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (const char* unused : kUnused)
      if (g_strcmp0(webkit_feature_get_identifier(feature), unused) == 0)
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

// The one window's own state, for its signal handlers.
struct ViewState {
  GtkWidget* window = nullptr;  // cleared when the window is destroyed

  void destroyWindow() {
    if (window) gtk_window_destroy(GTK_WINDOW(window));
  }
};

// A primary-button click or Enter/Space in the window: the user's, since synthetic input from
// the page never reaches GTK. Capture phase, so it counts before the view acts on it.
gboolean onWindowInput(GtkEventControllerLegacy*, GdkEvent* event, gpointer) {
  bool click = false;
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_RELEASE:
      click = gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY;
      break;
    case GDK_KEY_PRESS: {
      const guint key = gdk_key_event_get_keyval(event);
      click = key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter ||
              key == GDK_KEY_space;
      break;
    }
    default:
      break;
  }
  if (click) userClicks().clicked(g_get_monotonic_time());
  return GDK_EVENT_PROPAGATE;
}

// Whether the view may go on with a navigation or a new window. The window never leaves the
// own document; a web or mail address the user clicked goes to the desktop instead, once per
// click. A script's navigations, frames, refreshes and forms hand nothing on.
bool followNavigation(WebKitNavigationAction* action, bool newWindow) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const int64_t now = g_get_monotonic_time();
  // The web view counts a script run from a click (or from the shell) as a gesture too; only a
  // fresh click of the user's in this window makes it one here.
  const bool click = webkit_navigation_action_is_user_gesture(action) && userClicks().pending(now);
  const NavigationRoute route = routeNavigation({uri ? uri : "", newWindow, click});
  if (route == NavigationRoute::Load) return true;
  if (route != NavigationRoute::Ignore && userClicks().take(now)) handToDesktop(uri, route);
  return false;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (uri && showsInWindow(uri)) return FALSE;
    // An own object URL opened in the window: keep the page; the bytes may go where the user
    // picks in the save dialog.
    if (uri && routeNavigation({uri}) == NavigationRoute::Load)
      webkit_policy_decision_download(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (followNavigation(action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open asks for a new view rather than a policy decision: none is made, the address
// takes the new-window route.
GtkWidget* onCreateView(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  followNavigation(action, true);
  return nullptr;
}

// A load that fails (an object URL already revoked, an address nothing answers) leaves the page
// as it was: no error page takes its place.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer) { return TRUE; }

// Without its content process the window is an empty frame: the application ends, as for any
// failure, rather than stay behind with nothing in it.
void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "it was stopped"
                                                                       : "it crashed";
  g_printerr("error while running Ferrodoc: the web view's content process ended: %s\n", why);
  exitOnMainThread(101);
  static_cast<ViewState*>(data)->destroyWindow();
}

// Asked to close the view (WebDriver's close window; in a test build the page's window.close()
// too): the window goes, and with it the process. A release build leaves such requests alone:
// only the user closes the window.
void onCloseRequest(WebKitWebView* view, gpointer data) {
  if (webkit_web_view_is_controlled_by_automation(view))
    static_cast<ViewState*>(data)->destroyWindow();
}

struct AutomationContext {
  WebKitWebView* view;
  ViewState* state;
};

WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer data) {
  return static_cast<AutomationContext*>(data)->view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Ferrodoc");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), data);
  // A window driven by automation lives only as long as its session: a driver that ends, or
  // goes away without ending the session, leaves no application behind.
  g_signal_connect(session, "will-close", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                     static_cast<AutomationContext*>(d)->state->destroyWindow();
                   }),
                   data);
}

// The page needs no network, but the policy does not cover everything the view does on its
// own (preconnect and prefetch links): every http, https and ws connection of the view goes to
// a proxy at the IPv4 broadcast address, to which TCP never connects, so no packet leaves and
// no host name is looked up. The view skips DNS prefetching behind a proxy. The update check
// is the shell's own and does not go through the view.
void refuseNetwork(WebKitNetworkSession* session) {
  WebKitNetworkProxySettings* proxy =
      webkit_network_proxy_settings_new("http://255.255.255.255:9", nullptr);
  webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(std::string label, GtkWidget* window, std::unique_ptr<SchemeContext> scheme,
               std::unique_ptr<AutomationContext> automation, std::unique_ptr<ReadyContext> ready,
               std::unique_ptr<ChannelContext> channel, std::unique_ptr<ViewState> state)
      : label_(std::move(label)), window_(window), scheme_(std::move(scheme)),
        automation_(std::move(automation)), ready_(std::move(ready)),
        channel_(std::move(channel)), state_(std::move(state)) {}
  std::string label() const override { return label_; }
  void evaluateScript(const std::string& source) override {
    webkit_web_view_evaluate_javascript(view_, source.c_str(), gssize(source.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<DropContext> drop_;

 private:
  std::string label_;
  GtkWidget* window_;
  // Referenced by signal handlers for as long as the process runs.
  std::unique_ptr<SchemeContext> scheme_;
  std::unique_ptr<AutomationContext> automation_;
  std::unique_ptr<ReadyContext> ready_;
  std::unique_ptr<ChannelContext> channel_;
  std::unique_ptr<ViewState> state_;
};

// The web context: the module for the content process, the own scheme and its standing.
WebKitWebContext* newWebContext(const WebViewSpec& spec, SchemeContext* scheme) {
  WebKitWebContext* context = webkit_web_context_new();
  const std::string extensions = webProcessExtensionsDirectory();
  if (!extensions.empty()) {
    webkit_web_context_set_web_process_extensions_directory(context, extensions.c_str());
    // The module stops request-body calls to this scheme before their bodies leave the page.
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        context, g_variant_new_string(spec.scheme.c_str()));
  }
  webkit_web_context_register_uri_scheme(context, spec.scheme.c_str(), onSchemeRequest, scheme,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The page is the application itself: a secure origin whose own files it may fetch.
  webkit_security_manager_register_uri_scheme_as_secure(security, spec.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, spec.scheme.c_str());
  if (spec.automation) webkit_web_context_set_automation_allowed(context, TRUE);
  return context;
}

WebKitSettings* newSettings(const WindowConfig& config) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  webkit_settings_set_enable_javascript(settings, !config.javascriptDisabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  boundStorage(settings);
#ifdef FERRODOC_TEST_BUILD
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  return settings;
}

void addScript(WebKitUserContentManager* content, const char* source,
               const char* const* ownPagesOnly) {
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ownPagesOnly, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The page's scripts and message channels: the page API (and the key inside it) goes only into
// documents of the own page.
WebKitUserContentManager* newContentManager(const WindowConfig& config, const WebViewSpec& spec,
                                            ChannelContext* channel,
                                            std::unique_ptr<ReadyContext>& ready) {
  const std::string ownPages = originOf(spec.startUrl.c_str()) + "/*";
  const char* const ownPagesOnly[] = {ownPages.c_str(), nullptr};
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (spec.onDocumentReady) {
    ready = std::make_unique<ReadyContext>(ReadyContext{spec.onDocumentReady});
    webkit_user_content_manager_register_script_message_handler(content, "ferrodocReady", nullptr);
    g_signal_connect(content, "script-message-received::ferrodocReady",
                     G_CALLBACK(onReadyMessage), ready.get());
    addScript(content,
              "document.addEventListener('DOMContentLoaded', () => "
              "window.webkit.messageHandlers.ferrodocReady.postMessage(''));",
              ownPagesOnly);
  }
  for (const std::string& source : spec.userScripts) addScript(content, source.c_str(), ownPagesOnly);
  if (spec.onMessage) {
    channel->windowLabel = config.label;
    channel->handler = spec.onMessage;
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ferrodoc",
                                                                            nullptr);
    g_signal_connect(content, "script-message-with-reply-received::ferrodoc",
                     G_CALLBACK(onChannelMessage), channel);
  }
  return content;
}

// What the view may load, open, print and do when its process ends; and, under automation, the
// session's hooks.
void watchView(WebKitWebContext* context, GtkWidget* view, ViewState* state, bool automated,
               std::unique_ptr<AutomationContext>& automation) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), state);
  g_signal_connect(view, "create", G_CALLBACK(onCreateView), state);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), state);
  g_signal_connect(view, "close", G_CALLBACK(onCloseRequest), state);
  watchPrinting(WEBKIT_WEB_VIEW(view));
  if (!automated) return;
  automation = std::make_unique<AutomationContext>(AutomationContext{WEBKIT_WEB_VIEW(view), state});
  g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted),
                   automation.get());
}

// The window around the view, with the user's input watched and its drops caught.
GtkWidget* newWindow(const WindowConfig& config, const WebViewSpec& spec, GtkWidget* view,
                     ViewState* state, std::unique_ptr<DropContext>& drop) {
  GtkWidget* window = gtk_window_new();
  state->window = window;
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     static_cast<ViewState*>(d)->window = nullptr;
                     // Nothing more is saved: what is still being downloaded goes.
                     cancelSaveDialogs();
                     endDownloads();
                   }),
                   state);
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect(input, "event", G_CALLBACK(onWindowInput), state);
  gtk_widget_add_controller(window, input);
  if (config.label == "main") {
    setMainWindow(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view));
    watchCloseWithDialogs();
  }
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  if (config.minWidth > 0 || config.minHeight > 0)
    gtk_widget_set_size_request(window, config.minWidth, config.minHeight);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  gtk_window_set_child(GTK_WINDOW(window), view);

  if (spec.onFilesDropped) {
    // Capture phase on the window: the drop is ours before the web view sees it.
    drop = std::make_unique<DropContext>(DropContext{spec.onFilesDropped});
    GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
    g_signal_connect(target, "drop", G_CALLBACK(onDrop), drop.get());
    gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(target));
  }
  return window;
}

}  // namespace

Expected<std::unique_ptr<Window>> createWindow(const WindowConfig& config, const WebViewSpec& spec,
                                               const WindowIcon* icon) {
  g_set_prgname("com.halvenor.ferrodoc");
  auto scheme = std::make_unique<SchemeContext>(SchemeContext{spec.schemeHandler});
  WebKitWebContext* context = newWebContext(spec, scheme.get());
  WebKitNetworkSession* session = webkit_network_session_new(spec.dataDirectory.c_str(),
                                                             spec.cacheDirectory.c_str());
  refuseNetwork(session);
  WebKitSettings* settings = newSettings(config);
  auto channel = std::make_unique<ChannelContext>();
  scheme->channel = channel.get();
  std::unique_ptr<ReadyContext> ready;
  WebKitUserContentManager* content = newContentManager(config, spec, channel.get(), ready);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "network-session", session, "settings", settings,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", gboolean(spec.automation),
                                            nullptr));
  watchDownloads(session);
  g_object_unref(settings);
  g_object_unref(session);
  g_object_unref(content);
  if (!view) return Error{"the web view could not be created"};
  channel->view = WEBKIT_WEB_VIEW(view);
  auto state = std::make_unique<ViewState>();
  std::unique_ptr<AutomationContext> automation;
  watchView(context, view, state.get(), spec.automation, automation);

  std::unique_ptr<DropContext> drop;
  GtkWidget* window = newWindow(config, spec, view, state.get(), drop);
  gtk_widget_realize(window);
  if (icon) setX11Icon(window, *icon);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), spec.startUrl.c_str());
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (config.visible) gtk_window_present(GTK_WINDOW(window));
  if (config.focus) gtk_widget_grab_focus(view);

  auto result = std::make_unique<GtkWebWindow>(config.label, window, std::move(scheme),
                                               std::move(automation), std::move(ready),
                                               std::move(channel), std::move(state));
  result->view_ = WEBKIT_WEB_VIEW(view);
  result->drop_ = std::move(drop);
  return std::unique_ptr<Window>(std::move(result));
}

}  // namespace ferrodoc::platform

/*
 * Shows a tray icon with a menu through a library opened with dlopen, so the program starts
 * without it. create_tray gets the function table from load_api, creates the indicator and menu,
 * and hands both to an IndicatorTray. The menu entries then report their ids through that object's
 * copy of the options, so the caller's options need not outlive the call.
 */
#include "platform/tray.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include "platform/gobject_ptr.hpp"

namespace platform {
namespace {

// The few entry points we call, declared by their documented C signatures.
struct IndicatorApi {
  // create, set_status and set_menu are required by load_api; set_icon_full and set_title may be
  // null and are tested before use.
  void* (*create)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status)(void* indicator, int status) = nullptr;
  void (*set_menu)(void* indicator, GtkMenu* menu) = nullptr;
  void (*set_icon_full)(void* indicator, const char* icon_name, const char* description) = nullptr;
  void (*set_title)(void* indicator, const char* title) = nullptr;
  void (*set_secondary_target)(void* indicator, GtkWidget* item) = nullptr;
};
// This and the status numbers below stand in for the library's enums, as its header is not
// included.
constexpr int kCategoryApplicationStatus = 0;
// Where each menu entry keeps the id its activation reports.
constexpr const char* kItemIdKey = "tray-item-id";
constexpr int kStatusPassive = 0;
constexpr int kStatusActive = 1;

// The lookup runs once, and its outcome, failure included, is kept for the life of the process.
// The first library that opens is the one used: if it lacks a required entry point, later names
// are not tried. The handle stays open because the function pointers lead into it.
std::expected<IndicatorApi, std::string> load_api() {
  static std::expected<IndicatorApi, std::string> loaded = []() -> std::expected<IndicatorApi, std::string> {
    void* handle = nullptr;
    for (const auto& name : app_indicator_library_names())
      if ((handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL))) break;
    if (!handle) return std::unexpected(std::string("no app-indicator library found"));
    IndicatorApi api;
    api.create = reinterpret_cast<decltype(api.create)>(dlsym(handle, "app_indicator_new"));
    api.set_status = reinterpret_cast<decltype(api.set_status)>(dlsym(handle, "app_indicator_set_status"));
    api.set_menu = reinterpret_cast<decltype(api.set_menu)>(dlsym(handle, "app_indicator_set_menu"));
    api.set_icon_full = reinterpret_cast<decltype(api.set_icon_full)>(dlsym(handle, "app_indicator_set_icon_full"));
    api.set_title = reinterpret_cast<decltype(api.set_title)>(dlsym(handle, "app_indicator_set_title"));
    api.set_secondary_target = reinterpret_cast<decltype(api.set_secondary_target)>(
        dlsym(handle, "app_indicator_set_secondary_activate_target"));
    if (!api.create || !api.set_status || !api.set_menu)
      return std::unexpected(std::string("the app-indicator library lacks its entry points"));
    return api;
  }();
  return loaded;
}

class IndicatorTray final : public Tray {
 public:
  IndicatorTray(IndicatorApi api, GObjectPtr<GObject> indicator, GObjectPtr<GtkWidget> menu, TrayOptions options)
      : api_(api), indicator_(std::move(indicator)), menu_(std::move(menu)), options_(std::move(options)) {}
  // Runs before the members release their references, so the indicator is still valid when it is
  // hidden.
  ~IndicatorTray() override { api_.set_status(indicator_.get(), kStatusPassive); }
  void set_visible(bool visible) override {
    api_.set_status(indicator_.get(), visible ? kStatusActive : kStatusPassive);
  }
  const TrayOptions& options() const { return options_; }

 private:
  IndicatorApi api_;
  GObjectPtr<GObject> indicator_;
  GObjectPtr<GtkWidget> menu_;
  TrayOptions options_;
};

}  // namespace

const std::vector<std::string>& app_indicator_library_names() {
  static const std::vector<std::string> names{"libayatana-appindicator3.so.1", "libappindicator3.so.1",
                                              "libayatana-appindicator3.so", "libappindicator3.so"};
  return names;
}

std::expected<std::unique_ptr<Tray>, std::string> create_tray(const TrayOptions& options) {
  auto api = load_api();
  if (!api) return std::unexpected(api.error());
  std::string icon = options.icon_file.string();
  GObjectPtr<GObject> owned_indicator(
      static_cast<GObject*>(api->create(options.id.c_str(), icon.c_str(), kCategoryApplicationStatus)));
  if (!owned_indicator) return std::unexpected(std::string("the tray icon could not be created"));
  // A new GTK widget has a floating reference; sinking it gives a real one for the pointer to own.
  GObjectPtr<GtkWidget> owned_menu(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  // Plain pointers are taken now because the owning ones are moved into the tray next.
  GObject* indicator = owned_indicator.get();
  GtkWidget* menu = owned_menu.get();
  // Built before the menu entries because their handlers receive its address. That address stays
  // the same when the unique_ptr is returned, since only the pointer moves.
  auto tray = std::make_unique<IndicatorTray>(*api, std::move(owned_indicator), std::move(owned_menu), options);
  for (const auto& item : options.menu) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(entry, item.enabled);
    // The entry owns this copy of the id and deletes it when it is destroyed, so the handler does
    // not depend on the options' menu list.
    g_object_set_data_full(G_OBJECT(entry), kItemIdKey, new std::string(item.id),
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                       auto* owner = static_cast<IndicatorTray*>(data);
                       auto* item_id = static_cast<std::string*>(g_object_get_data(G_OBJECT(mi), kItemIdKey));
                       if (owner->options().on_menu && item_id) owner->options().on_menu(*item_id);
                     }),
                     tray.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  // GTK widgets start hidden; without this the menu would open with no entries showing.
  gtk_widget_show_all(menu);
  // The tooltip text is passed on as the icon's description and, below, as the indicator's title.
  if (api->set_icon_full) api->set_icon_full(indicator, icon.c_str(), options.tooltip.c_str());
  if (api->set_title) api->set_title(indicator, options.tooltip.c_str());
  api->set_menu(indicator, GTK_MENU(menu));
  // Last, so that the icon appears with its menu and title already in place.
  api->set_status(indicator, kStatusActive);
  return tray;
}

}  // namespace platform

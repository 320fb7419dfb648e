// The shell plugins the interface calls directly ("plugin:name|op"): events,
// app information, windows, message dialogs, notifications, the link opener,
// the process and the updater. Every call passes the access list first; a
// window operation acts on the calling window only.
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>

#include "app/commands/updater.hpp"
#include "app/dispatcher.hpp"
#include "attachments/save.hpp"
#include "base/util/text.hpp"
#include "platform/notification_text.hpp"
#include "shell/config/opener_url.hpp"
#include "platform/opener.hpp"
#include "shell/shell.hpp"
#include "updater/install.hpp"

namespace qv::shell {

namespace {

std::atomic<uint64_t> g_next_listener{1};

const json::Value* arg(const json::Value& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string string_arg(const json::Value& args, const char* key) {
  const json::Value* v = arg(args, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Notifications: org.freedesktop.Notifications.Notify on the session bus.
// Whether the server reads the body as markup is asked once per run
// (GetCapabilities, "body-markup"); the texts are prepared accordingly.
std::optional<bool> g_body_markup;

using NotifyReply = std::function<void(bool, json::Value)>;

void send_notify(GDBusConnection* bus, const std::string& app_name, const platform::NotificationText& text, NotifyReply reply) {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* params = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "mail-unread", text.summary.c_str(),
                                   text.body.c_str(), &actions, &hints, -1);
  auto* boxed = new NotifyReply(std::move(reply));
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        auto* fn = static_cast<NotifyReply*>(p);
        GError* err = nullptr;
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
        if (r) {
          g_variant_unref(r);
          (*fn)(true, json::Value(nullptr));
        } else {
          (*fn)(false, json::Value(err ? err->message : "notification failed"));
          g_clear_error(&err);
        }
        delete fn;
      },
      boxed);
}

void notify(const std::string& app_name, const std::string& title, const std::string& body, NotifyReply reply) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    reply(false, json::Value("no desktop notification service"));
    return;
  }
  if (g_body_markup) {
    send_notify(bus, app_name, platform::notification_text(title, body, *g_body_markup), std::move(reply));
    g_object_unref(bus);
    return;
  }
  struct Pending {
    GDBusConnection* bus;
    std::string app_name, title, body;
    NotifyReply reply;
  };
  auto* pending = new Pending{bus, app_name, title, body, std::move(reply)};
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
        GError* err = nullptr;
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
        if (r) {
          bool markup = false;
          GVariantIter* caps = nullptr;
          const gchar* cap = nullptr;
          g_variant_get(r, "(as)", &caps);
          while (g_variant_iter_loop(caps, "&s", &cap))
            if (std::string_view(cap) == "body-markup") markup = true;
          g_variant_iter_free(caps);
          g_variant_unref(r);
          g_body_markup = markup;
        } else {
          g_clear_error(&err);
        }
        // Without an answer the body is escaped: at worst the entities show,
        // never a sender's markup.
        send_notify(pending->bus, pending->app_name,
                    platform::notification_text(pending->title, pending->body, g_body_markup.value_or(true)),
                    std::move(pending->reply));
        g_object_unref(pending->bus);
      },
      pending);
}

// A message dialog with custom buttons; answers the pressed button's label.
void message_dialog(GtkWindow* parent, const json::Value& args, std::function<void(bool, json::Value)> reply) {
  std::string message = string_arg(args, "message");
  std::string title = string_arg(args, "title");
  std::string kind = string_arg(args, "kind");
  std::string ok = "OK", cancel;
  if (const json::Value* b = arg(args, "buttons"); b && b->is_object()) {
    if (auto it = b->find("OkCancelCustom"); it != b->end() && it->is_array() && it->size() == 2 &&
                                               (*it)[0].is_string() && (*it)[1].is_string()) {
      ok = (*it)[0].get<std::string>();
      cancel = (*it)[1].get<std::string>();
    } else if (auto it2 = b->find("OkCustom"); it2 != b->end() && it2->is_string()) {
      ok = it2->get<std::string>();
    }
  } else if (b && b->is_string() && b->get<std::string>() == "OkCancel") {
    cancel = "Cancel";
  }
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  if (!cancel.empty()) gtk_dialog_add_button(GTK_DIALOG(d), cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), ok.c_str(), GTK_RESPONSE_OK);
  struct Ctx {
    std::function<void(bool, json::Value)> reply;
    std::string ok, cancel;
  };
  auto* c = new Ctx{std::move(reply), ok, cancel.empty() ? ok : cancel};
  g_signal_connect_data(d, "response", G_CALLBACK(+[](GtkDialog* dlg, int response, gpointer p) {
                          auto* c = static_cast<Ctx*>(p);
                          c->reply(true, json::Value(response == GTK_RESPONSE_OK ? c->ok : c->cancel));
                          gtk_widget_destroy(GTK_WIDGET(dlg));
                        }),
                        c, [](gpointer p, GClosure*) { delete static_cast<Ctx*>(p); }, GConnectFlags(0));
  gtk_widget_show_all(d);
}

}  // namespace

void Shell::run_plugin(PluginCall&& call) {
  auto& reply = call.reply;
  // The access list: only granted operations, only for the window kinds it names.
  if (!ctx_->access.allows(call.key, call.window)) {
    reply(false, json::Value(not_allowed_by_acl_text(call.key)));
    return;
  }
  Window* self = window(call.window);
  const json::Value& a = call.args;
  const std::string& k = call.key;

  if (k == "plugin:event|listen") {
    if (!arg(a, "event") || !arg(a, "event")->is_string()) {
      reply(false, json::Value("invalid args `event` for command `listen`: missing event"));
      return;
    }
    uint64_t id = g_next_listener.fetch_add(1);
    if (self && arg(a, "event")->get<std::string>() == kCloseRequested) self->close_listeners.insert(id);
    reply(true, json::Value(id));
  } else if (k == "plugin:event|unlisten") {
    if (const json::Value* id = arg(a, "eventId"); self && id && id->is_number_unsigned())
      self->close_listeners.erase(id->get<uint64_t>());
    reply(true, json::Value(nullptr));
  } else if (k == "plugin:event|emit") {
    deliver_event("", string_arg(a, "event"), arg(a, "payload") ? *arg(a, "payload") : json::Value(nullptr));
    reply(true, json::Value(nullptr));
  } else if (k == "plugin:event|emit_to") {
    std::string label;
    if (const json::Value* t = arg(a, "target"); t && t->is_object()) label = string_arg(*t, "label");
    if (!label.empty())
      deliver_event(label, string_arg(a, "event"), arg(a, "payload") ? *arg(a, "payload") : json::Value(nullptr));
    reply(true, json::Value(nullptr));
  } else if (k == "plugin:app|version") {
    reply(true, json::Value(ctx_->version.text()));
  } else if (k == "plugin:app|name") {
    reply(true, json::Value(ctx_->product_name));
  } else if (k == "plugin:app|identifier") {
    reply(true, json::Value(ctx_->identifier));
  } else if (k == "plugin:resources|close") {
    if (const json::Value* rid = arg(a, "rid"); rid && rid->is_number_unsigned())
      commands::close_update_resource(rid->get<uint64_t>());
    reply(true, json::Value(nullptr));
  } else if (k == "plugin:window|set_title") {
    if (self) gtk_window_set_title(GTK_WINDOW(self->window), string_arg(a, "value").c_str());
    reply(true, json::Value(nullptr));
  } else if (k == "plugin:window|title") {
    reply(true, json::Value(self ? gtk_window_get_title(GTK_WINDOW(self->window)) : ""));
  } else if (k == "plugin:window|close") {
    // Like the title bar's close button: the page is asked first when it listens.
    reply(true, json::Value(nullptr));
    if (self) gtk_window_close(GTK_WINDOW(self->window));
  } else if (k == "plugin:window|destroy") {
    reply(true, json::Value(nullptr));
    if (self) gtk_widget_destroy(self->window);
  } else if (k == "plugin:window|quit_step") {
    windows::QuitStep step;
    if (windows::parse_quit_step(string_arg(a, "step"), step)) quit_step(call.window, step);
    reply(true, json::Value(nullptr));
  } else if (k == "plugin:window|set_theme") {
    // GTK 3 has one theme preference per process; the interface paints its own palette.
    // Null (the system's theme) drops the process's own choice, so the menu
    // bars take the desktop's preference again instead of keeping the last
    // dark or light one.
    const json::Value* v = arg(a, "value");
    GtkSettings* s = gtk_settings_get_default();
    if (s && v && v->is_string())
      g_object_set(s, "gtk-application-prefer-dark-theme", v->get<std::string>() == "dark", nullptr);
    else if (s)
      gtk_settings_reset_property(s, "gtk-application-prefer-dark-theme");
    reply(true, json::Value(nullptr));
  } else if (k == "plugin:window|set_badge_count") {
    // X11 has no application badge; the count is accepted and shown nowhere.
    reply(true, json::Value(nullptr));
  } else if (k == "plugin:window|start_dragging") {
    if (self) {
      GdkDisplay* dpy = gtk_widget_get_display(self->window);
      GdkSeat* seat = gdk_display_get_default_seat(dpy);
      GdkDevice* ptr = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (ptr) {
        int x = 0, y = 0;
        gdk_device_get_position(ptr, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(self->window), 1, x, y, GDK_CURRENT_TIME);
      }
    }
    reply(true, json::Value(nullptr));
  } else if (k == "plugin:window|inner_size" || k == "plugin:window|outer_size") {
    int w = 0, h = 0;
    if (self) gtk_window_get_size(GTK_WINDOW(self->window), &w, &h);
    reply(true, json::Value{{"width", w}, {"height", h}});
  } else if (k == "plugin:window|scale_factor") {
    reply(true, json::Value(self ? gtk_widget_get_scale_factor(self->window) : 1));
  } else if (k == "plugin:window|is_focused") {
    reply(true, json::Value(self ? bool(gtk_window_is_active(GTK_WINDOW(self->window))) : false));
  } else if (k == "plugin:window|is_visible") {
    reply(true, json::Value(self ? bool(gtk_widget_get_visible(self->window)) : false));
  } else if (k == "plugin:window|get_all_windows") {
    json::Value list = json::Value::array();
    for (const auto& l : labels()) list.push_back(l);
    reply(true, list);
  } else if (k == "plugin:dialog|message") {
    message_dialog(self ? GTK_WINDOW(self->window) : nullptr, a, std::move(reply));
  } else if (k == "plugin:notification|is_permission_granted") {
    reply(true, json::Value(true));
  } else if (k == "plugin:notification|request_permission") {
    reply(true, json::Value("granted"));
  } else if (k == "plugin:notification|notify") {
    const json::Value* o = arg(a, "options");
    const json::Value& opts = o ? *o : a;
    notify(ctx_->product_name, string_arg(opts, "title"), string_arg(opts, "body"), std::move(reply));
  } else if (k == "plugin:opener|open_url") {
    std::string url = string_arg(a, "url");
    auto handed = url_for_opener(url);
    if (!handed || !ctx_->access.url_in_opener_scope(*handed)) {
      reply(false, json::Value(handed ? "Not allowed to open url " + text::clip(url) : handed.error()));
      return;
    }
    // The desktop's default handler through GIO; never a shell.
    g_app_info_launch_default_for_uri_async(handed->c_str(), nullptr, nullptr, nullptr, nullptr);
    reply(true, json::Value(nullptr));
  } else if (k == "plugin:opener|reveal_item_in_dir") {
    std::string path = string_arg(a, "path");
    if (path.empty() || path[0] != '/') {
      reply(false, json::Value("Not an absolute path: " + text::clip(path)));
      return;
    }
    // Only a file this app saved: a page cannot have the file manager
    // show (and so open) any other file of the user's.
    if (!attachments::saved_by_this_app(path)) {
      reply(false, json::Value("Not a file this app saved: " + text::clip(path)));
      return;
    }
    // Shows the file in the file manager, else opens its folder.
    (void)platform::reveal_in_file_manager(path);
    reply(true, json::Value(nullptr));
  } else if (k == "plugin:process|restart") {
    reply(true, json::Value(nullptr));
    std::vector<char*> argv;
    for (const auto& s : opts_.argv) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    // The executable's path, not /proc/self/exe: after an update that link
    // still names the replaced program.
    auto exe = updater::current_executable();
    execv(exe.empty() ? "/proc/self/exe" : exe.c_str(), argv.data());
    _exit(1);
  } else if (k == "plugin:process|exit") {
    const json::Value* c = arg(a, "code");
    _exit(c && c->is_number_integer() ? c->get<int>() : 0);
  } else if (k.rfind("plugin:updater|", 0) == 0) {
    commands::UpdaterCall uc;
    uc.op = k.substr(std::string_view("plugin:updater|").size());
    uc.args = a;
    uc.reply = Reply(reply);
    // Channel messages reach the calling window as events of the channel's name.
    uc.send = [this, label = call.window](const std::string& event, json::Value message) {
      post_to_main([this, label, event, message = std::move(message)] { deliver_event(label, event, message); });
    };
    uc.restart = [this](std::filesystem::path exe) {
      post_to_main([this, exe] {
        std::vector<char*> argv;
        for (const auto& s : opts_.argv) argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(1);
      });
    };
    commands::run_updater(handle_, ctx_->updater, ctx_->version, std::move(uc));
  } else {
    reply(false, json::Value(command_not_found_text(k)));
  }
}

}  // namespace qv::shell

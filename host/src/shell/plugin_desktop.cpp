// The desktop plugins: message dialogs, notifications and the link and file
// opener.
#include <memory>
#include <optional>

#include "attachments/save.hpp"
#include "base/util/text.hpp"
#include "platform/notification_text.hpp"
#include "platform/opener.hpp"
#include "shell/config/opener_url.hpp"
#include "shell/plugin_table.hpp"

namespace qv::shell::plugin {

namespace {

// Notifications: org.freedesktop.Notifications.Notify on the session bus.
// Whether the server reads the body as markup is asked once per run
// (GetCapabilities, "body-markup"); the texts are prepared accordingly.
std::optional<bool> g_body_markup;

using NotifyReply = std::function<void(bool, json::Value)>;

// Holds the texts of one notification until the Notify call is made; title and body are raw, and
// platform::notification_text turns them into the summary and body actually sent.
struct Notification {
  std::string app_name;
  // The desktop entry's name without ".desktop": the server takes the
  // application's name and icon from it.
  std::string desktop_entry;
  std::string title, body;
};

// Builds the Notify arguments (replaces id 0 for a new notification, icon "mail-unread", no
// actions, only the desktop-entry hint, expire timeout -1 for the server's default) and calls it
// asynchronously with a 5000 ms timeout. The callback calls the reply exactly once: true with null
// on success, false with the error's message otherwise.
void send_notify(GDBusConnection* bus, const Notification& n, const platform::NotificationText& text,
                 NotifyReply reply) {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.desktop_entry.c_str()));
  GVariant* params = g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, "mail-unread", text.summary.c_str(),
                                   text.body.c_str(), &actions, &hints, -1);
  // The reply is moved to the heap so it outlives this call; the callback deletes it after calling
  // it.
  auto* boxed = new NotifyReply(std::move(reply));
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        auto* fn = static_cast<NotifyReply*>(p);
        GError* err = nullptr;
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
        // The returned notification id is not needed and is dropped.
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

// Answers at once with a failure when there is no session bus. If the markup capability is already
// known, it sends straight away. Otherwise it first asks GetCapabilities and sends from that
// answer, so the first notification of a run needs two calls in sequence.
void notify(Notification n, NotifyReply reply) {
  // The connection is a new reference, released once the call that uses it has been started; the
  // error is discarded.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    reply(false, json::Value("no desktop notification service"));
    return;
  }
  // Set only after a GetCapabilities call succeeds, so a failed ask is repeated with the next
  // notification.
  if (g_body_markup) {
    send_notify(bus, n, platform::notification_text(n.title, n.body, *g_body_markup), std::move(reply));
    g_object_unref(bus);
    return;
  }
  // Carries the bus reference, the notification and the reply across the GetCapabilities call; the
  // unique_ptr in the callback frees it on every path.
  struct Pending {
    GDBusConnection* bus;
    Notification n;
    NotifyReply reply;
  };
  auto* pending = new Pending{bus, std::move(n), std::move(reply)};
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
        GError* err = nullptr;
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
        if (r) {
          // Markup counts as supported only when "body-markup" is one of the listed capabilities.
          bool markup = false;
          GVariantIter* caps = nullptr;
          const gchar* cap = nullptr;
          g_variant_get(r, "(as)", &caps);
          // "&s" borrows each string from the variant, so nothing is freed per item.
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
        const Notification& n = pending->n;
        send_notify(pending->bus, n, platform::notification_text(n.title, n.body, g_body_markup.value_or(true)),
                    std::move(pending->reply));
        g_object_unref(pending->bus);
      },
      pending);
}

// A message dialog with custom buttons; answers the pressed button's label.
void message_dialog(GtkWindow* parent, const std::string& message, const std::string& title, const std::string& kind,
                    const json::Value& buttons, std::function<void(bool, json::Value)> reply) {
  // Chooses the button labels. {"OkCancelCustom": ["Send", "Discard"]} gives Discard (cancel) and
  // Send (ok); {"OkCustom": "Done"} gives a single Done; the string "OkCancel" gives OK and
  // Cancel. Any other shape gives a single OK.
  std::string ok = "OK", cancel;
  if (buttons.is_object()) {
    if (const json::Value* pair = json::member(buttons, "OkCancelCustom");
        pair && pair->is_array() && pair->size() == 2 && (*pair)[0].is_string() && (*pair)[1].is_string()) {
      ok = (*pair)[0].get<std::string>();
      cancel = (*pair)[1].get<std::string>();
    } else if (const json::Value* label = json::member(buttons, "OkCustom"); label && label->is_string()) {
      ok = label->get<std::string>();
    }
  } else if (buttons.is_string() && buttons.get<std::string>() == "OkCancel") {
    cancel = "Cancel";
  }
  // Any kind other than "warning" or "error" shows as information.
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                        : kind == "error" ? GTK_MESSAGE_ERROR
                                          : GTK_MESSAGE_INFO;
  // The "%s" format keeps a '%' in the message from being read as a format directive.
  GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  // Cancel is added before OK, so OK comes last.
  if (!cancel.empty()) gtk_dialog_add_button(GTK_DIALOG(d), cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), ok.c_str(), GTK_RESPONSE_OK);
  struct Ctx {
    std::function<void(bool, json::Value)> reply;
    std::string ok, cancel;
  };
  // Without a cancel button the cancel answer is the ok label, so closing a plain "OK" dialog by
  // its window or Escape still answers "OK". With one, every response other than OK answers the
  // cancel label.
  auto* c = new Ctx{std::move(reply), ok, cancel.empty() ? ok : cancel};
  g_signal_connect_data(
      d, "response", G_CALLBACK(+[](GtkDialog* dlg, int response, gpointer p) {
        auto* c = static_cast<Ctx*>(p);
        // The reply always reports success; only the label tells the buttons apart. The dialog is
        // destroyed after the first response.
        c->reply(true, json::Value(response == GTK_RESPONSE_OK ? c->ok : c->cancel));
        gtk_widget_destroy(GTK_WIDGET(dlg));
      }),
      c, [](gpointer p, GClosure*) { delete static_cast<Ctx*>(p); }, GConnectFlags(0));
  gtk_widget_show_all(d);
}

// Gives an empty string when the member is missing or is not a string.
std::string text_of(const json::Value& v, const char* key) {
  const json::Value* m = json::member(v, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

}  // namespace

std::vector<Row> dialog_rows() {
  return {
      row(
          "plugin:dialog|message",
          [](Call& c, std::string message, std::string title, std::string kind, json::Value buttons) {
            // The dialog is modal over the calling window when there is one, and has no parent
            // otherwise.
            message_dialog(c.self ? GTK_WINDOW(c.self->window) : nullptr, message, title, kind, buttons,
                           std::move(c.reply));
          },
          Text{"message"}, Text{"title"}, Text{"kind"}, Member{"buttons"}),
  };
}

std::vector<Row> notification_rows() {
  return {
      row("plugin:notification|is_permission_granted", [](Call& c) { c.ok(json::Value(true)); }),
      row("plugin:notification|request_permission", [](Call& c) { c.ok(json::Value("granted")); }),
      // The page's notification binding sends {options: {title, body}}; a
      // call with the texts at the top level is read the same.
      row(
          "plugin:notification|notify",
          [](Call& c, json::Value args) {
            const json::Value* options = json::member(args, "options");
            // Falls back to the whole arguments when there is no "options" member.
            const json::Value& o = options ? *options : args;
            const ApplicationContext& ctx = c.shell.context();
            // The product name becomes the notification's app name and the identifier its desktop
            // entry; the call's reply is handed on to be answered when the notification is sent or
            // fails.
            notify({ctx.product_name, ctx.identifier, text_of(o, "title"), text_of(o, "body")}, std::move(c.reply));
          },
          Whole{}),
  };
}

std::vector<Row> opener_rows() {
  return {
      row(
          "plugin:opener|open_url",
          [](Call& c, std::string url) {
            auto handed = url_for_opener(url);
            // A URL that url_for_opener cannot convert fails with that function's error; a
            // converted URL outside the opener scope fails with the clipped original URL.
            if (!handed || !c.shell.context().access.url_in_opener_scope(*handed)) {
              c.fail(handed ? "Not allowed to open url " + text::clip(url) : handed.error());
              return;
            }
            // The desktop's default handler through GIO; never a shell.
            g_app_info_launch_default_for_uri_async(handed->c_str(), nullptr, nullptr, nullptr, nullptr);
            c.ok();
          },
          Text{"url"}),
      row(
          "plugin:opener|reveal_item_in_dir",
          [](Call& c, std::string path) {
            // An empty or relative path is rejected before any file check.
            if (path.empty() || path[0] != '/') {
              c.fail("Not an absolute path: " + text::clip(path));
              return;
            }
            // Only a file this app saved: a page cannot have the file manager
            // show (and so open) any other file of the user's.
            if (!attachments::saved_by_this_app(path)) {
              c.fail("Not a file this app saved: " + text::clip(path));
              return;
            }
            // Shows the file in the file manager, else opens its folder.
            (void)platform::reveal_in_file_manager(path);
            c.ok();
          },
          Text{"path"}),
  };
}

}  // namespace qv::shell::plugin

// The dock badge's signal on a private session bus: a listener of its own
// connection hears the launcher entry's Update with the app's URI, the
// count and whether it shows, as Dash to Dock and KDE's task manager read it.
#include "platform/launcher_entry.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "integration/desktop/private_bus.hpp"

namespace qv {
namespace {

struct Heard {
  std::string sender_path, app_uri;
  std::optional<int64_t> count;
  std::optional<bool> visible;
};

// A dbus-daemon of the test program's own (private_bus.hpp).
class LauncherEntry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string& address = test::private_session_bus();
    ASSERT_FALSE(address.empty());
    GError* err = nullptr;
    listener_ =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &err);
    ASSERT_NE(listener_, nullptr) << (err ? err->message : "");
  }
  static void TearDownTestSuite() {
    if (listener_) g_object_unref(listener_);
  }

  // The Update signals heard while `send` runs, waiting (generously, for a
  // loaded machine) until `want` have come.
  std::vector<Heard> listen(const std::function<void()>& send, size_t want) {
    std::vector<Heard> heard;
    guint id = g_dbus_connection_signal_subscribe(
        listener_, nullptr, platform::kLauncherEntryInterface, "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* params,
           gpointer p) {
          auto* out = static_cast<std::vector<Heard>*>(p);
          Heard h;
          h.sender_path = path;
          if (g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv})"))) {
            const gchar* uri = nullptr;
            GVariant* props = nullptr;
            g_variant_get(params, "(&s@a{sv})", &uri, &props);
            h.app_uri = uri;
            gint64 count = 0;
            gboolean visible = FALSE;
            if (g_variant_lookup(props, "count", "x", &count)) h.count = count;
            if (g_variant_lookup(props, "count-visible", "b", &visible)) h.visible = visible;
            g_variant_unref(props);
          }
          out->push_back(h);
        },
        &heard, nullptr);
    // The subscription's match rule reaches the bus before anything is sent.
    g_dbus_connection_flush_sync(listener_, nullptr, nullptr);
    GError* err = nullptr;
    GVariant* ping =
        g_dbus_connection_call_sync(listener_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    if (ping) g_variant_unref(ping);
    g_clear_error(&err);
    send();
    const gint64 until = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (heard.size() < want && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
    g_dbus_connection_signal_unsubscribe(listener_, id);
    return heard;
  }

  static inline GDBusConnection* listener_ = nullptr;
};

TEST_F(LauncherEntry, CountAndItsRemovalReachTheDock) {
  auto heard = listen(
      [] {
        ASSERT_TRUE(platform::show_launcher_count("com.quorvane.app.desktop", 12));
        ASSERT_TRUE(platform::show_launcher_count("com.quorvane.app.desktop", 0));
      },
      2);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].sender_path, platform::kLauncherEntryPath);
  EXPECT_EQ(heard[0].app_uri, "application://com.quorvane.app.desktop");
  EXPECT_EQ(heard[0].count, 12);
  EXPECT_EQ(heard[0].visible, true);
  EXPECT_EQ(heard[1].app_uri, "application://com.quorvane.app.desktop");
  EXPECT_EQ(heard[1].count, 0);
  EXPECT_EQ(heard[1].visible, false);
}

// A count beyond the signal's signed 64-bit field is shown as its largest value.
TEST_F(LauncherEntry, HugeCountIsClamped) {
  auto heard = listen([] { ASSERT_TRUE(platform::show_launcher_count("x.desktop", UINT64_MAX)); }, 1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].count, INT64_MAX);
  EXPECT_EQ(heard[0].visible, true);
}

}  // namespace
}  // namespace qv

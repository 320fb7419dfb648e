// A later start on a profile that an earlier copy holds, on a private
// session bus: the earlier copy is played here on a thread of its own (its
// lock on instance.lock, its bus name, its answers to Present), from
// serving to starting, ending, called off and hung.
#include "platform/profile_claim.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "integration/desktop/private_bus.hpp"
#include "support/test_app.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::ProfileClaim;

// What the earlier copy does, in milliseconds from its start.
struct Plan {
  int name_after = 0;    // takes its bus name then; -1: never
  int ending_until = 0;  // answers Present with "ending" until then
  int ends_after = -1;   // lets go of its lock and its bus connection then; -1: not during the test
  bool answers = true;   // false: never answers Present (its main loop hangs)
};

class EarlierCopy {
 public:
  EarlierCopy(const std::filesystem::path& dir, const std::string& address, Plan plan) : plan_(plan) {
    std::filesystem::create_directories(dir);
    fd_ = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    ctx_ = g_main_context_new();
    // Its method calls are heard on its own thread's context.
    g_main_context_push_thread_default(ctx_);
    GError* err = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(address.c_str(),
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, &err);
    EXPECT_NE(bus_, nullptr) << (err ? err->message : "");
    g_clear_error(&err);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='com.quorvane.app.Instance'><method name='Present'/></interface></node>", nullptr);
    g_dbus_connection_register_object(bus_, platform::kProfileObjectPath, node->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(ctx_);
    name_ = platform::profile_bus_name(dir);
    started_ = g_get_monotonic_time();
    if (plan_.name_after == 0) take_name();
    thread_ = std::thread([this] { run(); });
  }
  ~EarlierCopy() {
    stop_ = true;
    thread_.join();
    end();
    g_main_context_unref(ctx_);
  }

 private:
  int elapsed_ms() const { return int((g_get_monotonic_time() - started_) / 1000); }

  void take_name() {
    GVariant* r = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name_.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    EXPECT_NE(r, nullptr);
    if (r) g_variant_unref(r);
  }

  void run() {
    g_main_context_push_thread_default(ctx_);
    bool named = plan_.name_after == 0;
    while (!stop_) {
      if (!named && plan_.name_after > 0 && elapsed_ms() >= plan_.name_after) {
        take_name();
        named = true;
      }
      if (plan_.ends_after >= 0 && elapsed_ms() >= plan_.ends_after) end();
      while (g_main_context_iteration(ctx_, FALSE)) {}
      g_usleep(5000);
    }
    g_main_context_pop_thread_default(ctx_);
  }

  // As the process's end does: the kernel lets go of the lock, the bus
  // drops the connection and its name.
  void end() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    for (auto* inv : unanswered_) g_object_unref(inv);
    unanswered_.clear();
    if (!bus_) return;
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    bus_ = nullptr;
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer p) {
    auto* self = static_cast<EarlierCopy*>(p);
    if (!self->plan_.answers) {
      self->unanswered_.push_back(invocation);
    } else if (self->elapsed_ms() < self->plan_.ending_until) {
      g_dbus_method_invocation_return_dbus_error(invocation, platform::kProfileEndingError, "This copy is ending");
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  Plan plan_;
  int fd_ = -1;
  GMainContext* ctx_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string name_;
  gint64 started_ = 0;
  std::vector<GDBusMethodInvocation*> unanswered_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A dbus-daemon of the test program's own (private_bus.hpp).
class ProfileClaimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    address_ = test::private_session_bus();
    ASSERT_FALSE(address_.empty());
  }

  static inline std::string address_;
};

// Short spans, with room for a loaded machine: a copy that is starting
// takes its name well inside the settle span, and one that ends takes
// three of them.
constexpr platform::ClaimLimits kLimits{1000ms, 1000ms, 20ms};

struct Row {
  const char* name;
  std::optional<Plan> earlier;
  ProfileClaim want;
};

TEST_F(ProfileClaimTest, ALaterStartServesHandsOverOrSaysBusy) {
  const Row rows[] = {
      {"no copy runs", std::nullopt, ProfileClaim::Serving},
      {"a copy serves the profile", Plan{}, ProfileClaim::HandedOver},
      {"a copy is starting: its name comes a moment after its lock", Plan{200}, ProfileClaim::HandedOver},
      {"a copy ends, quitting for longer than the settle span", Plan{0, 3000, 3000}, ProfileClaim::Serving},
      {"a copy's quit, longer than the settle span, is called off", Plan{0, 3000}, ProfileClaim::HandedOver},
      {"a copy holds the lock and never takes its name", Plan{-1}, ProfileClaim::Busy},
      {"a copy holds its name and never answers", Plan{0, 0, -1, false}, ProfileClaim::Busy},
  };
  test::TempDir tmp;
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto dir = tmp.path() / std::to_string(n++);
    std::optional<EarlierCopy> earlier;
    if (row.earlier) earlier.emplace(dir, address_, *row.earlier);
    const auto claimed = platform::claim_profile(
        dir, [] { return platform::Presented::Shown; }, kLimits);
    EXPECT_EQ(claimed, row.want);
  }
}

}  // namespace
}  // namespace qv

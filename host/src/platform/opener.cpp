#include "platform/opener.hpp"

#include <gio/gio.h>

#include <algorithm>

namespace qv::platform {

namespace {
// Takes ownership of the GError and frees it; a null error or message yields `fallback`.
std::string take_error(GError* err, const char* fallback) {
  std::string msg = err && err->message ? err->message : fallback;
  if (err) g_error_free(err);
  return msg;
}
}  // namespace

Expected<void, std::string> open_with_default_app(const std::filesystem::path& file) {
  GFile* f = g_file_new_for_path(file.c_str());
  gchar* uri = g_file_get_uri(f);
  g_object_unref(f);
  GError* err = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &err);
  g_free(uri);
  if (!ok) return unexpected(take_error(err, "no application could open the file"));
  return {};
}

Expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& file) {
  GFile* f = g_file_new_for_path(file.c_str());
  gchar* uri = g_file_get_uri(f);
  GError* err = nullptr;
  bool shown = false;
  // A missing session bus leaves `shown` false, so the folder fallback runs; the 3000 ms timeout
  // bounds the wait for a file manager.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (r) {
      shown = true;
      g_variant_unref(r);
    }
    g_object_unref(bus);
  }
  Expected<void, std::string> result;
  if (!shown) {
    // No file manager on the bus: open the folder instead.
    GFile* parent = g_file_get_parent(f);
    // The root folder has no parent, so revealing "/" ends here.
    if (!parent) {
      result = unexpected(std::string("the file has no folder"));
    } else {
      gchar* folder_uri = g_file_get_uri(parent);
      if (!g_app_info_launch_default_for_uri(folder_uri, nullptr, &err))
        result = unexpected(take_error(err, "the folder could not be opened"));
      g_free(folder_uri);
      g_object_unref(parent);
    }
  }
  g_free(uri);
  g_object_unref(f);
  return result;
}

std::vector<std::string> guess_content_types(std::string_view name, std::string_view data) {
  std::vector<std::string> out;
  const std::string n(name);
  // Two passes: the first sends no data, so the guess rests on the name alone; the second adds up
  // to 16384 bytes of content. The name-only result comes first, and a null result is skipped.
  for (bool with_data : {false, true}) {
    // The content sniffer reads at most the first few kilobytes.
    const size_t sniff = with_data ? std::min<size_t>(data.size(), 16384) : 0;
    gchar* type = g_content_type_guess(n.c_str(), with_data ? reinterpret_cast<const guchar*>(data.data()) : nullptr,
                                       sniff, nullptr);
    if (type) {
      out.emplace_back(type);
      g_free(type);
    }
  }
  return out;
}

bool content_type_is_a(const std::string& type, const std::string& ancestor) {
  return g_content_type_is_a(type.c_str(), ancestor.c_str());
}

}  // namespace qv::platform

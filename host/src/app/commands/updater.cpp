#include "app/commands/updater.hpp"

#include <map>
#include <mutex>

#include "updater/install.hpp"
#include "updater/updater.hpp"

namespace qv::commands {

namespace {

// Update handles: the release a check found, until the page releases it;
// and the version installed since the start, whose restart may have been
// called off: a later check offers nothing that is not newer than it.
struct Resources {
  std::mutex m;
  uint64_t next = 1;
  std::map<uint64_t, updater::Release> releases;
  std::optional<SemVer> installed;
};
Resources& resources() {
  static Resources r;
  return r;
}

std::shared_ptr<updater::Updater> make_updater(AppHandle& app, const UpdaterSettings& settings, const SemVer& current) {
  updater::UpdaterConfig cfg;
  cfg.endpoints = settings.endpoints;
  cfg.pubkey = settings.pubkey;
  cfg.current = current;
  cfg.target = updater::current_executable();
  std::shared_ptr<net::http::Client> client;
  if (!cfg.endpoints.empty() && !cfg.pubkey.empty())
    client = net::http::Client::create(app.runtime().executor(), updater::updater_client_options());
  return std::make_shared<updater::Updater>(std::move(cfg), std::move(client));
}

json::Value update_record(uint64_t rid, const SemVer& current, const updater::Release& r) {
  return json::Value{{"rid", rid},
                     {"currentVersion", current.text()},
                     {"version", r.version.text()},
                     {"date", r.date ? json::Value(*r.date) : json::Value(nullptr)},
                     {"body", r.notes},
                     {"rawJson", r.raw}};
}

json::Value event_message(const updater::DownloadEvent& e) {
  using K = updater::DownloadEvent::Kind;
  switch (e.kind) {
    case K::Started: {
      json::Value data = json::Value::object();
      if (e.content_length) data["contentLength"] = *e.content_length;
      return json::Value{{"event", "Started"}, {"data", data}};
    }
    case K::Progress:
      return json::Value{{"event", "Progress"}, {"data", {{"chunkLength", e.chunk_length}}}};
    case K::Finished:
      return json::Value{{"event", "Finished"}};
  }
  return nullptr;
}

// A whole number of zero or more, however the JSON value holds it.
std::optional<uint64_t> count_of(const json::Value& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return uint64_t(v.get<int64_t>());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> channel_event(const json::Value& v) {
  if (v.is_string() && !v.get<std::string>().empty()) return v.get<std::string>();
  std::optional<uint64_t> id = count_of(v);
  if (!id && v.is_object()) {
    if (auto it = v.find("id"); it != v.end()) id = count_of(*it);
  }
  if (id) return "__channel__:" + std::to_string(*id);
  return std::nullopt;
}

bool close_update_resource(uint64_t rid) {
  auto& r = resources();
  std::lock_guard g(r.m);
  return r.releases.erase(rid) > 0;
}

void run_updater(std::shared_ptr<AppHandle> app, const UpdaterSettings& settings, const SemVer& current,
                 UpdaterCall call) {
  SemVer newest = current;
  {
    auto& res = resources();
    std::lock_guard g(res.m);
    if (res.installed && updater::compare_versions(*res.installed, current) > 0) newest = *res.installed;
  }
  auto u = make_updater(*app, settings, newest);
  const json::Value& a = call.args;

  if (call.op == "check") {
    // The interface passes its time-out in milliseconds; 30 s without one.
    std::chrono::milliseconds timeout(30000);
    if (a.is_object()) {
      if (auto it = a.find("timeout"); it != a.end()) {
        if (auto ms = count_of(*it); ms && *ms > 0) timeout = std::chrono::milliseconds(*ms);
      }
    }
    app->runtime().spawn([u, timeout, current, reply = call.reply]() -> Task<void> {
      auto r = co_await u->check(timeout);
      if (!r) co_return reply.err(r.error());
      if (!*r) co_return reply.ok(nullptr);
      auto& res = resources();
      uint64_t rid;
      {
        std::lock_guard g(res.m);
        rid = res.next++;
        res.releases.emplace(rid, **r);
      }
      reply.ok(update_record(rid, current, **r));
    });
    return;
  }

  if (call.op == "download_and_install") {
    std::optional<uint64_t> rid;
    std::optional<std::string> channel;
    if (a.is_object()) {
      if (auto it = a.find("rid"); it != a.end()) rid = count_of(*it);
      if (auto it = a.find("onEvent"); it != a.end()) channel = channel_event(*it);
    }
    std::optional<updater::Release> release;
    if (rid) {
      auto& res = resources();
      std::lock_guard g(res.m);
      if (auto it = res.releases.find(*rid); it != res.releases.end()) release = it->second;
    }
    if (!release)
      return call.reply.err("resource id " + (rid ? std::to_string(*rid) : std::string("(none)")) + " is invalid");
    auto send = call.send;
    auto on_event = [send, channel](const updater::DownloadEvent& e) {
      if (send && channel) send(*channel, event_message(e));
    };
    app->runtime().spawn([u, release = std::move(*release), on_event, send, channel, reply = call.reply,
                          restart = call.restart]() mutable -> Task<void> {
      const SemVer version = release.version;
      auto r = co_await u->download_and_install(std::move(release), on_event);
      if (!r) co_return reply.err(r.error());
      {
        auto& res = resources();
        std::lock_guard g(res.m);
        res.installed = version;
      }
      // Whatever becomes of the restart, the page knows the package is in
      // place: a restart called off is no failed installation.
      if (send && channel) send(*channel, json::Value{{"event", "Installed"}});
      // The new program is in place: the application starts again from it,
      // so this call never answers.
      if (restart)
        restart(u->config().target);
      else
        reply.ok(nullptr);
    });
    return;
  }

  // "download" and "install" as separate steps are not offered: a package is
  // only ever installed in the same step that verified it.
  call.reply.err("updater operation `" + call.op + "` is not supported; use download_and_install");
}

}  // namespace qv::commands

// The updater against a local HTTPS update server, with keys and signatures
// made by minisign at test time: what is installed, and what is refused
// with which reason, leaving the target untouched.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "base/util/base64.hpp"
#include "support/http_server.hpp"
#include "support/test_app.hpp"
#include "support/tls_front.hpp"
#include "updater/release.hpp"
#include "updater/updater.hpp"

namespace qv::updater {
namespace {

namespace fs = std::filesystem;

const std::string kHost = "updates.test";
const std::string kManifestPath = "/quorvane/updates/latest.json";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void write_file(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }
void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

struct UpdaterTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("qv-updater-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path target = dir / "install" / "quorvane";
  Runtime rt{2};
  test::HttpServer http;
  std::unique_ptr<test::TlsFront> front;
  std::mutex m;
  std::map<std::string, test::HttpReply> replies;

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(target.parent_path());
    run(std::string(QV_FIXTURES_DIR) + "/logos/make_site_certs.sh " + (dir / "certs").string() + " " + kHost);
    // Two key pairs: the one the build trusts, and a stranger's.
    run("minisign -G -W -p " + (dir / "trusted.pub").string() + " -s " + (dir / "trusted.key").string() +
        " >/dev/null");
    run("minisign -G -W -p " + (dir / "other.pub").string() + " -s " + (dir / "other.key").string() + " >/dev/null");
    front =
        std::make_unique<test::TlsFront>(http.port(), dir / "certs" / "sites-chain.crt", dir / "certs" / "sites.key");
    http.fallback([this](const test::HttpRequest& r) {
      std::lock_guard g(m);
      auto it = replies.find(r.path);
      return it == replies.end() ? test::HttpReply::text(404, "not found") : it->second;
    });
    write_file(target, "#!/bin/sh\necho old program\n");
    ::chmod(target.c_str(), 0751);
  }
  void TearDown() override { fs::remove_all(dir); }

  void serve(const std::string& path, test::HttpReply reply) {
    std::lock_guard g(m);
    replies[path] = std::move(reply);
  }

  // The package's minisign signature file, by the given key, signed as
  // releases are: from a file named for the release, with minisign's own
  // trusted comment ("timestamp:…<TAB>file:<name><TAB>hashed"), or with
  // `comment` as the trusted comment when given.
  std::string sign(std::string_view package, const std::string& key = "trusted",
                   const std::string& name = "quorvane-0.1.84-" + platform_key(), const std::string& comment = "") {
    fs::path p = dir / "signing" / name;
    fs::create_directories(p.parent_path());
    write_file(p, package);
    run("minisign -S -s " + (dir / (key + ".key")).string() + " -m " + p.string() + " -x " + p.string() + ".minisig" +
        (comment.empty() ? "" : " -t '" + comment + "'") + " >/dev/null");
    std::string sig = read_file(p.string() + ".minisig");
    fs::remove_all(p.parent_path());
    return sig;
  }

  // A manifest for this platform in the published form; the signature travels as Base64.
  std::string manifest(const std::string& version, const std::string& signature,
                       const std::string& url = "https://" + kHost + "/packages/quorvane") {
    json::Value platforms = json::Value::object();
    platforms[platform_key()] = {{"url", url}, {"signature", base64_encode(signature)}};
    return json::to_compact(json::Value{{"version", version},
                                        {"notes", "Faster search."},
                                        {"pub_date", "2026-12-01T10:00:00Z"},
                                        {"platforms", platforms}});
  }

  Updater updater(std::vector<std::string> endpoints = {"https://" + kHost + kManifestPath},
                  std::optional<uint16_t> port = std::nullopt) {
    UpdaterConfig c;
    c.endpoints = std::move(endpoints);
    c.pubkey = read_file(dir / "trusted.pub");
    c.current = *parse_semver("0.1.83");
    c.target = target;
    net::http::ClientOptions o;
    o.connect_to = {kHost + ":443:127.0.0.1:" + std::to_string(port ? *port : front->port())};
    o.ca_file = (dir / "certs" / "ca.crt").string();
    return Updater(std::move(c), net::http::Client::create(rt.executor(), updater_client_options(o)));
  }

  Expected<std::optional<Release>, std::string> check(Updater& u,
                                                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return test::run_task(rt, u.check(timeout));
  }
  Expected<void, std::string> install(Updater& u, Release r, std::vector<std::string>* events = nullptr) {
    return test::run_task(rt, u.download_and_install(std::move(r), [events](const DownloadEvent& e) {
      if (!events) return;
      switch (e.kind) {
        case DownloadEvent::Kind::Started:
          events->push_back("Started " + (e.content_length ? std::to_string(*e.content_length) : "?"));
          break;
        case DownloadEvent::Kind::Progress:
          events->push_back("Progress " + std::to_string(e.chunk_length));
          break;
        case DownloadEvent::Kind::Finished:
          events->push_back("Finished");
          break;
      }
    }));
  }

  // Only the target itself is in its folder: no half-written file stays behind.
  void expect_folder_holds_only_target() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(target.parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"quorvane"});
  }
  void expect_untouched() {
    EXPECT_EQ(read_file(target), "#!/bin/sh\necho old program\n");
    expect_folder_holds_only_target();
  }
};

TEST_F(UpdaterTest, SignedNewerPackageReplacesTheTargetInOneStep) {
  const std::string package = "#!/bin/sh\necho new program 0.1.84\n";
  serve(kManifestPath, test::HttpReply::json(200, manifest("0.1.84", sign(package))));
  serve("/packages/quorvane", test::HttpReply::text(200, package));
  auto u = updater();
  auto found = check(u);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version.text(), "0.1.84");
  EXPECT_EQ((*found)->notes, "Faster search.");

  std::vector<std::string> events;
  auto r = install(u, **found, &events);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(target), package);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);  // the replaced file's permissions carry over
  expect_folder_holds_only_target();
  EXPECT_EQ(events, (std::vector<std::string>{"Started " + std::to_string(package.size()),
                                              "Progress " + std::to_string(package.size()), "Finished"}));
}

TEST_F(UpdaterTest, NothingNewerIsNoUpdate) {
  for (const char* published : {"0.1.83", "0.1.80", "0.1.83-rc.1"}) {
    SCOPED_TRACE(published);
    serve(kManifestPath, test::HttpReply::json(200, manifest(published, sign("x"))));
    auto u = updater();
    auto found = check(u);
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found);
  }
  // "No Content": nothing published.
  serve(kManifestPath, test::HttpReply::text(204, ""));
  auto u = updater();
  auto found = check(u);
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(*found);
  EXPECT_EQ(http.count("/packages/quorvane"), 0u);
}

// Each refusal leaves the target as it was and says why.
TEST_F(UpdaterTest, RefusedPackagesInstallNothing) {
  const std::string package = "#!/bin/sh\necho new program\n";
  auto manifest_release = [&](const std::string& version, const std::string& signature,
                              const std::string& url = "https://" + kHost + "/packages/quorvane") {
    auto r = parse_release(manifest(version, signature, url));
    EXPECT_TRUE(r);
    return *r;
  };
  test::HttpReply truncated;
  truncated.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size() + 100) +
                  "\r\nConnection: close\r\n\r\n" + package;
  struct Case {
    const char* name;
    Release release;
    test::HttpReply reply;
    const char* reason;
  } cases[] = {
      {"signature of other bytes", manifest_release("0.1.84", sign("something else")),
       test::HttpReply::text(200, package), "signature does not match"},
      {"signed by a stranger's key", manifest_release("0.1.84", sign(package, "other")),
       test::HttpReply::text(200, package), "another key"},
      {"downgrade", manifest_release("0.1.80", sign(package)), test::HttpReply::text(200, package), "not newer"},
      {"truncated download", manifest_release("0.1.84", sign(package)), truncated, "update download"},
      {"package over plain http", manifest_release("0.1.84", sign(package), http.base_url() + "/packages/quorvane"),
       test::HttpReply::text(200, package), "must be fetched over HTTPS"},
      {"server error", manifest_release("0.1.84", sign(package)), test::HttpReply::text(500, "down"),
       "500 Internal Server Error"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve("/packages/quorvane", c.reply);
    auto u = updater();
    auto r = install(u, c.release);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
    expect_untouched();
  }
}

// Only a program this machine runs is written over the executable: a
// release archive or another machine's binary, signed by the trusted key
// all the same, would leave an app that no longer starts.
TEST_F(UpdaterTest, OnlyAProgramThisMachineRunsIsInstalled) {
  const std::string script = "#!/bin/sh\necho new program\n";
  const std::string elf_here = read_file("/bin/true");
  ASSERT_EQ(elf_here.substr(0, 4),
            "\x7f"
            "ELF");
  std::string elf_elsewhere = elf_here;
  elf_elsewhere[18] = 2, elf_elsewhere[19] = 0;  // e_machine: SPARC
  write_file(dir / "quorvane", script);
  run("tar -C " + dir.string() + " -czf " + (dir / "release.tar.gz").string() + " quorvane");
  const std::string archive = read_file(dir / "release.tar.gz");
  fs::remove(dir / "quorvane");
  fs::remove(dir / "release.tar.gz");
  struct Case {
    const char* name;
    std::string package;
    const char* refusal;  // null: installed
  } cases[] = {
      {"a script", script, nullptr},
      {"an executable for this machine", elf_here, nullptr},
      {"the release archive", archive, "not a program for this machine: a gzip archive"},
      {"an executable for another machine", elf_elsewhere, "an executable for another architecture"},
      {"an ELF header cut short", elf_here.substr(0, 30), "cut-short ELF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(target, "#!/bin/sh\necho old program\n");
    serve("/packages/quorvane", test::HttpReply::text(200, c.package));
    auto release = parse_release(manifest("0.1.84", sign(c.package)));
    ASSERT_TRUE(release) << release.error();
    auto u = updater();
    auto r = install(u, *release);
    if (!c.refusal) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(read_file(target), c.package);
    } else if (r) {
      ADD_FAILURE() << "installed";
      write_file(target, "#!/bin/sh\necho old program\n");
    } else {
      EXPECT_NE(r.error().find(c.refusal), std::string::npos) << r.error();
      expect_untouched();
    }
  }
}

// A package served compressed arrives decoded; its Content-Length counts
// the compressed bytes, so it is no measure of the package, and the
// signature decides.
TEST_F(UpdaterTest, APackageServedCompressedInstalls) {
  const std::string package = "#!/bin/sh\necho new program 0.1.84 " + std::string(4000, '.') + "\n";
  write_file(dir / "package", package);
  run("gzip -9 -c " + (dir / "package").string() + " > " + (dir / "package.gz").string());
  test::HttpReply gz;
  gz.headers = {{"Content-Type", "application/octet-stream"}, {"Content-Encoding", "gzip"}};
  gz.body = read_file(dir / "package.gz");
  ASSERT_LT(gz.body.size(), package.size());
  serve("/packages/quorvane", gz);
  auto release = parse_release(manifest("0.1.84", sign(package)));
  ASSERT_TRUE(release) << release.error();
  auto u = updater();
  std::vector<std::string> events;
  auto r = install(u, *release, &events);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(target), package);
  // The decoded size is not known ahead: no total, then the bytes as they are.
  EXPECT_EQ(events, (std::vector<std::string>{"Started ?", "Progress " + std::to_string(package.size()), "Finished"}));
}

// The signature covers the bytes; what they are is in its trusted comment,
// signed by the same key: the file name of the release, which must be the
// manifest's version for this platform. An old package, validly signed,
// offered under a newer version, is refused.
TEST_F(UpdaterTest, OnlyThePackageTheSignatureNamesForTheManifestsVersionInstalls) {
  const std::string package = "#!/bin/sh\necho a program\n";
  const std::string here = platform_key();
  const std::string elsewhere = here == "linux-aarch64" ? "linux-x86_64" : "linux-aarch64";
  struct Case {
    const char* manifest_version;
    std::string signed_name;  // the file minisign signed
    std::string comment;      // a trusted comment of the signer's own; empty: minisign's
    bool installs;
  };
  const Case cases[] = {
      {"0.1.84", "quorvane-0.1.84-" + here + ".tar.gz", "", true},
      {"0.1.84", "quorvane-0.1.84-" + here, "", true},
      {"v0.1.84", "quorvane-0.1.84-" + here + ".tar.gz", "", true},
      {"1.0.0-rc.2", "quorvane-1.0.0-rc.2-" + here + ".tar.gz", "", true},
      {"0.1.84", "x", "timestamp:1797367817\tfile:quorvane-0.1.84-" + here + ".tar.gz\thashed", true},
      // An old release offered as a new one.
      {"9.9.9", "quorvane-0.1.50-" + here + ".tar.gz", "", false},
      {"0.1.84", "quorvane-0.1.50-" + here + ".tar.gz", "", false},
      // Another platform's package.
      {"0.1.84", "quorvane-0.1.84-" + elsewhere + ".tar.gz", "", false},
      // Names that only begin or end like the release's.
      {"0.2.1", "quorvane-0.2.10-" + here + ".tar.gz", "", false},
      {"0.1.84", "quorvane-0.1.84-rc.1-" + here + ".tar.gz", "", false},
      {"0.1.84", "old-quorvane-0.1.84-" + here + ".tar.gz", "", false},
      // A signer's comment that names no release.
      {"0.1.84", "x", "quorvane update", false},
      {"0.1.84", "x", "timestamp:1797367817", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.manifest_version) + " signed as " + c.signed_name + " / " + c.comment);
    write_file(target, "#!/bin/sh\necho old program\n");
    serve("/packages/quorvane", test::HttpReply::text(200, package));
    auto release = parse_release(manifest(c.manifest_version, sign(package, "trusted", c.signed_name, c.comment)));
    ASSERT_TRUE(release) << release.error();
    auto u = updater();
    auto r = install(u, *release);
    EXPECT_EQ(r.has_value(), c.installs) << (r ? "installed" : r.error());
    if (c.installs) {
      EXPECT_EQ(read_file(target), package);
    } else if (!r) {
      EXPECT_NE(r.error().find("the signed package is not Quorvane " + release->version.text() + " for " + here),
                std::string::npos)
          << r.error();
      expect_untouched();
    }
  }
}

// A server that cannot be reached, however it fails, says so in words the
// About tab takes for a connection failure ("network"); other failures keep
// their own text.
TEST_F(UpdaterTest, AnUnreachableServerIsANetworkFailure) {
  constexpr auto kLimit = std::chrono::milliseconds(1500);
  // A port nothing listens on: bound, then closed.
  uint16_t closed_port = 0;
  {
    test::HttpServer gone;
    closed_port = test::TlsFront(gone.port(), dir / "certs" / "sites-chain.crt", dir / "certs" / "sites.key").port();
  }
  test::HttpReply silent;
  silent.hang = true;
  serve("/silent.json", silent);
  struct Case {
    const char* name;
    std::string endpoint;
    std::optional<uint16_t> port;
    bool network;
  };
  const Case cases[] = {
      {"refused port", "https://" + kHost + kManifestPath, closed_port, true},
      {"unknown host", "https://no-such-host.invalid/latest.json", std::nullopt, true},
      {"silent server", "https://" + kHost + "/silent.json", std::nullopt, true},
      {"no manifest there", "https://" + kHost + "/missing.json", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto u = updater({c.endpoint}, c.port);
    auto found = check(u, kLimit);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().find("network error: couldn't reach the update server") == 0, c.network) << found.error();
  }
  // A download that cannot reach its server says the same.
  auto release = parse_release(manifest("0.1.84", sign("x")));
  ASSERT_TRUE(release);
  auto u = updater({"https://" + kHost + kManifestPath}, closed_port);
  auto r = install(u, *release);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("network error: couldn't reach the update server"), std::string::npos) << r.error();
  expect_untouched();
}

// With several update servers, one whose manifest cannot be read is passed
// over for the next, as one that cannot be reached is.
TEST_F(UpdaterTest, AnUnreadableManifestGivesWayToTheNextServer) {
  serve("/first.json", test::HttpReply::json(200, "{not json"));
  serve(kManifestPath, test::HttpReply::json(200, manifest("0.1.84", sign("x"))));
  auto u = updater({"https://" + kHost + "/first.json", "https://" + kHost + kManifestPath});
  auto found = check(u);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version.text(), "0.1.84");
}

TEST_F(UpdaterTest, ManifestOverPlainHttpIsRefusedUnasked) {
  serve(kManifestPath, test::HttpReply::json(200, manifest("0.1.84", sign("x"))));
  auto u = updater({http.base_url() + kManifestPath});
  auto found = check(u);
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("must be fetched over HTTPS"), std::string::npos) << found.error();
  EXPECT_EQ(http.count(kManifestPath), 0u);
  expect_untouched();
}

TEST_F(UpdaterTest, WithoutAddressOrKeyUpdatesAreNotConfigured) {
  auto u = updater({});
  auto found = check(u);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), kNotConfiguredText);

  // Such a build makes no HTTP client at all.
  Updater bare(UpdaterConfig{}, nullptr);
  auto checked = check(bare);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), kNotConfiguredText);
  Release r;
  r.version = *parse_semver("9.0.0");
  auto installed = install(bare, r);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), kNotConfiguredText);
  expect_untouched();
}

}  // namespace
}  // namespace qv::updater

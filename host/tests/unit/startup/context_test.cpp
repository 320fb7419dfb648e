// The built-in context as the shell builds it from host/config: the window
// "main", the policy, the access list and the served files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/config/context.hpp"

namespace qv {
namespace {

// Config files are read from the source tree, two levels above the fixtures folder. A file that
// cannot be opened yields empty text rather than an exception.
std::string read_config(const char* name) {
  std::ifstream f(std::string(QV_FIXTURES_DIR) + "/../../host/config/" + name);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// On failure, the expectation records the error and a default context is returned, so later checks
// fail instead of the test crashing.
ApplicationContext real_context(std::vector<EmbeddedFile> files = {}) {
  auto c = make_context(read_config("app.json"), read_config("capabilities.json"), std::move(files));
  EXPECT_TRUE(c) << (c ? "" : c.error());
  return c ? std::move(c).value() : ApplicationContext{};
}

TEST(Context, IdentityVersionAndMainWindow) {
  auto c = real_context();
  EXPECT_EQ(c.product_name, "Quorvane");
  EXPECT_EQ(c.identifier, "com.quorvane.app");
  EXPECT_EQ(c.version.text(), "0.1.83");
  EXPECT_EQ(c.description, "Quorvane \u2014 a cross-platform mail client");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_FALSE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quorvane");
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 560);
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  // The exact length pins the whole policy text, so any change to it shows up here.
  EXPECT_EQ(c.csp.size(), 222u);
  // A message's video or audio is never handed to the engine's decoders.
  EXPECT_NE(c.csp.find("; media-src 'none';"), std::string::npos) << c.csp;
  EXPECT_EQ(c.updater.install_mode, "passive");
  // The update address and key are settings of the build (the embed step
  // fills them in); the source tree carries none.
  EXPECT_TRUE(c.updater.endpoints.empty());
  EXPECT_TRUE(c.updater.pubkey.empty());
}

// Each bad app text must stop the context build. The error is matched by a fragment, not in full.
TEST(Context, BadTextsStopStartUp) {
  const std::string caps = read_config("capabilities.json");
  struct Case {
    const char* app;
    const char* fragment;
  } cases[] = {
      {R"({"version":"0.1","identifier":"x"})", "invalid version `0.1`"},
      {R"({"version":"01.1.2","identifier":"x"})", "invalid version"},
      {R"({"version":"1.2.3","identifier":"x","build":{"devUrl":"localhost:1430"}})", "invalid development address"},
      {R"({"version":"1.2.3","identifier":"x","app":{"windows":[{"width":"wide"}]}})", "app.windows[0].width"},
      {R"({"version":"1.2.3","identifier":"x","version":"1.2.4"})", "duplicate"},
      {R"({"version":"1.2.3","identifier":""})", "identifier"},
  };
  // Each of these is refused: a leading zero in a version part, a development address without a
  // scheme, a window width given as text, a repeated key, and an empty identifier.
  for (const auto& k : cases) {
    auto c = make_context(k.app, caps, {});
    ASSERT_FALSE(c) << k.app;
    EXPECT_NE(c.error().find(k.fragment), std::string::npos) << k.app << " -> " << c.error();
  }
}

// Labels match exactly and by case. Only "main" gets the main grant, and a compose window needs
// something after "compose-", since bare "compose" gets nothing. Main may notify but may not
// retitle, destroy or take quit_step, which compose windows may. Settings may set the badge count
// and check for updates; compose windows may not.
TEST(AccessList, GrantsPerWindowKind) {
  auto c = real_context();
  struct Case {
    const char* key;
    const char* window;
    bool allowed;
  } cases[] = {
      {"plugin:event|listen", "main", true},
      {"plugin:event|listen", "settings", true},
      {"plugin:event|listen", "compose-7d9c", true},
      {"plugin:event|emit_to", "compose-7d9c", true},
      {"plugin:notification|notify", "compose-7d9c", false},
      {"plugin:updater|check", "compose-7d9c", false},
      {"plugin:process|restart", "compose-7d9c", false},
      {"plugin:notification|notify", "main", true},
      {"plugin:window|set_title", "main", false},
      {"plugin:window|destroy", "main", false},
      {"plugin:window|set_title", "compose-1", true},
      {"plugin:window|destroy", "compose-1", true},
      {"plugin:window|quit_step", "compose-1", true},
      {"plugin:window|quit_step", "main", false},
      {"plugin:window|set_badge_count", "settings", true},
      {"plugin:updater|check", "settings", true},
      {"plugin:window|set_badge_count", "compose-1", false},
      // Labels outside the two grants get nothing, not even events.
      {"plugin:event|listen", "other", false},
      {"plugin:event|listen", "compose", false},
      {"plugin:event|listen", "Main", false},
      {"plugin:event|listen", "mainx", false},
      // Operations granted to no window.
      {"plugin:process|exit", "main", false},
      {"plugin:window|set_fullscreen", "main", false},
      {"plugin:dialog|open", "main", false},
      {"plugin:nope|x", "main", false},
  };
  // allows takes the command key first and the window label second.
  for (const auto& k : cases) EXPECT_EQ(c.access.allows(k.key, k.window), k.allowed) << k.key << " from " << k.window;
  EXPECT_EQ(not_allowed_by_acl_text("plugin:updater|check"), "Command plugin:updater|check not allowed by ACL");
}

// Only lowercase http, https, mailto and tel at the very start are in scope. An uppercase scheme,
// a leading space and the empty string are all out.
TEST(AccessList, OpenerScope) {
  auto c = real_context();
  for (const char* ok : {"https://example.com/a", "http://x", "mailto:a@b.c", "tel:+123"})
    EXPECT_TRUE(c.access.url_in_opener_scope(ok)) << ok;
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://x", "ftp://x", "", " https://x"})
    EXPECT_FALSE(c.access.url_in_opener_scope(bad)) << bad;
}

// A grant that names a set missing from the sets map makes parsing fail.
TEST(AccessList, UnknownSetIsAnError) {
  auto acl = AccessList::parse(R"({"grants":[{"identifier":"a","windows":["main"],"sets":["missing"]}],"sets":{}})");
  ASSERT_FALSE(acl);
  EXPECT_NE(acl.error().find("unknown set `missing`"), std::string::npos);
}

TEST(Context, FilesHashesAndPolicy) {
  static const char kJs[] = "console.log(1)";
  auto c = real_context({{"/index.html", "<html></html>"}, {"/assets/a.js", kJs}, {"/assets/b.css", "a{}"}});
  // Of the three files, only the script gets a hash.
  ASSERT_EQ(c.script_hashes.size(), 1u);
  // SHA-256("console.log(1)") in base64.
  EXPECT_EQ(c.script_hashes[0], "'sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M='");
  EXPECT_EQ(csp_sha256(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // The 53 characters are the eight of "'sha256-", 44 base64 characters for the 32-byte digest,
  // and the closing quote.
  EXPECT_EQ(c.script_hashes[0].size(), 53u);
  EXPECT_EQ(c.script_hashes[0].rfind("'sha256-", 0), 0u);
  std::string policy = c.csp_header();
  // The script hashes follow the self and ipc sources inside default-src, before img-src.
  EXPECT_EQ(policy.rfind("default-src 'self' ipc: http://ipc.localhost " + c.script_hashes[0] + "; img-src", 0), 0u)
      << policy;
  // An unknown path gives nullptr rather than an empty file.
  EXPECT_NE(c.file("/index.html"), nullptr);
  EXPECT_EQ(c.file("/missing.html"), nullptr);
}

// The extension is matched without regard to case, and a dot in a folder name is not taken as an
// extension. Unknown or absent extensions fall back to application/octet-stream.
TEST(Context, MimeTypes) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {{"/index.html", "text/html"},
               {"/assets/index-Dk7Y.js", "text/javascript"},
               {"/assets/x.CSS", "text/css"},
               {"/app-icon.svg", "image/svg+xml"},
               {"/f.woff2", "font/woff2"},
               {"/noext", "application/octet-stream"},
               {"/dir.v1/file", "application/octet-stream"},
               {"/a.exe", "application/octet-stream"}};
  for (const auto& k : cases) EXPECT_EQ(mime_type_for(k.path), k.mime) << k.path;
}

}  // namespace
}  // namespace qv

// The four AI task commands through the dispatcher.
#include <gtest/gtest.h>

#include "ai/exchange.hpp"
#include "platform/credential_store.hpp"
#include "support/ai_env.hpp"
#include "support/http_server.hpp"
#include "support/keyring.hpp"

namespace qv::ai {
namespace {

namespace fs = std::filesystem;
using qv::test::call;
using qv::test::HttpReply;
using qv::test::HttpServer;
using qv::test::TempDir;
using test::services_with;
using test::write_tool;

// Parses a JSON literal and dereferences the result without a check, so every argument string the
// tests pass here must itself be valid JSON.
json::Value j(const std::string& text) { return *json::parse(text); }

// Each test builds its own fixture: a fresh app, a temporary root, services made from the given
// provider keys under that root, and a local HTTP server whose chat route sends the request body
// back as the reply text, so a completion's result shows exactly what was sent.
struct Commands {
  // Held through a shared pointer so the destructor can wait until the test holds the only
  // reference.
  std::shared_ptr<qv::test::TestApp> app = std::make_shared<qv::test::TestApp>();
  TempDir root;
  std::shared_ptr<AiServices> services;
  HttpServer server;

  // The keys default to empty, so any provider that needs a key fails unless a test supplies one.
  explicit Commands(std::map<settings::AiProvider, std::string> keys = {})
      : services(services_with(std::move(keys), root.path())) {
    // Registers the services in the app's state, where the dispatched AI commands look them up.
    app->states().manage(services);
    server.route("POST", "/api/chat", [](const qv::test::HttpRequest& r) {
      // Echoes the request body as the reply text.
      json::Value reply = json::Value::object();
      reply["message"] = json::Value::object();
      // The reply content is the raw request JSON, so the tests compare request bodies character
      // for character, with keys in sorted order.
      reply["message"]["content"] = r.body;
      return HttpReply::json(200, json::to_compact(reply));
    });
  }
  // Waits until no dispatched work still holds the app before the server, services and temporary
  // folder are destroyed.
  ~Commands() { qv::test::wait_sole_owner(app); }

  // Turns a call into one string: a success stays as is and a failure gets a leading "!". String
  // values come out unquoted and other values as compact JSON, so a null result reads "null".
  std::string run(const std::string& name, const std::string& args) {
    auto r = call(app, name, j(args));
    return (r.ok ? "" : "!") + (r.value.is_string() ? r.value.get<std::string>() : json::to_compact(r.value));
  }
  void save(const std::string& settings) {
    auto r = call(app, "save_ai_settings", j(R"({"settings":)" + settings + "}"));
    // An ASSERT inside a void helper only leaves the helper, so a failed save is reported but the
    // calling test keeps running.
    ASSERT_TRUE(r.ok) << r.value.dump();
  }
  // Settings for the ollama provider with model "m", pointed at this fixture's echo server.
  std::string ollama() const { return R"({"provider":"ollama","model":"m","baseUrl":")" + server.base_url() + R"("})"; }
};

// Each malformed call is rejected with a message naming the argument and the command, and the
// request count at the end shows none of them reached the server.
TEST(AiCommands, ArgumentErrors) {
  Commands c;
  struct Case {
    const char* name;
    const char* args;
    std::string want;
  } cases[] = {
      {"ai_complete", "{}",
       "!invalid args `prompt` for command `ai_complete`: command ai_complete missing required key prompt"},
      {"ai_complete", R"({"prompt":null,"system":5})",
       "!invalid args `prompt` for command `ai_complete`: invalid type: null, expected a string"},
      {"ai_complete", R"({"prompt":"p","system":5})",
       "!invalid args `system` for command `ai_complete`: invalid type: integer `5`, expected a string"},
      {"test_ai", R"({"settings":{"provider":"OpenAI"}})",
       "!invalid args `settings` for command `test_ai`: unknown variant `OpenAI`, expected one of `anthropic`, "
       "`openai`, `gemini`, `openai-compatible`, `ollama`, `claude-code`, `codex`, `gemini-cli`"},
      {"test_ai", R"({"settings":"ollama"})",
       "!invalid args `settings` for command `test_ai`: invalid type: string \"ollama\", expected struct AiSettings"},
      {"list_ai_models", R"({"provider":"ollama"})",
       "!invalid args `baseUrl` for command `list_ai_models`: command list_ai_models missing required key baseUrl"},
      {"list_ai_models", R"({"provider":null,"baseUrl":""})",
       "!invalid args `provider` for command `list_ai_models`: invalid type: null, expected string or map"},
      {"list_ai_models", R"({"provider":"ollama","baseUrl":"","apiKey":1})",
       "!invalid args `apiKey` for command `list_ai_models`: invalid type: integer `1`, expected a string"},
  };
  for (auto& k : cases) EXPECT_EQ(c.run(k.name, k.args), k.want) << k.name << " " << k.args;
  EXPECT_EQ(c.server.requests().size(), 0u);
}

// Before anything is saved, AI counts as off. Once saved, the echoed body shows the message
// mapping: a missing or null system adds no system message, an empty system string still adds one,
// and an empty prompt is still sent.
TEST(AiCommands, CompleteWithTheSavedSettings) {
  Commands c;
  EXPECT_EQ(c.run("ai_complete", R"({"prompt":"p"})"), "!AI is turned off in Settings → AI");
  c.save(c.ollama());
  const std::string user = R"({"content":"p","role":"user"})";
  struct Case {
    const char* args;
    std::string messages;
  } cases[] = {
      {R"({"prompt":"p"})", "[" + user + "]"},
      {R"({"prompt":"p","system":null})", "[" + user + "]"},
      {R"({"prompt":"p","system":""})", R"([{"content":"","role":"system"},)" + user + "]"},
      {R"({"prompt":"","system":"s"})", R"([{"content":"s","role":"system"},{"content":"","role":"user"}])"},
  };
  for (auto& k : cases) {
    EXPECT_EQ(c.run("ai_complete", k.args), R"({"messages":)" + k.messages + R"(,"model":"m","stream":false})")
        << k.args;
  }
}

// test_ai uses settings passed to it without saving them. A null provider in those settings means
// AI is off, and absent or null settings fall back to the saved anthropic settings, which have no
// key here.
TEST(AiCommands, TestWithPassedOrSavedSettings) {
  Commands c;
  c.save(R"({"provider":"anthropic","model":"saved","baseUrl":""})");
  const std::string saved = c.run("get_ai_settings", "{}");
  const std::string asked = R"({"messages":[{"content":"Reply with exactly the word: ready","role":"user"}],)";
  EXPECT_EQ(c.run("test_ai", R"({"settings":)" + c.ollama() + "}"), asked + R"("model":"m","stream":false})");
  EXPECT_EQ(c.run("get_ai_settings", "{}"), saved);
  EXPECT_EQ(c.run("test_ai", R"({"settings":{"provider":null,"model":"m"}})"), "!AI is turned off in Settings → AI");
  // The saved settings name anthropic, which has no key here.
  EXPECT_EQ(c.run("test_ai", "{}"), "!Add an API key in Settings → AI");
  EXPECT_EQ(c.run("test_ai", R"({"settings":null})"), "!Add an API key in Settings → AI");
}

// Model names come back sorted: the server lists b then a, and the result is a then b. A codex
// provider given as a map lists nothing without contacting its address.
TEST(AiCommands, ModelsAndTools) {
  Commands c;
  c.server.route("GET", "/api/tags", HttpReply::json(200, R"({"models":[{"name":"b"},{"name":"a"}]})"));
  EXPECT_EQ(c.run("list_ai_models", R"({"provider":"ollama","baseUrl":")" + c.server.base_url() + R"("})"),
            R"(["a","b"])");
  EXPECT_EQ(c.run("list_ai_models", R"({"provider":{"codex":null},"baseUrl":"x","apiKey":null})"), "[]");

  // An array where an object is expected is accepted, and no tool is found yet.
  EXPECT_EQ(c.run("detect_ai_tools", "[1]"), "[]");
  // The fake tool prints 1.0, which becomes the reported version, and it is found at
  // root/bin/gemini.
  write_tool(c.root.path() / "bin", "gemini", "echo 1.0\n");
  EXPECT_EQ(c.run("detect_ai_tools", "{}"), R"([{"provider":"gemini-cli","path":")" +
                                                (c.root.path() / "bin" / "gemini").string() + R"(","version":"1.0"}])");
}

// The key comes from the credential store when nobody supplies one.
TEST(AiCommands, StoredKeyReachesTheServer) {
  NEEDS_KEYRING();
  Commands c;
  // Switches key lookup to the credential store, so only the key saved through set_ai_key can
  // reach the server.
  c.services->load_key = load_ai_key;
  c.server.route("POST", "/v1/messages", HttpReply::json(200, R"({"content":[{"text":"ok"}]})"));
  c.save(R"({"provider":"anthropic","model":"m","baseUrl":")" + c.server.base_url() + R"(/v1"})");
  // The key is stored with a leading space and a trailing newline; the header check below shows it
  // is sent trimmed.
  ASSERT_EQ(c.run("set_ai_key", R"({"provider":"anthropic","key":" stored-key\n"})"), "null");
  EXPECT_EQ(c.run("ai_complete", R"({"prompt":"p"})"), "ok");
  EXPECT_EQ(c.server.requests().back().header("x-api-key"), "stored-key");
  EXPECT_EQ(c.run("delete_ai_key", R"({"provider":"anthropic"})"), "null");
  // With the stored key deleted, the lookup finds nothing and the completion fails before any
  // request.
  EXPECT_EQ(c.run("ai_complete", R"({"prompt":"p"})"), "!Add an API key in Settings → AI");
}

}  // namespace
}  // namespace qv::ai

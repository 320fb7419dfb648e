// Model lists against a local server speaking each provider's format.
#include <gtest/gtest.h>

#include "ai/models.hpp"
#include "support/ai_env.hpp"
#include "support/http_server.hpp"

namespace qv::ai {
namespace {

using qv::test::HttpReply;
using qv::test::HttpServer;
using qv::test::run_task;
using qv::test::TempDir;
using test::services_with;

using Keys = std::map<settings::AiProvider, std::string>;

struct Lister {
  std::shared_ptr<qv::test::TestApp> app = std::make_shared<qv::test::TestApp>();
  TempDir root;
  std::shared_ptr<const AiServices> services;
  // Members initialize in declaration order, so root exists before services_with reads
  // root.path(); the given provider-to-key map becomes the stored keys.
  explicit Lister(Keys keys = {}) : services(services_with(std::move(keys), root.path())) {}

  // Returns the compact JSON of the model list or "!" plus the error's display text, so every case
  // compares a single string whether the call succeeded or failed.
  std::string list(settings::AiProvider p, std::string base, std::optional<std::string> key) {
    auto r = run_task(app->runtime(), list_ai_models(services, p, std::move(base), std::move(key)));
    if (!r) return "!" + r.error().display();
    return json::to_compact(json::Value(*r));
  }
};

// One server answers three providers' formats. The answers show each list sorted byte-wise with
// duplicates dropped: b, a, b, B comes back as ["B","a","b"], uppercase first. The Gemini name
// "models/g" loses its prefix and comes back as "g". Ollama's l2, l1 comes back as l1, l2.
TEST(ModelList, RequestsAndAnswers) {
  // Two cases lean on these stored keys. The first Anthropic case's given "  given  " is sent
  // trimmed as "given". The second's blank " " falls back to "stored-ant". Ollama's stored key is
  // never sent.
  Lister l({{settings::AiProvider::Anthropic, "stored-ant"}, {settings::AiProvider::Ollama, "stored-oll"}});
  HttpServer server;
  // Four ids: a duplicate "b" and "B", which differs from it only by case.
  server.route("GET", "/v1/models", HttpReply::json(200, R"({"data":[{"id":"b"},{"id":"a"},{"id":"b"},{"id":"B"}]})"));
  server.route(
      "GET", "/v1beta/models",
      HttpReply::json(200, R"({"models":[{"name":"models/g","supportedGenerationMethods":["generateContent"]}]})"));
  server.route("GET", "/api/tags", HttpReply::json(200, R"({"models":[{"name":"l2"},{"name":"l1"}]})"));
  const std::string b = server.base_url();
  // want is the expected list() string, target the request line path the server must record, and
  // headers the values it must have seen; an empty value means the server saw none.
  struct Case {
    settings::AiProvider p;
    std::string base;
    std::optional<std::string> key;
    std::string want, target;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {settings::AiProvider::Anthropic,
       b + "/v1/",
       std::string("  given  "),
       R"(["B","a","b"])",
       "/v1/models?limit=1000",
       {{"x-api-key", "given"}, {"anthropic-version", "2023-06-01"}}},
      {settings::AiProvider::Anthropic,
       b + "/v1",
       std::string(" "),
       R"(["B","a","b"])",
       "/v1/models?limit=1000",
       {{"x-api-key", "stored-ant"}}},
      {settings::AiProvider::OpenAi,
       b + "/v1",
       std::string("k"),
       R"(["B","a","b"])",
       "/v1/models",
       {{"authorization", "Bearer k"}}},
      {settings::AiProvider::OpenAiCompatible,
       b + "/v1",
       std::nullopt,
       R"(["B","a","b"])",
       "/v1/models",
       {{"authorization", ""}}},
      {settings::AiProvider::Gemini,
       b + "/v1beta",
       std::string("gk"),
       R"(["g"])",
       "/v1beta/models?pageSize=1000",
       {{"x-goog-api-key", "gk"}}},
      {settings::AiProvider::Ollama, b, std::string("given"), R"(["l1","l2"])", "/api/tags", {{"authorization", ""}}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(l.list(c.p, c.base, c.key), c.want) << settings::ai_provider_name(c.p);
    // The last recorded request is taken as the one this case's list call just made.
    auto sent = server.requests().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, c.target) << settings::ai_provider_name(c.p);
    EXPECT_EQ(sent.body, "");
    for (auto& [name, value] : c.headers) EXPECT_EQ(sent.header(name), value) << name;
  }
  // Ollama never sends a key, given or stored.
  for (auto& r : server.requests())
    if (r.path == "/api/tags") {
      EXPECT_EQ(r.header("x-api-key"), "");
    }
}

// No stored keys here. A missing or blank key and an empty address fail before anything is sent.
// ClaudeCode and GeminiCli answer an empty list even when given a base or a key.
TEST(ModelList, FailuresAndNothingSent) {
  Lister l;
  HttpServer server;
  // The only route. Its error message and status are folded into one message by the last call.
  server.route("GET", "/v1/models", HttpReply::json(403, R"({"error":{"message":"no access"}})"));
  const std::string b = server.base_url();
  struct Case {
    settings::AiProvider p;
    std::string base;
    std::optional<std::string> key;
    std::string want;
  } cases[] = {
      {settings::AiProvider::OpenAi, b + "/v1", std::nullopt, "!Enter an API key"},
      {settings::AiProvider::Gemini, "", std::string(" \t"), "!Enter an API key"},
      {settings::AiProvider::OpenAiCompatible, "", std::string("k"), "!Enter the server address"},
      {settings::AiProvider::Codex, "", std::nullopt, "!Enter the server address"},
      {settings::AiProvider::ClaudeCode, b, std::nullopt, "[]"},
      {settings::AiProvider::GeminiCli, "x", std::string("k"), "[]"},
  };
  for (auto& c : cases) EXPECT_EQ(l.list(c.p, c.base, c.key), c.want) << settings::ai_provider_name(c.p);
  // Zero requests after all six cases, including ClaudeCode given this server's own base, so none
  // of them reached the network.
  EXPECT_EQ(server.requests().size(), 0u);
  // With no key, OpenAi is refused before sending (first case), but OpenAiCompatible still sends.
  // The 403 body's message and status become "no access (403)".
  EXPECT_EQ(l.list(settings::AiProvider::OpenAiCompatible, b + "/v1", std::nullopt), "!no access (403)");
}

}  // namespace
}  // namespace qv::ai

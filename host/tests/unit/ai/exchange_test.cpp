/*
 * Tests the request and answer helpers for AI web services: base address per provider,
 * authentication headers and refusal of unsafe header values, chat message lists, error text for
 * failed HTTP statuses, and the readers that pull reply text from each provider's JSON answer.
 */
#include "ai/exchange.hpp"

#include <gtest/gtest.h>

#include "ai/reply_text.hpp"

namespace qv::ai {
namespace {

// The parse result is dereferenced unchecked, so only valid JSON may be passed.
json::Value j(const char* text) { return *json::parse(text); }

TEST(AiBaseUrl, Forms) {
  struct Case {
    settings::AiProvider p;
    std::string configured;
    std::string want;  // "!" + text for a failure
  } cases[] = {
      {settings::AiProvider::OpenAi, "  http://h:1/v1// ", "http://h:1/v1"},
      {settings::AiProvider::OpenAi, " // \n", "https://api.openai.com/v1"},
      {settings::AiProvider::OpenAi, "http://h/x /", "http://h/x "},
      {settings::AiProvider::Anthropic, "", "https://api.anthropic.com/v1"},
      {settings::AiProvider::Gemini, "\u3000", "https://generativelanguage.googleapis.com/v1beta"},
      {settings::AiProvider::Ollama, "", "http://localhost:11434"},
      {settings::AiProvider::OpenAiCompatible, "", "!Enter the server address"},
      {settings::AiProvider::OpenAiCompatible, "http://local:8080/v1/", "http://local:8080/v1"},
      {settings::AiProvider::Codex, "anything", "anything"},
      {settings::AiProvider::ClaudeCode, "  ", "!Enter the server address"},
  };
  for (auto& c : cases) {
    auto r = ai_base_url(c.p, c.configured);
    std::string got = r ? *r : "!" + r.error().display();
    EXPECT_EQ(got, c.want) << c.configured;
  }
}

TEST(AiHeaders, ByProviderAndRefusedValues) {
  AiRequest a;
  anthropic_headers(a, std::nullopt);
  // The Anthropic headers are written even without a key, as an empty x-api-key.
  EXPECT_EQ(a.http.headers, (net::http::Headers{{"x-api-key", ""}, {"anthropic-version", "2023-06-01"}}));
  AiRequest g;
  gemini_headers(g, "k");
  EXPECT_EQ(g.http.headers, (net::http::Headers{{"x-goog-api-key", "k"}}));
  AiRequest b;
  bearer_auth(b, "");
  EXPECT_EQ(b.http.headers, (net::http::Headers{{"Authorization", "Bearer "}}));

  struct Case {
    std::string value;
    bool broken;
  } cases[] = {{"a\tb", false}, {"caf\xc3\xa9", false}, {"a\nb", true}, {"a\rb", true}, {std::string("a\0b", 3), true},
               {"a\x7f", true}, {"\x1f", true}};
  for (auto& c : cases) {
    AiRequest r;
    bearer_auth(r, c.value);
    EXPECT_EQ(r.broken, c.broken) << c.value;
  }
}

TEST(AiChatMessages, SystemFirstWhenPresent) {
  // An absent system prompt leaves only the user message; an empty one still adds a system entry
  // first, and the text is not trimmed.
  EXPECT_EQ(json::to_compact(chat_messages("p", std::nullopt)), R"([{"content":"p","role":"user"}])");
  EXPECT_EQ(json::to_compact(chat_messages(" p ", std::string())),
            R"([{"content":"","role":"system"},{"content":" p ","role":"user"}])");
}

TEST(AiStatusFailure, Texts) {
  struct Case {
    int status;
    const char* body;
    std::string want;
  } cases[] = {
      {401, R"({"error":{"message":"invalid x-api-key","type":"auth"}})", "invalid x-api-key (401)"},
      {404, R"({"error":"model not found"})", "model not found (404)"},
      {400, R"({"error":{"message":""}})", " (400)"},
      {400, R"({"error":{"message":5}})", "The server answered 400 Bad Request"},
      {400, R"({"message":"top level"})", "The server answered 400 Bad Request"},
      {502, "null", "The server answered 502 Bad Gateway"},
      {529, R"({"type":"overloaded"})", "The server answered 529 <unknown status code>"},
      {413, "null", "The server answered 413 Payload Too Large"},
      {418, "null", "The server answered 418 I'm a teapot"},
      {422, "null", "The server answered 422 Unprocessable Entity"},
      {425, "null", "The server answered 425 Too Early"},
      {305, "null", "The server answered 305 Use Proxy"},
      {306, "null", "The server answered 306 <unknown status code>"},
  };
  // A string error, or a string error.message (even empty), gives that text with the status in
  // parentheses. Anything else gives the standard reason phrase, or <unknown status code> for
  // statuses without one, such as 529 and 306.
  for (auto& c : cases) EXPECT_EQ(status_failure(c.status, j(c.body)).display(), c.want) << c.body;
}

TEST(AiReplyText, Readers) {
  using O = std::optional<std::string>;
  struct Case {
    const char* name;
    O (*reader)(const json::Value&);
    const char* reply;
    O want;
  } cases[] = {
      {"anthropic joined", anthropic_reply_text,
       R"({"content":[{"type":"text","text":"Hel"},{"type":"tool_use"},5,{"text":"lo"}]})", "Hello"},
      {"anthropic empty array", anthropic_reply_text, R"({"content":[]})", ""},
      {"anthropic content not array", anthropic_reply_text, R"({"content":"x"})", {}},
      {"openai", openai_reply_text, R"({"choices":[{"message":{"content":" hi "}}]})", " hi "},
      {"openai null content", openai_reply_text, R"({"choices":[{"message":{"content":null}}]})", {}},
      {"openai parts array", openai_reply_text, R"({"choices":[{"message":{"content":[{"text":"x"}]}}]})", {}},
      {"openai no choices", openai_reply_text, R"({"choices":[]})", {}},
      {"openai pointer into an object", openai_reply_text, R"({"choices":{"0":{"message":{"content":"o"}}}})", "o"},
      {"gemini joined", gemini_reply_text, R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b"}]}}]})",
       "ab"},
      {"gemini parts not array", gemini_reply_text, R"({"candidates":[{"content":{"parts":{}}}]})", {}},
      {"ollama", ollama_reply_text, R"({"message":{"role":"assistant","content":"x"}})", "x"},
      {"ollama missing", ollama_reply_text, R"({"done":true})", {}},
      {"null answer", ollama_reply_text, "null", {}},
  };
  // Anthropic joins every content item's text, skipping items without text; OpenAI takes only a
  // string content, so null and part arrays give nothing; the OpenAI lookup also matches an object
  // key "0" for the first choice; a null answer gives nothing.
  for (auto& c : cases) EXPECT_EQ(c.reader(j(c.reply)), c.want) << c.name;
}

}  // namespace
}  // namespace qv::ai

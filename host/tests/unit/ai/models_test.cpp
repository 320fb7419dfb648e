/*
 * Tests model_names, which turns a provider's model-list answer into a list of names. Each
 * provider's list shape and filter is covered, and a missing list, an object in its place or a
 * null answer all give an empty list.
 */
#include "ai/models.hpp"

#include <gtest/gtest.h>

namespace qv::ai {
namespace {

using Names = std::vector<std::string>;

json::Value j(const char* text) { return *json::parse(text); }

TEST(ModelNames, ByProvider) {
  struct Case {
    const char* name;
    settings::AiProvider p;
    const char* reply;
    Names want;
  } cases[] = {
      {"openai excluded words, case-sensitive",
       settings::AiProvider::OpenAi,
       R"({"data":[{"id":"gpt-4o"},{"id":"text-embedding-3"},{"id":"whisper-1"},{"id":"tts-1"},{"id":"dall-e-3"},
                   {"id":"omni-moderation"},{"id":"gpt-4o-transcribe"},{"id":"gpt-image-1"},{"id":"Whisper-x"},
                   {"id":5},{"name":"no id"}]})",
       {"gpt-4o", "Whisper-x"}},
      {"compatible keeps every id",
       settings::AiProvider::OpenAiCompatible,
       R"({"data":[{"id":"whisper-1"},{"id":""}]})",
       {"whisper-1", ""}},
      {"anthropic ids",
       settings::AiProvider::Anthropic,
       R"({"data":[{"id":"claude-b"},{"id":"claude-a"}],"has_more":true})",
       {"claude-b", "claude-a"}},
      {"gemini generateContent only",
       settings::AiProvider::Gemini,
       R"({"models":[{"name":"models/gemini-pro","supportedGenerationMethods":["countTokens","generateContent"]},
                     {"name":"models/embed","supportedGenerationMethods":["embedContent"]},
                     {"name":"models/upper","supportedGenerationMethods":["GenerateContent"]},
                     {"name":"models/none"},
                     {"name":"models/models/twice","supportedGenerationMethods":["generateContent"]},
                     {"name":"plain","supportedGenerationMethods":["generateContent"]},
                     {"name":"models/","supportedGenerationMethods":["generateContent"]}]})",
       {"gemini-pro", "twice", "plain", ""}},
      {"ollama names",
       settings::AiProvider::Ollama,
       R"({"models":[{"name":"llama3:8b"},{"model":"x"}]})",
       {"llama3:8b"}},
      {"missing list", settings::AiProvider::Ollama, R"({"data":[{"name":"x"}]})", {}},
      {"object in place of the list", settings::AiProvider::OpenAi, R"({"data":{"id":"x"}})", {}},
      {"null answer", settings::AiProvider::Anthropic, "null", {}},
  };
  // OpenAI drops non-string ids and ids containing certain lowercase words, case-sensitively, so
  // Whisper-x stays; a compatible server keeps every string id, even an empty one. Anthropic keeps
  // the server's order. Gemini keeps models listing generateContent in exact case and strips one
  // leading models/ prefix, so models/ alone becomes empty. Ollama reads only name.
  for (auto& c : cases) EXPECT_EQ(model_names(c.p, j(c.reply)), c.want) << c.name;
}

}  // namespace
}  // namespace qv::ai

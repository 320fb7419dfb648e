// libFuzzer target: what a command-line AI tool or a model server answers,
// through the tool reply reader (Claude Code's JSON, the failure lines),
// the model servers' reply readers and the version line of a probe.
//
// fuzz-layers: ai settings oauth net platform base
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ai/cli_reply.hpp"
#include "ai/reply_text.hpp"
#include "base/json/json.hpp"
#include "base/util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  std::string raw(reinterpret_cast<const char*>(data), size);
  // The first byte picks the provider and the exit code; the rest splits
  // into standard output, standard error and the reply file at NUL bytes.
  unsigned pick = size ? data[0] : 0;
  std::string rest = size ? raw.substr(1) : std::string();
  std::string parts[3];
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t nul = rest.find('\0', at);
    parts[i] =
        text::to_valid_utf8(std::string_view(rest).substr(at, nul == std::string::npos ? std::string::npos : nul - at));
    at = nul == std::string::npos ? rest.size() : nul + 1;
  }
  settings::AiProvider provider = static_cast<settings::AiProvider>(5 + pick % 3);
  std::optional<std::string> file;
  if (pick & 8) file = parts[2];
  auto r = ai::cli_reply_text(provider, pick & 4, parts[0], parts[1], file);
  if (r) {
    if (!text::valid_utf8(*r)) std::abort();
  } else if (r.error().display().empty()) {
    std::abort();
  }
  (void)ai::version_line(parts[0]);

  auto value = json::parse(raw);
  if (value) {
    for (auto* reader : {ai::anthropic_reply_text, ai::openai_reply_text, ai::gemini_reply_text, ai::ollama_reply_text})
      (void)reader(*value);
  }
  return 0;
}

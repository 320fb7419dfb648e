/*
 * Carries out one completion, either over a provider's HTTP interface or by running a command-line
 * tool as a child process. complete_text checks the settings, then hands command-line providers to
 * run_cli_tool. For HTTP providers it builds the body with completion_request, adds the key and
 * content headers, sends it through send_ai_request and extracts the text with the provider's
 * reader. run_cli_tool finds the program on the search path, prepares a private working folder and
 * a per-run reply file, and runs the tool with cli_tool_args, feeding cli_tool_input on standard
 * input under time and size limits. It then hands the output to cli_reply_text.
 */
#include "ai/completion.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ai/cli_reply.hpp"
#include "ai/cli_tools.hpp"
#include "ai/exchange.hpp"
#include "base/util/text.hpp"
#include "base/util/uuid.hpp"
#include "oauth/config.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

namespace qv::ai {

namespace fs = std::filesystem;

namespace {

// Builds the one-element array [{"text": text}], which the Gemini body uses for both the user
// content and the system instruction.
json::Value text_part(const std::string& text) {
  json::Value part = json::Value::object();
  part["text"] = text;
  json::Value parts = json::Value::array();
  parts.push_back(std::move(part));
  return parts;
}

// The reply file of one run; removed however the run ends.
struct ReplyFile {
  fs::path path;
  // The error_code overload of remove does not throw, so the destructor cannot throw; a file the
  // tool never wrote just yields an ignored error.
  ~ReplyFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

std::optional<std::string> read_utf8_file(const fs::path& p) {
  auto bytes = platform::read_file(p);
  // A read failure and bytes that are not valid UTF-8 are treated alike: cli_reply_text sees no
  // reply file.
  if (!bytes || !text::valid_utf8(*bytes)) return std::nullopt;
  return std::move(bytes).value();
}

// Rounds up, so a limit is never shown shorter than it is: 1500 ms gives "2", 1000 ms gives "1"
// and 1 ms gives "1".
std::string whole_seconds(std::chrono::milliseconds d) { return std::to_string((d.count() + 999) / 1000); }

}  // namespace

CompletionRequest completion_request(settings::AiProvider p, const std::string& model,
                                     const std::optional<std::string>& system, const std::string& prompt) {
  CompletionRequest r;
  json::Value b = json::Value::object();
  switch (p) {
    case settings::AiProvider::Anthropic: {
      r.path = "/messages";
      // Every Anthropic request here asks for at most 2048 tokens of reply.
      b["max_tokens"] = 2048;
      json::Value user = json::Value::object();
      user["content"] = prompt;
      user["role"] = "user";
      b["messages"] = json::Value::array({user});
      b["model"] = model;
      // The system text goes into a top-level field rather than into a message, unlike the
      // chat-style providers below.
      if (system) b["system"] = *system;
      break;
    }
    case settings::AiProvider::Gemini: {
      // The model is one path segment of the URL, escaped as such.
      r.path = "/models/" + oauth::path_segment(model) + ":generateContent";
      json::Value content = json::Value::object();
      content["parts"] = text_part(prompt);
      content["role"] = "user";
      b["contents"] = json::Value::array({content});
      if (system) {
        json::Value instruction = json::Value::object();
        instruction["parts"] = text_part(*system);
        b["systemInstruction"] = std::move(instruction);
      }
      break;
    }
    case settings::AiProvider::Ollama:
      r.path = "/api/chat";
      b["messages"] = chat_messages(prompt, system);
      b["model"] = model;
      // With streaming off, the answer arrives as one JSON body, which send_ai_request parses
      // whole.
      b["stream"] = false;
      break;
    default:  // openai, openai-compatible
      r.path = "/chat/completions";
      b["messages"] = chat_messages(prompt, system);
      b["model"] = model;
      break;
  }
  r.body = std::move(b);
  return r;
}

std::vector<std::string> cli_tool_args(settings::AiProvider p, const std::string& model,
                                       const std::string& reply_file) {
  std::vector<std::string> a;
  // --model is added only for a nonempty model, so an empty setting leaves the choice to the tool.
  auto with_model = [&] {
    if (!model.empty()) {
      a.emplace_back("--model");
      a.push_back(model);
    }
  };
  switch (p) {
    case settings::AiProvider::ClaudeCode:
      // The JSON output format is what cli_reply_text parses for this provider; the empty string
      // after --tools is passed as an argument of its own.
      a = {"-p", "--output-format", "json", "--tools", ""};
      with_model();
      break;
    case settings::AiProvider::Codex:
      // Codex writes its last message to reply_file, which is read back after the run; "-" stays
      // last, after any --model pair.
      a = {"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--output-last-message", reply_file};
      with_model();
      a.emplace_back("-");
      break;
    // Every other tool gets only the model option; the prompt still goes on standard input.
    default:
      with_model();
      break;
  }
  return a;
}

std::string cli_tool_input(const std::optional<std::string>& system, const std::string& prompt) {
  // System text and prompt travel as one input, separated by a blank line: "Be brief" and "Hi"
  // give "Be brief\n\nHi".
  if (system) return *system + "\n\n" + prompt;
  return prompt;
}

// The effective user id in the name gives each user a folder of their own in a shared temporary
// folder.
fs::path default_work_folder() { return platform::temp_dir() / ("quorvane-ai-" + std::to_string(::geteuid())); }

Expected<void, IoError> ensure_private_folder(const fs::path& dir) {
  if (dir.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return unexpected(IoError::from_error_code(ec));
  }
  // mkdir creates the folder private from the start. EEXIST is accepted because the checks below
  // decide whether an existing folder may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return unexpected(IoError::from_errno(errno));
  struct stat st;
  // lstat, not stat: a symbolic link at this name is seen as a link, fails the folder test and is
  // not followed.
  if (::lstat(dir.c_str(), &st) != 0) return unexpected(IoError::from_errno(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return unexpected(IoError::other("the working folder " + dir.string() + " is not a folder of this user"));
  // A folder that is ours but open to group or others is narrowed to 0700: mode 0755 has 077 bits
  // of 055, so it is changed.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return unexpected(IoError::from_errno(errno));
  return {};
}

Task<Result<std::string>> complete_text(std::shared_ptr<const AiServices> services, settings::AiSettings settings,
                                        std::optional<std::string> system, std::string prompt) {
  if (!settings.provider) co_return fail_plain("AI is turned off in Settings → AI");
  const settings::AiProvider provider = *settings.provider;
  std::string model(text::trim_unicode_ws(settings.model));
  // Command-line providers need neither a key nor a model; the trimmed model, possibly empty, is
  // passed on.
  if (!settings::is_http_provider(provider)) {
    auto r = co_await run_cli_tool(services, provider, std::move(model), std::move(system), std::move(prompt));
    co_return r;
  }
  if (model.empty()) co_return fail_plain("Choose a model in Settings → AI");
  std::optional<std::string> key = co_await stored_key(services, provider);
  // Only these three providers require a key; the OpenAI-compatible and Ollama providers go on
  // without one.
  if (!key && (provider == settings::AiProvider::Anthropic || provider == settings::AiProvider::OpenAi ||
               provider == settings::AiProvider::Gemini))
    co_return fail_plain("Add an API key in Settings → AI");
  // Fails with "Enter the server address" when no address is set and the provider has no default.
  QV_CO_TRY(std::string base, ai_base_url(provider, settings.base_url));

  auto ex = co_await asio::this_coro::executor;
  auto client = ai_http_client(ex, services->timing.http_request);
  CompletionRequest call = completion_request(provider, model, system, prompt);
  AiRequest req;
  req.http.method = "POST";
  req.http.url = base + call.path;
  switch (provider) {
    case settings::AiProvider::Anthropic:
      anthropic_headers(req, key);
      break;
    case settings::AiProvider::Gemini:
      gemini_headers(req, key ? *key : std::string());
      break;
    case settings::AiProvider::OpenAi:
    case settings::AiProvider::OpenAiCompatible:
      if (key) bearer_auth(req, *key);
      break;
    default:
      break;  // ollama: never a key
  }
  // This header is added after the key headers. If any header value held a control character, the
  // request is already marked broken, and send_ai_request fails it before sending.
  add_header(req, "Content-Type", "application/json");
  req.http.body = json::to_compact(call.body);

  auto answer = co_await send_ai_request(client, std::move(req), base, services->timing.http_request,
                                         services->timing.max_server_answer);
  if (!answer) co_return fail(std::move(answer).error());
  std::optional<std::string> text;
  switch (provider) {
    case settings::AiProvider::Anthropic:
      text = anthropic_reply_text(*answer);
      break;
    case settings::AiProvider::Gemini:
      text = gemini_reply_text(*answer);
      break;
    case settings::AiProvider::Ollama:
      text = ollama_reply_text(*answer);
      break;
    default:
      text = openai_reply_text(*answer);
      break;
  }
  // A missing text and a whitespace-only text give the same failure.
  if (!text) co_return fail_plain("The model returned no text");
  std::string_view trimmed = text::trim_unicode_ws(*text);
  if (trimmed.empty()) co_return fail_plain("The model returned no text");
  co_return std::string(trimmed);
}

Task<Result<std::string>> run_cli_tool(std::shared_ptr<const AiServices> services, settings::AiProvider provider,
                                       std::string model, std::optional<std::string> system, std::string prompt) {
  const std::string name(cli_tool_name(provider));
  // The same search path is used to find the program and is also passed to the child as PATH.
  const std::string search_path = services->tool_search_path();
  auto program = find_cli_tool(name, search_path);
  if (!program) co_return fail_plain("Couldn't find `" + name + "` on this computer");

  std::string input = cli_tool_input(system, prompt);
  fs::path folder = services->work_folder ? *services->work_folder : default_work_folder();
  // A folder that cannot be made private stops the run before the tool starts.
  if (auto made = ensure_private_folder(folder); !made) co_return fail(AppError::network(std::move(made).error()));
  // A fresh UUID per run keeps concurrent runs from sharing a file. ReplyFile removes the file on
  // every way out of this coroutine, including the early failures below.
  ReplyFile reply{folder / ("codex-" + new_uuid_v4() + ".txt")};

  platform::ProcessSpec spec;
  spec.program = *program;
  spec.args = cli_tool_args(provider, model, reply.path.string());
  spec.env = {{"PATH", search_path}};
  spec.cwd = folder;
  // With kill_on_drop set, leaving this coroutine early ends the tool instead of leaving it
  // running.
  spec.kill_on_drop = true;
  auto ex = co_await asio::this_coro::executor;
  auto child = platform::ChildProcess::spawn(ex, spec);
  if (!child) co_return fail_plain("Couldn't start `" + name + "`: " + child.error().message);

  const AiTiming& t = services->timing;
  // tool_input bounds writing standard input, tool_run bounds the wait, and max_tool_output caps
  // the captured output, matching the error kinds below.
  platform::RunLimits limits{t.tool_input, t.tool_run, t.max_tool_output};
  auto run = co_await (*child)->communicate(std::move(input), limits);
  if (!run) {
    // Dropping the handle below kills the tool and its process group.
    const platform::RunError& e = run.error();
    switch (e.kind) {
      case platform::RunError::Kind::WriteLimit:
        co_return fail_plain("`" + name + "` didn't answer within " + whole_seconds(t.tool_input) + " seconds");
      case platform::RunError::Kind::WaitLimit:
        co_return fail_plain("`" + name + "` didn't answer within " + whole_seconds(t.tool_run) + " seconds");
      case platform::RunError::Kind::Output:
        // Shifting by 20 shows the cap in whole MiB, rounded down: 8388608 bytes gives 8.
        co_return fail_plain("`" + name + "` wrote more than " + std::to_string(t.max_tool_output >> 20) +
                             " MiB of output");
      default:
        // Any other run error is an I/O failure, passed on as a network-kind error.
        co_return fail(AppError::network(e.io));
    }
  }
  // Invalid bytes are replaced, so cli_reply_text gets the valid UTF-8 it requires.
  std::string out = text::to_valid_utf8(run->out);
  std::string err = text::to_valid_utf8(run->err);
  // The reply file is read only after the tool has exited.
  std::optional<std::string> reply_text = read_utf8_file(reply.path);
  co_return cli_reply_text(provider, run->success(), out, err, reply_text);
}

}  // namespace qv::ai

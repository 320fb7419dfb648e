/*
 * Integration tests for complete_text, list_ai_models and the working-folder helpers: the checks
 * made before any request, what each provider's HTTP request looks like and how its answer becomes
 * text or an error, and the route through a command-line tool, which the tests replace with shell
 * scripts that record what they receive. The Completion fixture builds services under a temporary
 * root, keeps fake tools in root/bin, treats root/work as the tools' working folder, and runs each
 * completion to the end on the app's runtime. Tests lower the limits in services->timing before a
 * call to provoke timeouts and size caps. EndlessServer is a raw-socket server whose answer never
 * ends, used to show that reading stops at the cap.
 */
#include "ai/completion.hpp"
#include "ai/models.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <sstream>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ai/cli_tools.hpp"
#include "support/ai_env.hpp"
#include "support/http_server.hpp"

namespace qv::ai {
namespace {

namespace fs = std::filesystem;
using qv::test::HttpReply;
using qv::test::HttpRequest;
using qv::test::HttpServer;
using qv::test::run_task;
using qv::test::TempDir;
using test::appears;
using test::gone;
using test::read_pid;
using test::services_with;
using test::slurp;
using test::write_tool;

using Keys = std::map<settings::AiProvider, std::string>;

struct Completion {
  std::shared_ptr<qv::test::TestApp> app = std::make_shared<qv::test::TestApp>();
  TempDir root;
  std::shared_ptr<AiServices> services;

  // Keys default to empty, so providers that need one fail unless a test passes a key.
  explicit Completion(Keys keys = {}) : services(services_with(std::move(keys), root.path())) {}

  fs::path bin() const { return root.path() / "bin"; }
  fs::path work() const { return root.path() / "work"; }

  // complete_text takes a shared pointer to const services, hence the copy. run_task blocks until
  // the completion task finishes and returns its Result.
  Result<std::string> complete(settings::AiSettings settings, std::optional<std::string> system, std::string prompt) {
    std::shared_ptr<const AiServices> s = services;
    return run_task(app->runtime(), complete_text(s, std::move(settings), std::move(system), std::move(prompt)));
  }
};

// A success gives its text and a failure gives "!" plus the error's display text, so expectations
// compare plain strings.
std::string outcome(const Result<std::string>& r) { return r ? *r : "!" + r.error().display(); }

// Every case fails on the settings alone. The order of checks shows: no provider means off; a
// whitespace-only model is reported before a missing key; gemini needs a key even with an address
// set; openai-compatible lacking both model and address reports the model first, and with a model
// but no address asks for the address (its key "k" is present); a CLI provider whose tool is
// missing fails on the lookup.
TEST(Completion, ChecksBeforeAnyRequest) {
  Completion c({{settings::AiProvider::OpenAiCompatible, "k"}});
  struct Case {
    const char* name;
    settings::AiSettings settings;
    std::string want;
  } cases[] = {
      {"no provider", {std::nullopt, "", ""}, "!AI is turned off in Settings → AI"},
      {"blank model, no key", {settings::AiProvider::Anthropic, " \t", ""}, "!Choose a model in Settings → AI"},
      {"no key", {settings::AiProvider::OpenAi, "m", ""}, "!Add an API key in Settings → AI"},
      {"gemini without key, address set",
       {settings::AiProvider::Gemini, "m", "http://127.0.0.1:1"},
       "!Add an API key in Settings → AI"},
      {"compatible without model or address",
       {settings::AiProvider::OpenAiCompatible, "", ""},
       "!Choose a model in Settings → AI"},
      {"compatible without address", {settings::AiProvider::OpenAiCompatible, "m", ""}, "!Enter the server address"},
      {"tool not installed", {settings::AiProvider::GeminiCli, "", ""}, "!Couldn't find `gemini` on this computer"},
  };
  // Afterwards the work folder does not exist, so none of these failures, the tool lookup
  // included, created it.
  for (auto& k : cases) EXPECT_EQ(outcome(c.complete(k.settings, std::nullopt, "p")), k.want) << k.name;
  // The failed lookup created nothing.
  EXPECT_FALSE(fs::exists(c.work()));
}

// The key is read on the blocking pool: the store answers over D-Bus, and a
// locked keyring must not hold one of the runtime's few task threads.
TEST(Completion, KeysAreReadOnTheBlockingPool) {
  Completion c;
  // Gives the services this app's runtime, whose blocking pool is what the key reader checks it is
  // running on.
  c.services->runtime = &c.app->runtime();
  std::atomic<int> reads{0}, misplaced{0};
  c.services->load_key = [&](settings::AiProvider) -> std::optional<std::string> {
    ++reads;
    if (!c.app->runtime().blocking_pool().get_executor().running_in_this_thread()) ++misplaced;
    return std::nullopt;
  };
  EXPECT_EQ(outcome(c.complete({settings::AiProvider::OpenAi, "m", ""}, std::nullopt, "p")),
            "!Add an API key in Settings → AI");
  std::shared_ptr<const AiServices> s = c.services;
  // Listing models for anthropic without a key also reads the key, so each call reads once, two
  // reads in all.
  auto models = run_task(c.app->runtime(), list_ai_models(s, settings::AiProvider::Anthropic, "", std::nullopt));
  ASSERT_FALSE(models);
  // The model-list path words its missing-key error differently from a completion.
  EXPECT_EQ(models.error().display(), "Enter an API key");
  EXPECT_EQ(reads.load(), 2);
  EXPECT_EQ(misplaced.load(), 0);
}

// What each provider's request looks like on the wire, and which part of
// its answer becomes the reply.
TEST(Completion, HttpRequestsByProvider) {
  // The ollama key is configured but must never be sent; its case expects no key headers.
  Completion c({{settings::AiProvider::Anthropic, "ant-key"},
                {settings::AiProvider::OpenAi, "oai-key"},
                {settings::AiProvider::Gemini, "gem-key"},
                {settings::AiProvider::Ollama, "never-sent"}});
  HttpServer server;
  server.route("POST", "/v1/messages", HttpReply::json(200, R"({"content":[{"type":"text","text":"\n hello \n"}]})"));
  server.route("POST", "/v1/chat/completions",
               HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"hi"}}]})"));
  // The gemini route expects the model gem/1 percent-encoded as gem%2F1 inside the path.
  server.route("POST", "/v1beta/models/gem%2F1:generateContent",
               HttpReply::json(200, R"({"candidates":[{"content":{"parts":[{"text":"g1"},{"text":"g2"}]}}]})"));
  server.route("POST", "/api/chat", HttpReply::json(200, R"({"message":{"content":"llama"}})"));
  const std::string b = server.base_url();
  struct Case {
    settings::AiProvider p;
    std::string base;
    std::optional<std::string> system;
    std::string target, body, reply;
    std::vector<std::pair<std::string, std::string>> headers;  // expected values; "" = absent
  } cases[] = {
      {settings::AiProvider::Anthropic,
       b + "/v1/",
       std::string("be brief"),
       "/v1/messages",
       R"({"max_tokens":2048,"messages":[{"content":"the prompt","role":"user"}],"model":"m1","system":"be brief"})",
       "hello",
       {{"x-api-key", "ant-key"}, {"anthropic-version", "2023-06-01"}, {"content-type", "application/json"}}},
      {settings::AiProvider::Anthropic,
       b + "/v1",
       std::nullopt,
       "/v1/messages",
       R"({"max_tokens":2048,"messages":[{"content":"the prompt","role":"user"}],"model":"m1"})",
       "hello",
       {}},
      {settings::AiProvider::OpenAi,
       b + "/v1",
       std::string(),
       "/v1/chat/completions",
       R"({"messages":[{"content":"","role":"system"},{"content":"the prompt","role":"user"}],"model":"m1"})",
       "hi",
       {{"authorization", "Bearer oai-key"}}},
      {settings::AiProvider::OpenAiCompatible,
       b + "/v1",
       std::nullopt,
       "/v1/chat/completions",
       R"({"messages":[{"content":"the prompt","role":"user"}],"model":"m1"})",
       "hi",
       {{"authorization", ""}}},
      {settings::AiProvider::Gemini,
       b + "/v1beta",
       std::string(),
       "/v1beta/models/gem%2F1:generateContent",
       R"({"contents":[{"parts":[{"text":"the prompt"}],"role":"user"}],"systemInstruction":{"parts":[{"text":""}]}})",
       "g1g2",
       {{"x-goog-api-key", "gem-key"}}},
      {settings::AiProvider::Ollama,
       b,
       std::string("sys"),
       "/api/chat",
       R"({"messages":[{"content":"sys","role":"system"},{"content":"the prompt","role":"user"}],"model":"m1","stream":false})",
       "llama",
       {{"authorization", ""}, {"x-api-key", ""}}},
  };
  for (auto& k : cases) {
    // Models are padded with whitespace to show they are trimmed before use; the gemini model
    // holds a slash to exercise path encoding.
    std::string model = k.p == settings::AiProvider::Gemini ? " gem/1 " : "  m1\n";
    auto r = c.complete(settings::AiSettings{k.p, model, k.base}, k.system, "the prompt");
    EXPECT_EQ(outcome(r), k.reply) << settings::ai_provider_name(k.p);
    // The server records each request, and back() is the one this case just sent.
    auto sent = server.requests().back();
    EXPECT_EQ(sent.target, k.target) << settings::ai_provider_name(k.p);
    EXPECT_EQ(sent.body, k.body) << settings::ai_provider_name(k.p);
    for (auto& [name, value] : k.headers) EXPECT_EQ(sent.header(name), value) << name;
  }
}

// Four answers all end as "no text": whitespace-only content, no message at all, a body that is
// not JSON, and a body cut short of its declared length.
TEST(Completion, AnswersWithoutText) {
  Completion c;
  HttpServer server;
  server.route("POST", "/api/chat", HttpReply::json(200, R"({"message":{"content":" \n\t "}})"));
  server.route("POST", "/x/api/chat", HttpReply::json(200, R"({"done":true})"));
  server.route("POST", "/y/api/chat", HttpReply::text(200, "not json"));
  // An answer that broke off short of its declared length, its JSON whole.
  const std::string cut = R"({"message":{"content":"A finished-looking summary."}})";
  HttpReply broke_off;
  // The raw reply declares 50 more bytes than it sends, so the short body is rejected even though
  // its JSON is complete.
  broke_off.raw =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cut.size() + 50) +
      "\r\n\r\n" + cut;
  server.route("POST", "/z/api/chat", broke_off);
  for (std::string prefix : {"", "/x", "/y", "/z"}) {
    EXPECT_EQ(outcome(c.complete({settings::AiProvider::Ollama, "m", server.base_url() + prefix}, std::nullopt, "p")),
              "!The model returned no text")
        << prefix;
  }
}

// A 401 with a JSON error gives that message followed by the status in parentheses. A reply
// delayed 3 seconds against a 500 ms request limit is reported as the address being unreachable.
TEST(Completion, ServerFailuresPassThrough) {
  Completion c({{settings::AiProvider::OpenAi, "k"}});
  HttpServer server;
  server.route("POST", "/v1/chat/completions",
               HttpReply::json(401, R"({"error":{"message":"Incorrect API key provided"}})"));
  HttpReply slow = HttpReply::json(200, "{}");
  slow.delay = std::chrono::seconds(3);
  server.route("POST", "/slow/chat/completions", slow);
  EXPECT_EQ(outcome(c.complete({settings::AiProvider::OpenAi, "m", server.base_url() + "/v1"}, std::nullopt, "p")),
            "!Incorrect API key provided (401)");
  // Lowered only after the first call, so the quick 401 case runs under the default limit.
  c.services->timing.http_request = std::chrono::milliseconds(500);
  EXPECT_EQ(outcome(c.complete({settings::AiProvider::OpenAi, "m", server.base_url() + "/slow"}, std::nullopt, "p")),
            "!Couldn't reach " + server.base_url() + "/slow");
}

// The command-line route: arguments, input, environment and working folder
// as each tool sees them, and the reply file's life.
TEST(Completion, ToolRunsByProvider) {
  // Each fake writes its arguments one per line, its input, its PATH and its working folder to
  // files named after itself beside the script, for the checks below.
  Completion c;
  // Each fake records its arguments (one per line), input, PATH and folder.
  const std::string record =
      "d=$(dirname \"$0\")\n"
      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/$(basename \"$0\").args\"\n"
      "cat > \"$d/$(basename \"$0\").input\"\n"
      "printf '%s' \"$PATH\" > \"$d/$(basename \"$0\").path\"\n"
      "pwd > \"$d/$(basename \"$0\").pwd\"\n";
  // The claude fake prints JSON, and the reply is its result field trimmed.
  write_tool(c.bin(), "claude", record + "printf '{\"result\":\"  claude says hi \",\"is_error\":false}'\n");
  // The codex fake takes the path that follows --output-last-message, records it, and writes a
  // padded "done" there; the reply is read back from that file and trimmed.
  write_tool(c.bin(), "codex",
             record +
                 "while [ $# -gt 0 ]; do [ \"$1\" = --output-last-message ] && out=\"$2\"; shift; done\n"
                 "echo \"$out\" > \"$d/codex.reply-path\"\n"
                 "printf '\\n  done \\n' > \"$out\"\n");
  write_tool(c.bin(), "gemini", record + "echo ' gemini reply '\n");

  struct Case {
    settings::AiProvider p;
    std::string model;
    std::optional<std::string> system;
    std::string reply, input;
    std::vector<std::string> args;  // "{reply}" stands for the reply file
  } cases[] = {
      {settings::AiProvider::ClaudeCode,
       " opus ",
       std::string("sys"),
       "claude says hi",
       "sys\n\nthe prompt",
       {"-p", "--output-format", "json", "--tools", "", "--model", "opus"}},
      {settings::AiProvider::Codex,
       "",
       std::nullopt,
       "done",
       "the prompt",
       {"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--output-last-message", "{reply}", "-"}},
      {settings::AiProvider::Codex,
       "gpt",
       std::nullopt,
       "done",
       "the prompt",
       {"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--output-last-message", "{reply}", "--model", "gpt",
        "-"}},
      {settings::AiProvider::GeminiCli, "", std::string(), "gemini reply", "\n\nthe prompt", {}},
      {settings::AiProvider::GeminiCli, "flash", std::nullopt, "gemini reply", "the prompt", {"--model", "flash"}},
  };
  for (auto& k : cases) {
    std::string tool(cli_tool_name(k.p));
    auto r = c.complete(settings::AiSettings{k.p, k.model, "ignored"}, k.system, "the prompt");
    EXPECT_EQ(outcome(r), k.reply) << tool;
    EXPECT_EQ(slurp(c.bin() / (tool + ".input")), k.input) << tool;
    // Each tool runs with PATH set to the services' search path.
    EXPECT_EQ(slurp(c.bin() / (tool + ".path")), *c.services->search_path) << tool;
    // Each tool runs inside the work folder; pwd adds the newline.
    EXPECT_EQ(slurp(c.bin() / (tool + ".pwd")), c.work().string() + "\n") << tool;
    std::string want;
    for (auto a : k.args) {
      if (a == "{reply}") {
        std::string reply_path = slurp(c.bin() / "codex.reply-path");
        // Drops the newline that echo added to the recorded path.
        reply_path.pop_back();
        EXPECT_EQ(fs::path(reply_path).parent_path(), c.work());
        // The reply file sits in the work folder and is named codex-, then 36 characters, then
        // .txt, the characters differing from run to run.
        EXPECT_EQ(fs::path(reply_path).filename().string().size(), std::string("codex-.txt").size() + 36);
        // The reply file is deleted once read, so the expected arguments use the recorded path.
        EXPECT_FALSE(fs::exists(reply_path)) << "reply file left behind";
        a = reply_path;
      }
      want += a + "\n";
    }
    EXPECT_EQ(slurp(c.bin() / (tool + ".args")), want) << tool;
  }
  // After every run the work folder has mode 0700 and is empty.
  struct stat st;
  ASSERT_EQ(::stat(c.work().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(c.work()));
}

TEST(Completion, ToolFailures) {
  Completion c;
  // A failing tool's error is its stderr lines joined by a space.
  write_tool(c.bin(), "gemini", "cat > /dev/null; echo 'line one' >&2; echo 'quota exceeded' >&2; exit 2\n");
  EXPECT_EQ(outcome(c.complete({settings::AiProvider::GeminiCli, "", ""}, std::nullopt, "p")),
            "!line one quota exceeded");

  // A claude result that is empty but not an error is an empty success, not the "no text" error
  // the HTTP route gives.
  write_tool(c.bin(), "claude", "cat > /dev/null; printf '{\"result\":\"\",\"is_error\":false}'\n");
  EXPECT_EQ(outcome(c.complete({settings::AiProvider::ClaudeCode, "", ""}, std::nullopt, "p")), "");

  // Started but not runnable (a plain text file with the execute bit).
  std::ofstream(c.bin() / "codex", std::ios::trunc) << "no interpreter line\x7f\x01";
  fs::permissions(c.bin() / "codex", fs::perms::owner_all);
  EXPECT_EQ(outcome(c.complete({settings::AiProvider::Codex, "", ""}, std::nullopt, "p")),
            "!Couldn't start `codex`: Exec format error (os error 8)");
}

// A tool that never answers: the run ends at the limit, the tool and what it
// started are gone, and its reply file too.
TEST(Completion, HangingToolIsKilledAtTheLimit) {
  Completion c;
  // A limit of 1.5 seconds appears as 2 seconds in the error message.
  c.services->timing.tool_run = std::chrono::milliseconds(1500);
  auto pids = c.root.path() / "pids";
  // The fake writes a partial reply, starts a background sleep, records its own PID and the
  // sleeper's, then waits for ever.
  write_tool(c.bin(), "codex",
             "while [ $# -gt 0 ]; do [ \"$1\" = --output-last-message ] && out=\"$2\"; shift; done\n"
             "cat > /dev/null; printf partial > \"$out\"\n"
             "sleep 1000 & echo \"$$ $!\" > " +
                 pids.string() + "\nwait\n");
  EXPECT_EQ(outcome(c.complete({settings::AiProvider::Codex, "", ""}, std::nullopt, "p")),
            "!`codex` didn't answer within 2 seconds");
  // Waits for the PID file, since the fake may not have written it when the run is stopped.
  ASSERT_TRUE(appears(pids));
  std::istringstream in(slurp(pids));
  pid_t shell, sleeper;
  in >> shell >> sleeper;
  EXPECT_TRUE(gone(shell));
  // The child the tool started is gone too, not only the tool itself.
  EXPECT_TRUE(gone(sleeper));
  // The partial reply file was removed as well.
  EXPECT_TRUE(fs::is_empty(c.work()));
}

// A tool that writes far more than a pipe holds before it reads its input,
// while a large prompt is being written to it.
TEST(Completion, HugeReplyWhileTheInputIsWritten) {
  Completion c;
  // The fake writes 8,000,000 bytes before it reads any input, while 3,000,000 bytes of prompt are
  // sent to it. Both exceed what a pipe holds, so if input were written in full before output is
  // read, tool and completion would block each other.
  write_tool(c.bin(), "gemini", "head -c 8000000 /dev/zero | tr '\\0' a; wc -c >&2\n");
  std::string prompt(3'000'000, 'p');
  auto r = c.complete({settings::AiProvider::GeminiCli, "", ""}, std::nullopt, prompt);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->size(), 8'000'000u);
  EXPECT_EQ(r->find_first_not_of('a'), std::string::npos);

  // 2 << 20 is 2,097,152 bytes, 2 MiB; the same fake's 8,000,000 bytes now pass the cap even with
  // prompt "p".
  c.services->timing.max_tool_output = 2 << 20;
  EXPECT_EQ(outcome(c.complete({settings::AiProvider::GeminiCli, "", ""}, std::nullopt, "p")),
            "!`gemini` wrote more than 2 MiB of output");
}

// A model server that answers every request with `head` and then body
// bytes for as long as the client reads them.
class EndlessServer {
 public:
  explicit EndlessServer(std::string head) : head_(std::move(head)) {
    // Binds loopback with port 0, so the kernel picks a free port, which getsockname then reads
    // back; any failure throws.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("listen");
    port_ = ntohs(a.sin_port);
    // The thread starts only once the port is known, so base_url is valid as soon as the
    // constructor returns.
    thread_ = std::thread([this] { serve(); });
  }
  // serve sees stop_ within one 50 ms poll or before its next send, so the join returns.
  ~EndlessServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Body bytes written, over every connection.
  size_t written() const { return written_; }

 private:
  // Serves one connection at a time: it reads until the end of the request headers, then sends
  // head_ and 64 KiB blocks of spaces until a send fails or stop_ is set.
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms timeout lets the loop check stop_ while no client connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string in;
      char buf[4096];
      while (in.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
      }
      // A request body (the chat's JSON) is left unread: the answer does not wait for it.
      const std::string piece(64 * 1024, ' ');
      // MSG_NOSIGNAL makes a send to a closed client fail with an error instead of raising SIGPIPE
      // in the test process.
      bool open = ::send(c, head_.data(), head_.size(), MSG_NOSIGNAL) > 0;
      while (open && !stop_) {
        ssize_t n = ::send(c, piece.data(), piece.size(), MSG_NOSIGNAL);
        open = n > 0;
        if (open) written_ += static_cast<size_t>(n);
      }
      ::close(c);
    }
  }

  std::string head_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  // Atomic because the test thread reads it while serve() adds to it.
  std::atomic<size_t> written_{0};
  std::thread thread_;
};

TEST(Completion, AnAnswerPastTheCapFailsAndIsNotHeld) {
  Completion c;
  // The cap is 1 << 20 = 1,048,576 bytes, and the 30 second request limit keeps time from being
  // what ends the endless answers.
  c.services->timing.max_server_answer = 1 << 20;
  c.services->timing.http_request = std::chrono::seconds(30);
  // An answer of exactly the cap is read whole.
  const std::string fits = R"({"message":{"content":"fits"}})";
  HttpServer at_cap;
  // The answer is padded with spaces to exactly 1,048,576 bytes; trailing whitespace leaves the
  // JSON valid.
  at_cap.route("POST", "/api/chat", HttpReply::json(200, fits + std::string((1 << 20) - fits.size(), ' ')));
  EXPECT_EQ(outcome(c.complete({settings::AiProvider::Ollama, "m", at_cap.base_url()}, std::nullopt, "p")), "fits");

  const std::string too_long = "!The server's answer was longer than 1 MiB";
  struct Case {
    const char* name;
    std::string head;
    bool models;  // Load Models, else a completion
    std::string want;
  } cases[] = {
      {"endless, no length", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{", false, too_long},
      {"endless, a length past the cap",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1099511627776\r\n\r\n{", false, too_long},
      {"endless model list", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{", true, too_long},
      {"endless failure", "HTTP/1.1 500 Internal Server Error\r\n\r\n", false,
       "!The server answered 500 Internal Server Error"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EndlessServer server(k.head);
    std::string got;
    if (k.models) {
      auto r = run_task(c.app->runtime(),
                        list_ai_models(c.services, settings::AiProvider::Ollama, server.base_url(), std::nullopt));
      got = r ? "listed" : "!" + r.error().display();
    } else {
      got = outcome(c.complete({settings::AiProvider::Ollama, "m", server.base_url()}, std::nullopt, "p"));
    }
    EXPECT_EQ(got, k.want);
    // Reading stopped near the cap: what was written past it is what the
    // kernel's buffers held, not the 30 seconds' worth of an endless answer.
    EXPECT_LT(server.written(), size_t(64) << 20);
  }
}

TEST(Completion, ConcurrentCodexRunsUseTheirOwnReplyFiles) {
  Completion c;
  // Each run's fake copies its input into its own reply file and appends that file's path to a
  // shared "seen" list.
  write_tool(c.bin(), "codex",
             "while [ $# -gt 0 ]; do [ \"$1\" = --output-last-message ] && out=\"$2\"; shift; done\n"
             "cat > \"$out\"; echo \"$out\" >> \"$(dirname \"$0\")/seen\"\n");
  // Both completions start together through the awaitable && operator, so the two codex runs
  // overlap.
  auto results = run_task(c.app->runtime(), [](std::shared_ptr<const AiServices> s) -> Task<std::vector<std::string>> {
    using namespace asio::experimental::awaitable_operators;
    settings::AiSettings settings{settings::AiProvider::Codex, "", ""};
    auto first = complete_text(s, settings, std::nullopt, "first");
    auto second = complete_text(s, settings, std::nullopt, "second");
    auto both = co_await (std::move(first) && std::move(second));
    std::vector<std::string> out;
    // Each element is a Result: its text on success, otherwise its error's display text.
    for (auto* r : {&std::get<0>(both), &std::get<1>(both)}) out.push_back(*r ? **r : (*r).error().display());
    co_return out;
  }(c.services));
  EXPECT_EQ(results, (std::vector<std::string>{"first", "second"}));
  std::istringstream seen(slurp(c.bin() / "seen"));
  std::string a, b;
  seen >> a >> b;
  // Different recorded paths show that each run used a reply file of its own.
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::is_empty(c.work()));
}

// ensure_private_folder tightens an existing 0777 folder to 0700, rejects a symlink to a folder
// and a regular file, and creates missing nested folders. default_work_folder is named after the
// effective user id.
TEST(Completion, WorkingFolderMustBePrivateAndOurs) {
  TempDir dir;
  auto open = dir.path() / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  ASSERT_TRUE(ensure_private_folder(open));
  struct stat st;
  ::stat(open.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::create_directory_symlink(open, dir.path() / "link");
  EXPECT_FALSE(ensure_private_folder(dir.path() / "link"));
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_FALSE(ensure_private_folder(dir.path() / "file"));
  ASSERT_TRUE(ensure_private_folder(dir.path() / "new" / "deeper"));
  EXPECT_EQ(default_work_folder().filename().string(), "quorvane-ai-" + std::to_string(::geteuid()));
}

}  // namespace
}  // namespace qv::ai

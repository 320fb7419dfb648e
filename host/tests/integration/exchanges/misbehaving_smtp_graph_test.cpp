// Misbehaving servers against every kind of SMTP and Graph exchange: a reply
// or a head that trickles, a server that stalls, a gateway that answers 504,
// a connection dropped after the request was read. Every exchange ends within
// its configured limits, and one that may have been carried out is never
// sent again on its own: it fails saying so, or (a new Graph draft) finds
// what it made.
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include "base/runtime/join.hpp"
#include "providers/graph/folders.hpp"
#include "providers/graph/messages.hpp"
#include "providers/graph/outgoing.hpp"
#include "providers/graph/request.hpp"
#include "providers/imap/smtp_submit.hpp"
#include "providers/mail_backend.hpp"
#include "support/fixed_tokens.hpp"
#include "support/graph_server.hpp"
#include "support/smtp_server.hpp"
#include "support/test_app.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Script = ScriptedSmtpServer;

// Every misbehaviour below lasts at least this long when the client waits it
// out; a bounded exchange has given up long before.
constexpr auto kMisbehaviour = 6s;
// Each exchange must end within this bound, which is half of kMisbehaviour, so an exchange that
// ends in time cannot have waited a fault out.
constexpr auto kBounded = 3s;

// Turns a result into one string that can be compared: "<ok>" on success, otherwise the error's
// display text.
std::string text_of(const Result<void>& r) { return r ? std::string("<ok>") : r.error().display(); }

// ---- SMTP ------------------------------------------------------------------

std::vector<Script::Step> with(std::vector<Script::Step> a, const std::vector<Script::Step>& b) {
  // Takes a by value, so a shared prefix such as greeting stays unchanged when several cases
  // extend it.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `n` copies of `line`.
std::string lines(size_t n, const std::string& line) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += line;
  return out;
}

// Each case scripts the server through login and the message up to its end, then misbehaves in one
// way. The client must stop within kBounded, report the case's exact text, and have sent DATA
// exactly the case's number of times, so no case may submit the message twice.
TEST(MisbehavingSmtp, EveryReplyHasATotalDeadlineAndTheFinalOneIsNeverTakenForARefusal) {
  net::smtp::Settings settings;
  settings.timing.connect = 2000ms;
  // The 400ms reply limit and the 600ms limit for the reply after the message are far shorter than
  // any trickle here. Only a limit on a whole reply, not one on each read, can end those cases in
  // time.
  settings.timing.reply = 400ms;
  settings.timing.data_end = 600ms;
  settings.helo_name = "client.test";
  const auto gap = 40ms;
  // "250-" lines, one byte every `gap`, for longer than `kMisbehaviour`,
  // then the last line: each read is quick, the reply never ends in time.
  const size_t trickled_lines = kMisbehaviour / gap / 8 + 1;
  const std::string trickled_reply = lines(trickled_lines, "250-queued\r\n") + "250 ok\r\n";
  // The EHLO reply offers AUTH PLAIN, which is why each script next expects the client's AUTH
  // PLAIN command.
  const std::string ehlo = "250-fake\r\n250 AUTH PLAIN\r\n";
  const std::vector<Script::Step> greeting = {Script::send("220 fake ESMTP\r\n"), Script::expect("EHLO")};
  // Plays the server from authentication to the 354 go-ahead, then read_data takes in the message.
  // The step that follows is therefore the server's answer to the finished message.
  const std::vector<Script::Step> to_data = {
      Script::expect("AUTH PLAIN"), Script::send("235 ok\r\n"), Script::expect("MAIL FROM"),
      Script::send("250 ok\r\n"),   Script::expect("RCPT TO"),  Script::send("250 ok\r\n"),
      Script::expect("DATA"),       Script::send("354 go\r\n"), Script::read_data()};
  const auto up_to_dot = with(with(greeting, {Script::send(ehlo)}), to_data);
  // This text is expected whenever the message may already have been accepted, so it must not be
  // submitted again on its own.
  const std::string may = providers::kMayHaveBeenSent;

  struct Case {
    const char* what;
    std::vector<Script::Step> steps;
    std::string answer;
    size_t data_commands;  // how many times the message reached the server
  };
  // Only two cases expect another text. A complete 554 reply is a real refusal and is reported
  // with its code. A trickling EHLO reply fails before the message goes out, so it reads as a
  // plain network timeout with no DATA sent. Every unreadable, over-long, endless or missing final
  // reply counts as possibly sent.
  const Case cases[] = {
      {"final reply trickles", with(up_to_dot, {Script::trickle(trickled_reply, gap), Script::expect("QUIT")}), may, 1},
      {"no final reply", with(up_to_dot, {Script::stall()}), may, 1},
      {"closed after the data", with(up_to_dot, {Script::close()}), may, 1},
      {"unreadable final reply", with(up_to_dot, {Script::send("queued, thanks\r\n"), Script::stall()}), may, 1},
      {"over-long final reply line", with(up_to_dot, {Script::send("250-" + std::string(5000, 'x')), Script::stall()}),
       may, 1},
      {"final reply of too many lines", with(up_to_dot, {Script::send(lines(600, "250-x\r\n")), Script::stall()}), may,
       1},
      {"final reply refuses", with(up_to_dot, {Script::send("554 5.6.0 rejected\r\n"), Script::stall()}),
       "SMTP: permanent error (554): 5.6.0 rejected", 1},
      {"EHLO reply trickles",
       with(with(greeting, {Script::trickle(lines(trickled_lines, "250-fake\r\n") + "250 AUTH PLAIN\r\n", gap)}),
            with(to_data, {Script::send("250 ok\r\n"), Script::expect("QUIT")})),
       "SMTP: network error: timed out waiting for the server", 0},
  };
  Runtime rt{2, 1};
  const std::string data = "Subject: x\r\n\r\nbody\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Script server(c.steps);
    message::BuiltMessage built;
    built.bytes = data;
    built.envelope = {"a@x.org", {"b@y.org"}};
    // Connects without TLS to the scripted server on the loopback address.
    providers::SmtpSubmission sub{{"127.0.0.1", server.port(), net::smtp::Security::None}, "user", "secret", false};
    const auto start = Clock::now();
    auto r = run_task(rt, providers::submit_over_smtp(sub, built, settings));
    // A client that waited the misbehaviour out would take at least kMisbehaviour, twice this
    // bound.
    EXPECT_LT(Clock::now() - start, kBounded);
    EXPECT_EQ(text_of(r), c.answer);
    size_t data_commands = 0;
    // Counts the received lines that start with DATA. A client that resent the message after an
    // unclear reply would push this above the expected count.
    for (const auto& l : server.lines()) data_commands += l.rfind("DATA", 0) == 0;
    EXPECT_EQ(data_commands, c.data_commands);
  }
}

// ---- Graph -----------------------------------------------------------------

class MisbehavingGraph : public ::testing::Test {
 protected:
  // The four folders with well-known roles give drafts, moves into Archive and sent mail somewhere
  // to land. The 400ms head limit and the 1200ms request limit are short enough to end every fault
  // within kBounded, while the 10s silence limit is longer than any fault. A 10ms retry unit keeps
  // retried requests quick.
  void SetUp() override {
    server.accept_token("token-a");
    server.add_folder({"inbox-id", "Inbox", "", "inbox"});
    server.add_folder({"drafts-id", "Drafts", "", "drafts"});
    server.add_folder({"archive-id", "Archive", "", "archive"});
    server.add_folder({"sent-id", "Sent Items", "", "sentitems"});
    provider = std::make_shared<providers::GraphProvider>();
    provider->settings.base = server.base_url();
    provider->settings.timing.retry_unit = 10ms;
    provider->settings.timing.silence = 10s;
    provider->settings.timing.head = 400ms;
    provider->settings.timing.request = 1200ms;
    provider->tokens = std::make_shared<FixedTokens>("token-a");
  }

  void add_inbox_message(const std::string& id) {
    GraphServer::Message m;
    m.id = id;
    m.folder_id = "inbox-id";
    m.record = {{"subject", "Hello"}};
    server.add_message(m);
  }

  // Gateway504 and Gateway504Undone give the same answer and differ only in whether the server
  // state changed, which is what the cases check afterwards.
  enum class Fault { HeadTrickles, BodyTrickles, Stalls, Gateway504, Gateway504Undone, Busy503Undone, Drops };

  // The first request of `method` whose path ends with `suffix` meets the
  // fault; "Undone" faults answer without carrying the request out, the
  // others carry it out and then spoil the answer.
  void spoil(std::string method, std::string suffix, Fault fault) {
    // Shared by every call of the interceptor, so only the first matching request is spoiled;
    // retries and later lookups reach the plain server.
    auto spent = std::make_shared<bool>(false);
    server.intercept([this, method, suffix, fault, spent](const HttpRequest& req) -> std::optional<HttpReply> {
      // Compares only the end of the path, so a suffix such as "/move" matches whatever message id
      // comes before it.
      const bool match = req.method == method && req.path.size() >= suffix.size() &&
                         req.path.compare(req.path.size() - suffix.size(), suffix.size(), suffix) == 0;
      if (!match || *spent) return std::nullopt;
      *spent = true;
      const auto gap = 60ms;
      // With 60ms gaps: 6s / 60ms = 100, + 1 = 101 pieces, about 6.06s of trickle, longer than
      // kMisbehaviour.
      const size_t pieces = kMisbehaviour / gap + 1;
      switch (fault) {
        // These answer before carry_out, so the server state stays as it was and nothing was done.
        case Fault::Gateway504Undone:
          return GraphServer::error(504, "GatewayTimeout", "gateway timed out");
        case Fault::Busy503Undone:
          return GraphServer::error(503, "ServiceUnavailable", "busy");
        default:
          break;
      }
      // Carries the request out on the server's state first, so each fault below spoils only the
      // answer to something already done.
      HttpReply r = server.carry_out(req);
      switch (fault) {
        case Fault::HeadTrickles:
          r.head_trickle = pieces;
          r.gap = gap;
          break;
        case Fault::BodyTrickles:
          r.body += std::string(pieces, ' ');  // JSON allows the blanks
          r.chunk = 1;
          r.gap = gap;
          break;
        case Fault::Stalls:
          r.delay = kMisbehaviour;
          break;
        case Fault::Gateway504:
          r = GraphServer::error(504, "GatewayTimeout", "gateway timed out");
          break;
        case Fault::Drops:
          r.drop = true;
          break;
        default:
          break;
      }
      return r;
    });
  }

  // Counts the logged request lines that start with the method and whose text before any '?' ends
  // with suffix. A line without a '?' is used whole.
  size_t count(const std::string& method, const std::string& suffix) const {
    size_t n = 0;
    for (const auto& l : server.lines()) {
      const std::string path = l.substr(0, l.find('?'));
      n += l.rfind(method + " ", 0) == 0 && path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    return n;
  }

  template <class T>
  T run(Task<T> t) {
    // Runs the task on this fixture's runtime and returns its result.
    return run_task(rt, std::move(t));
  }

  Runtime rt{4};
  GraphServer server;
  std::shared_ptr<providers::GraphProvider> provider;
};

// Spoils the first request of each exchange in turn. It then checks the outcome text, how many
// times the request reached the server, and what the exchange left behind, so a retry that
// repeated the work shows up in the counts.
TEST_F(MisbehavingGraph, EveryRequestEndsInTimeAndNoPostIsRepeatedBlindly) {
  using F = Fault;
  enum class Exchange { Get, Draft, ReplyDraft, Move, CreateFolder, SendMail };
  const std::string may_saved = providers::kMayHaveBeenSaved;
  const std::string may_moved = providers::kMayHaveBeenMoved;
  const std::string may_created = providers::kMayHaveBeenCreated;
  const std::string may_sent = providers::kMayHaveBeenSent;
  const std::string get_failed = "HTTP error: error sending request for url (" + server.base_url() + "/me/messages/";
  const std::string body_failed = "HTTP error: request or response body error for url (" + server.base_url();
  struct Case {
    Exchange exchange;
    Fault fault;
    std::string answer;  // a prefix of the failure's text; "" for success
    size_t requests;     // how many times the request reached the server
    size_t made;         // drafts in Drafts, messages in Archive, new folders, sent messages afterwards
  };
  // A GET, and any request met by a 503, is sent again. A draft met by a 504 is not posted again;
  // it is looked for afterwards. If found, the exchange succeeds; if not (504, not done), it fails
  // as possibly saved. A move, a new folder or a sendMail that may have happened fails saying so.
  const Case cases[] = {
      {Exchange::Get, F::HeadTrickles, get_failed, 1, 0},
      {Exchange::Get, F::BodyTrickles, body_failed, 1, 0},
      {Exchange::Get, F::Stalls, get_failed, 1, 0},
      {Exchange::Get, F::Gateway504Undone, "", 2, 0},  // a GET is safe to send again
      {Exchange::Get, F::Drops, get_failed, 1, 0},
      // A new draft that may have been made is looked for by its Message-ID.
      {Exchange::Draft, F::HeadTrickles, "", 1, 1},
      {Exchange::Draft, F::Stalls, "", 1, 1},
      {Exchange::Draft, F::Gateway504, "", 1, 1},
      {Exchange::Draft, F::Drops, "", 1, 1},
      {Exchange::Draft, F::Gateway504Undone, may_saved, 1, 0},
      {Exchange::Draft, F::Busy503Undone, "", 2, 1},  // 503 says nothing was done
      // So is a reply's first draft, whose Message-ID Graph chose itself.
      {Exchange::ReplyDraft, F::Stalls, "", 1, 1},
      {Exchange::ReplyDraft, F::Gateway504, "", 1, 1},
      {Exchange::ReplyDraft, F::Drops, "", 1, 1},
      {Exchange::ReplyDraft, F::Gateway504Undone, may_saved, 1, 0},
      {Exchange::Move, F::HeadTrickles, may_moved, 1, 1},
      {Exchange::Move, F::Stalls, may_moved, 1, 1},
      {Exchange::Move, F::Gateway504, may_moved, 1, 1},
      {Exchange::Move, F::Drops, may_moved, 1, 1},
      {Exchange::Move, F::Busy503Undone, "", 2, 1},
      {Exchange::CreateFolder, F::HeadTrickles, may_created, 1, 1},
      {Exchange::CreateFolder, F::Stalls, may_created, 1, 1},
      {Exchange::CreateFolder, F::Gateway504, may_created, 1, 1},
      {Exchange::CreateFolder, F::Drops, may_created, 1, 1},
      {Exchange::SendMail, F::HeadTrickles, may_sent, 1, 1},
      {Exchange::SendMail, F::Stalls, may_sent, 1, 1},
  };
  // Numbers the cases so each one gets its own message id (m1, m2, …). The server keeps its state
  // across cases, so no case meets another's message.
  int round = 0;
  for (const auto& c : cases) {
    // Indexed by the enums' values, so their order must follow the declarations of Exchange and
    // Fault.
    static const char* const exchanges[] = {"GET", "new draft", "reply draft", "move", "new folder", "sendMail"};
    static const char* const faults[] = {"head trickles", "body trickles",      "stalls", "504",
                                         "504, not done", "503 once, not done", "drops"};
    SCOPED_TRACE(std::string(exchanges[static_cast<int>(c.exchange)]) + ", " + faults[static_cast<int>(c.fault)]);
    ++round;
    const std::string message_id = "m" + std::to_string(round);
    add_inbox_message(message_id);
    // Listed before the fault is set, so the folder count afterwards can be taken as a difference;
    // a failed listing counts as 0.
    const size_t folders_before = [&] {
      auto listed = run(providers::graph_get_json(*provider, server.base_url() + "/me/mailFolders?$top=250"));
      return listed ? (*listed)["value"].size() : 0;
    }();
    const size_t drafts_before = server.message_ids("drafts-id").size();
    const size_t sent_before = server.message_ids("sent-id").size();
    message::OutgoingMessage draft;
    draft.to = {{std::nullopt, "bob@example.test"}};
    draft.subject = "Plan " + message_id;
    draft.text = "Hello";

    // Every exchange except the GET posts; suffix names the path that both the fault and the
    // counts look for.
    std::string method = "POST", suffix;
    std::function<Task<Result<void>>()> exchange;
    switch (c.exchange) {
      case Exchange::Get:
        method = "GET";
        suffix = "/me/messages/" + message_id;
        exchange = [&]() -> Task<Result<void>> {
          std::string url = server.base_url() + suffix + "?$select=subject";
          auto v = co_await providers::graph_get_json(*provider, std::move(url));
          if (!v) co_return fail(std::move(v).error());
          co_return Result<void>{};
        };
        break;
      case Exchange::ReplyDraft:
        // Setting the reply target makes the Draft branch below choose the createReply path.
        draft.reply_to_message_id = message_id;
        [[fallthrough]];
      case Exchange::Draft:
        suffix = draft.reply_to_message_id ? "/createReply" : "/me/messages";
        exchange = [&]() -> Task<Result<void>> {
          const std::optional<std::string> none;
          auto id = co_await providers::graph_save_draft(*provider, draft, none);
          if (!id) co_return fail(std::move(id).error());
          // The returned id must name a message the server holds, whether it came from the POST or
          // from finding the draft again.
          EXPECT_TRUE(server.message(*id)) << *id;
          co_return Result<void>{};
        };
        break;
      case Exchange::Move:
        suffix = "/move";
        exchange = [&]() -> Task<Result<void>> {
          const std::vector<std::string> ids{message_id};
          const std::string to = "archive-id";
          co_return co_await providers::graph_move_messages(*provider, ids, to);
        };
        break;
      case Exchange::CreateFolder:
        suffix = "/me/mailFolders";
        exchange = [&]() -> Task<Result<void>> {
          const std::string name = "Projects " + message_id;
          const std::optional<std::string> top_level;
          auto f = co_await providers::graph_create_folder(*provider, name, top_level);
          if (!f) co_return fail(std::move(f).error());
          co_return Result<void>{};
        };
        break;
      case Exchange::SendMail:
        suffix = "/me/sendMail";
        exchange = [&]() -> Task<Result<void>> { co_return co_await providers::graph_send_message(*provider, draft); };
        break;
    }
    // The server's log spans all cases, so this case's requests are the difference from this
    // count.
    const size_t before = count(method, suffix);
    spoil(method, suffix, c.fault);
    const auto start = Clock::now();
    auto r = run(exchange());
    EXPECT_LT(Clock::now() - start, kBounded);
    if (c.answer.empty())
      EXPECT_TRUE(r) << text_of(r);
    else
      EXPECT_EQ(text_of(r).rfind(c.answer, 0), 0u) << text_of(r);
    EXPECT_EQ(count(method, suffix) - before, c.requests);
    // All four of the account's permits must be free again after each fault.
    EXPECT_EQ(provider->limiter.available(), 4u);
    // Clears the interceptor so the listings and counts below see the plain server.
    server.intercept(nullptr);

    size_t made = 0;
    switch (c.exchange) {
      case Exchange::Get:
        break;
      case Exchange::Draft:
      case Exchange::ReplyDraft:
        // Counts only the drafts made during this case.
        made = server.message_ids("drafts-id").size() - drafts_before;
        break;
      case Exchange::Move: {
        auto ids = server.message_ids("archive-id");
        // Gives 1 if the move was carried out, and 0 if not.
        made = std::count(ids.begin(), ids.end(), message_id);
        break;
      }
      case Exchange::CreateFolder: {
        auto listed = run(providers::graph_get_json(*provider, server.base_url() + "/me/mailFolders?$top=250"));
        // Compared with the count taken before the exchange.
        made = listed ? (*listed)["value"].size() - folders_before : 0;
        break;
      }
      case Exchange::SendMail:
        made = server.message_ids("sent-id").size() - sent_before;
        break;
    }
    EXPECT_EQ(made, c.made);
  }
}

// A POST that never reached a server was not carried out: it fails plainly,
// and the person may simply try again.
TEST_F(MisbehavingGraph, APostThatNeverWentOutIsAPlainFailure) {
  provider->settings.base = "http://127.0.0.1:1/v1.0";  // nothing listens there
  // The connection itself failed, so nothing can have been created, and the text carries no
  // warning that it may have been.
  auto f = run(providers::graph_create_folder(*provider, "Projects", std::nullopt));
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().display(), "HTTP error: error sending request for url (http://127.0.0.1:1/v1.0/me/mailFolders)");
}

// Waits `wait` on the coroutine's executor before the GET, so one request can be made to start
// after the others.
Task<Result<json::Value>> get_after(std::shared_ptr<providers::GraphProvider> p, std::string url,
                                    std::chrono::milliseconds wait) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  t.expires_after(wait);
  co_await t.async_wait(asio::use_awaitable);
  co_return co_await providers::graph_get_json(*p, std::move(url));
}

// Four requests whose heads trickle hold all four permits of the account; a
// fifth to a healthy path still goes out and answers.
TEST_F(MisbehavingGraph, TricklingHeadsGiveTheirPermitsBack) {
  add_inbox_message("healthy");
  for (int i = 0; i < 4; ++i) add_inbox_message("slow-" + std::to_string(i));
  server.intercept([this](const HttpRequest& req) -> std::optional<HttpReply> {
    if (req.path.find("/slow-") == std::string::npos) return std::nullopt;
    HttpReply r = server.carry_out(req);
    r.gap = 60ms;
    // 6s / 60ms + 1 = 101 head pieces, about 6s in all, far over the 400ms head limit.
    r.head_trickle = kMisbehaviour / r.gap + 1;
    return r;
  });
  const auto start = Clock::now();
  auto outcomes = run([&]() -> Task<std::vector<Result<json::Value>>> {
    std::vector<Task<Result<json::Value>>> tasks;
    for (int i = 0; i < 4; ++i)
      tasks.push_back(get_after(provider, server.base_url() + "/me/messages/slow-" + std::to_string(i), 0ms));
    // Starts 100ms later, when the four slow requests already hold every permit, so it can only go
    // out once one of them gives up.
    tasks.push_back(get_after(provider, server.base_url() + "/me/messages/healthy", 100ms));
    co_return co_await providers::run_all(std::move(tasks));
  }());
  EXPECT_LT(Clock::now() - start, kBounded);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(outcomes[i]) << i;
  ASSERT_TRUE(outcomes[4]) << outcomes[4].error().display();
  EXPECT_EQ((*outcomes[4])["id"], "healthy");
  // Five lines: each request reached the server once, so nothing was retried.
  EXPECT_EQ(server.lines().size(), 5u);
  EXPECT_EQ(provider->limiter.available(), 4u);
}

}  // namespace
}  // namespace qv::test

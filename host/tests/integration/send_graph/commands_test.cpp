// send_message on a Microsoft account and find_send_addresses, through the
// command dispatcher, against the local Graph and a local Gmail API.
#include <atomic>
#include <fstream>
#include <future>
#include <sstream>

#include "accounts/mail_states.hpp"
#include "app/commands/compose_closed.hpp"
#include "base/util/base64.hpp"
#include "send/cut_off_saves.hpp"
#include "send/delivery.hpp"
#include "state/app_state.hpp"
#include "support/account_backends.hpp"
#include "support/graph_fixture.hpp"
#include "support/watch_env.hpp"

namespace qv::test {
namespace {

// Every call gets a fixed credential. "token-a" is the token the Graph server accepts in SetUp,
// and google is one shared object that tests can make fail or count calls on.
class Tokens : public providers::CredentialSource {
 public:
  Task<Result<std::string>> stored_password(const std::string&) override { co_return std::string("secret"); }
  std::shared_ptr<providers::AccessTokenSource> google_tokens(const std::string&, const std::string&,
                                                              const std::optional<std::string>&) override {
    return google;
  }
  std::shared_ptr<providers::AccessTokenSource> microsoft_tokens(const std::string&, const std::string&,
                                                                 const std::string&) override {
    return std::make_shared<FixedTokens>("token-a");
  }
  // Kept as a member so tests can set google->failure and read google->calls between commands.
  std::shared_ptr<FixedTokens> google = std::make_shared<FixedTokens>("gmail-token");
};

// Account ids. The last one differs from kImap only in its final digits, and
// AccountsWithoutASourceFailWithoutARequest uses it as an id that no account has.
constexpr const char* kMs = "0b6f3c4e-1111-4a0b-9c1d-000000000001";
constexpr const char* kGmailOauth = "0b6f3c4e-1111-4a0b-9c1d-000000000002";
constexpr const char* kGmailPassword = "0b6f3c4e-1111-4a0b-9c1d-000000000003";
constexpr const char* kICloud = "0b6f3c4e-1111-4a0b-9c1d-000000000004";
constexpr const char* kImap = "0b6f3c4e-1111-4a0b-9c1d-000000000005";
constexpr const char* kSendAsPath = "/gmail/v1/users/me/settings/sendAs";

// Wires the command dispatcher to a local Graph server and a local HTTP server standing in for the
// Gmail API. Five accounts of different kinds live in one AppState.
struct SendGraphCommands : ::testing::Test {
  GraphServer graph;
  HttpServer gmail;
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  std::shared_ptr<AppState> state;
  std::shared_ptr<Tokens> creds = std::make_shared<Tokens>();
  std::shared_ptr<send::SendServices> services = std::make_shared<send::SendServices>();

  static AccountConfig account(const char* id, AccountKind kind, std::string email) {
    AccountConfig a;
    a.id = id;
    a.kind = kind;
    a.name = "Test";
    a.email = std::move(email);
    a.display_name = "Pat Example";
    if (kind != AccountKind::Microsoft) {
      a.imap = ServerConfig{"127.0.0.1", 1, Security::None};
      a.smtp = ServerConfig{"127.0.0.1", 1, Security::None};
    }
    return a;
  }

  void SetUp() override {
    graph.accept_token("token-a");
    graph.add_folder({"inbox-id", "Inbox", "", "inbox"});
    graph.add_folder({"sent-id", "Sent Items", "", "sentitems"});
    AccountConfig ms = account(kMs, AccountKind::Microsoft, "pat@contoso.example");
    // The alias name is only blanks. MicrosoftSendGoesThroughSendMailWithTheCheckedSender expects
    // such a name to be replaced by display_name.
    ms.aliases = {mail::EmailAddress{std::string("  "), "sales@contoso.example"}};
    AccountConfig go = account(kGmailOauth, AccountKind::Gmail, "pat@gmail.example");
    go.google_client_id = "client-id";
    std::vector<AccountConfig> list = {ms, go, account(kGmailPassword, AccountKind::Gmail, "pw@gmail.example"),
                                       account(kICloud, AccountKind::ICloud, "pat@icloud.example"),
                                       account(kImap, AccountKind::Imap, "pat@example.test")};
    state = std::make_shared<AppState>(app->root() / "accounts.json", app->root() / "cache" / "mailboxes", list);
    app->states().manage(state);
    auto env = std::make_shared<providers::ImapEnvironment>();
    env->credentials = creds;
    env->graph.base = graph.base_url();
    // A 10 ms retry unit keeps the retried 503 and 429 cases of
    // ASendWhoseOutcomeIsUnknownIsNotRepeated fast.
    env->graph.timing.retry_unit = std::chrono::milliseconds(10);
    env->graph.timing.silence = std::chrono::seconds(10);
    register_mail_states(*app, env);
    services->gmail.base = gmail.base_url();
    services->gmail.timeout = std::chrono::seconds(10);
    app->states().manage(services);
  }
  void TearDown() override { close_test_app(app, state); }

  // Calls find_send_addresses through the dispatcher; the CallResult carries ok plus either the
  // answer or the error text in value.
  CallResult addresses(const char* id) {
    json::Value p = json::Value::object();
    p["accountId"] = id;
    return call(app, "find_send_addresses", p);
  }
  // Always sends from the Microsoft account kMs. The Sent folder defaults to "Sent Items", and
  // tests may pass null instead.
  CallResult send(json::Value message, json::Value sent_folder = "Sent Items") {
    json::Value p = json::Value::object();
    p["accountId"] = kMs;
    p["message"] = std::move(message);
    p["sentFolderId"] = std::move(sent_folder);
    return call(app, "send_message", p);
  }
  // Starts from a minimal message, then sets each top-level member of extra over it. For example,
  // {"subject":"Plan"} turns subject "Hi" into "Plan" and leaves the rest unchanged.
  static json::Value message(const char* extra = "{}") {
    json::Value m =
        json::parse(R"({"to":[{"email":"bob@example.test"}],"subject":"Hi","html":"","text":"Hello"})").value();
    json::Value e = json::parse(extra).value();
    for (auto it = e.begin(); it != e.end(); ++it) m[it.key()] = it.value();
    return m;
  }
};

TEST_F(SendGraphCommands, MicrosoftSendGoesThroughSendMailWithTheCheckedSender) {
  auto r = send(message(R"({"from":{"name":"Made Up","email":"SALES@contoso.example"}})"));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(r.value.is_null());
  // The Sent folder plays no part: Graph files the copy itself.
  EXPECT_EQ(graph.lines(), std::vector<std::string>{"POST /v1.0/me/sendMail"});
  auto body = graph.bodies("POST", "/me/sendMail").at(0);
  EXPECT_EQ(body["saveToSentItems"], true);
  // A blank alias name gives way to the account's display name.
  const json::Value sender =
      json::parse(R"({"emailAddress":{"address":"sales@contoso.example","name":"Pat Example"}})").value();
  // The requested name "Made Up" is dropped and the address is lowercased, so from and replyTo
  // both carry the configured alias with the display name.
  EXPECT_EQ(body["message"]["from"], sender);
  EXPECT_EQ(body["message"]["replyTo"], json::Value::array({sender}));
  // The sent copy lands in the folder whose well-known name is sentitems.
  EXPECT_EQ(graph.message_ids("sent-id").size(), 1u);
}

TEST_F(SendGraphCommands, MicrosoftReplyAndRefusedSender) {
  GraphServer::Message original;
  original.id = "orig-1";
  original.folder_id = "inbox-id";
  original.record = {{"subject", "Hi"}};
  graph.add_message(original);
  // A reply takes three requests: createReply makes a draft, PATCH fills it, and the last POST
  // ends in "/send". The Sent folder is null here.
  auto r = send(message(R"({"replyToMessageId":"orig-1","inReplyTo":"<x@y>"})"), nullptr);
  ASSERT_TRUE(r.ok) << r.value.dump();
  auto lines = graph.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "POST /v1.0/me/messages/orig-1/createReply");
  EXPECT_EQ(lines[1].rfind("PATCH ", 0), 0u);
  EXPECT_EQ(lines[2].substr(lines[2].size() - 5), "/send");

  // An address that is neither the account's own nor an alias is refused before any request, so
  // the line count stays at 3.
  r = send(message(R"({"from":{"email":"ceo@contoso.example"}})"));
  EXPECT_EQ(r.value, "ceo@contoso.example isn't one of this account's addresses");
  EXPECT_EQ(graph.lines().size(), 3u);
}

TEST_F(SendGraphCommands, ASendWhoseOutcomeIsUnknownIsNotRepeated) {
  GraphServer::Message original;
  original.id = "orig-2";
  original.folder_id = "inbox-id";
  original.record = {{"subject", "Hi"}};
  graph.add_message(original);
  struct Case {
    const char* name;
    bool reply;
    const char* path;  // the request that meets the fault
    int status;
    const char* answer;  // "" when the send succeeds
    size_t requests;     // how many of `path` reach the server
  };
  // Cases whose answer is "may" expect this text.
  const std::string unknown = "The server did not confirm the message; it may have been sent.";
  // A 504 leaves the outcome unknown, so the failing request is made only once. A 503 or a 429 is
  // retried, and the second attempt succeeds, which shows the fault applies to one request only.
  const Case cases[] = {
      {"sendMail, 504", false, "/me/sendMail", 504, "may", 1},
      {"send of a reply, 504", true, "/send", 504, "may", 1},
      // The reply's draft may have been made, or given its attachment.
      {"createReply, 504", true, "/createReply", 504, "The server did not confirm the draft; it may have been saved.",
       1},
      {"attachment, 504", true, "/attachments", 504, "The server did not confirm the draft; it may have been saved.",
       1},
      {"sendMail, 503", false, "/me/sendMail", 503, "", 2},
      {"sendMail, 429", false, "/me/sendMail", 429, "", 2},
  };
  // A reply with an attachment goes through createReply, attachments and send, so each of them can
  // meet the fault.
  const char* attachment =
      R"({"replyToMessageId":"orig-2","attachments":[{"name":"a.txt","mimeType":"text/plain","data":"aGk="}]})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts POSTs whose path contains c.path. The lines accumulate across cases, so the count is
    // taken as a difference from before.
    auto count = [&] {
      size_t n = 0;
      for (const auto& l : graph.lines())
        if (l.rfind("POST ", 0) == 0 && l.find(c.path) != std::string::npos) ++n;
      return n;
    };
    const size_t before = count();
    graph.fault("POST", c.path, GraphServer::error(c.status, "busy", "busy"));
    auto r = send(message(c.reply ? attachment : "{}"));
    if (std::string(c.answer).empty())
      EXPECT_TRUE(r.ok) << r.value.dump();
    else
      EXPECT_EQ(r.value, std::string(c.answer) == "may" ? unknown : std::string(c.answer));
    EXPECT_EQ(count() - before, c.requests);
  }
}

// draftsFolderId "ignored" has no effect: the first request is a POST to /me/messages. The second
// save, with replaceId, updates that same message in place.
TEST_F(SendGraphCommands, MicrosoftDraftIsSavedInPlaceAndDeleted) {
  json::Value p = json::Value::object();
  p["accountId"] = kMs;
  p["message"] = message(R"({"subject":"Plan"})");
  p["draftsFolderId"] = "ignored";
  p["trashFolderId"] = nullptr;
  auto first = call(app, "save_draft", p);
  ASSERT_TRUE(first.ok) << first.value.dump();
  // A Graph draft has no UIDVALIDITY: the answer names its id alone.
  ASSERT_EQ(first.value.size(), 1u) << first.value.dump();
  const std::string id = first.value["draftId"].get<std::string>();
  ASSERT_TRUE(graph.message(id));

  p["message"] = message(R"({"subject":"Plan, second take"})");
  p["replaceId"] = id;
  auto second = call(app, "save_draft", p);
  ASSERT_TRUE(second.ok) << second.value.dump();
  // Replacing keeps the draft's id, so the window can go on naming the same draft.
  EXPECT_EQ(second.value["draftId"], id);
  EXPECT_EQ(graph.message(id)->record["subject"], "Plan, second take");
  EXPECT_EQ(graph.lines().at(0), "POST /v1.0/me/messages");

  json::Value d = json::Value::object();
  d["accountId"] = kMs;
  d["draftsFolderId"] = "ignored";
  d["draftId"] = id;
  auto removed = call(app, "delete_draft", d);
  ASSERT_TRUE(removed.ok) << removed.value.dump();
  EXPECT_TRUE(removed.value.is_null());
  EXPECT_FALSE(graph.message(id));
  // Deleting a Graph draft issues a DELETE on the message itself.
  EXPECT_EQ(graph.lines().back().rfind("DELETE /v1.0/me/messages/", 0), 0u);
}

// A compose window's send that went removes the window's draft in the
// host, as its page would: a page that is gone by then (two crashes in a
// row) leaves no draft of a message that went. The page that comes back
// removes it once more, which then asks nothing of the server. A send that
// may have gone leaves its draft in doubt: a window opened on it later is
// told so with its first record, and its Send asks first.
TEST_F(SendGraphCommands, AComposeWindowsSendThatWentRemovesItsDraft) {
  // The Drafts folder and the draft-open message give the row opened on a draft something to open.
  graph.add_folder({"drafts-id", "Drafts", "", "drafts"});
  GraphServer::Message reopened;
  reopened.id = "draft-open";
  reopened.folder_id = "drafts-id";
  reopened.record = {{"subject", "Opened"}};
  graph.add_message(reopened);
  // Starts a command as if called from the given window and waits for its answer.
  auto as = [&](const std::string& window, const char* name, json::Value p) {
    auto f = start_call(app, window, name, std::move(p));
    return answer_of(f);
  };
  // Registers a compose window through keep_compose_state, optionally opened on an existing draft.
  // Its answer reports whether that draft may have been sent.
  auto keep = [&](const std::string& window, const char* draft) {
    json::Value setup = {{"account", {{"id", kMs}}}, {"draftsFolderId", "Drafts"}, {"trashFolderId", nullptr}};
    setup["request"] = draft ? json::Value{{"mode", "new"}, {"draft", {{"id", draft}}}} : json::Value{{"mode", "new"}};
    return as(window, "keep_compose_state",
              {{"setup", setup}, {"form", {{"dirty", false}}}, {"fileKeys", json::Value::array()}});
  };
  // Saves a new draft from the window and returns its id, or an empty string if the answer has
  // none.
  auto save = [&](const std::string& window) {
    auto r = as(window, "save_draft",
                {{"accountId", kMs}, {"message", message()}, {"draftsFolderId", "Drafts"}, {"replaceId", nullptr}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value.is_object() && r.value.contains("draftId") ? r.value["draftId"].get<std::string>() : std::string();
  };
  auto send_from = [&](const std::string& window) {
    return as(window, "send_message", {{"accountId", kMs}, {"message", message()}, {"sentFolderId", nullptr}});
  };
  // Counts every DELETE of a message so far, to show whether a later delete_draft reached the
  // server.
  auto deletes = [&] {
    size_t n = 0;
    for (const auto& l : graph.lines()) n += l.rfind("DELETE /v1.0/me/messages/", 0) == 0;
    return n;
  };
  struct Row {
    const char* name;
    const char* window;
    const char* opened_on;  // the draft the window opened on, if any
    bool save;              // the window saved a draft first
    int fault;              // sendMail's status, 0: none
    bool draft_left;
  };
  const Row rows[] = {
      {"a saved draft, the send goes", "compose-1", nullptr, true, 0, false},
      {"opened on a draft, the send goes", "compose-2", "draft-open", false, 0, false},
      {"the send is refused: the draft stays", "compose-3", nullptr, true, 400, true},
      {"the send may have gone: the draft stays", "compose-4", nullptr, true, 504, true},
      {"a send from the main window leaves drafts alone", "main", nullptr, true, 0, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The main window registers no compose state, so its send leaves the saved draft in place.
    if (std::string(r.window) != "main") ASSERT_TRUE(keep(r.window, r.opened_on).ok);
    // The draft is either the one just saved or the one the window was opened on.
    const std::string draft = r.save ? save(r.window) : r.opened_on;
    ASSERT_TRUE(graph.message(draft));
    if (r.fault) graph.fault("POST", "/me/sendMail", GraphServer::error(r.fault, "no", "no"));
    // Only an unfaulted send succeeds: 400 refuses it, and 504 leaves its outcome unknown. Both
    // leave the draft.
    EXPECT_EQ(send_from(r.window).ok, r.fault == 0);
    EXPECT_EQ(graph.message(draft).has_value(), r.draft_left);
    // The host already removed the draft after the send, so the page's own delete_draft succeeds
    // without another DELETE.
    if (!r.draft_left) {
      // The page's own removal after the send asks nothing of the server.
      const size_t before = deletes();
      auto removed =
          as(r.window, "delete_draft", {{"accountId", kMs}, {"draftsFolderId", "Drafts"}, {"draftId", draft}});
      EXPECT_TRUE(removed.ok) << removed.value.dump();
      EXPECT_EQ(deletes(), before);
    }
    // After the window closes, a new window opened on the draft of a send that may have gone is
    // told mayHaveSent true. One opened on any other draft is told false.
    if (r.fault == 504) {
      commands::compose_window_closed(*app, r.window);
      auto opened = keep("compose-5", draft.c_str());
      ASSERT_TRUE(opened.ok) << opened.value.dump();
      EXPECT_EQ(opened.value, (json::Value{{"mayHaveSent", true}}));
      EXPECT_EQ(keep("compose-6", "draft-other").value, (json::Value{{"mayHaveSent", false}}));
    }
  }
}

// A save that replaces a Microsoft draft's attachments in place (keep.txt,
// 5,000 bytes, put on again) is cut off while the server holds one of its
// requests: by Quit Now, or by the host's death (SIGKILL: nothing of the
// app's end runs). The held request is never carried out. The next start
// knows only the file as the end left it, and settles the draft in Graph's
// terms: the old attachments go once the new ones are all there; while
// they are not, the ones that came go. Each file is on the draft once.
TEST_F(SendGraphCommands, AReplacingSaveCutOffIsSettledAtTheNextStart) {
  graph.add_folder({"drafts-id", "Drafts", "", "drafts"});
  // quit_now calls send::keep_cut_off before the disk is read. killed calls nothing, as a killed
  // host would run no end code.
  enum class End { quit_now, killed };
  struct Row {
    const char* name;
    End end;
    const char* held;  // the method of the attachment request held
    int nth;           // which of the save's requests of that method, from 0
    bool add_new;      // new.txt is added beside keep.txt
    bool old_kept;     // the attachment left is the one the draft held before
  };
  // nth counts requests of the held method on attachment paths, from 0. In the last row, POST 1 is
  // the upload of new.txt, after the new keep.txt.
  const Row rows[] = {
      {"Quit Now, the old attachment's DELETE held", End::quit_now, "DELETE", 0, false, false},
      {"the host killed, the old attachment's DELETE held", End::killed, "DELETE", 0, false, false},
      {"the host killed, the second upload held", End::killed, "POST", 1, true, true},
  };
  const std::string keep_bytes(5000, 'k');
  const std::string keep_file = json::to_compact(
      json::Value{{"name", "keep.txt"}, {"mimeType", "text/plain"}, {"data", base64_encode(keep_bytes)}});
  const std::string new_file = R"({"name":"new.txt","mimeType":"text/plain","data":"TkVX"})";
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row uses its own window, so state left by one row's cut-off save doesn't reach the
    // next.
    const std::string window = "compose-cut-" + std::to_string(++n);
    auto as = [&](const json::Value& p) { return start_call(app, window, "save_draft", p); };
    json::Value p = {{"accountId", kMs},
                     {"message", message(("{\"attachments\":[" + keep_file + "]}").c_str())},
                     {"draftsFolderId", "Drafts"}};
    auto f = as(p);
    auto first = answer_of(f);
    ASSERT_TRUE(first.ok) << first.value.dump();
    const std::string id = first.value["draftId"].get<std::string>();
    // The original attachment's id tells whether the attachment left at the end is the old one or
    // a new upload.
    const std::string old_id = graph.message(id)->attachments.at(0).id;

    // The save's request is held until the end has come.
    std::promise<void> release;
    // The shared future is copied into the interceptor. The blocked request waits on it, while
    // release and the counters are shared by reference.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    std::atomic<int> seen{0};
    graph.intercept([&, released](const HttpRequest& req) -> std::optional<HttpReply> {
      // Every request except the chosen attachment request passes through to the normal Graph
      // handling.
      if (req.method != r.held || req.path.find("/attachments") == std::string::npos) return std::nullopt;
      if (seen++ != r.nth) return std::nullopt;
      held = true;
      released.wait();
      // The held request never takes effect: once released, it answers 400 without being carried
      // out.
      return GraphServer::error(400, "ErrorInvalidRequest", "never carried out");
    });
    const std::string files = keep_file + (r.add_new ? "," + new_file : "");
    p["message"] = message(("{\"subject\":\"Typed since\",\"attachments\":[" + files + "]}").c_str());
    p["replaceId"] = id;
    auto cut = as(p);
    // Waits until the save is stuck on the held request, so the file is read mid-save.
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    if (r.end == End::quit_now) send::keep_cut_off(*app);
    // What the disk holds at this moment is all the next start knows.
    auto file = send::cut_off_file(*app);
    ASSERT_TRUE(file);
    std::string at_end;
    {
      std::ifstream in(*file);
      std::stringstream text;
      text << in.rdbuf();
      at_end = text.str();
    }
    // The disk must hold exactly one record of the replacing save at the moment of the end.
    EXPECT_EQ(send::read_cut_off(at_end).size(), 1u) << "no record of the save on disk: " << at_end;
    // This process goes on: its save ends, and the file is put back as the
    // end left it.
    release.set_value();
    // The held request's 400 makes this process's save fail.
    EXPECT_FALSE(answer_of(cut).ok);
    // Removes the interceptor, so settling at the next start reaches the normal Graph handling.
    graph.intercept(nullptr);
    {
      std::ofstream out(*file);
      out << at_end;
    }
    // The draft holds keep.txt twice: the old one beside the new.
    ASSERT_EQ(graph.message(id)->attachments.size(), 2u);

    // Settles the saves recorded in the file, then removes it. eventually polls, because the
    // settling runs asynchronously.
    commands::finish_cut_off_saves(*app);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(*file); }));
    auto left = graph.message(id).value();
    // The subject of the cut-off save wins, so the PATCH that came before the held request had
    // taken effect.
    EXPECT_EQ(left.record["subject"], "Typed since");
    EXPECT_EQ(left.attachments.size(), 1u);
    // Skips the checks that index the list when its size is already wrong.
    if (left.attachments.size() != 1) continue;
    EXPECT_EQ(left.attachments[0].name, "keep.txt");
    EXPECT_EQ(left.attachments[0].bytes, keep_bytes);
    // In the DELETE rows, the new keep.txt was uploaded, so the new files are all there and the
    // old one goes. In the last row, the held upload of new.txt never came, so the uploaded
    // keep.txt goes and the old one stays.
    EXPECT_EQ(left.attachments[0].id == old_id, r.old_kept);
  }
}

TEST_F(SendGraphCommands, ProxyAddressesGiveTheLowerCaseSmtpEntries) {
  struct Case {
    const char* proxy;  // nullptr: no proxyAddresses member
    const char* answer;
  };
  // Only entries beginning exactly "smtp:" are kept, without the prefix, untrimmed and not
  // deduplicated. The uppercase primary, "Smtp:", a bare "smtp", numbers, null and a non-array all
  // drop out. In the second case, "smtp:" alone gives an empty email.
  const Case cases[] = {
      {R"(["SMTP:pat@contoso.example","smtp:pat.e@contoso.example","X500:/o=Contoso/cn=pat",)"
       R"("smtp:sales@contoso.example"])",
       R"([{"name":null,"email":"pat.e@contoso.example"},{"name":null,"email":"sales@contoso.example"}])"},
      {R"(["smtp:","Smtp:a@b","smtp",5,null,"smtp:dup@c","smtp:dup@c","smtp: spaced "])",
       R"([{"name":null,"email":""},{"name":null,"email":"dup@c"},{"name":null,"email":"dup@c"},)"
       R"({"name":null,"email":" spaced "}])"},
      {nullptr, "[]"},
      {R"("smtp:a@b")", "[]"},
  };
  for (const auto& c : cases) {
    graph.set_proxy_addresses(c.proxy ? std::optional<json::Value>(json::parse(c.proxy).value()) : std::nullopt);
    auto r = addresses(kMs);
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(json::to_compact(r.value), c.answer) << (c.proxy ? c.proxy : "none");
  }
  // The request selects only proxyAddresses.
  EXPECT_EQ(graph.lines().back(), "GET /v1.0/me?$select=proxyAddresses");

  graph.fault("GET", "/me", GraphServer::error(403, "ErrorAccessDenied", "Access is denied."));
  // A Graph failure is reported with its status and the server's message.
  EXPECT_EQ(addresses(kMs).value, "Microsoft Graph (403 Forbidden): Access is denied.");
}

TEST_F(SendGraphCommands, GmailSendAsListKeepsVerifiedAliases) {
  gmail.route("GET", kSendAsPath, HttpReply::json(200, R"({"sendAs":[
      {"sendAsEmail":"pat@gmail.example","displayName":"Pat","isPrimary":true,"verificationStatus":"accepted"},
      {"sendAsEmail":"pending@example.test","displayName":"Pending","verificationStatus":"pending"},
      {"sendAsEmail":"accepted@example.test","displayName":"","verificationStatus":"accepted"},
      {"sendAsEmail":"nostatus@example.test","displayName":"No Status","isPrimary":false},
      {"sendAsEmail":"nullstatus@example.test","verificationStatus":null,"isPrimary":"true"},
      {"sendAsEmail":"Accepted-case@example.test","verificationStatus":"Accepted"},
      {"sendAsEmail":7,"verificationStatus":"accepted"},
      {"displayName":"No Address"},
      "not an object"]})"));
  auto r = addresses(kGmailOauth);
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(json::to_compact(r.value),
            R"([{"name":null,"email":"accepted@example.test"},{"name":"No Status","email":"nostatus@example.test"},)"
            R"({"name":null,"email":"nullstatus@example.test"}])");
  auto requests = gmail.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The request carries the token from Tokens::google, and no Graph request is made.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer gmail-token");
  EXPECT_EQ(graph.lines().size(), 0u);

  // A reply without sendAs gives an empty list. A body that is not JSON is an error naming the
  // URL.
  gmail.route("GET", kSendAsPath, HttpReply::json(200, R"({"other":[]})"));
  EXPECT_EQ(addresses(kGmailOauth).value, json::Value::array());
  gmail.route("GET", kSendAsPath, HttpReply::json(200, "not json"));
  r = addresses(kGmailOauth);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "HTTP error: error decoding response body for url (" + gmail.base_url() + kSendAsPath + ")");
}

// The answer names the status; the log line names the account and the
// status, never the server's body (it may list the account's addresses).
TEST_F(SendGraphCommands, RefusedGmailListNamesTheStatusAndLogsNoBody) {
  struct Case {
    HttpReply reply;
    const char* answer;
    const char* line;
    const char* body;
  };
  // A 599 reply with a Latin-1 body checks that an unknown status still gets a text and that the
  // non-UTF-8 body never reaches the log.
  HttpReply latin1;
  latin1.status = 599;
  latin1.headers = {{"Content-Type", "text/plain; Charset=\"ISO-8859-1\""}};
  latin1.body = "caf\xe9";
  const Case cases[] = {
      {HttpReply::json(403, R"({"error":{"code":403,"message":"Insufficient Permission"}})"),
       "Gmail didn't list your addresses (403 Forbidden). Add them yourself.", ": 403 Forbidden\n",
       "Insufficient Permission"},
      {latin1, "Gmail didn't list your addresses (599 <unknown status code>). Add them yourself.",
       ": 599 <unknown status code>\n", "caf"},
  };
  for (const auto& c : cases) {
    gmail.route("GET", kSendAsPath, c.reply);
    // The log line is read from stderr, so it can be checked for the account id and the absence of
    // the body.
    testing::internal::CaptureStderr();
    auto r = addresses(kGmailOauth);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.answer);
    EXPECT_NE(err.find("[sendAs] account " + std::string(kGmailOauth) + c.line), std::string::npos) << err;
    EXPECT_EQ(err.find(c.body), std::string::npos) << err;
  }
}

TEST_F(SendGraphCommands, GmailTransportAndTokenFailures) {
  // A token failure is returned as the answer, and no request reaches the Gmail server.
  creds->google->failure = AppError::plain(
      "Your sign-in has expired or was revoked. Open Settings → Accounts, edit this account and choose Sign In Again.");
  auto r = addresses(kGmailOauth);
  EXPECT_EQ(r.value, creds->google->failure->display());
  EXPECT_EQ(gmail.requests().size(), 0u);
  creds->google->failure.reset();

  HttpServer closed;
  services->gmail.base = closed.base_url();
  // Dropping every connection turns the request into a transport failure, reported with the "HTTP
  // error: " prefix.
  closed.fallback([](const HttpRequest&) {
    HttpReply drop;
    drop.drop = true;
    return drop;
  });
  r = addresses(kGmailOauth);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value.get<std::string>().rfind("HTTP error: ", 0), 0u) << r.value.dump();
}

TEST_F(SendGraphCommands, AccountsWithoutASourceFailWithoutARequest) {
  // A password Gmail account, an iCloud account and an IMAP account can't list their addresses.
  // They fail, as an unknown id does, without any request or token call.
  for (const char* id : {kGmailPassword, kICloud, kImap}) {
    auto r = addresses(id);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "This account can't list its addresses. Add them yourself.") << id;
  }
  EXPECT_EQ(addresses("0b6f3c4e-1111-4a0b-9c1d-0000000000ff").value,
            "Account not found: 0b6f3c4e-1111-4a0b-9c1d-0000000000ff");
  EXPECT_TRUE(gmail.requests().empty());
  EXPECT_TRUE(graph.lines().empty());
  EXPECT_EQ(creds->google->calls, 0);
}

}  // namespace
}  // namespace qv::test

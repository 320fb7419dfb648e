// The cost of one address suggestion as the user types: search_contacts
// over 5,000 recent correspondents and 10,000 address-book entries (both
// already in memory, as after the first search of a run), once per
// keystroke of "annabel". Goal: under 5 ms per keystroke.
//
// The recent addresses are ordered once and reused until the store changes;
// the first keystroke after new mail changed the store, which orders them
// again, is shown apart beside the same keystroke with nothing changed and
// the floor for that keystroke.
//
// Searches are timed inside their task on the runtime, as the command runs
// them. Floor, measured in the same run: one linear pass over the same 15,000
// entries that lower-cases name and address and looks for the query in
// them, the least any matching must do.
// Run by hand: bench_contacts_search [runs] (median of the runs, at least 5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/core/app_handle.hpp"
#include "contacts/contact_search.hpp"
#include "contacts/rank.hpp"
#include "contacts/services.hpp"
#include "mail/types.hpp"
#include "recent/recent_addresses.hpp"
#include "recent/record.hpp"
#include "state/app_state.hpp"

using namespace qv;
using Clock = std::chrono::steady_clock;

namespace {

class BenchApp : public AppHandle {
 public:
  StateRegistry& states() override { return states_; }
  Runtime& runtime() override { return runtime_; }
  MainLoop& main_loop() override { std::abort(); }
  std::string version() const override { return "bench"; }
  Expected<std::filesystem::path, std::string> config_dir() const override {
    return std::filesystem::path("/nonexistent");
  }
  Expected<std::filesystem::path, std::string> cache_dir() const override {
    return std::filesystem::path("/nonexistent");
  }
  void emit(std::string_view, const json::Value&) override {}
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}

 private:
  StateRegistry states_;
  Runtime runtime_{2, 1};
};

const char* kFirst[] = {"Anna",   "Annabel", "Ben",  "Carla",    "Dmitri", "Eve",  "Farah", "Gustav", "Hana", "Ivan",
                        "Joanne", "Karl",    "Lena", "Marianne", "Nils",   "Olga", "Pavel", "Quinn",  "Rosa", "Sven"};
const char* kLast[] = {"Andersson", "Becker", "Castillo", "Dubois", "Eriksen", "Fischer",  "García", "Hansen",
                       "Ivanova",   "Jensen", "Kowalski", "Larsen", "Müller",  "Nakamura", "Olsen",  "Petrov"};

contacts::Contact person(int i, const char* domain) {
  std::string first = kFirst[i % 20], last = kLast[(i / 20) % 16];
  std::string local = first + "." + last + std::to_string(i);
  for (auto& c : local) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {first + " " + last, local + "@" + domain + std::to_string(i % 50) + ".test"};
}

// One search as its command task runs it, timed on the runtime from the
// task's start to its answer.
Task<std::pair<size_t, double>> timed_search(std::shared_ptr<AppHandle> app,
                                             std::shared_ptr<contacts::ContactsState> contacts_state,
                                             std::shared_ptr<AppState> state,
                                             std::shared_ptr<recent::RecentAddresses> recent, std::string q) {
  auto t0 = Clock::now();
  auto r = co_await contacts::search_contacts(app, contacts_state, state, recent, q, 8, contacts::Sources{});
  co_return std::pair{r.size(), std::chrono::duration<double, std::milli>(Clock::now() - t0).count()};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = std::max(5, argc > 1 ? std::atoi(argv[1]) : 9);
  auto app = std::make_shared<BenchApp>();
  const std::string book_id = "9d4f0c1e-2b3a-4c5d-8e7f-0a1b2c3d4e51", mail_id = "9d4f0c1e-2b3a-4c5d-8e7f-0a1b2c3d4e52";
  AccountConfig book_account;
  book_account.id = book_id;
  book_account.kind = AccountKind::Microsoft;
  AccountConfig mail_account;
  mail_account.id = mail_id;
  mail_account.kind = AccountKind::Imap;
  // New mail saves the store's file: into a folder of this run, removed at the end.
  const auto root = std::filesystem::temp_directory_path() / ("bench_contacts_search." + std::to_string(getpid()));
  auto state = std::make_shared<AppState>(root / "accounts.json", root / "mailboxes",
                                          std::vector<AccountConfig>{book_account, mail_account});
  auto contacts_state = std::make_shared<contacts::ContactsState>();
  auto recent = std::make_shared<recent::RecentAddresses>();
  app->states().manage(state);
  app->states().manage(contacts_state);
  app->states().manage(recent);

  std::vector<contacts::Contact> book, mail;
  for (int i = 0; i < 10'000; ++i) book.push_back(person(i, "book"));
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  {
    // Every fifth recent address is also in the address book, in another case.
    auto& collection = recent->entries[mail_id];
    for (int i = 0; i < 5'000; ++i) {
      contacts::Contact c = i % 5 == 0 ? book[i * 2] : person(20'000 + i, "mail");
      mail.push_back(c);
      collection[contacts::lower(c.email)] = {c.name, c.email, now - i * 600};
    }
    recent->seeded = {book_id, mail_id};
  }
  // Fresh for the whole run: no fetch, no credential-store call.
  contacts::store_remote_list(*contacts_state, book_id, contacts::Clock::now() + std::chrono::hours(1),
                              contacts::make_contact_list(book));

  const std::string typed = "annabel";
  // Answers the number of suggestions; adds the time the task took to `ms`.
  auto search = [&](const std::string& q, double& ms) {
    std::promise<std::pair<size_t, double>> p;
    auto f = p.get_future();
    asio::co_spawn(app->runtime().executor(), timed_search(app, contacts_state, state, recent, q),
                   [&p](std::exception_ptr, std::pair<size_t, double> r) { p.set_value(r); });
    auto [n, took] = f.get();
    ms += took;
    return n;
  };
  auto floor_pass = [&](const std::string& q) {
    size_t hits = 0;
    for (const auto* list : {&book, &mail})
      for (const auto& c : *list)
        if (contacts::lower(c.name).find(q) != std::string::npos ||
            contacts::lower(c.email).find(q) != std::string::npos)
          ++hits;
    return hits;
  };

  // A message from a new correspondent, dated now, as a folder listing
  // would hand it to the store.
  auto new_mail = [&](int r) {
    char date[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &tm);
    mail::MessageSummary m;
    m.id = std::to_string(r);
    m.folder_id = "INBOX";
    m.from = mail::EmailAddress{"Annabel Newcomer", "annabel.newcomer" + std::to_string(r) + "@mail7.test"};
    m.date = date;
    recent::record_recent(*recent, state->mailboxes_root, mail_account, {m});
  };
  auto ms_since = [](Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };

  std::vector<double> per_key, floor_key, after_change, after_change_round, warm_first, floor_first;
  size_t answered = 0, hits = 0;
  // Search and floor take turns keystroke by keystroke, so that a busy
  // machine weighs on both alike.
  for (int r = 0; r < runs; ++r) {
    // New mail was listed: the next search orders the recent addresses anew.
    // Its first keystroke is timed, then the same keystroke again unchanged.
    new_mail(r);
    const std::string first = typed.substr(0, 1);
    double took = 0;
    auto t0 = Clock::now();
    answered += search(first, took);
    after_change_round.push_back(ms_since(t0));
    after_change.push_back(took);
    took = 0;
    answered += search(first, took);
    warm_first.push_back(took);
    t0 = Clock::now();
    hits += floor_pass(first);
    floor_first.push_back(ms_since(t0));
    double searching = 0, flooring = 0;
    for (size_t n = 1; n <= typed.size(); ++n) {
      std::string q = typed.substr(0, n);
      answered += search(q, searching);
      auto t1 = Clock::now();
      hits += floor_pass(q);
      flooring += ms_since(t1);
    }
    per_key.push_back(searching / typed.size());
    floor_key.push_back(flooring / typed.size());
  }
  double m = median(per_key), f = median(floor_key);
  double a = median(after_change), w = median(warm_first), ff = median(floor_first);
  std::printf("search_contacts, 10000 book + 5000 recent, per keystroke of \"%s\" (median of %d runs):\n",
              typed.c_str(), runs);
  std::printf("  search %.3f ms   floor (lower-case and find, one pass) %.3f ms   ratio %.2f   goal < 5 ms\n", m, f,
              m / f);
  std::printf("first keystroke \"%s\" after new mail changed the recent addresses (median of %d runs):\n",
              typed.substr(0, 1).c_str(), runs);
  std::printf("  search %.3f ms   floor %.3f ms   ratio %.2f   goal < 5 ms\n", a, ff, a / ff);
  std::printf("  the same keystroke again, nothing changed: %.3f ms   after change / unchanged %.2f\n", w, a / w);
  std::printf("  after change, from the caller: %.3f ms (adds waking an idle runtime thread)\n",
              median(after_change_round));
  std::printf("  (%zu suggestions, %zu floor hits)\n", answered, hits);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}

/*
 * Exercises the signature settings commands end to end through a test app: get_signatures reads
 * signatures.json from the app's configuration folder, and save_signatures writes it. SetUp gives
 * each test a fresh TestApp. The fixture helpers write raw bytes to the file, read them back, or
 * call get_signatures and require success. Reads fall back to defaults on a bad file and leave the
 * file alone. Saves check their arguments first, write pretty JSON, keep an unreadable file aside
 * and report write failures in the answer. The last test calls read_signature_settings directly on
 * its array form.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "platform/files.hpp"
#include "settings/signatures.hpp"
#include "support/test_app.hpp"

namespace qv::settings {
namespace {

namespace fs = std::filesystem;
using test::call;

// The full answer for a missing or rejected file, with the four keys in the order a save writes
// them.
const json::Value kDefaults =
    json::parse(R"({"signatures":[],"accountDefaults":{},"placeAboveQuote":true,"matchFont":false})").value();

class Signatures : public ::testing::Test {
 protected:
  void SetUp() override { app = std::make_shared<test::TestApp>(); }
  // The folder comes from the app and may not exist yet; write creates it, and read and get fail
  // when it is absent.
  fs::path dir() { return app->config_dir().value(); }
  fs::path file() { return dir() / "signatures.json"; }
  void write(const std::string& text) {
    fs::create_directories(dir());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string read() { return platform::read_file(file()).value(); }
  // EXPECT rather than ASSERT, so a failed call still returns its error value for the caller's
  // comparison to print.
  json::Value get() {
    auto r = call(app, "get_signatures", json::Value::object());
    EXPECT_TRUE(r.ok) << r.value;
    return r.value;
  }
  std::shared_ptr<test::TestApp> app;
};

TEST_F(Signatures, MissingFileReadsAsDefaults) { EXPECT_EQ(get(), kDefaults); }

// A file is taken whole or not at all. Missing keys are filled from kDefaults and unknown keys are
// dropped at both levels. Any syntax, type, encoding or duplicate-key error, or a top-level array,
// gives exactly kDefaults, even when other keys were valid, as "signature without html" shows.
TEST_F(Signatures, FileForms) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // compact JSON of the answer; empty = defaults
  };
  const Case cases[] = {
      {"only matchFont", R"({"matchFont": true})",
       R"({"signatures":[],"accountDefaults":{},"placeAboveQuote":true,"matchFont":true})"},
      {"extra keys at both levels",
       R"({"x":1,"signatures":[{"id":"a","name":"Work","html":"<b>W</b>","extra":[1]}],"accountDefaults":{"acc":"a"}})",
       R"({"signatures":[{"id":"a","name":"Work","html":"<b>W</b>"}],"accountDefaults":{"acc":"a"},"placeAboveQuote":true,"matchFont":false})"},
      {"white space around", " \n{\"placeAboveQuote\":false}\r\n\t",
       R"({"signatures":[],"accountDefaults":{},"placeAboveQuote":false,"matchFont":false})"},
      {"signature without html", R"({"signatures":[{"id":"a","name":"n"}],"matchFont":true})", ""},
      {"text after the value", R"({"matchFont":true}x)", ""},
      {"second value", R"({"matchFont":true}{})", ""},
      {"duplicate key", R"({"matchFont":true,"matchFont":false})", ""},
      {"wrong type", R"({"placeAboveQuote":"yes","matchFont":true})", ""},
      {"default naming a non-text", R"({"accountDefaults":{"a":1}})", ""},
      {"invalid UTF-8 in a string", "{\"signatures\":[{\"id\":\"\xff\",\"name\":\"n\",\"html\":\"h\"}]}", ""},
      {"truncated", R"({"signatures":[)", ""},
      {"empty", "", ""},
      {"not an object", "[]", R"({"signatures":[],"accountDefaults":{},"placeAboveQuote":true,"matchFont":false})"},
      {"null", "null", ""},
  };
  for (const auto& c : cases) {
    write(c.text);
    json::Value want = c.want.empty() ? kDefaults : json::parse(c.want).value();
    EXPECT_EQ(get(), want) << c.name;
    // Reading never repairs or rewrites the file, not even when it was rejected.
    EXPECT_EQ(read(), c.text) << c.name << ": the file is left untouched";
  }
}

// A save accepts an empty name and html and an account default naming an id that has no signature.
// It drops unknown keys, and get returns exactly what was saved.
TEST_F(Signatures, SaveThenGetRoundTrips) {
  json::Value settings = json::parse(R"({
    "signatures":[{"id":"s1","name":"Work \"quoted\"","html":"<p>Gr\u00fc\u00dfe \ud83d\ude00</p>\n"},
                  {"id":"s2","name":"","html":""}],
    "accountDefaults":{"acc-1":"s1","acc-2":"missing"},
    "placeAboveQuote":false,"matchFont":true,"unknown":5})")
                             .value();
  auto r = call(app, "save_signatures", json::Value{{"settings", settings}});
  ASSERT_TRUE(r.ok) << r.value;
  // A successful save answers null, not the stored settings.
  EXPECT_EQ(r.value, json::Value(nullptr));
  settings.erase("unknown");
  EXPECT_EQ(get(), settings);
  // Pretty, two-space indent, keys in order, raw UTF-8, no final newline.
  std::string text = read();
  EXPECT_EQ(text.rfind("{\n  \"signatures\": [\n    {\n      \"id\": \"s1\",", 0), 0u) << text;
  EXPECT_NE(text.find("Gr\xc3\xbc\xc3\x9f"
                      "e \xf0\x9f\x98\x80"),
            std::string::npos);
  EXPECT_EQ(text.back(), '}');
  EXPECT_LT(text.find("\"accountDefaults\""), text.find("\"placeAboveQuote\""));
  EXPECT_LT(text.find("\"placeAboveQuote\""), text.find("\"matchFont\""));
  // No temporary file stays beside it.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"signatures.json"});
}

// Saving an empty object stores every key at its default, so a save fills gaps just as a read
// does.
TEST_F(Signatures, SaveCreatesTheFolderAndKeepsAnInvalidFileAside) {
  ASSERT_FALSE(fs::exists(dir()));
  ASSERT_TRUE(call(app, "save_signatures", json::Value{{"settings", json::Value::object()}}).ok);
  EXPECT_EQ(json::parse(read()).value(), kDefaults);
  write("{broken");
  // A save goes ahead over a file it cannot parse. The old bytes survive in exactly one sibling
  // file whose name starts with signatures.json.unreadable-.
  ASSERT_TRUE(call(app, "save_signatures", json::Value{{"settings", {{"matchFont", true}}}}).ok);
  EXPECT_EQ(get()["matchFont"], json::Value(true));
  std::vector<std::string> aside;
  for (auto& e : fs::directory_iterator(dir()))
    if (e.path().filename().string().rfind("signatures.json.unreadable-", 0) == 0)
      aside.push_back(*platform::read_file(e.path()));
  EXPECT_EQ(aside, std::vector<std::string>{"{broken"});
}

// Each payload fails while being decoded. The answer is the fixed prefix naming the `settings`
// argument plus the decoder's reason, and the file on disk is unchanged afterwards.
TEST_F(Signatures, ArgumentErrorsTouchNothing) {
  write(R"({"matchFont":true})");
  struct Case {
    json::Value payload;
    std::string reason;
  };
  const Case cases[] = {
      {json::Value::object(), "command save_signatures missing required key settings"},
      {{{"settings", 3}}, "invalid type: integer `3`, expected struct SignatureSettings"},
      {{{"settings", {{"signatures", {{{"id", "a"}, {"name", "b"}}}}}}}, "missing field `html`"},
      {{{"settings", {{"signatures", "x"}}}}, "invalid type: string \"x\", expected a sequence"},
      {{{"settings", {{"accountDefaults", {{"a", nullptr}}}}}}, "invalid type: null, expected a string"},
      {{{"settings", {{"matchFont", 1}}}}, "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto r = call(app, "save_signatures", c.payload);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, json::Value("invalid args `settings` for command `save_signatures`: " + c.reason));
  }
  EXPECT_EQ(read(), R"({"matchFont":true})");
}

TEST_F(Signatures, FailedReplaceKeepsTheOldFile) {
  write(R"({"matchFont":true})");
  // A file size limit below the new content makes the temporary file's
  // write fail (EFBIG once SIGXFSZ is ignored).
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // 16 bytes is less than the pretty-printed defaults, so the first write past that size fails.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = call(app, "save_signatures", json::Value{{"settings", json::Value::object()}});
  // The limit and the signal handler are restored before any check, so the later get() and the
  // remaining tests run without the limit.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(r.ok);
  // A failed write is reported as a string starting "Network error: ". The previous file still
  // reads back afterwards.
  EXPECT_EQ(r.value.get<std::string>().rfind("Network error: ", 0), 0u) << r.value;
  EXPECT_EQ(get()["matchFont"], json::Value(true));
}

// A configuration folder the save cannot write into (here a file stands
// where it should be; read-only answers the same way to a non-root user):
// the command's answer says so, for the window to show.
TEST_F(Signatures, AnUnwritableFolderIsReportedInTheAnswer) {
  // Only the parent is created, so a plain file can take the configuration folder's name.
  fs::create_directories(dir().parent_path());
  std::ofstream(dir()) << "not a folder";
  auto r = call(app, "save_signatures", json::Value{{"settings", kDefaults}});
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.value.is_string()) << r.value;
  EXPECT_EQ(r.value.get<std::string>().rfind("Network error: ", 0), 0u) << r.value;
  // The blocking file keeps its content, so the failed save did not remove or overwrite it.
  EXPECT_EQ(platform::read_file(dir()).value(), "not a folder");
}

TEST_F(Signatures, UnresolvableFolder) {
  // With the folder unresolvable, both commands answer with the same "unknown path" text.
  app->break_folders();
  EXPECT_EQ(call(app, "get_signatures", json::Value::object()).value, json::Value("unknown path"));
  EXPECT_EQ(call(app, "save_signatures", json::Value{{"settings", json::Value::object()}}).value,
            json::Value("unknown path"));
}

// The array form is positional: signatures, accountDefaults, placeAboveQuote, matchFont. Each
// signature is [id, name, html]. Trailing elements may be left out, so the missing matchFont here
// reads as false. Extra elements, or a signature with fewer than three, are errors.
TEST(SignatureRecords, ArrayForms) {
  auto s = read_signature_settings(json::parse(R"([[["i","n","h"]],{"a":"i"},false])").value());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->signatures, (std::vector<Signature>{{"i", "n", "h"}}));
  EXPECT_FALSE(s->place_above_quote);
  EXPECT_FALSE(s->match_font);
  EXPECT_EQ(read_signature_settings(json::parse(R"([[],{},true,true,1])").value()).error(),
            "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(read_signature_settings(json::parse(R"([[["i","n"]]])").value()).error(),
            "invalid length 2, expected struct Signature with 3 elements");
}

}  // namespace
}  // namespace qv::settings

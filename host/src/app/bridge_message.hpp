// One message of the page↔host bridge as the host reads it: the JSON text
// {token, cmd, payload} that the page's bridge script posts. Pure, so that
// the shell can read large messages away from its main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"
#include "base/util/expected.hpp"

namespace qv {

// The largest message the host reads. The largest legitimate one is a send
// with 25 MiB of attachments, about 33.4 MiB as base64, plus its text and
// HTML; everything above this is refused unread.
inline constexpr size_t kBridgeMessageLimit = 64u << 20;
// Messages above this size are read off the main thread (and the memory
// they took is handed back to the system afterwards); smaller ones are read
// at once, which costs less than the thread hop.
inline constexpr size_t kBridgeInlineLimit = 256u << 10;

// (clang-tidy 14 takes the implicit members of a record holding a json::Value
// for ones that may throw.)
struct BridgeCall {  // NOLINT(bugprone-exception-escape)
  std::string cmd;
  json::Value payload;
  // The page's name for this call ("call", optional): a large answer is
  // handed to the page as a script that names it, not as the reply.
  std::string call;
};

// The longest call name the host takes.
inline constexpr size_t kBridgeCallNameLimit = 64;

// An answer longer than kBridgeScriptAnswerBytes does not go as the reply to
// a named call: the engine's messages between its processes carry up to
// 4 KiB in the message itself, and a longer one goes through shared memory
// mapped and unmapped for it, which costs more than a dozen short ones. It
// reaches the page through the window's region and the web extension
// (app/bridge_region.hpp), or else as scripts of at most kBridgeScriptChars
// ASCII characters each, whose texts the page joins and parses.
inline constexpr size_t kBridgeScriptAnswerBytes = 3072;
inline constexpr size_t kBridgeScriptChars = 3584;

// The scripts that hand `text` (UTF-8) to the page as the answer of `call`:
//   __QUORVANE__.part(["<call>","<chunk of text>",0])   … and 1 for the last.
// Each chunk is a JSON string of ASCII: characters outside it are written
// as \u escapes (a pair for those past U+FFFF, never split between two
// scripts), bytes that are not UTF-8 as U+FFFD. A name past the limit or
// with other than ASCII letters, digits, "." "-" "_" gets none: the answer
// then goes as the reply.
std::vector<std::string> bridge_answer_scripts(std::string_view call, std::string_view text);

// The name under which a large event's text reaches the page through the
// answer region, in place of a call's: {"event", "payload", "target"}. No
// call of the page begins with "-".
inline constexpr const char* kBridgeEventCall = "-event";

// Whether a large answer may name `call` to the page: at most the limit, of
// ASCII letters, digits, "." "-" "_" only.
bool bridge_call_name_plain(std::string_view call);

// The failure texts of the bridge.
std::string bridge_too_large_text(size_t bytes);
std::string bridge_unreadable_text(std::string_view reason);
inline constexpr const char* kBridgeForeignText = "the host bridge answers only the application's own page";
inline constexpr const char* kBridgeInvalidText = "invalid bridge message";

// The page sends a message longer than this in parts: the host copies each
// part out of the page's engine on its main thread, and one part at a time
// keeps that copy short enough for the other calls to go on meanwhile.
inline constexpr size_t kBridgePartChars = 256u << 10;

// A part's id: the sending page's name (a random name of at most
// kBridgePageNameChars ASCII letters and digits that each page gives
// itself), "-" and a serial of at most kBridgePartSerialChars characters
// other than ":" and ".".
inline constexpr size_t kBridgePageNameChars = 16;
inline constexpr size_t kBridgePartSerialChars = 20;
inline constexpr const char* kBridgeGonePageText = "the page that sent this part has gone";

// Puts back together the messages that one window's pages sent in parts. A
// part is "\x01" + id + ":" + text when more follow, "\x01" + id + "." +
// text for the last; anything else is a whole message. An id with no page
// name before a "-" is a serial alone (the page's script always names its
// page). A page's parts only ever join its own.
class BridgeParts {
 public:
  // The whole message when `text` is one or completes one; none while parts
  // are still to come; a failure text when the parts grow past the limit
  // (the message is dropped), the part is malformed, or its page is gone.
  Expected<std::optional<std::string>, std::string> add(std::string text);

  // The page that sent the parts is gone: it loaded again (a reload, a
  // navigation) or its process ended. What it was still sending never
  // completes, so nothing of it is kept; and the engine may hand over its
  // last parts after the next page's first ones, so its later parts are
  // refused rather than continued. (A gone page whose first part comes only
  // after this is not known as gone: its parts stay apart under its name
  // until the next drop_all.) Answers how many bytes were dropped.
  size_t drop_all();

 private:
  std::map<std::string, std::string, std::less<>> pending_;
  // The names of the (latest kGoneKept) pages that sent parts since the
  // last drop_all, and of the latest kGoneKept pages gone before (none of
  // whose parts can still be on the way after so many pages since).
  std::vector<std::string> named_, gone_;
  static constexpr size_t kGoneKept = 64;
};

// Reads a message for the window whose pages hold `token`. Fails with one of
// the texts above: too large, not valid JSON (with the reader's reason), not
// from the window's own page, no command name, or a call name that is no
// string or longer than the limit.
Expected<BridgeCall, std::string> read_bridge_message(std::string_view text, std::string_view token);

}  // namespace qv

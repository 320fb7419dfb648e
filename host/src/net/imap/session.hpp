// The IMAP session engine: one connection, tagged commands, responses read
// through the pure parser.
//
// The read guard (what the rest of the host calls the TimeoutStream) lives
// here: with a read timeout, a read that stays without data that long fails
// with "The mail server stopped responding" and sets the shared `broken`
// flag; a stream that ends fails with "The mail server closed the
// connection" and sets it too. Writes are bounded the same way. Without the
// guard (a STARTTLS exchange before the handshake) the end of the stream is
// the "connection lost" error.
//
// A session is used by one task at a time (its pool slot's mutex sees to
// that); it is not safe for concurrent commands. Its reads and writes that
// have to wait run on the stream's strand, so a read and the timer raced
// against it complete in turn even on a multi-threaded runtime; bytes already
// received, and a command the socket takes at once, are read and written
// directly (no other operation is in progress then).
//
// A large literal of a FETCH response (a message) is read into a string of
// its own rather than the read buffer, and handed to the parser apart
// (ExternalLiteral), so it reaches the caller without a copy.
//
// Replies are matched to commands in one place (`await_reply`): a tagged
// reply of a tag no command is waiting for is the late reply of an
// abandoned command and is skipped; a FETCH response that cannot be parsed
// whole is handed on with what could be read of it (`salvage_fetch`: the
// items that could not be read are named in it) and logged; any other
// response that cannot be parsed is skipped, so the session stays in step,
// but never silently: it becomes the command's error and a log line with a
// short prefix of the line.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "base/runtime/runtime.hpp"
#include "net/imap/command.hpp"
#include "net/imap/error.hpp"
#include "net/imap/parser.hpp"
#include "net/imap/types.hpp"
#include "net/stream.hpp"

namespace qv::net::imap {

template <class T>
using ImapResult = Expected<T, ImapError>;

using BrokenFlag = std::shared_ptr<std::atomic<bool>>;
inline BrokenFlag new_broken_flag() { return std::make_shared<std::atomic<bool>>(false); }

struct SessionOptions {
  // How long one read may wait for data; none: forever (the watcher's session).
  std::optional<std::chrono::milliseconds> read_timeout;
  // Whether the read guard is in place (false only on the plain stream of a
  // STARTTLS exchange).
  bool guarded = true;
  // With the read guard and a read timeout: how many read timeouts one
  // command may take in all, its whole answer included, when its caller
  // gives no deadline of its own; 0: no total limit. The read limit
  // restarts with every byte, so without it a server that trickles an
  // endless line holds the session, and every command queued behind it,
  // for as long as it likes. Each MiB of the command's literals (an
  // APPEND's message) and of the large literals of its answer (messages
  // fetched whole, counted by their bytes together, up to the grant of
  // the largest literal `limits` allow) adds one read timeout more. Reads
  // and writes both count against it. Past it the command fails as "The
  // mail server stopped responding" and the session is broken.
  int command_read_timeouts = 0;
  FramerLimits limits;
  // Where diagnostic lines go (a response that could not be parsed); none:
  // nowhere. The lines carry at most a short prefix of what the server sent.
  std::function<void(std::string_view)> log;
};

// The tagged reply of a command and the untagged responses that came with it.
struct CommandResult {
  StatusText status;
  std::vector<Untagged> untagged;
};

// What SELECT / EXAMINE report.
struct MailboxInfo {
  uint32_t exists = 0;
  uint32_t recent = 0;
  std::optional<uint32_t> uid_validity;
  std::optional<uint32_t> uid_next;
  std::optional<uint32_t> unseen;
  std::optional<uint64_t> highest_modseq;
  std::vector<std::string> flags;
  std::vector<std::string> permanent_flags;
  bool read_only = false;
};

class Session {
 public:
  Session(std::unique_ptr<net::ByteStream> stream, SessionOptions options, BrokenFlag broken);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads the first response and returns it without looking at it (any
  // OK, PREAUTH or BYE greeting counts). The raw bytes are returned.
  Task<ImapResult<std::string>> read_greeting();

  // Runs one command to its tagged reply. NO and BAD replies are errors
  // (kinds no and bad, "code: {}, info: {}"). `on_untagged`, when given,
  // receives each untagged response instead of the result's list (a FETCH
  // of many messages need not be held twice).
  using UntaggedSink = std::function<void(Untagged&&)>;
  Task<ImapResult<CommandResult>> run(Command cmd, UntaggedSink on_untagged = nullptr,
                                      std::optional<std::chrono::milliseconds> deadline = std::nullopt);

  // Several commands sent back to back, with one wait for all the replies
  // (RFC 3501 5.5: a client may send a command without waiting for the
  // completion of the previous one). Each command's outcome is answered in
  // order: its tagged OK, or its NO/BAD as the error. Every untagged
  // response goes to `on_untagged`; which command it belongs to is for the
  // caller to tell from its content. A command with a synchronising literal
  // waits for the server's "+" before its literal goes out. The pipeline as a
  // whole fails on a broken connection; `unparsed` then holds nothing.
  struct PipelineResult {
    std::vector<ImapResult<StatusText>> outcomes;
    // The first response that could not be parsed, if any (it was skipped).
    std::optional<ImapError> unparsed;
  };
  Task<ImapResult<PipelineResult>> pipeline(std::vector<Command> cmds, UntaggedSink on_untagged,
                                            std::optional<std::chrono::milliseconds> deadline = std::nullopt);

  // The two halves of `pipeline`, for a caller with work of its own to do
  // while the server answers: `send_pipeline` writes the commands (reading
  // only to wait for the "+" of a synchronising literal), `finish_pipeline`
  // reads the replies. Nothing else may use the session between the two.
  // The deadline, where given, runs from the send.
  class PendingPipeline {
   private:
    friend class Session;
    std::vector<std::string> tags;
    std::vector<Command::Selection> selections;
    std::vector<std::optional<ImapResult<StatusText>>> outcomes;
    size_t open = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::optional<ImapError> unparsed;
  };
  Task<ImapResult<PendingPipeline>> send_pipeline(std::vector<Command> cmds, const UntaggedSink& on_untagged,
                                                  std::optional<std::chrono::milliseconds> deadline = std::nullopt);
  Task<ImapResult<PipelineResult>> finish_pipeline(PendingPipeline pending, const UntaggedSink& on_untagged);

  // A command builder that sends literals as LITERAL+ (no round trip) when
  // the server offered it.
  CommandBuilder command(std::string_view name) const { return CommandBuilder(name, has_capability("LITERAL+")); }

  // Convenience commands.
  Task<ImapResult<void>> login(std::string_view user, std::string_view password);
  // SASL XOAUTH2: answers the first continuation with base64 of
  // "user={}\x01auth=Bearer {}\x01\x01" and every later one (the server's
  // error challenge) with an empty line.
  Task<ImapResult<void>> authenticate_xoauth2(std::string_view user, std::string_view access_token);
  Task<ImapResult<void>> starttls();
  // `deadline`, where given, bounds the whole exchange; a reply that does not
  // come in time fails as "The mail server stopped responding" (the watcher's
  // session has no read timeout and bounds each exchange this way).
  Task<ImapResult<std::vector<std::string>>> capability(
      std::optional<std::chrono::milliseconds> deadline = std::nullopt);
  Task<ImapResult<void>> noop(std::optional<std::chrono::milliseconds> deadline = std::nullopt);
  Task<ImapResult<MailboxInfo>> select(std::string_view mailbox, bool read_only = false,
                                       std::optional<std::chrono::milliseconds> deadline = std::nullopt);
  Task<ImapResult<void>> logout();

  // Typed helpers for the mail operations. Sets and item lists are protocol
  // text the caller built from numbers (see CommandBuilder::uid_list and
  // uid_range); mailbox names go out as quoted strings or literals.
  //
  // LIST (reference, pattern): the entries in server order. With
  // `special_use`, asks for the RFC 6154 attributes too (RETURN
  // (SPECIAL-USE)) when the server offers SPECIAL-USE.
  Task<ImapResult<std::vector<ListEntry>>> list(std::string_view reference, std::string_view pattern,
                                                bool special_use = false);
  // STATUS of a mailbox. The selected mailbox is left first, in the same
  // round trip (see `leave_selected`): RFC 3501 6.3.10 warns against STATUS
  // of the selected mailbox, and Dovecot answers it from this session's own
  // view, which a message delivered since the session last synchronised
  // has not reached, so its counts come out one short.
  Task<ImapResult<StatusData>> status(std::string_view mailbox, std::string_view items);
  // The mailbox this session has selected, as its SELECT or EXAMINE named
  // it; none when none is (a SELECT that failed leaves none, RFC 3501 6.3.1).
  const std::optional<std::string>& selected() const { return selected_; }
  // Commands that leave the selected mailbox without changing it, to go in
  // front of a command that must not find it selected (counts that have to
  // be current): UNSELECT (RFC 3691), or without it CLOSE after an EXAMINE
  // that is run here and awaited (RFC 3501 6.4.2: CLOSE of a mailbox
  // selected read-only removes nothing; CLOSE goes out only when the
  // EXAMINE's answer shows that is what is selected). None when nothing is
  // selected, or, with `only`, when another mailbox is. Fails only when the
  // connection does.
  Task<ImapResult<std::vector<Command>>> leave_selected(std::optional<std::string> only = std::nullopt);
  // UID FETCH set items: the FETCH responses (unsolicited ones included).
  Task<ImapResult<std::vector<FetchData>>> uid_fetch(std::string_view set, std::string_view items);
  // UID SEARCH criteria (criteria built by the caller with CommandBuilder
  // quoting): the UIDs in server order.
  Task<ImapResult<std::vector<uint32_t>>> uid_search(std::string_view criteria);
  // The same for a UID SEARCH the caller built (criteria with a literal).
  Task<ImapResult<std::vector<uint32_t>>> uid_search(Command cmd);
  // APPEND with flags (may be empty) and the message as a literal; answers
  // the APPENDUID code's (uidvalidity, uid) when the server gives one.
  struct AppendUid {
    uint32_t uid_validity = 0;
    uint32_t uid = 0;
  };
  Task<ImapResult<std::optional<AppendUid>>> append(std::string_view mailbox, std::string_view flags,
                                                    std::string_view message);

  // IDLE (RFC 2177): enter, wait for untagged data, leave with DONE.
  Task<ImapResult<void>> idle_start(std::optional<std::chrono::milliseconds> deadline = std::nullopt);
  // Waits up to `wait` (forever when none) for untagged responses; answers
  // them (empty when the wait ran out, which is not an error, or when the
  // server ended the IDLE with its tagged reply: `idling()` tells).
  Task<ImapResult<std::vector<Untagged>>> idle_wait(std::optional<std::chrono::milliseconds> wait);
  Task<ImapResult<void>> idle_done(std::optional<std::chrono::milliseconds> deadline = std::nullopt);
  // Whether an IDLE is in progress: entered, and neither left with DONE nor
  // ended by the server.
  bool idling() const { return idle_tag_.has_value(); }
  // The tagged reply with which the server ended the last IDLE itself; none
  // while it runs or when it was left with DONE.
  const std::optional<StatusText>& idle_ended() const { return idle_ended_; }

  // The capabilities last announced (greeting code, CAPABILITY response or
  // the OK of LOGIN/AUTHENTICATE). After a login they are the authenticated
  // state's: a login whose answer announces none asks for them.
  const std::vector<std::string>& capabilities() const { return caps_; }
  bool has_capability(std::string_view cap) const;

  const BrokenFlag& broken_flag() const { return broken_; }
  bool is_broken() const { return broken_ && broken_->load(); }
  net::ByteStream& stream() { return *stream_; }
  // Hands the stream over (STARTTLS takeover). Bytes the server sent after
  // the reply are discarded. The session is unusable afterwards.
  std::unique_ptr<net::ByteStream> take_stream();
  // Closes the connection (no LOGOUT).
  void close();

 private:
  using Clock = std::chrono::steady_clock;
  using TimePoint = std::optional<Clock::time_point>;

  // Reads more bytes into the buffer, through the read guard.
  Task<ImapResult<void>> fill(TimePoint deadline, bool* wait_expired);
  // One read through the read guard into `into`; answers the bytes read (0
  // only when the caller's wait ran out, which sets `*wait_expired`).
  Task<ImapResult<size_t>> read_into(char* into, size_t room, TimePoint deadline, bool* wait_expired);
  // Whether the literal the framer awaits in `held` (the response so far)
  // is read into a string of its own: a large one in an untagged FETCH.
  bool takes_literal_apart(std::string_view held) const;
  // Reads the awaited literal into `external_` (see ExternalLiteral).
  Task<ImapResult<void>> take_literal(TimePoint deadline);
  // Reads one complete response's bytes.
  Task<ImapResult<std::string_view>> next_frame(TimePoint deadline, bool* wait_expired = nullptr);
  // A complete response already in the buffer, without reading.
  std::optional<std::string_view> buffered_frame();

  // What `await_reply` stopped at.
  struct Reply {
    bool continuation = false;  // a "+" request; else a tagged reply
    size_t index = 0;           // which of the awaited tags replied
    StatusText status;
  };
  // Reads until a continuation request or the tagged reply of one of
  // `tags`. Untagged responses go to `deliver` (CAPABILITY data is noted
  // first); tagged replies of other tags are skipped; an untagged response
  // that cannot be parsed is logged, skipped and kept in `unparsed` (the
  // first one). Our own tagged reply unreadable is an error: the command's
  // outcome is unknown.
  Task<ImapResult<Reply>> await_reply(const std::vector<std::string>& tags, const UntaggedSink& deliver,
                                      TimePoint deadline, std::optional<ImapError>& unparsed);
  // Notes and logs a response that could not be parsed; answers the error.
  ImapError unparsable(std::string_view frame, const ParseError& e);
  // Writes all of `bytes`; each wait bounded like a read (`io_limit`).
  Task<ImapResult<void>> write(std::string_view bytes, TimePoint deadline);
  // The limit of the next read or write of an exchange under `deadline`:
  // the read timeout (guarded sessions) or what is left of the deadline,
  // whichever comes first; none without either.
  struct IoLimit {
    std::optional<Clock::duration> wait;
    bool is_deadline = false;  // the deadline's rest, rather than the read timeout
    bool passed() const { return is_deadline && *wait <= Clock::duration::zero(); }
  };
  IoLimit io_limit(TimePoint deadline) const;
  std::string next_tag();
  void note_capabilities(const StatusText& st);
  // After a successful login: CAPABILITY, unless a list was announced since
  // `heard_before` (a count of `caps_heard_`).
  Task<ImapResult<void>> capabilities_after_login(uint64_t heard_before);
  // Notes a command's tagged reply as its outcome, and what it did to the
  // selected mailbox.
  void settle(PendingPipeline& p, size_t index, const StatusText& status);
  void consume_frame();
  // An exchange under its caller's deadline (or none): no grant of the last
  // command carries over to it.
  void no_own_deadline() {
    own_deadline_ = false;
    literal_grant_ = {};
    literal_bytes_ = 0;
  }

  std::unique_ptr<net::ByteStream> stream_;
  boost::asio::any_io_executor strand_;
  SessionOptions options_;
  BrokenFlag broken_;

  // The read buffer: bytes [begin_, end_) are received and not yet
  // consumed. Not value-initialised: only received bytes are ever read.
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  size_t begin_ = 0, end_ = 0;
  size_t frame_len_ = 0;  // length of the frame handed out by next_frame, consumed on the next call
  ResponseFramer framer_;
  // The literal of the frame handed out (or being read) that is not in the
  // buffer; dropped with the frame.
  std::optional<ExternalLiteral> external_;
  uint64_t tag_counter_ = 0;
  std::vector<std::string> caps_;
  uint64_t caps_heard_ = 0;  // how many capability lists were announced
  std::optional<std::string> idle_tag_;
  std::optional<StatusText> idle_ended_;
  // The total deadline of the command running now, when the session set it
  // (see `command_read_timeouts`): a large literal of its answer extends it.
  bool own_deadline_ = false;
  Clock::duration literal_grant_{};
  size_t literal_bytes_ = 0;  // the large literals' bytes behind the grant
  std::optional<std::string> selected_;
};

// Renders a tagged NO/BAD as the client's error ("code: {}, info: {}").
ImapError status_error(const StatusText& st);

// What an error may show of a server response: the start of its first line
// (at most 48 bytes), bytes outside printable ASCII as \xNN, and "..." when
// cut. Never a literal's contents.
std::string response_prefix(std::string_view response);

// What a log line may show of a server response: its kind only, the tag and
// the response name ("* 3 FETCH", "A7 OK"), never its data, which can hold
// addresses, subjects and folder names.
std::string response_kind(std::string_view response);

}  // namespace qv::net::imap

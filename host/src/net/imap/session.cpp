#include "net/imap/session.hpp"

#include "base/runtime/deadline.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "base/runtime/co_spawn.hpp"

namespace qv::net::imap {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kReadChunk = 64 * 1024;
// Room for an awaited literal is made at once up to this size; a larger
// literal's room grows with its bytes, so a literal the server announces but
// does not send costs no more memory than it delivered.
constexpr size_t kMaxLiteralReserve = size_t{32} << 20;
// A literal from this size on (a message, an attachment) in a FETCH response
// is read into a string of its own and handed on as it is; smaller ones are
// copied out of the buffer.
constexpr size_t kExternalLiteral = size_t{64} << 10;
// A long write goes out in pieces of this size, each given the read
// timeout (or what is left of the exchange's deadline, if less): a server
// that stops reading is noticed as soon as a read would be.
constexpr size_t kWritePiece = size_t{256} << 10;
// Each MiB of literals a command carries or receives adds one read timeout
// to its total deadline.
constexpr size_t kLiteralGrantUnit = size_t{1} << 20;

int64_t grant_units(size_t bytes) { return static_cast<int64_t>((bytes + kLiteralGrantUnit - 1) / kLiteralGrantUnit); }

bool is_end_of_stream(const net::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

std::string render_code(const std::optional<ResponseCode>& code) {
  if (!code) return "none";
  if (code->raw.empty()) return code->name;
  return code->name + " " + code->raw;
}

}  // namespace

ImapError status_error(const StatusText& st) {
  ImapError e = st.status == Status::Bad ? ImapError::bad(render_code(st.code), st.text)
                                         : ImapError::no(render_code(st.code), st.text);
  if (st.code) {
    e.code = st.code->name;
    for (char& ch : e.code)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return e;
}

std::string response_kind(std::string_view response) {
  // The tag, then the response name, with a message number between them.
  auto atom = [](std::string_view w) {
    return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '+' ||
             c == '.' || c == '-' || c == '_';
    });
  };
  std::string_view line = response.substr(0, response.find_first_of("\r\n"));
  std::string out;
  for (int words = 0; words < 3 && !line.empty(); ++words) {
    const size_t end = std::min(line.find(' '), line.size());
    std::string_view w = line.substr(0, end);
    if (!atom(w) || w.size() > 24) break;
    if (!out.empty()) out += ' ';
    out += w;
    const bool number = std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (words > 0 && !number) break;
    line.remove_prefix(std::min(end + 1, line.size()));
  }
  return out.empty() ? "(no tag)" : out;
}

std::string response_prefix(std::string_view response) {
  constexpr size_t kMax = 48;
  size_t line_end = response.find_first_of("\r\n");
  std::string_view line = response.substr(0, line_end);
  bool cut = line.size() > kMax;
  if (cut) line = line.substr(0, kMax);
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (char ch : line) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  if (cut) out += "...";
  return out;
}

Session::Session(std::unique_ptr<net::ByteStream> stream, SessionOptions options, BrokenFlag broken)
    : stream_(std::move(stream)),
      strand_(stream_->executor()),
      options_(std::move(options)),
      broken_(broken ? std::move(broken) : new_broken_flag()),
      framer_(options_.limits) {}

Session::~Session() = default;

bool Session::has_capability(std::string_view cap) const {
  for (const auto& c : caps_)
    if (iequals(c, cap)) return true;
  return false;
}

std::unique_ptr<net::ByteStream> Session::take_stream() { return std::move(stream_); }

void Session::close() {
  if (stream_) stream_->close();
}

std::string Session::next_tag() { return "A" + std::to_string(++tag_counter_); }

void Session::note_capabilities(const StatusText& st) {
  if (st.code && st.code->kind == ResponseCode::Kind::Capability) {
    caps_ = st.code->list;
    ++caps_heard_;
  }
}

ImapError Session::unparsable(std::string_view frame, const ParseError& e) {
  if (options_.log)
    options_.log("unparsable response (" + e.display() + "): " + response_kind(frame) + " (" +
                 std::to_string(frame.size()) + " bytes)");
  return ImapError::parse("unparsable response (" + e.display() + "): " + response_prefix(frame));
}

Task<ImapResult<void>> Session::fill(TimePoint deadline, bool* wait_expired) {
  if (!stream_) co_return unexpected(ImapError::connection_lost());
  // Room for the next read: compact, then grow. While a literal is awaited
  // the room for all of it is made at once (a message of megabytes would
  // otherwise be copied into a buffer twice the size several times over).
  size_t want = kReadChunk / 4;
  const size_t held = end_ - begin_;
  const size_t literal_end = framer_.awaiting();
  const bool reserve = literal_end > held && literal_end - held <= kMaxLiteralReserve;
  if (reserve) want = std::max(want, literal_end - held + kReadChunk / 4);
  if (cap_ - end_ < want) {
    if (begin_ > 0) {
      std::memmove(buf_.get(), buf_.get() + begin_, held);
      end_ = held;
      begin_ = 0;
    }
    if (cap_ - end_ < want) {
      size_t grown = std::max({kReadChunk, end_ + want, reserve ? size_t{0} : cap_ * 2});
      std::unique_ptr<char[]> next(new char[grown]);
      if (held > 0) std::memcpy(next.get(), buf_.get(), held);
      buf_ = std::move(next);
      cap_ = grown;
    }
  }
  auto n = co_await read_into(buf_.get() + end_, cap_ - end_, deadline, wait_expired);
  if (!n) co_return unexpected(std::move(n).error());
  end_ += *n;
  co_return ImapResult<void>{};
}

Session::IoLimit Session::io_limit(TimePoint deadline) const {
  IoLimit l;
  if (options_.guarded && options_.read_timeout) l.wait = *options_.read_timeout;
  if (deadline) {
    auto left = std::max(Clock::duration::zero(), *deadline + literal_grant_ - Clock::now());
    if (!l.wait || left < *l.wait) {
      l.wait = left;
      l.is_deadline = true;
    }
  }
  return l;
}

Task<ImapResult<size_t>> Session::read_into(char* into, size_t room, TimePoint deadline, bool* wait_expired) {
  if (!stream_) co_return unexpected(ImapError::connection_lost());
  // The limit of this read. (Not a structured binding: GCC 12 does not
  // keep one in the coroutine's frame across a suspension.)
  const IoLimit limit = io_limit(deadline);
  // Bytes already received are taken at once: a large literal streams in
  // over many reads, and a trip through the strand and a read timer for
  // each costs more than the copy. No read is in progress here (the last
  // one completed before this call), so this cannot race one. An
  // exchange's deadline that has passed is met first: a peer whose bytes
  // are always waiting would otherwise never meet it. (A wait that may run
  // out, IDLE's, takes what came: it is the news waited for.)
  // Otherwise a read that loses the race against the limit is cancelled.
  // Both run on the connection's strand.
  net::error_code ec;
  size_t n = 0;
  bool fired = false;
  if (limit.passed() && !wait_expired) {
    fired = true;
  } else if (auto ready = stream_->try_read_some(into, room)) {
    std::tie(ec, n) = *ready;
  } else if (limit.wait) {
    auto r = co_await asio::co_spawn(strand_, with_deadline(stream_->read_some(into, room), *limit.wait),
                                     asio::use_awaitable);
    if (r)
      std::tie(ec, n) = *r;
    else
      fired = true;
  } else {
    std::tie(ec, n) = co_await asio::co_spawn(strand_, stream_->read_some(into, room), asio::use_awaitable);
  }

  if (fired) {
    if (limit.is_deadline && wait_expired) {
      *wait_expired = true;
      co_return size_t{0};
    }
    broken_->store(true);
    co_return unexpected(ImapError::from_io(IoError::timed_out("The mail server stopped responding")));
  }
  if ((ec && is_end_of_stream(ec)) || (!ec && n == 0)) {
    if (!options_.guarded) co_return unexpected(ImapError::connection_lost());
    broken_->store(true);
    co_return unexpected(ImapError::from_io(IoError::eof("The mail server closed the connection")));
  }
  if (ec) co_return unexpected(ImapError::from_io(IoError::from_error_code(ec)));
  co_return n;
}

bool Session::takes_literal_apart(std::string_view held) const {
  auto span = framer_.awaited_literal();
  if (!span || span->size < kExternalLiteral || span->size > kMaxLiteralReserve) return false;
  // Only a message's data (an untagged FETCH) is taken apart: other
  // responses may be kept as raw text, which must hold their literals.
  std::string_view v = held;
  if (v.substr(0, 2) != "* ") return false;
  v.remove_prefix(2);
  size_t digits = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') ++digits;
  return digits > 0 && v.size() >= digits + 7 && iequals(v.substr(digits, 7), " FETCH ");
}

Task<ImapResult<void>> Session::take_literal(TimePoint deadline) {
  // The literal's bytes go to a string of their own, read into it straight
  // from the connection; the buffer keeps the response's text, and after
  // the literal's start the text that follows it.
  auto span = *framer_.awaited_literal();
  // A message fetched whole may take longer than a command's usual total.
  // The grant follows the bytes of all the answer's large literals, not
  // their number (a drip of small ones would each add a whole unit), and
  // stops growing at what the largest literal allowed would get: however
  // the server paces its bytes, the exchange ends.
  if (own_deadline_) {
    literal_bytes_ = std::min(literal_bytes_ + span.size, options_.limits.max_literal);
    literal_grant_ = *options_.read_timeout * grant_units(literal_bytes_);
  }
  external_.emplace();
  external_->at = span.start;
  external_->bytes.resize(span.size);
  const size_t have = std::min(span.size, end_ - begin_ - span.start);
  std::memcpy(external_->bytes.data(), buf_.get() + begin_ + span.start, have);
  end_ = begin_ + span.start;
  framer_.literal_taken();
  for (size_t got = have; got < span.size;) {
    auto n = co_await read_into(external_->bytes.data() + got, span.size - got, deadline, nullptr);
    if (!n) co_return unexpected(std::move(n).error());
    got += *n;
  }
  co_return ImapResult<void>{};
}

void Session::consume_frame() {
  begin_ += frame_len_;
  frame_len_ = 0;
  if (begin_ == end_) begin_ = end_ = 0;
  external_.reset();
}

std::optional<std::string_view> Session::buffered_frame() {
  consume_frame();
  std::string_view view(buf_.get() + begin_, end_ - begin_);
  auto len = framer_.next(view);
  if (!len || *len == 0) return std::nullopt;
  frame_len_ = *len;
  return view.substr(0, *len);
}

Task<ImapResult<std::string_view>> Session::next_frame(TimePoint deadline, bool* wait_expired) {
  consume_frame();
  while (true) {
    std::string_view view(buf_.get() + begin_, end_ - begin_);
    auto len = framer_.next(view);
    if (!len) {
      // The stream's framing is lost: nothing after this can be trusted.
      broken_->store(true);
      co_return unexpected(unparsable(view, len.error()));
    }
    if (*len > 0) {
      frame_len_ = *len;
      co_return view.substr(0, *len);
    }
    // A wait that may run out (IDLE) never takes a literal apart: it would
    // have to resume halfway through one.
    if (!wait_expired && !external_ && takes_literal_apart(view)) {
      if (auto r = co_await take_literal(deadline); !r) co_return unexpected(std::move(r).error());
      continue;
    }
    bool expired = false;
    auto r = co_await fill(deadline, wait_expired ? &expired : nullptr);
    if (!r) co_return unexpected(std::move(r).error());
    if (expired) {
      *wait_expired = true;
      co_return std::string_view{};
    }
  }
}

Task<ImapResult<void>> Session::write(std::string_view bytes, TimePoint deadline) {
  if (!stream_) co_return unexpected(ImapError::connection_lost());
  auto failed = [](const net::error_code& ec) {
    if (is_end_of_stream(ec)) return ImapError::connection_lost();
    return ImapError::from_io(IoError::from_error_code(ec));
  };
  auto stopped = [this] {
    broken_->store(true);
    return ImapError::from_io(IoError::timed_out("The mail server stopped responding"));
  };
  if (io_limit(deadline).passed()) co_return unexpected(stopped());
  // A command usually fits the socket's send buffer: it goes out at once,
  // and only what is left waits on the strand.
  auto [now_ec, sent] = stream_->try_write_some(bytes);
  if (now_ec) co_return unexpected(failed(now_ec));
  bytes.remove_prefix(sent);
  // Like a read, a write that makes no progress for the read timeout ends
  // the session: a server that stopped reading (or a network that dropped)
  // would otherwise hold it, and every command queued behind it, for as
  // long as the kernel keeps the connection. The exchange's deadline
  // counts the writes too: a server that reads just fast enough for each
  // piece must not stretch the exchange past it.
  while (!bytes.empty()) {
    const IoLimit limit = io_limit(deadline);
    const std::string_view piece = limit.wait ? bytes.substr(0, kWritePiece) : bytes;
    net::error_code ec;
    if (limit.wait) {
      if (*limit.wait <= Clock::duration::zero()) co_return unexpected(stopped());
      auto r =
          co_await asio::co_spawn(strand_, with_deadline(stream_->write_all(piece), *limit.wait), asio::use_awaitable);
      if (!r) co_return unexpected(stopped());
      ec = *r;
    } else {
      ec = co_await asio::co_spawn(strand_, stream_->write_all(piece), asio::use_awaitable);
    }
    if (ec) co_return unexpected(failed(ec));
    bytes.remove_prefix(piece.size());
  }
  co_return ImapResult<void>{};
}

Task<ImapResult<std::string>> Session::read_greeting() {
  auto frame = co_await next_frame(std::nullopt);
  if (!frame) co_return unexpected(std::move(frame).error());
  std::string raw(*frame);
  // The greeting's content is not judged, but its capabilities are noted.
  if (auto parsed = parse_response(raw)) {
    if (auto* u = std::get_if<Untagged>(&*parsed))
      if (auto* st = std::get_if<StatusText>(&u->data)) note_capabilities(*st);
  }
  co_return raw;
}

Task<ImapResult<Session::Reply>> Session::await_reply(const std::vector<std::string>& tags, const UntaggedSink& deliver,
                                                      TimePoint deadline, std::optional<ImapError>& unparsed) {
  auto tag_of = [&](std::string_view frame) -> std::optional<size_t> {
    for (size_t i = 0; i < tags.size(); ++i)
      if (frame.size() > tags[i].size() && frame.substr(0, tags[i].size()) == tags[i] && frame[tags[i].size()] == ' ')
        return i;
    return std::nullopt;
  };
  while (true) {
    auto frame = co_await next_frame(deadline);
    if (!frame) co_return unexpected(std::move(frame).error());
    auto parsed = parse_response(*frame, external_ ? &*external_ : nullptr);
    if (!parsed) {
      ImapError e = unparsable(*frame, parsed.error());
      // Our own tagged reply unreadable: the command's outcome is unknown.
      if (tag_of(*frame)) co_return unexpected(std::move(e));
      // One message's data that cannot be read whole is handed on with what
      // could be read of it: a single odd message (a body structure nested
      // too deep) must not make a whole folder unreadable.
      if (auto salvaged = salvage_fetch(*frame, external_ ? &*external_ : nullptr)) {
        if (deliver) deliver(Untagged{std::move(*salvaged)});
        continue;
      }
      // Anything else is skipped so the session stays in step, and reported.
      if (!unparsed) unparsed = std::move(e);
      continue;
    }
    if (auto* u = std::get_if<Untagged>(&*parsed)) {
      if (auto* c = std::get_if<CapabilityData>(&u->data)) {
        caps_ = c->caps;
        ++caps_heard_;
      }
      if (deliver) deliver(std::move(*u));
      continue;
    }
    if (std::holds_alternative<Continuation>(*parsed)) co_return Reply{true, 0, {}};
    auto& t = std::get<Tagged>(*parsed);
    auto index = tag_of(*frame);
    if (!index) continue;  // a late reply of an abandoned command
    note_capabilities(t.status);
    co_return Reply{false, *index, std::move(t.status)};
  }
}

Task<ImapResult<Session::PipelineResult>> Session::pipeline(std::vector<Command> cmds, UntaggedSink on_untagged,
                                                            std::optional<std::chrono::milliseconds> deadline) {
  auto pending = co_await send_pipeline(std::move(cmds), on_untagged, deadline);
  if (!pending) co_return unexpected(std::move(pending).error());
  co_return co_await finish_pipeline(std::move(*pending), on_untagged);
}

void Session::settle(PendingPipeline& p, size_t index, const StatusText& status) {
  auto& slot = p.outcomes[index];
  if (slot) return;  // the first reply counts
  --p.open;
  const bool ok = status.status == Status::Ok;
  if (ok)
    slot.emplace(status);
  else
    slot.emplace(unexpected(status_error(status)));
  // A SELECT counts as selected from when it is sent (the commands behind it
  // run in it); one that fails leaves nothing selected.
  const auto selection = p.selections[index];
  if ((selection == Command::Selection::Selects && !ok) || (selection == Command::Selection::Leaves && ok))
    selected_.reset();
}

namespace {
bool same_mailbox(std::string_view a, std::string_view b) {
  // INBOX names the same mailbox in any letter case (RFC 3501 5.1).
  return a == b || (iequals(a, "INBOX") && iequals(b, "INBOX"));
}
}  // namespace

Task<ImapResult<std::vector<Command>>> Session::leave_selected(std::optional<std::string> only) {
  std::vector<Command> out;
  if (!selected_ || (only && !same_mailbox(*selected_, *only))) co_return out;
  if (has_capability("UNSELECT")) {
    if (auto c = command("UNSELECT").build()) out.push_back(std::move(*c));
    co_return out;
  }
  // CLOSE expunges a mailbox selected read-write (RFC 3501 6.4.2), so it
  // goes out only once the EXAMINE's answer says the mailbox is now
  // selected read-only. Behind an EXAMINE that failed, a server that kept
  // the old selection would remove every \Deleted message of it, other
  // clients' included.
  auto examine = command("EXAMINE").sp().mailbox(*selected_).build();
  if (!examine) co_return out;
  auto r = co_await run(std::move(*examine));
  if (!r) {
    if (r.error().is_connection_error()) co_return unexpected(std::move(r).error());
    co_return out;  // refused: nothing is selected (RFC 3501 6.3.1, 6.3.2)
  }
  const auto& code = r->status.code;
  if (code && code->kind == ResponseCode::Kind::ReadWrite) co_return out;
  if (auto close = command("CLOSE").build()) out.push_back(std::move(*close));
  co_return out;
}

Task<ImapResult<Session::PendingPipeline>> Session::send_pipeline(
    std::vector<Command> cmds, const UntaggedSink& on_untagged, std::optional<std::chrono::milliseconds> deadline_in) {
  PendingPipeline p;
  literal_grant_ = {};
  literal_bytes_ = 0;
  own_deadline_ = !deadline_in && options_.guarded && options_.read_timeout && options_.command_read_timeouts > 0;
  if (deadline_in) {
    p.deadline = Clock::now() + *deadline_in;
  } else if (own_deadline_) {
    size_t literal_bytes = 0;
    for (const auto& cmd : cmds)
      for (size_t i = 1; i < cmd.parts.size(); ++i) literal_bytes += cmd.parts[i].size();
    const int64_t units = options_.command_read_timeouts + grant_units(literal_bytes);
    p.deadline = Clock::now() + *options_.read_timeout * units;
  }
  p.outcomes.resize(cmds.size());
  p.tags.reserve(cmds.size());
  p.selections.reserve(cmds.size());
  p.open = cmds.size();

  // Commands without a synchronising literal go out together in one write.
  std::string out;
  for (size_t i = 0; i < cmds.size(); ++i) {
    auto& cmd = cmds[i];
    p.tags.push_back(next_tag());
    p.selections.push_back(cmd.selection);
    if (cmd.selection == Command::Selection::Selects) selected_ = cmd.mailbox;
    out += p.tags.back();
    out += ' ';
    out += cmd.parts[0];
    if (cmd.parts.size() == 1) {
      out += "\r\n";
      continue;
    }
    if (auto w = co_await write(out, p.deadline); !w) co_return unexpected(std::move(w).error());
    out.clear();
    for (size_t part_index = 1; part_index < cmd.parts.size() && !p.outcomes[i]; ++part_index) {
      // Wait for the "+" that asks for this literal; earlier commands may
      // complete meanwhile.
      while (true) {
        auto r = co_await await_reply(p.tags, on_untagged, p.deadline, p.unparsed);
        if (!r) co_return unexpected(std::move(r).error());
        if (r->continuation) break;
        settle(p, r->index, r->status);
        if (r->index == i) break;  // answered before taking the literal
      }
      if (p.outcomes[i]) {
        // An OK before the literal was sent is no answer to this command.
        if (*p.outcomes[i])
          p.outcomes[i].emplace(unexpected(ImapError::parse("expected response not found for: " + cmd.name)));
        break;
      }
      std::string part = std::move(cmd.parts[part_index]);
      if (part_index + 1 == cmd.parts.size()) part += "\r\n";
      if (auto w = co_await write(part, p.deadline); !w) co_return unexpected(std::move(w).error());
    }
  }
  if (!out.empty()) {
    if (auto w = co_await write(out, p.deadline); !w) co_return unexpected(std::move(w).error());
  }
  co_return std::move(p);
}

Task<ImapResult<Session::PipelineResult>> Session::finish_pipeline(PendingPipeline p, const UntaggedSink& on_untagged) {
  PipelineResult result;
  while (p.open > 0) {
    auto r = co_await await_reply(p.tags, on_untagged, p.deadline, p.unparsed);
    if (!r) co_return unexpected(std::move(r).error());
    if (r->continuation) continue;  // nobody asked: not ours to answer
    settle(p, r->index, r->status);
  }
  result.unparsed = std::move(p.unparsed);
  result.outcomes.reserve(p.outcomes.size());
  for (auto& o : p.outcomes) result.outcomes.push_back(std::move(*o));
  co_return std::move(result);
}

Task<ImapResult<CommandResult>> Session::run(Command cmd, UntaggedSink on_untagged,
                                             std::optional<std::chrono::milliseconds> deadline) {
  CommandResult result;
  UntaggedSink deliver = on_untagged
                             ? std::move(on_untagged)
                             : UntaggedSink([&result](Untagged&& u) { result.untagged.push_back(std::move(u)); });
  std::vector<Command> one;
  one.push_back(std::move(cmd));
  auto r = co_await pipeline(std::move(one), deliver, deadline);
  if (!r) co_return unexpected(std::move(r).error());
  auto& outcome = r->outcomes.front();
  if (!outcome) co_return unexpected(std::move(outcome).error());
  if (r->unparsed) co_return unexpected(std::move(*r->unparsed));
  result.status = std::move(*outcome);
  co_return std::move(result);
}

}  // namespace qv::net::imap

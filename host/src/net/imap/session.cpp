#include "net/imap/session.hpp"

#include "base/runtime/deadline.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/error.hpp>

#include "base/util/base64.hpp"

namespace qv::imap {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kReadChunk = 64 * 1024;

bool is_end_of_stream(const net::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

std::string render_code(const std::optional<ResponseCode>& code) {
  if (!code) return "none";
  if (code->raw.empty()) return code->name;
  return code->name + " " + code->raw;
}

Command simple_command(const char* name) {
  Command c;
  c.parts.emplace_back(name);
  c.name = name;
  return c;
}

}  // namespace

ImapError status_error(const StatusText& st) {
  if (st.status == Status::Bad) return ImapError::bad(render_code(st.code), st.text);
  return ImapError::no(render_code(st.code), st.text);
}

Session::Session(std::unique_ptr<net::ByteStream> stream, SessionOptions options, BrokenFlag broken)
    : stream_(std::move(stream)),
      options_(options),
      broken_(broken ? std::move(broken) : new_broken_flag()),
      framer_(options.limits) {}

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
  if (st.code && st.code->kind == ResponseCode::Kind::Capability) caps_ = st.code->list;
}

Task<ImapResult<void>> Session::fill(std::optional<Clock::time_point> deadline, bool* wait_expired) {
  if (!stream_) co_return unexpected(ImapError::connection_lost());
  // Room for the next read: compact, then grow.
  if (buf_.size() - end_ < kReadChunk / 4) {
    if (begin_ > 0) {
      std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (buf_.size() - end_ < kReadChunk / 4) buf_.resize(std::max(kReadChunk, buf_.size() * 2));
  }

  // The limit of this read: the read timeout (guarded sessions), or the
  // caller's deadline, whichever comes first.
  std::optional<Clock::duration> limit;
  bool limit_is_deadline = false;
  if (options_.guarded && options_.read_timeout) limit = *options_.read_timeout;
  if (deadline) {
    auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
    if (!limit || left < *limit) {
      limit = left;
      limit_is_deadline = true;
    }
  }
  // A read that loses the race against the limit is cancelled.
  net::error_code ec;
  size_t n = 0;
  bool fired = false;
  if (limit) {
    auto r = co_await with_deadline(stream_->read_some(buf_.data() + end_, buf_.size() - end_), *limit);
    if (r) std::tie(ec, n) = *r;
    else fired = true;
  } else {
    std::tie(ec, n) = co_await stream_->read_some(buf_.data() + end_, buf_.size() - end_);
  }

  if (fired) {
    if (limit_is_deadline && wait_expired) {
      *wait_expired = true;
      co_return ImapResult<void>{};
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
  end_ += n;
  co_return ImapResult<void>{};
}

void Session::consume_frame() {
  begin_ += frame_len_;
  frame_len_ = 0;
  if (begin_ == end_) begin_ = end_ = 0;
}

Task<ImapResult<std::string_view>> Session::next_frame(std::optional<Clock::time_point> deadline,
                                                       bool* wait_expired) {
  consume_frame();
  while (true) {
    std::string_view view(buf_.data() + begin_, end_ - begin_);
    auto len = framer_.next(view);
    if (!len) {
      // The stream's framing is lost: nothing after this can be trusted.
      broken_->store(true);
      co_return unexpected(ImapError::parse("encountered unexpected parsed response: " + len.error().display()));
    }
    if (*len > 0) {
      frame_len_ = *len;
      co_return view.substr(0, *len);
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

Task<ImapResult<Response>> Session::read_response(std::optional<Clock::time_point> deadline) {
  auto frame = co_await next_frame(deadline);
  if (!frame) co_return unexpected(std::move(frame).error());
  auto parsed = parse_response(*frame);
  if (!parsed) {
    co_return unexpected(ImapError::parse("encountered unexpected parsed response: " + parsed.error().display()));
  }
  co_return std::move(*parsed);
}

Task<ImapResult<void>> Session::write(std::string_view bytes) {
  if (!stream_) co_return unexpected(ImapError::connection_lost());
  auto ec = co_await stream_->write_all(bytes);
  if (ec) {
    if (is_end_of_stream(ec)) co_return unexpected(ImapError::connection_lost());
    co_return unexpected(ImapError::from_io(IoError::from_error_code(ec)));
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

Task<ImapResult<CommandResult>> Session::run(Command cmd, UntaggedSink on_untagged,
                                             std::optional<std::chrono::milliseconds> deadline_in) {
  std::optional<Clock::time_point> deadline;
  if (deadline_in) deadline = Clock::now() + *deadline_in;
  const std::string tag = next_tag();
  CommandResult result;
  std::optional<ImapError> parse_failure;

  auto deliver = [&](Untagged&& u) {
    if (auto* c = std::get_if<CapabilityData>(&u.data)) caps_ = c->caps;
    if (on_untagged) on_untagged(std::move(u));
    else result.untagged.push_back(std::move(u));
  };

  // Reads until the continuation request ("+") or our tagged reply.
  // Answers true when the continuation came.
  auto await_continuation = [&]() -> Task<ImapResult<bool>> {
    while (true) {
      auto r = co_await read_response(deadline);
      if (!r) co_return unexpected(std::move(r).error());
      if (std::holds_alternative<Continuation>(*r)) co_return true;
      if (auto* u = std::get_if<Untagged>(&*r)) {
        deliver(std::move(*u));
        continue;
      }
      auto& t = std::get<Tagged>(*r);
      if (t.tag != tag) continue;
      result.status = std::move(t.status);
      co_return false;
    }
  };

  std::string first = tag + " " + cmd.parts[0];
  if (cmd.parts.size() == 1) first += "\r\n";
  if (auto w = co_await write(first); !w) co_return unexpected(std::move(w).error());
  for (size_t i = 1; i < cmd.parts.size(); ++i) {
    auto cont = co_await await_continuation();
    if (!cont) co_return unexpected(std::move(cont).error());
    if (!*cont) {
      // The server answered before taking the literal.
      if (result.status.status == Status::Ok)
        co_return unexpected(ImapError::parse("expected response not found for: " + cmd.name));
      co_return unexpected(status_error(result.status));
    }
    std::string part = cmd.parts[i];
    if (i + 1 == cmd.parts.size()) part += "\r\n";
    if (auto w = co_await write(part); !w) co_return unexpected(std::move(w).error());
  }

  while (true) {
    auto frame = co_await next_frame(deadline);
    if (!frame) co_return unexpected(std::move(frame).error());
    auto parsed = parse_response(*frame);
    if (!parsed) {
      // Our own tagged reply unreadable: the command's outcome is unknown.
      if (frame->substr(0, tag.size() + 1) == tag + " ")
        co_return unexpected(ImapError::parse("unable to parse status response"));
      // An unreadable untagged response: keep reading to the tagged reply so
      // the session stays in step, then report it.
      if (!parse_failure)
        parse_failure = ImapError::parse("encountered unexpected parsed response: " + parsed.error().display());
      continue;
    }
    if (auto* u = std::get_if<Untagged>(&*parsed)) {
      deliver(std::move(*u));
      continue;
    }
    if (std::holds_alternative<Continuation>(*parsed)) continue;
    auto& t = std::get<Tagged>(*parsed);
    if (t.tag != tag) continue;  // a stale reply of an abandoned command
    result.status = std::move(t.status);
    break;
  }
  note_capabilities(result.status);
  if (result.status.status != Status::Ok) co_return unexpected(status_error(result.status));
  if (parse_failure) co_return unexpected(std::move(*parse_failure));
  co_return std::move(result);
}

Task<ImapResult<void>> Session::login(std::string_view user, std::string_view password) {
  auto cmd = CommandBuilder("LOGIN").sp().quoted(user).sp().quoted(password).secret().build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  auto r = co_await run(std::move(*cmd));
  if (!r) co_return unexpected(std::move(r).error());
  co_return ImapResult<void>{};
}

Task<ImapResult<void>> Session::authenticate_xoauth2(std::string_view user, std::string_view token) {
  const std::string tag = next_tag();
  if (auto w = co_await write(tag + " AUTHENTICATE XOAUTH2\r\n"); !w) co_return unexpected(std::move(w).error());
  std::string response = "user=" + std::string(user) + "\x01" + "auth=Bearer " + std::string(token) + "\x01\x01";
  bool answered = false;
  while (true) {
    auto r = co_await read_response(std::nullopt);
    if (!r) co_return unexpected(std::move(r).error());
    if (std::holds_alternative<Continuation>(*r)) {
      // The first request takes the credentials; a later one is the
      // server's error challenge, answered with an empty line (RFC 7628 3.2.3).
      std::string line = answered ? std::string("\r\n") : base64_encode(response) + "\r\n";
      answered = true;
      if (auto w = co_await write(line); !w) co_return unexpected(std::move(w).error());
      continue;
    }
    if (auto* u = std::get_if<Untagged>(&*r)) {
      if (auto* c = std::get_if<CapabilityData>(&u->data)) caps_ = c->caps;
      continue;
    }
    auto& t = std::get<Tagged>(*r);
    if (t.tag != tag) continue;
    note_capabilities(t.status);
    if (t.status.status != Status::Ok) co_return unexpected(status_error(t.status));
    co_return ImapResult<void>{};
  }
}

Task<ImapResult<void>> Session::starttls() {
  auto r = co_await run(simple_command("STARTTLS"));
  if (!r) co_return unexpected(std::move(r).error());
  co_return ImapResult<void>{};
}

Task<ImapResult<std::vector<std::string>>> Session::capability(std::optional<std::chrono::milliseconds> deadline) {
  auto r = co_await run(simple_command("CAPABILITY"), nullptr, deadline);
  if (!r) co_return unexpected(std::move(r).error());
  co_return caps_;
}

Task<ImapResult<void>> Session::noop(std::optional<std::chrono::milliseconds> deadline) {
  auto r = co_await run(simple_command("NOOP"), nullptr, deadline);
  if (!r) co_return unexpected(std::move(r).error());
  co_return ImapResult<void>{};
}

Task<ImapResult<void>> Session::logout() {
  auto r = co_await run(simple_command("LOGOUT"));
  if (!r) co_return unexpected(std::move(r).error());
  co_return ImapResult<void>{};
}

Task<ImapResult<MailboxInfo>> Session::select(std::string_view mailbox, bool read_only,
                                              std::optional<std::chrono::milliseconds> deadline) {
  auto cmd = command(read_only ? "EXAMINE" : "SELECT").sp().mailbox(mailbox).build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  auto r = co_await run(std::move(*cmd), nullptr, deadline);
  if (!r) co_return unexpected(std::move(r).error());
  MailboxInfo info;
  for (auto& u : r->untagged) {
    if (auto* e = std::get_if<ExistsData>(&u.data)) info.exists = e->n;
    else if (auto* rc = std::get_if<RecentData>(&u.data)) info.recent = rc->n;
    else if (auto* f = std::get_if<FlagsData>(&u.data)) info.flags = std::move(f->flags);
    else if (auto* st = std::get_if<StatusText>(&u.data); st && st->code) {
      const auto& c = *st->code;
      using K = ResponseCode::Kind;
      if (c.kind == K::UidValidity && c.number && *c.number <= UINT32_MAX) info.uid_validity = static_cast<uint32_t>(*c.number);
      else if (c.kind == K::UidNext && c.number && *c.number <= UINT32_MAX) info.uid_next = static_cast<uint32_t>(*c.number);
      else if (c.kind == K::Unseen && c.number && *c.number <= UINT32_MAX) info.unseen = static_cast<uint32_t>(*c.number);
      else if (c.kind == K::HighestModSeq) info.highest_modseq = c.number;
      else if (c.kind == K::PermanentFlags) info.permanent_flags = c.list;
    }
  }
  if (r->status.code && r->status.code->kind == ResponseCode::Kind::ReadOnly) info.read_only = true;
  co_return info;
}

Task<ImapResult<std::vector<ListEntry>>> Session::list(std::string_view reference, std::string_view pattern,
                                                       bool special_use) {
  auto b = command("LIST");
  b.sp().mailbox(reference).sp().mailbox(pattern);
  if (special_use && has_capability("SPECIAL-USE")) b.raw(" RETURN (SPECIAL-USE)");
  auto cmd = b.build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  std::vector<ListEntry> out;
  auto r = co_await run(std::move(*cmd), [&](Untagged&& u) {
    if (auto* e = std::get_if<ListEntry>(&u.data)) out.push_back(std::move(*e));
  });
  if (!r) co_return unexpected(std::move(r).error());
  co_return out;
}

Task<ImapResult<StatusData>> Session::status(std::string_view mailbox, std::string_view items) {
  auto cmd = command("STATUS").sp().mailbox(mailbox).sp().raw(items).build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  std::optional<StatusData> out;
  auto r = co_await run(std::move(*cmd), [&](Untagged&& u) {
    if (auto* st = std::get_if<StatusData>(&u.data)) out = std::move(*st);
  });
  if (!r) co_return unexpected(std::move(r).error());
  if (!out) co_return unexpected(ImapError::parse("expected response not found for: STATUS"));
  co_return std::move(*out);
}

Task<ImapResult<std::vector<FetchData>>> Session::uid_fetch(std::string_view set, std::string_view items) {
  auto cmd = command("UID FETCH").sp().raw(set).sp().raw(items).build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  std::vector<FetchData> out;
  auto r = co_await run(std::move(*cmd), [&](Untagged&& u) {
    if (auto* f = std::get_if<FetchData>(&u.data)) out.push_back(std::move(*f));
  });
  if (!r) co_return unexpected(std::move(r).error());
  co_return out;
}

Task<ImapResult<std::vector<uint32_t>>> Session::uid_search(std::string_view criteria) {
  auto cmd = command("UID SEARCH").sp().raw(criteria).build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  std::vector<uint32_t> out;
  auto r = co_await run(std::move(*cmd), [&](Untagged&& u) {
    if (auto* s = std::get_if<SearchData>(&u.data)) out.insert(out.end(), s->ids.begin(), s->ids.end());
  });
  if (!r) co_return unexpected(std::move(r).error());
  co_return out;
}

Task<ImapResult<std::optional<Session::AppendUid>>> Session::append(std::string_view mailbox, std::string_view flags,
                                                                   std::string_view message) {
  auto b = command("APPEND");
  b.sp().mailbox(mailbox);
  if (!flags.empty()) b.sp().raw("(").raw(flags).raw(")");
  b.sp().literal(message);
  auto cmd = b.build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  auto r = co_await run(std::move(*cmd));
  if (!r) {
    if (r.error().kind == ImapError::Kind::No) co_return unexpected(ImapError::append());
    co_return unexpected(std::move(r).error());
  }
  std::optional<AppendUid> out;
  const auto& code = r->status.code;
  if (code && code->kind == ResponseCode::Kind::AppendUid && code->number && code->dest_uids.ranges.size() == 1 &&
      code->dest_uids.ranges[0].lo == code->dest_uids.ranges[0].hi && code->dest_uids.ranges[0].lo != kSeqStar)
    out = AppendUid{static_cast<uint32_t>(*code->number), code->dest_uids.ranges[0].lo};
  co_return out;
}

Task<ImapResult<void>> Session::idle_start(std::optional<std::chrono::milliseconds> deadline_in) {
  std::optional<Clock::time_point> deadline;
  if (deadline_in) deadline = Clock::now() + *deadline_in;
  const std::string tag = next_tag();
  if (auto w = co_await write(tag + " IDLE\r\n"); !w) co_return unexpected(std::move(w).error());
  while (true) {
    auto r = co_await read_response(deadline);
    if (!r) co_return unexpected(std::move(r).error());
    if (std::holds_alternative<Continuation>(*r)) {
      idle_tag_ = tag;
      co_return ImapResult<void>{};
    }
    if (std::holds_alternative<Untagged>(*r)) continue;
    auto& t = std::get<Tagged>(*r);
    if (t.tag != tag) continue;
    if (t.status.status != Status::Ok) co_return unexpected(status_error(t.status));
    co_return unexpected(ImapError::parse("expected response not found for: IDLE"));
  }
}

Task<ImapResult<std::vector<Untagged>>> Session::idle_wait(std::optional<std::chrono::milliseconds> wait) {
  std::vector<Untagged> out;
  std::optional<Clock::time_point> deadline;
  if (wait) deadline = Clock::now() + *wait;
  // The first response may take as long as the wait allows; the ones that
  // arrived with it are taken too.
  bool expired = false;
  auto frame = co_await next_frame(deadline, &expired);
  if (!frame) co_return unexpected(std::move(frame).error());
  if (expired) co_return out;
  while (true) {
    auto parsed = parse_response(*frame);
    if (parsed) {
      if (auto* u = std::get_if<Untagged>(&*parsed)) out.push_back(std::move(*u));
    }
    // More complete responses already buffered?
    consume_frame();
    std::string_view view(buf_.data() + begin_, end_ - begin_);
    auto len = framer_.next(view);
    if (!len || *len == 0) break;
    frame_len_ = *len;
    frame = view.substr(0, *len);
  }
  co_return out;
}

Task<ImapResult<void>> Session::idle_done(std::optional<std::chrono::milliseconds> deadline_in) {
  std::optional<Clock::time_point> deadline;
  if (deadline_in) deadline = Clock::now() + *deadline_in;
  if (!idle_tag_) co_return ImapResult<void>{};
  std::string tag = *idle_tag_;
  idle_tag_.reset();
  if (auto w = co_await write("DONE\r\n"); !w) co_return unexpected(std::move(w).error());
  while (true) {
    auto r = co_await read_response(deadline);
    if (!r) co_return unexpected(std::move(r).error());
    auto* t = std::get_if<Tagged>(&*r);
    if (!t || t->tag != tag) continue;
    if (t->status.status != Status::Ok) co_return unexpected(status_error(t->status));
    co_return ImapResult<void>{};
  }
}

}  // namespace qv::imap

#include "invite/zoneinfo.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace qv::invite {

namespace {

// Zone files are a few kilobytes; anything far larger is no zone file.
constexpr std::uintmax_t kMaxZoneFile = 256 * 1024;

// One change of offset: at `instant` (seconds since the epoch, UTC) the
// offset goes from `before` to `after`.
struct Change {
  int64_t instant;
  UtcOffset before;
  UtcOffset after;
};

class Bytes {
 public:
  explicit Bytes(std::string_view s) : s_(s) {}
  bool has(size_t n) const { return s_.size() - at_ >= n; }
  bool skip(size_t n) {
    if (!has(n)) return false;
    at_ += n;
    return true;
  }
  std::optional<int64_t> be(size_t n) {
    if (!has(n)) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(s_[at_ + i]);
    at_ += n;
    // Sign-extend: times and offsets are two's complement.
    if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~uint64_t{0} << (8 * n);
    return static_cast<int64_t>(v);
  }
  std::string_view rest() const { return s_.substr(at_); }

 private:
  std::string_view s_;
  size_t at_ = 0;
};

struct Header {
  char version = 0;
  int64_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;
};

// header = "TZif" version 15*reserved isutcnt isstdcnt leapcnt timecnt typecnt charcnt
std::optional<Header> read_header(Bytes& b) {
  if (!b.has(44) || b.rest().substr(0, 4) != "TZif") return std::nullopt;
  Header h;
  h.version = b.rest()[4];
  b.skip(20);
  int64_t* counts[] = {&h.isutcnt, &h.isstdcnt, &h.leapcnt, &h.timecnt, &h.typecnt, &h.charcnt};
  for (int64_t* c : counts) {
    auto v = b.be(4);
    if (!v || *v < 0 || *v > 100000) return std::nullopt;
    *c = *v;
  }
  if (h.typecnt == 0) return std::nullopt;
  return h;
}

struct Data {
  std::vector<int64_t> times;
  std::vector<size_t> types;       // by transition
  std::vector<UtcOffset> offsets;  // by local time type
};

// The data block after a header; `time_size` 4 (version 1) or 8.
std::optional<Data> read_data(Bytes& b, const Header& h, size_t time_size) {
  Data d;
  for (int64_t i = 0; i < h.timecnt; ++i) {
    auto t = b.be(time_size);
    if (!t) return std::nullopt;
    d.times.push_back(*t);
  }
  for (int64_t i = 0; i < h.timecnt; ++i) {
    auto t = b.be(1);
    if (!t || (*t & 0xff) >= h.typecnt) return std::nullopt;
    d.types.push_back(static_cast<size_t>(*t & 0xff));
  }
  for (int64_t i = 0; i < h.typecnt; ++i) {
    auto utoff = b.be(4);
    if (!utoff || !b.skip(2)) return std::nullopt;
    // RFC 8536: -2^31 is not a valid offset; real ones stay within a day.
    if (*utoff <= -86400 || *utoff >= 86400) return std::nullopt;
    d.offsets.push_back(static_cast<UtcOffset>(*utoff));
  }
  if (!b.skip(static_cast<size_t>(h.charcnt + h.leapcnt * (time_size + 4) + h.isstdcnt + h.isutcnt)))
    return std::nullopt;
  return d;
}

// ---- the footer: a POSIX TZ string (RFC 8536 section 3.3) ---------------------

class Posix {
 public:
  explicit Posix(std::string_view s) : s_(s) {}
  bool done() const { return at_ == s_.size(); }
  bool eat(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool peek_is(char c) const { return at_ < s_.size() && s_[at_] == c; }

  // std/dst = 3*alpha / "<" 3*(alpha / digit / "+" / "-") ">"
  bool name() {
    size_t start = at_;
    if (eat('<')) {
      while (at_ < s_.size() && s_[at_] != '>') ++at_;
      return eat('>') && at_ - start >= 5;
    }
    while (at_ < s_.size() && ((s_[at_] >= 'A' && s_[at_] <= 'Z') || (s_[at_] >= 'a' && s_[at_] <= 'z'))) ++at_;
    return at_ - start >= 3;
  }

  // time = [+/-] hh [":" mm [":" ss]], hours up to 167
  std::optional<int32_t> time() {
    int sign = 1;
    if (eat('-'))
      sign = -1;
    else
      eat('+');
    auto h = number(0, 167);
    if (!h) return std::nullopt;
    int32_t v = *h * 3600;
    if (eat(':')) {
      auto m = number(0, 59);
      if (!m) return std::nullopt;
      v += *m * 60;
      if (eat(':')) {
        auto sec = number(0, 59);
        if (!sec) return std::nullopt;
        v += *sec;
      }
    }
    return sign * v;
  }

  std::optional<int32_t> number(int32_t lo, int32_t hi) {
    size_t start = at_;
    int32_t v = 0;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9' && at_ - start < 4) v = v * 10 + (s_[at_++] - '0');
    if (at_ == start || v < lo || v > hi) return std::nullopt;
    return v;
  }

 private:
  std::string_view s_;
  size_t at_ = 0;
};

// rule date = "J" n (1-365, no leap day) / n (0-365) / "M" m "." w "." d
struct RuleDay {
  char form = 'M';
  int32_t n = 0, month = 0, week = 0, weekday = 0;  // weekday 0 Sunday
  int32_t time = 7200;                              // local time of the change
};

std::optional<RuleDay> rule_day(Posix& p) {
  RuleDay r;
  if (p.eat('M')) {
    auto m = p.number(1, 12);
    if (!m || !p.eat('.')) return std::nullopt;
    auto w = p.number(1, 5);
    if (!w || !p.eat('.')) return std::nullopt;
    auto d = p.number(0, 6);
    if (!d) return std::nullopt;
    r.month = *m, r.week = *w, r.weekday = *d;
  } else if (p.eat('J')) {
    auto n = p.number(1, 365);
    if (!n) return std::nullopt;
    r.form = 'J', r.n = *n;
  } else {
    auto n = p.number(0, 365);
    if (!n) return std::nullopt;
    r.form = 'n', r.n = *n;
  }
  if (p.eat('/')) {
    auto t = p.time();
    if (!t) return std::nullopt;
    r.time = *t;
  }
  return r;
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since the epoch of the rule's day in year y.
int64_t rule_days(const RuleDay& r, int64_t y) {
  const int64_t jan1 = days_from_civil(Date{y, 1, 1});
  if (r.form == 'J') return jan1 + r.n - 1 + (leap(y) && r.n >= 60 ? 1 : 0);
  if (r.form == 'n') return jan1 + r.n;
  const int64_t first = days_from_civil(Date{y, r.month, 1});
  // weekday(): 0 Monday .. 6 Sunday; POSIX counts 0 Sunday .. 6 Saturday.
  const int first_wd = (weekday(Date{y, r.month, 1}) + 1) % 7;
  int64_t day = first + (r.weekday - first_wd + 7) % 7 + 7 * (r.week - 1);
  // Week 5 is the last such day of the month.
  while (day >= first + days_in_month(y, r.month)) day -= 7;
  return day;
}

struct Footer {
  UtcOffset std_offset = 0;
  std::optional<UtcOffset> dst_offset;
  RuleDay start, end;
};

// POSIX offsets count west of UTC: "EST5" is UTC-05:00. Unlike the times
// of the rules, they stay within a day.
std::optional<UtcOffset> utc_offset(Posix& p) {
  auto west = p.time();
  if (!west || *west <= -86400 || *west >= 86400) return std::nullopt;
  return -*west;
}

std::optional<Footer> read_footer(std::string_view text) {
  Posix p(text);
  Footer f;
  if (!p.name()) return std::nullopt;
  auto std_off = utc_offset(p);
  if (!std_off) return std::nullopt;
  f.std_offset = *std_off;
  if (p.done()) return f;
  if (!p.name()) return std::nullopt;
  f.dst_offset = f.std_offset + 3600;
  if (!p.peek_is(',')) f.dst_offset = utc_offset(p);
  if (!f.dst_offset || *f.dst_offset <= -86400 || *f.dst_offset >= 86400) return std::nullopt;
  if (!p.eat(',')) return std::nullopt;
  auto start = rule_day(p);
  if (!start || !p.eat(',')) return std::nullopt;
  auto end = rule_day(p);
  if (!end || !p.done()) return std::nullopt;
  f.start = *start;
  f.end = *end;
  return f;
}

// The footer's two changes of year y, in time order.
std::vector<Change> footer_changes(const Footer& f, int64_t y) {
  if (!f.dst_offset) return {};
  const UtcOffset s = f.std_offset, d = *f.dst_offset;
  // Each change's time is local time as it was before the change.
  Change on{rule_days(f.start, y) * 86400 + f.start.time - s, s, d};
  Change off{rule_days(f.end, y) * 86400 + f.end.time - d, d, s};
  if (off.instant < on.instant) std::swap(on, off);
  return {on, off};
}

// The offset in force at local time `wall` (seconds since the epoch as if
// UTC): after a change once the wall clock, still showing the offset
// before it, has reached the change.
UtcOffset offset_at_wall(UtcOffset initial, const std::vector<Change>& changes, int64_t wall) {
  UtcOffset offset = initial;
  for (const Change& c : changes) {
    if (wall < c.instant + c.before) break;
    offset = c.after;
  }
  return offset;
}

}  // namespace

bool zone_name_is_plain(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  size_t start = 0;
  while (true) {
    size_t slash = name.find('/', start);
    std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                c == '+' || c == '-';
      if (!ok) return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<UtcOffset> tzif_offset(std::string_view bytes, const LocalDateTime& local) {
  Bytes b(bytes);
  auto h = read_header(b);
  if (!h) return std::nullopt;
  auto data = read_data(b, *h, 4);
  if (!data) return std::nullopt;
  std::optional<Footer> footer;
  if (h->version >= '2') {
    // Version 2 and later repeat the data with 64-bit times, then the footer.
    auto h2 = read_header(b);
    if (!h2) return std::nullopt;
    data = read_data(b, *h2, 8);
    if (!data) return std::nullopt;
    std::string_view rest = b.rest();
    if (rest.size() >= 2 && rest.front() == '\n') {
      size_t close = rest.find('\n', 1);
      if (close != std::string_view::npos) footer = read_footer(rest.substr(1, close - 1));
    }
  }
  // RFC 8536: times before the first transition use the first time type.
  const UtcOffset initial = data->offsets[0];
  std::vector<Change> changes;
  UtcOffset before = initial;
  for (size_t i = 0; i < data->times.size(); ++i) {
    if (i > 0 && data->times[i] <= data->times[i - 1]) return std::nullopt;
    UtcOffset after = data->offsets[data->types[i]];
    changes.push_back({data->times[i], before, after});
    before = after;
  }
  const int64_t wall = to_epoch_seconds(local);
  // Past the file's last change the footer's rule goes on; the years around
  // the local time are enough, as no change lies more than a year apart.
  if (footer && footer->dst_offset) {
    const int64_t last = changes.empty() ? INT64_MIN : changes.back().instant;
    for (int64_t y = local.date.year - 1; y <= local.date.year + 1; ++y)
      for (const Change& c : footer_changes(*footer, y))
        if (c.instant > last) changes.push_back(c);
  } else if (footer && !changes.empty() && wall >= changes.back().instant + changes.back().before) {
    // A footer without daylight time: its offset holds after the last change,
    // which the wall clock reaches still showing the offset before it (so an
    // hour the change repeats keeps the earlier offset, as with every change).
    return footer->std_offset;
  }
  return offset_at_wall(initial, changes, wall);
}

namespace {

// A name that leads to a zone of the database's own: a file inside its folder
// once every link is followed, and none of the folder's files that are no
// zone ("localtime" links to the reader's own zone, "posixrules" holds the
// rules for TZ strings).
std::optional<std::filesystem::path> zone_file(std::string_view tzid, const std::filesystem::path& root) {
  if (!zone_name_is_plain(tzid) || tzid == "localtime" || tzid == "posixrules") return std::nullopt;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::canonical(root, ec);
  if (ec) return std::nullopt;
  std::filesystem::path file = std::filesystem::canonical(root / std::string(tzid), ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto [in_folder, in_file] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  if (in_folder != folder.end() || in_file == file.end()) return std::nullopt;
  return file;
}

}  // namespace

std::optional<UtcOffset> zoneinfo_offset(std::string_view tzid, const LocalDateTime& local,
                                         const std::filesystem::path& root) {
  auto found = zone_file(tzid, root);
  if (!found) return std::nullopt;
  const std::filesystem::path& file = *found;
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxZoneFile) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return tzif_offset(bytes, local);
}

}  // namespace qv::invite

#include "preview/cid_reference.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace qv::preview {
namespace {

bool ends_reference(char c) {
  switch (c) {
    case '"':
    case '\'':
    case ')':
    case '>':
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\f':
      return true;
    default:
      return false;
  }
}

struct Reference {
  size_t begin = 0, end = 0;  // "cid:" + id in the HTML
  size_t target = 0;
};

// The references in `html` to the ids, in order, found in one pass.
std::vector<Reference> references_in(std::string_view html, const std::vector<std::string_view>& ids) {
  std::unordered_map<std::string_view, size_t> by_id;
  std::vector<bool> id_size;  // an id is looked up only when some target's id has its size
  for (size_t k = 0; k < ids.size(); ++k) {
    std::string_view id = ids[k];
    // An empty id would make every "cid:" a reference to it; an id with a
    // character that ends a reference is never named whole.
    if (id.empty() || std::any_of(id.begin(), id.end(), ends_reference)) continue;
    by_id.emplace(id, k);
    if (id_size.size() <= id.size()) id_size.resize(id.size() + 1);
    id_size[id.size()] = true;
  }
  std::vector<Reference> refs;
  if (by_id.empty()) return refs;

  // The end of the id after each "cid:" is the first end character after
  // it, which only moves forward.
  constexpr std::string_view kScheme = "cid:";
  size_t id_end = 0;
  for (size_t at = html.find(kScheme); at != std::string_view::npos;) {
    const size_t begin = at + kScheme.size();
    if (id_end < begin) {
      id_end = begin;
      while (id_end < html.size() && !ends_reference(html[id_end])) ++id_end;
    }
    const size_t size = id_end - begin;
    std::optional<size_t> target;
    if (size < id_size.size() && id_size[size])
      if (auto it = by_id.find(html.substr(begin, size)); it != by_id.end()) target = it->second;
    if (!target) {
      at = html.find(kScheme, at + 1);
      continue;
    }
    refs.push_back({at, id_end, *target});
    at = html.find(kScheme, id_end);
  }
  return refs;
}

}  // namespace

bool resolve_cid_references(std::string& html, const std::vector<CidTarget>& targets, mail::DetailUse use) {
  std::vector<std::string_view> ids;
  ids.reserve(targets.size());
  for (const auto& t : targets) ids.push_back(t.content_id);
  const std::vector<Reference> refs = references_in(html, ids);
  if (refs.empty()) return false;

  // Each named part's URL, made once; the first copies are always put in.
  std::vector<std::optional<std::string>> urls(targets.size());
  size_t first_copies = 0;
  for (const auto& r : refs)
    if (!urls[r.target]) {
      urls[r.target] = targets[r.target].url();
      first_copies += urls[r.target]->size();
    }
  const size_t repeat_budget = std::max(kRepeatedReferenceBytes, 2 * first_copies);

  std::string out;
  out.reserve(html.size() + first_copies);
  std::vector<bool> shown(targets.size(), false);
  size_t repeated = 0;
  size_t copied = 0;  // html[0, copied) is in `out`
  for (const auto& r : refs) {
    const std::string& url = *urls[r.target];
    if (shown[r.target] && use == mail::DetailUse::reading) {
      if (url.size() > repeat_budget - repeated) continue;
      repeated += url.size();
    }
    shown[r.target] = true;
    out.append(html, copied, r.begin - copied);
    out += url;
    copied = r.end;
  }
  out.append(html, copied, std::string::npos);
  html = std::move(out);
  return true;
}

std::vector<bool> referenced_ids(std::string_view html, const std::vector<std::string_view>& ids) {
  std::vector<bool> named(ids.size(), false);
  for (const auto& r : references_in(html, ids)) named[r.target] = true;
  return named;
}

}  // namespace qv::preview

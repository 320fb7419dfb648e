// Sender logos: the memory and disk caches and their HTTP client. This is
// the start-up's view (the state and its constructor); lookups land with the
// logos area.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/util/expected.hpp"

namespace qv::logos {

struct Logos {
  std::filesystem::path dir;  // "logos" in the cache folder, created on first write
  std::mutex m;
  std::unordered_map<std::string, std::string> memory;  // domain -> data: URL ("" for none)
};

// The state for a cache folder; an error text when the HTTP client cannot be
// built (the start-up then stops with "http client" and that text).
Expected<std::shared_ptr<Logos>, std::string> new_logos(const std::filesystem::path& cache_dir);

}  // namespace qv::logos

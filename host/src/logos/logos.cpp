#include "logos/logos.hpp"

namespace qv::logos {

Expected<std::shared_ptr<Logos>, std::string> new_logos(const std::filesystem::path& cache_dir) {
  auto l = std::make_shared<Logos>();
  l->dir = cache_dir / "logos";
  return l;
}

}  // namespace qv::logos

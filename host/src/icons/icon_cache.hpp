// The cache of file icons by extension.
#pragma once

namespace qv::icons {
struct IconCache {};
}  // namespace qv::icons

#pragma once
namespace qv {
// Seven lower-case hex characters of the source revision, fixed at build time.
extern const char* const kBuildId;
}  // namespace qv

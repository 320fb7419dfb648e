#pragma once
#include <string>
namespace qv::platform {
// The computer's name, or "localhost" when the system reports none.
std::string computer_name();
}  // namespace qv::platform

// What the link opener hands to the desktop's default handler.
#pragma once

#include <string>
#include <string_view>

#include "base/util/expected.hpp"

namespace qv {

// The URL as the system handler gets it, or the refusal text. A URL with a
// control character or a space is refused: handlers split or cut such text
// differently, and the link would not be what it shows. A mailto: URL loses
// its `attach` and `attachment` parameters (some mail programs attach the
// named local file unasked); its other parts stay as they are.
Expected<std::string, std::string> url_for_opener(std::string_view url);

}  // namespace qv

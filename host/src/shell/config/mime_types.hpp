// Media types of the files the built-in page scheme serves.
#pragma once

#include <string_view>

namespace qv {

// The media type of a served file, by its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace qv

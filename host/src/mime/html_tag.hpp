// Where an HTML tag ends, for the readers that reduce HTML to text.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv::mime {

// The position of the ">" that ends the tag opened by the "<" at `lt`, or
// npos when the text ends first. In a start or end tag an attribute value
// in quotes is read whole, so a ">" inside it (title="a > b", or markup in
// srcdoc='<b>x</b>') does not end the tag; other markup ("<!...>", "<?...>")
// ends at its first ">".
size_t html_tag_end(std::string_view html, size_t lt);

}  // namespace qv::mime

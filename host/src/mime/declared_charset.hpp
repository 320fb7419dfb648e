// Whether a text file names its own charset in its content: an HTML
// document by a meta element (`<meta charset>` or an `http-equiv`
// Content-Type whose content names a charset), an XML document by the
// encoding of its XML declaration. Such a file is read by what it says,
// so converting its bytes to another charset would make it read wrong.
#pragma once

#include <string_view>

namespace qv::mime {

// The HTML rule is the prescan of the HTML standard ("prescan a byte stream
// to determine its encoding"), over the first 1024 bytes as there; the XML
// rule reads the declaration that must open the document (XML 1.0 section
// 2.8), after an optional UTF-8 byte order mark.
bool declares_own_charset(std::string_view content);

}  // namespace qv::mime

// Names from strangers' mail (attachment file names) are shown in the
// interface and given to the file system. A bidirectional control character
// in them reorders what is drawn: "evil" + U+202E + "fdp.exe" reads
// "evilexe.pdf" wherever it is shown, in a file manager too, and wrapping
// the name in an isolate does not undo an override inside it.
#pragma once

#include <string>
#include <string_view>

namespace qv::mail {

// `s` without the bidirectional formatting characters of Unicode's
// Bidi_Control property: U+061C, U+200E, U+200F, U+202A to U+202E and
// U+2066 to U+2069. Every other byte stays, valid UTF-8 or not.
std::string without_bidi_controls(std::string_view s);

}  // namespace qv::mail

// The desktop's interface font for the pages (see platform/desktop_font.hpp).
#include <fontconfig/fontconfig.h>
#include <pango/pango.h>

#include "platform/desktop_font.hpp"
#include "shell/shell.hpp"

namespace qv::shell {

namespace {

// The family the font configuration picks for `family`: what GTK's own
// widgets are drawn with. Empty when nothing matches.
std::string configured_family(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string found;
  FcChar8* name = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
    found = reinterpret_cast<const char*>(name);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return found;
}

// The family of the desktop's font setting ("gtk-font-name"), as configured.
std::string desktop_font_family() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return {};
  gchar* setting = nullptr;
  g_object_get(settings, "gtk-font-name", &setting, nullptr);
  if (!setting) return {};
  PangoFontDescription* desc = pango_font_description_from_string(setting);
  g_free(setting);
  const char* families = desc ? pango_font_description_get_family(desc) : nullptr;
  std::string first = families ? platform::first_family(families) : std::string();
  if (desc) pango_font_description_free(desc);
  return first.empty() ? std::string() : configured_family(first);
}

}  // namespace

void attach_desktop_font(WebKitUserContentManager* ucm) {
  // Looked up once: the setting is read when the first window opens.
  static const std::string style = platform::desktop_font_style(desktop_font_family());
  if (style.empty()) return;
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(style.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(ucm, sheet);
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace qv::shell

/*
 * Checks context_menu, which takes the actions the engine offers for a right-click and returns the
 * entries to show. Each entry pairs the index of an offered action with whether to keep it as is
 * or open it through the app. The table covers links, pictures, frames, media, compose fields and
 * separators, and each case is run on its own.
 */
#include <gtest/gtest.h>

#include "windows/engine_actions.hpp"

namespace qv::windows {
namespace {

using A = EngineAction;
using E = MenuEntry;

// The menus the engine builds for what was right-clicked, and what of them
// the person is shown.
TEST(EngineActions, ContextMenuKeepsOnlyWhatTheAppHandles) {
  struct Case {
    const char* what;
    std::vector<A> offered;
    // Indices point into offered, in rising order; an offered action with no entry is dropped.
    std::vector<ContextMenuEntry> shown;
  };
  // Only the first link opener is shown, as OpenThroughApp, wherever it sits. A separator stays
  // only between two kept groups, and of a doubled pair the later one stays: {Copy, Separator,
  // Separator, Inspect} gives indices 0, 2 and 3.
  const Case cases[] = {
      {"a link",
       {A::OpenLink, A::OpenLinkInNewWindow, A::DownloadLink, A::CopyLinkAddress},
       {{0, E::OpenThroughApp}, {3, E::Keep}}},
      {"a picture",
       {A::OpenImageInNewWindow, A::DownloadImage, A::CopyImage, A::CopyImageAddress},
       {{2, E::Keep}, {3, E::Keep}}},
      {"a picture in a link",
       {A::OpenLink, A::OpenLinkInNewWindow, A::DownloadLink, A::CopyLinkAddress, A::Separator, A::OpenImageInNewWindow,
        A::DownloadImage, A::CopyImage, A::CopyImageAddress},
       {{0, E::OpenThroughApp}, {3, E::Keep}, {4, E::Keep}, {7, E::Keep}, {8, E::Keep}}},
      {"a link whose opener comes second", {A::OpenLinkInNewWindow, A::OpenLink}, {{0, E::OpenThroughApp}}},
      {"selected text in a link",
       {A::Copy, A::Separator, A::OpenLink, A::OpenLinkInNewWindow, A::DownloadLink, A::CopyLinkAddress},
       {{0, E::Keep}, {1, E::Keep}, {2, E::OpenThroughApp}, {5, E::Keep}}},
      {"the page's background", {A::GoBack, A::GoForward, A::Stop, A::Reload}, {}},
      {"a frame's background", {A::GoBack, A::Reload, A::Separator, A::OpenFrameInNewWindow}, {}},
      {"a field of the compose window",
       {A::Cut, A::Copy, A::Paste, A::PasteAsPlainText, A::Delete, A::Separator, A::SelectAll, A::Separator,
        A::TextTool, A::TextTool},
       {{0, E::Keep},
        {1, E::Keep},
        {2, E::Keep},
        {3, E::Keep},
        {4, E::Keep},
        {5, E::Keep},
        {6, E::Keep},
        {7, E::Keep},
        {8, E::Keep},
        {9, E::Keep}}},
      {"media",
       {A::MediaControl, A::MediaControl, A::Separator, A::OpenMediaInNewWindow, A::DownloadMedia, A::CopyMediaAddress},
       {{5, E::Keep}}},
      {"entries the engine added of its own", {A::Unknown, A::Copy, A::Unknown}, {{1, E::Keep}}},
      {"separators around dropped groups",
       {A::Separator, A::Reload, A::Separator, A::Separator, A::Copy, A::Separator, A::DownloadLink, A::Separator},
       {{4, E::Keep}}},
      {"two groups kept",
       {A::Copy, A::Separator, A::Separator, A::Inspect},
       {{0, E::Keep}, {2, E::Keep}, {3, E::Keep}}},
      {"nothing", {}, {}},
  };
  // The case's label is streamed so that a failure names it.
  for (const auto& c : cases) EXPECT_EQ(context_menu(c.offered), c.shown) << c.what;
}

}  // namespace
}  // namespace qv::windows

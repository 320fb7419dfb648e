// The application menu's widgets: one GtkMenuBar per window built from the
// menu layout, accelerators on the window (they fire while the web view has
// focus), item states followed from the one menu model, and chosen items
// handed to the menu's event routing.
#include <memory>
#include <string>

#include "menu/accelerator.hpp"
#include "menu/menu_events.hpp"
#include "shell/shell.hpp"

namespace qv::shell {

namespace {

// Binds the accelerator on the window, or, where the window does not bind
// it (menu::binds_accelerator), only shows it beside the label: GTK fires a
// bound accelerator before the web view and its input method see the key.
// Answers the key bound (0 where none is).
guint add_accelerator(GtkWidget* item, GtkAccelGroup* accel, const std::string& text, bool bind,
                      GdkModifierType& mods) {
  auto gtk = menu::gtk_accelerator(text);
  if (!gtk) return 0;
  guint key = 0;
  mods = GdkModifierType(0);
  gtk_accelerator_parse(gtk->c_str(), &key, &mods);
  if (!key) return 0;
  if (bind) {
    gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  } else if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); label && GTK_IS_ACCEL_LABEL(label)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
  }
  return bind ? key : 0;
}

// The order of a key in a window whose page may take it first
// (menu::page_keys_first). A text field has the focus when WebKit's editor
// state allows a paste: the selection lies in an editable element. It is
// the state the view's input method follows, so the two agree on where a
// key lands. Then the focused web view gets the key, with its input method
// and the page's listeners, before any accelerator: the view answers at
// once and hands a key the page left back to the window (WebKit's second
// pass through gtk_main_do_event), passing it on that time without the
// page, so the accelerators and mnemonics act then. GTK's own handler must
// not run after that: it would offer the key to the view again, which would
// send it to the page again. Without a text field, GTK's order holds.
gboolean on_key_press(GtkWidget* w, GdkEventKey* ev, gpointer data) {
  const auto* win = static_cast<const Window*>(data);
  const bool text = win->view && webkit_editor_state_is_paste_available(webkit_web_view_get_editor_state(win->view));
  if (!menu::page_keys_first(win->label, text)) return FALSE;
  GtkWindow* gw = GTK_WINDOW(w);
  if (gtk_window_propagate_key_event(gw, ev)) return TRUE;
  if (gtk_window_activate_key(gw, ev)) return TRUE;
  gtk_bindings_activate_event(G_OBJECT(w), ev);
  return TRUE;
}

const char* default_accelerator(menu::Predefined p) {
  switch (p) {
    case menu::Predefined::Undo:
      return "CmdOrCtrl+Z";
    case menu::Predefined::Redo:
      return "CmdOrCtrl+Shift+Z";
    case menu::Predefined::Cut:
      return "CmdOrCtrl+X";
    case menu::Predefined::Copy:
      return "CmdOrCtrl+C";
    case menu::Predefined::Paste:
      return "CmdOrCtrl+V";
    case menu::Predefined::Quit:
      return "CmdOrCtrl+Q";
  }
  return "";
}

// Sets a check mark with `menu_updating` raised, so the activation GTK
// fires for it is not taken for the user's choice.
void set_mark(Shell& shell, GtkWidget* w, bool checked) {
  shell.menu_updating = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), checked);
  shell.menu_updating = false;
}

// One widget shows the model's state of its item.
void show_state(Shell& shell, GtkWidget* w, menu::ItemState st) {
  gtk_widget_set_sensitive(w, st.enabled);
  if (GTK_IS_CHECK_MENU_ITEM(w)) set_mark(shell, w, st.checked);
}

// Whether the page has text (or a picture) selected where the keys are: in
// the focused text field, in the focused frame (a message's body), or in the
// document. Run in a world of its own, so the page's scripts cannot answer
// for it. WebKit's editor state cannot tell: it reports Copy as available
// with nothing selected.
const char* kSelectionScript = R"JS((() => {
  const selected = (w) => {
    const a = w.document.activeElement;
    if (a instanceof w.HTMLInputElement || a instanceof w.HTMLTextAreaElement) {
      try { return a.selectionStart !== a.selectionEnd; } catch (e) { return false; }
    }
    if (a instanceof w.HTMLIFrameElement) {
      try { return a.contentWindow ? selected(a.contentWindow) : false; } catch (e) { return false; }
    }
    const s = w.getSelection();
    if (!s || s.isCollapsed || s.rangeCount === 0) return false;
    return s.toString() !== '' || !!s.getRangeAt(0).cloneContents().querySelector('img');
  };
  return selected(window);
})())JS";

struct SelectionAsk {
  std::string label;
  menu::Predefined item;
};

void on_selection_answer(GObject* src, GAsyncResult* res, gpointer p) {
  std::unique_ptr<SelectionAsk> ask(static_cast<SelectionAsk*>(p));
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
  // An answer that did not come is no selection: the clipboard stays.
  const bool selected = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  g_clear_error(&err);
  Shell* shell = Shell::instance();
  Window* w = shell ? shell->window(ask->label) : nullptr;
  if (!w || w->view != WEBKIT_WEB_VIEW(src)) return;
  const bool editable = webkit_editor_state_is_cut_available(webkit_web_view_get_editor_state(w->view));
  if (!menu::edit_item_acts(ask->item, selected, editable)) return;
  webkit_web_view_execute_editing_command(
      w->view, ask->item == menu::Predefined::Cut ? WEBKIT_EDITING_COMMAND_CUT : WEBKIT_EDITING_COMMAND_COPY);
}

// Cut and Copy act only on a selection (menu::edit_item_acts), which the
// page is asked for first.
void on_selection(Window& w, menu::Predefined item) {
  webkit_web_view_evaluate_javascript(w.view, kSelectionScript, -1, "quorvane-edit", nullptr, nullptr,
                                      on_selection_answer, new SelectionAsk{w.label, item});
}

struct ItemData {
  Shell* shell;
  std::string id;     // event id (normal and check items)
  std::string label;  // the window the bar belongs to (predefined items)
  menu::Predefined predefined = menu::Predefined::Undo;
  bool is_predefined = false;
  guint accel_key = 0;  // the accelerator the window binds, if any
  GdkModifierType accel_mods = GdkModifierType(0);
};

// Whether an item fires by its accelerator: the event that fires it is a
// press of that very key. A click fires it with no key, and keys that walk
// the open menu with Return, space or a mnemonic letter.
menu::Chosen chosen_how(const ItemData& d) {
  GdkEvent* ev = gtk_get_current_event();
  if (!ev) return menu::Chosen::FromMenu;
  const bool own = ev->type == GDK_KEY_PRESS && d.accel_key &&
                   gdk_keyval_to_lower(ev->key.keyval) == gdk_keyval_to_lower(d.accel_key) &&
                   (ev->key.state & gtk_accelerator_get_default_mod_mask()) == d.accel_mods;
  gdk_event_free(ev);
  return own ? menu::Chosen::ByAccelerator : menu::Chosen::FromMenu;
}

void on_activate(GtkMenuItem* item, gpointer p) {
  auto* d = static_cast<ItemData*>(p);
  Shell& shell = *d->shell;
  if (shell.menu_updating) return;
  if (d->is_predefined) {
    if (d->predefined == menu::Predefined::Quit) {
      shell.request_quit();
      return;
    }
    Window* w = shell.window(d->label);
    if (!w) return;
    if (d->predefined == menu::Predefined::Cut || d->predefined == menu::Predefined::Copy) {
      on_selection(*w, d->predefined);
      return;
    }
    const char* cmd = d->predefined == menu::Predefined::Undo   ? WEBKIT_EDITING_COMMAND_UNDO
                      : d->predefined == menu::Predefined::Redo ? WEBKIT_EDITING_COMMAND_REDO
                      : d->predefined == menu::Predefined::Cut  ? WEBKIT_EDITING_COMMAND_CUT
                      : d->predefined == menu::Predefined::Copy ? WEBKIT_EDITING_COMMAND_COPY
                                                                : WEBKIT_EDITING_COMMAND_PASTE;
    webkit_web_view_execute_editing_command(w->view, cmd);
    return;
  }
  if (d->id == "paste-match-style") {
    // WebKitGTK refuses a page's clipboard read that no user gesture started,
    // and a menu event is none: the engine pastes as plain text itself, into
    // whatever editable element has the focus in the window whose menu (or
    // accelerator) was used. Without such an element the command does nothing.
    if (Window* w = shell.window(d->label))
      webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_PASTE_AS_PLAIN_TEXT);
    return;
  }
  if (GTK_IS_CHECK_MENU_ITEM(item)) {
    // GTK toggled the mark itself; the model decides, and the interface
    // changes it through update_menu_state.
    auto handles = shell.handle()->state<menu::MenuHandles>();
    if (handles && handles->model) {
      if (auto st = handles->model->state(d->id)) set_mark(shell, GTK_WIDGET(item), st->checked);
    }
  }
  menu::handle_menu_event(*shell.handle(), d->id, chosen_how(*d));
}

GtkWidget* build_item(Shell& shell, Window& win, const menu::MenuItem& item, GtkAccelGroup* accel,
                      const std::shared_ptr<menu::MenuModel>& model) {
  using menu::ItemKind;
  if (item.kind == ItemKind::Separator) return gtk_separator_menu_item_new();
  std::string label = menu::gtk_mnemonic_label(item.label);
  GtkWidget* w = item.kind == ItemKind::Check ? gtk_check_menu_item_new_with_mnemonic(label.c_str())
                                              : gtk_menu_item_new_with_mnemonic(label.c_str());
  if (item.kind == ItemKind::Submenu) {
    GtkWidget* sub = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(sub), accel);
    for (const auto& child : item.children)
      gtk_menu_shell_append(GTK_MENU_SHELL(sub), build_item(shell, win, child, accel, model));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
  } else {
    auto* d = new ItemData{&shell, item.id, win.label, item.predefined, item.kind == ItemKind::Predefined};
    g_signal_connect_data(
        w, "activate", G_CALLBACK(on_activate), d, [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); },
        GConnectFlags(0));
    const bool bind = menu::binds_accelerator(win.label, item.id);
    if (item.accelerator)
      d->accel_key = add_accelerator(w, accel, *item.accelerator, bind, d->accel_mods);
    else if (item.kind == ItemKind::Predefined)
      d->accel_key = add_accelerator(w, accel, default_accelerator(item.predefined), bind, d->accel_mods);
  }
  if (!item.key.empty()) {
    win.menu_items.emplace(item.key, w);
    if (auto st = model ? model->state(item.key) : std::nullopt) show_state(shell, w, *st);
  }
  return w;
}

}  // namespace

void Shell::attach_menu_bar(Window& win) {
  if (win.menubar) return;
  auto handles = handle_->state<menu::MenuHandles>();
  std::shared_ptr<menu::MenuModel> model = handles ? handles->model : nullptr;
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(win.window), accel);
  // The Window outlives its GtkWindow's signals: both go in window_destroyed.
  g_signal_connect(win.window, "key-press-event", G_CALLBACK(on_key_press), &win);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& item : menu::menu_bar())
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(*this, win, item, accel, model));
  g_object_unref(accel);
  gtk_box_pack_start(GTK_BOX(win.box), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  win.menubar = bar;
  // Sizes name the web view's area: the bar comes on top of them.
  int bar_h = 0;
  gtk_widget_get_preferred_height(bar, nullptr, &bar_h);
  if (win.min_w || win.min_h) {
    GdkGeometry g{};
    g.min_width = int(win.min_w.value_or(0));
    g.min_height = int(win.min_h.value_or(0)) + bar_h;
    gtk_window_set_geometry_hints(GTK_WINDOW(win.window), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_resize(GTK_WINDOW(win.window), int(win.inner_w), int(win.inner_h) + bar_h);
}

void Shell::apply_menu_state(const std::string& key, menu::ItemState st) {
  for (auto& [_, w] : windows_) {
    auto range = w->menu_items.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) show_state(*this, it->second, st);
  }
}

}  // namespace qv::shell

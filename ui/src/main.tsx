// Page start-up: the theme attribute is set before anything renders, so the
// first paint has the right palette; then the query chooses the root.
import { StrictMode, Suspense, lazy, type ComponentType } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { in_host } from './bridge';
import { guard_drops } from './features/editor/drops';
import { watch_field_selections } from './features/editor/field_selection';
import { choose_root } from './bridge/query';
import { apply_document_theme, load_settings, resolve_theme } from './lib/settings';
import { MainWindow } from './windows/main/MainWindow';
import { create_main_effects } from './windows/main/effects';
import type { SettingsOverlayProps } from './windows/main/settings_overlay';
import { first_render_gate, take_first_answers } from './windows/main/startup';
import './styles.css';
import { mark } from './lib/timing';

mark('qv-module');
const choice = choose_root(window.location.search);

// The page's script holds the main window and what its first screen draws;
// the compose window, the settings window and the settings modal are chunks
// of their own, fetched only by the window that shows them. A compose or
// settings window asks for its chunk as soon as this script runs, not when
// React first renders.
function chunk<P extends object>(load: () => Promise<{ default: ComponentType<P> }>, now: boolean) {
  const early = now ? load() : null;
  return lazy(() => early ?? load());
}
const ComposeWindowRoot = chunk<{ id: string }>(
  () => import('./windows/compose/ComposeWindowRoot').then((m) => ({ default: m.ComposeWindowRoot })),
  choice.kind === 'compose',
);
const SettingsWindowRoot = chunk<{ tab: string }>(
  () => import('./windows/settings/SettingsWindowRoot').then((m) => ({ default: m.SettingsWindowRoot })),
  choice.kind === 'settings',
);
const SettingsDialog = lazy(() => import('./windows/settings/SettingsDialog').then((m) => ({ default: m.SettingsDialog })));

// The main window starts loading now, while React mounts: its accounts,
// cached folders and cached first page (most often already in the
// document) can then be painted in the first render instead of after the
// first screen.
const mainEffects = in_host && choice.kind === 'main' ? create_main_effects(take_first_answers(document)) : undefined;
void mainEffects?.lists.start();

apply_document_theme(resolve_theme(load_settings().theme));
// Every window tells the others what is selected in its text fields, so
// that a paste of a field's copy brings only the selection (paste.ts).
watch_field_selections(document);
// A drop outside an editor does nothing in any window, one into an editor
// adds what a paste would (drops.ts).
guard_drops(document);

// The modal has a boundary of its own: while its chunk loads, the window
// behind it stays as it is.
function SettingsOverlay(p: SettingsOverlayProps) {
  return (
    <Suspense fallback={null}>
      <SettingsDialog {...p} />
    </Suspense>
  );
}

function Root() {
  if (choice.kind === 'compose') return <ComposeWindowRoot id={choice.id} />;
  if (choice.kind === 'settings') return <SettingsWindowRoot tab={choice.tab} />;
  return <MainWindow effects={mainEffects} settingsOverlay={(p) => <SettingsOverlay {...p} />} />;
}

// The main window's first render waits for those answers, which the host
// reads from its own disk, so that the cached rows are in the first paint
// rather than in a second pass over an empty window; never for long. The
// render is done at once, not in a later task, so that no frame of the
// empty page is painted before it.
const FIRST_RENDER_WAIT_MS = 250;
const firstAnswers = mainEffects?.cx.startup
  ? first_render_gate(mainEffects.store, mainEffects.cx.startup, FIRST_RENDER_WAIT_MS)
  : Promise.resolve();

void firstAnswers.then(() => {
  mark('qv-render');
  const root = createRoot(document.getElementById('root')!);
  flushSync(() =>
    root.render(
      <StrictMode>
        <Suspense fallback={null}>
          <Root />
        </Suspense>
      </StrictMode>,
    ),
  );
});

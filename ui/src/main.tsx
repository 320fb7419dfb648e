// Page start-up: the theme attribute is set before anything renders, so the
// first paint has the right palette; then the query chooses the root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { in_host } from './bridge';
import { choose_root } from './bridge/query';
import { apply_document_theme, load_settings, resolve_theme } from './lib/settings';
import { ComposeWindowRoot } from './windows/compose/ComposeWindowRoot';
import { MainWindow, create_main_effects } from './windows/main/MainWindow';
import { SettingsDialog } from './windows/settings/SettingsDialog';
import { SettingsWindowRoot } from './windows/settings/SettingsWindowRoot';
import './styles.css';
import { mark } from './lib/timing';

mark('qv-module');
// The main window starts loading now, while React mounts: its accounts,
// cached folders and cached first page can then be painted in the first
// render passes instead of after the first screen.
const mainEffects = in_host && choose_root(window.location.search).kind === 'main' ? create_main_effects() : undefined;
void mainEffects?.start();

apply_document_theme(resolve_theme(load_settings().theme));

function Root() {
  const choice = choose_root(window.location.search);
  if (choice.kind === 'compose') return <ComposeWindowRoot id={choice.id} />;
  if (choice.kind === 'settings') return <SettingsWindowRoot tab={choice.tab} />;
  return <MainWindow effects={mainEffects} settingsOverlay={(p) => <SettingsDialog {...p} />} />;
}

// The main window's first render waits for those answers, which the host
// reads from its own disk, so that the cached rows are in the first paint
// rather than in a second pass over an empty window; never for long.
const FIRST_RENDER_WAIT_MS = 250;
const firstAnswers = mainEffects?.startup
  ? Promise.race([mainEffects.startup.settled, new Promise((r) => setTimeout(r, FIRST_RENDER_WAIT_MS))])
      // Their reactions in the window's effects run before the render.
      .then(() => new Promise((r) => setTimeout(r, 0)))
  : Promise.resolve();

void firstAnswers.then(() =>
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  ),
);

// The main window's root. Its list, sidebar and reader are the features
// below it; this first screen shows the product and the running version.
import { useEffect, useReducer } from 'react';
import { use_window_theme } from '../../lib/theme';
import { load_app_info } from './effects';
import { initial_main_state, main_reducer, select_theme_choice, select_version_text } from './model';

export function MainWindow() {
  const [state, dispatch] = useReducer(main_reducer, undefined, () => initial_main_state());
  use_window_theme(select_theme_choice(state));
  useEffect(() => load_app_info(dispatch), []);
  const version = select_version_text(state);
  return (
    <main className="first-screen">
      <img src="./app-icon.svg" alt="" width={96} height={96} />
      <h1>Quorvane</h1>
      {version !== null && <p data-testid="version">{version}</p>}
      {state.error !== null && <p role="alert">{state.error}</p>}
    </main>
  );
}

// A compose window's root: its theme comes from the stored settings; its
// form arrives with the compose feature.
import { useReducer } from 'react';
import { load_settings } from '../../lib/settings';
import { use_window_theme } from '../../lib/theme';
import { compose_reducer, initial_compose_state, select_ready } from './model';

export function ComposeWindowRoot({ id }: { id: string }) {
  const [state] = useReducer(compose_reducer, undefined, () => initial_compose_state(id, load_settings().theme));
  use_window_theme(state.theme);
  if (!select_ready(state)) return null;
  return <main className="compose-window" />;
}

// The compose window's state as a pure model. The window renders nothing
// until the main window's set-up arrives; it keeps the first one it gets.
import type { ThemeChoice } from '../../lib/settings';

export interface ComposeState {
  id: string;
  theme: ThemeChoice;
  setup: unknown | null;
}

export type ComposeAction = { type: 'init'; setup: unknown };

export function initial_compose_state(id: string, theme: ThemeChoice): ComposeState {
  return { id, theme, setup: null };
}

export function compose_reducer(state: ComposeState, action: ComposeAction): ComposeState {
  switch (action.type) {
    case 'init':
      return state.setup === null ? { ...state, setup: action.setup } : state;
  }
}

export const select_ready = (s: ComposeState) => s.setup !== null;

// The theme as a live value of a component, and the root's duty to keep its
// window's theme: the document attribute and the host window's own theme.
import { useEffect, useSyncExternalStore } from 'react';
import { in_host, setWindowTheme } from '../bridge';
import { apply_document_theme, system_prefers_dark, window_theme_value, type Theme, type ThemeChoice } from './settings';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function subscribe_system(onChange: () => void): () => void {
  if (typeof window === 'undefined' || !window.matchMedia) return () => {};
  const mq = window.matchMedia(DARK_QUERY);
  mq.addEventListener('change', onChange);
  return () => mq.removeEventListener('change', onChange);
}

// Follows the system's appearance while the choice is "system", so that a
// change reaches every open window at once without any event between them.
function useEffectiveTheme(choice: ThemeChoice): Theme {
  const systemDark = useSyncExternalStore(subscribe_system, system_prefers_dark, () => false);
  if (choice === 'light' || choice === 'dark') return choice;
  return systemDark ? 'dark' : 'light';
}

// For each root: sets `data-theme` whenever the effective theme changes and
// asks the host to give the window the chosen theme (null follows the
// system); failures are ignored.
function useWindowTheme(choice: ThemeChoice): Theme {
  const theme = useEffectiveTheme(choice);
  useEffect(() => {
    apply_document_theme(theme);
  }, [theme]);
  useEffect(() => {
    if (in_host) setWindowTheme(window_theme_value(choice)).catch(() => {});
  }, [choice]);
  return theme;
}

// The names the rest of the interface calls them by.
export const use_effective_theme = useEffectiveTheme;
export const use_window_theme = useWindowTheme;

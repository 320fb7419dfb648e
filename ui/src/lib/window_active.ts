// Whether the window is in front of the user: shown and holding the focus.
// Decorative loops pause while it is not, so a window left open behind
// others or minimised costs no processor time repainting them.
import { useEffect, useState } from 'react';

export function window_active(doc: Document = document): boolean {
  return doc.visibilityState !== 'hidden' && doc.hasFocus();
}

export function useWindowActive(): boolean {
  const [active, setActive] = useState(() => window_active());
  useEffect(() => {
    const update = () => setActive(window_active());
    window.addEventListener('focus', update);
    window.addEventListener('blur', update);
    document.addEventListener('visibilitychange', update);
    update();
    return () => {
      window.removeEventListener('focus', update);
      window.removeEventListener('blur', update);
      document.removeEventListener('visibilitychange', update);
    };
  }, []);
  return active;
}

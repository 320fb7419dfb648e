// The search box of the list's top bar: typing searches 350 ms after the
// last key, Enter at once, Escape or the cross clears.
import { useEffect, useRef, useState } from 'react';
import { CloseIcon, SearchIcon } from '../../lib/icons';

export const SEARCH_DELAY_MS = 350;

export function SearchBox({ query, onQuery }: { query: string; onQuery: (q: string) => void }) {
  const [text, setText] = useState(query);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ query, onQuery });
  useEffect(() => {
    latest.current = { query, onQuery };
  });

  // The input takes the window's search text whenever that changes.
  const [seen, setSeen] = useState(query);
  if (seen !== query) {
    setSeen(query);
    setText(query);
  }
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const stop = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  const change = (v: string) => {
    setText(v);
    stop();
    timer.current = setTimeout(() => {
      timer.current = null;
      if (v !== latest.current.query) latest.current.onQuery(v);
    }, SEARCH_DELAY_MS);
  };
  const clear = () => {
    stop();
    setText('');
    onQuery('');
  };

  return (
    <div className="list-search">
      <SearchIcon size={15} />
      <input
        type="text"
        placeholder="Search Names, Topics, and More"
        value={text}
        spellCheck={false}
        onChange={(e) => change(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            stop();
            onQuery(text);
          } else if (e.key === 'Escape') clear();
        }}
      />
      {text && (
        <button type="button" className="search-clear" title="Clear Search" aria-label="Clear Search" onMouseDown={(e) => e.preventDefault()} onClick={clear}>
          <CloseIcon size={10} />
        </button>
      )}
    </div>
  );
}

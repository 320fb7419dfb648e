// A one-line address-list field with suggestions for the address being
// typed. Lookups run 120 ms after the last change, on the value of that
// moment; only the newest lookup's answer is shown. Enter or Tab takes a
// suggestion only from a list looked up for the text now in the field, and
// never with a modifier held (Ctrl+Enter sends, Shift+Tab moves back): what
// was typed is what the person meant until they choose otherwise. Leaving the
// field ends its list, and a lookup still on its way is dropped with it.
// A text longer than the field is wide is listed under it recipient by
// recipient (entries.ts), so every address it goes to can be read whole.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { bidi_isolated, shows_nothing } from '../../lib/display';
import { recipient_entries } from './entries';
import { address_token, entered_addresses, take_suggestion, token_is_finished, type Suggestion } from './token';

export const LOOKUP_DELAY_MS = 120;

export interface AddressFieldProps {
  value: string;
  onChange: (value: string) => void;
  suggest: (token: string) => Promise<Suggestion[]>;
  label: string;
  inputRef?: RefObject<HTMLInputElement | null>;
}

export function AddressField({ value, onChange, suggest, label, inputRef }: AddressFieldProps) {
  const [items, setItems] = useState<Suggestion[]>([]);
  const [selected, setSelected] = useState(0);
  const [open, setOpen] = useState(false);
  const lookup = useRef(0);
  // The text the shown list was looked up for.
  const listFor = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The value as last rendered or changed: a lookup that fires after a
  // suggestion was taken, or after the value was set from outside, must not
  // work on the keystroke's text it was started with.
  const current = useRef(value);
  useLayoutEffect(() => {
    current.current = value;
  }, [value]);

  // Whether the text runs past the field's width, asked again when the
  // text or the field's size changes.
  const box = useRef<HTMLInputElement | null>(null);
  const setBox = useCallback(
    (el: HTMLInputElement | null) => {
      box.current = el;
      if (inputRef) inputRef.current = el;
    },
    [inputRef],
  );
  const [overflows, setOverflows] = useState(false);
  useLayoutEffect(() => {
    const el = box.current;
    if (el) setOverflows(el.scrollWidth > el.clientWidth);
  }, [value]);
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const seen = new ResizeObserver(() => setOverflows(el.scrollWidth > el.clientWidth));
    seen.observe(el);
    return () => seen.disconnect();
  }, []);
  const entries = useMemo(() => (overflows ? recipient_entries(value) : []), [overflows, value]);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const run = (text: string) => {
    const { token, start } = address_token(text);
    if (token_is_finished(token)) {
      lookup.current += 1;
      setOpen(false);
      return;
    }
    const n = ++lookup.current;
    const entered = entered_addresses(text, start);
    suggest(token).then(
      (found) => {
        if (n !== lookup.current) return;
        const shown = found.filter((s) => !entered.has(s.email.toLowerCase()));
        listFor.current = text;
        setItems(shown);
        setSelected(0);
        setOpen(shown.length > 0);
      },
      () => {},
    );
  };

  const cancel_pending = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };

  const change = (text: string) => {
    current.current = text;
    onChange(text);
    cancel_pending();
    timer.current = setTimeout(() => {
      timer.current = null;
      run(current.current);
    }, LOOKUP_DELAY_MS);
  };

  // Ends the list for the text typed so far: the pending lookup and any
  // answer still to come are dropped, so the list cannot come back for it.
  const close_list = () => {
    cancel_pending();
    lookup.current += 1;
    setOpen(false);
  };

  const take = (s: Suggestion) => {
    const text = current.current;
    const { start } = address_token(text);
    const next = take_suggestion(text, start, s);
    current.current = next;
    onChange(next);
    close_list();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (!open || items.length === 0) return;
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setSelected((i) => (i + 1) % items.length);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected((i) => (i - 1 + items.length) % items.length);
    } else if (e.key === 'Enter' || e.key === 'Tab') {
      const modified = e.ctrlKey || e.metaKey || e.altKey || e.shiftKey;
      // The typed text stays, and the key does what it does without a list.
      if (modified || listFor.current !== current.current) return close_list();
      e.preventDefault();
      take(items[Math.min(selected, items.length - 1)]);
    } else if (e.key === 'Escape') {
      // Closes the list only: the window's own Escape handling is not reached.
      e.preventDefault();
      e.stopPropagation();
      e.nativeEvent.stopImmediatePropagation();
      close_list();
    }
  };

  return (
    <div className="address-input">
      {/* The list opens under the line being typed, whatever is listed below it. */}
      <div className="address-line">
        <input
          ref={setBox}
          type="text"
          aria-label={label}
          dir="auto"
          autoComplete="off"
          spellCheck={false}
          value={value}
          onChange={(e) => change(e.target.value)}
          onKeyDown={onKeyDown}
          onBlur={close_list}
        />
        {open && (
          <div className="address-suggestions" role="listbox" aria-label={`${label} suggestions`}>
            {items.map((s, i) => (
              <button
                key={s.email + i}
                type="button"
                role="option"
                aria-selected={i === selected}
                className={i === selected ? 'on' : undefined}
                tabIndex={-1}
                onMouseDown={(e) => {
                  e.preventDefault();
                  take(s);
                }}
                onMouseEnter={() => setSelected(i)}
              >
                {/* The address it inserts is drawn whole, whatever the name beside it: the name gives way, cut
                    short with its whole text on hover, and a name that shows nothing is not drawn at all. */}
                {s.name && !shows_nothing(s.name) ? (
                  <>
                    <span className="address-name" dir="auto" title={bidi_isolated(s.name)}>
                      {bidi_isolated(s.name)}
                    </span>{' '}
                  </>
                ) : null}
                <span className="address-email" dir="ltr">
                  {bidi_isolated(s.email, 'ltr')}
                </span>
              </button>
            ))}
          </div>
        )}
      </div>
      {entries.length > 0 && (
        <div className="address-entries" role="list" aria-label={`${label} recipients`}>
          {entries.map((r, i) => (
            <span key={i} className="address-entry" role="listitem">
              {r.name && (
                <>
                  <bdi className="address-entry-name">{r.name}</bdi>{' '}
                </>
              )}
              <bdi className="address-entry-email" dir="ltr">
                {r.name ? `<${r.email}>` : r.email}
              </bdi>
            </span>
          ))}
        </div>
      )}
    </div>
  );
}

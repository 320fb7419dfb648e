// The raw source of one message in a modal over the main window, with Copy
// and a find box that highlights every match and steps through them. The
// source is outside text: it is shown as text nodes and `mark` elements
// built from its substrings, never as HTML.
import { useDeferredValue, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { HostBridge } from '../../bridge';
import { ChevronIcon, CloseIcon, SearchIcon } from '../../lib/icons';
import { FIND_MATCH_LIMIT, find_matches, match_count_text, split_segments } from './find';
import './raw.css';
import { error_text } from '../../lib/error_text';
import { useModal } from '../../lib/modal';

export const COPIED_MS = 1500;

export interface RawMessageDialogProps {
  accountId: string;
  // The UIDVALIDITY the message's id was listed under, when known.
  uidValidity?: number | null;
  message: { id: string; folderId: string; subject: string };
  onClose: () => void;
  load?: (accountId: string, folderId: string, messageId: string, uidValidity?: number | null) => Promise<string>;
  copy?: (text: string) => Promise<void>;
}

export function RawMessageDialog({ accountId, uidValidity = null, message, onClose, load = HostBridge.rawMessage, copy }: RawMessageDialogProps) {
  const [loaded, setLoaded] = useState<{ key: string; source: string | null; error: string | null } | null>(null);
  const [copied, setCopied] = useState(false);
  const [query, setQuery] = useState('');
  const inUse = useDeferredValue(query);
  const [pos, setPos] = useState<{ of: readonly number[]; i: number } | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const pre = useRef<HTMLPreElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useModal(box);
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  }, [onClose]);

  // Asked when the dialog opens, and again only when the message changes.
  const key = `${accountId}\n${message.folderId}\n${message.id}`;
  useEffect(() => {
    let live = true;
    load(accountId, message.folderId, message.id, uidValidity).then(
      (source) => live && setLoaded({ key, source, error: null }),
      (e) => live && setLoaded({ key, source: null, error: error_text(e) }),
    );
    return () => {
      live = false;
    };
    // `load` is a host wrapper that does not change while the dialog lives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  const current = loaded?.key === key ? loaded : null;
  const source = current?.source ?? null;

  const matches = useMemo(() => (source ? find_matches(source, inUse) : []), [source, inUse]);
  // Every new match list starts at its first match.
  const index = pos && pos.of === matches ? pos.i : 0;
  const step = (delta: 1 | -1) => {
    if (!matches.length) return;
    setPos({ of: matches, i: (index + delta + matches.length) % matches.length });
  };
  const stepRef = useRef(step);
  useEffect(() => {
    stepRef.current = step;
  });

  useEffect(() => {
    const el = pre.current?.querySelector('mark.current');
    el?.scrollIntoView?.({ block: 'center', inline: 'nearest' });
  }, [matches, index]);

  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      const mod = e.ctrlKey || e.metaKey;
      if (e.key === 'Escape') {
        e.preventDefault();
        close.current();
      } else if (mod && e.key.toLowerCase() === 'f') {
        e.preventDefault();
        input.current?.focus();
        input.current?.select();
      } else if (mod && e.key.toLowerCase() === 'g') {
        e.preventDefault();
        stepRef.current(e.shiftKey ? -1 : 1);
      } else return;
      e.stopPropagation();
    };
    window.addEventListener('keydown', down);
    return () => window.removeEventListener('keydown', down);
  }, []);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);

  const onCopy = () => {
    if (source === null) return;
    const write = copy ?? ((text: string) => navigator.clipboard.writeText(text));
    write(source).then(
      () => setCopied(true),
      () => {},
    );
  };

  const onFindKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      step(e.shiftKey ? -1 : 1);
    } else if (e.key === 'Escape' && query) {
      // Clearing the text stops there: the dialog stays open.
      e.preventDefault();
      e.nativeEvent.stopImmediatePropagation();
      e.stopPropagation();
      setQuery('');
    }
  };

  const segments = useMemo(() => (source === null ? [] : split_segments(source, matches, inUse.length)), [source, matches, inUse]);

  let body;
  if (current?.error != null) body = <div className="compose-error raw-error">{current.error}</div>;
  else if (source === null) body = <div className="raw-loading">Loading…</div>;
  else
    body = (
      <pre className="raw-source selectable" ref={pre} tabIndex={0}>
        {segments.map((p, i) =>
          p.match === null ? (
            p.text
          ) : (
            <mark key={i} className={p.match === index ? 'current' : undefined}>
              {p.text}
            </mark>
          ),
        )}
      </pre>
    );

  return (
    <div
      className="raw-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div ref={box} className="raw-dialog" role="dialog" aria-modal="true" aria-label="Raw message">
        <div className="raw-head">
          <div className="raw-title">{message.subject || '(No Subject)'}</div>
          <button type="button" className="btn raw-copy" disabled={source === null} onClick={onCopy}>
            {copied ? 'Copied' : 'Copy'}
          </button>
          <button type="button" className="icon-btn raw-close" title="Close" aria-label="Close" onClick={onClose}>
            <CloseIcon size={16} />
          </button>
        </div>
        <div className="raw-find">
          <label className="raw-search">
            <SearchIcon size={14} />
            <input
              ref={input}
              type="text"
              placeholder="Find in Source"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={onFindKey}
              spellCheck={false}
            />
          </label>
          <span className="raw-search-count">{inUse ? match_count_text(matches.length, index, FIND_MATCH_LIMIT) : ''}</span>
          <button
            type="button"
            className="icon-btn raw-prev"
            title="Previous Match (Shift+Ctrl+G)"
            aria-label="Previous Match"
            disabled={!matches.length}
            onClick={() => step(-1)}
          >
            <ChevronIcon size={15} style={{ transform: 'rotate(-90deg)' }} />
          </button>
          <button
            type="button"
            className="icon-btn raw-next"
            title="Next Match (Ctrl+G)"
            aria-label="Next Match"
            disabled={!matches.length}
            onClick={() => step(1)}
          >
            <ChevronIcon size={15} style={{ transform: 'rotate(90deg)' }} />
          </button>
        </div>
        <div className="raw-body">{body}</div>
      </div>
    </div>
  );
}

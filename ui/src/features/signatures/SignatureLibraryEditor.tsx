// The Signatures tab: the library's list, the selected signature's name and
// body, the per-account defaults and the placement switch. The library
// belongs to the window that shows the tab; every change is reported whole.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { confirm_dialog, type AccountConfig, type SignatureSettings } from '../../bridge';
import { put_back_selection, toolbar_press, useKeptSelection } from '../../lib/editor_toolbar';
import { AccountKindIcon } from '../../lib/account_icon';
import { PlusIcon } from '../../lib/icons';
import { LINE_DIRECTIONS_CLASS } from '../../lib/line_directions';
import { font_style, type FontChoice } from '../../lib/settings';
import {
  add_signature, delete_signature, imported_name, link_address, set_account_default, signature_preview_text, update_signature,
  writing_font_label,
} from './model';
import './signatures.css';

export interface SignatureLibraryEditorProps {
  value: SignatureSettings;
  accounts: AccountConfig[];
  writingFont: FontChoice;
  onChange: (lib: SignatureSettings) => void;
  // The sanitiser's signature profile, handed in by the window.
  sanitize: (html: string) => string;
  // Gives the pictures the editor holds at a page address ("blob:": one
  // pasted from the clipboard) their bytes, as the compose editor does;
  // `told` hears of a picture that had to go. Handed in by the window.
  keepPictures?: KeepPictures;
  confirm?: (message: string, ok: string) => Promise<boolean>;
  newId?: () => string;
}

export type KeepPictures = (root: Element, told: (message: string) => void) => Promise<void>;

function exec(command: string, value?: string) {
  document.execCommand(command, false, value);
}

// Each button acts on the mouse press without taking the focus from the
// editor, and on Enter or Space once reached with Tab; either way the
// command runs on the selection the editor last had.
export function SignatureToolbar({ editor }: { editor: RefObject<HTMLDivElement | null> }) {
  const kept = useKeptSelection(editor);
  const run = (command: string, value?: string) => {
    if (editor.current) put_back_selection(editor.current, kept.current);
    exec(command, value);
  };
  return (
    <div className="sig-toolbar" role="toolbar" aria-label="Formatting">
      <button type="button" title="Bold (Ctrl+B)" aria-label="Bold" {...toolbar_press(() => run('bold'))}>
        <b>B</b>
      </button>
      <button type="button" title="Italic (Ctrl+I)" aria-label="Italic" {...toolbar_press(() => run('italic'))}>
        <i>I</i>
      </button>
      <button type="button" title="Underline (Ctrl+U)" aria-label="Underline" {...toolbar_press(() => run('underline'))}>
        <u>U</u>
      </button>
      <span className="format-sep" />
      <button
        type="button"
        title="Add link"
        {...toolbar_press(() => {
          const url = link_address(window.prompt('Link address', 'https://'));
          if (url) run('createLink', url);
        })}
      >
        Link
      </button>
      <button type="button" title="Remove formatting" {...toolbar_press(() => run('removeFormat'))}>
        Clear
      </button>
    </div>
  );
}

export function SignatureEditorBox({
  html, font, onInput, editorRef, keepPictures,
}: {
  html: string;
  font: FontChoice | null;
  onInput: (html: string) => void;
  editorRef?: RefObject<HTMLDivElement | null>;
  keepPictures?: KeepPictures;
}) {
  const own = useRef<HTMLDivElement>(null);
  const ref = editorRef ?? own;
  // Set once when shown; the user's typing is never reset from the value.
  const [initial] = useState(html);
  useEffect(() => {
    if (ref.current) ref.current.innerHTML = initial;
  }, [initial, ref]);
  // A picture pasted from the clipboard is held at a "blob:" address that
  // no stored signature can carry: it takes its bytes first, as in a compose
  // window, and the body is stored once it has them. The latest `onInput`
  // stores it, so a change made meanwhile is not undone.
  const stored = useRef(onInput);
  useEffect(() => {
    stored.current = onInput;
  }, [onInput]);
  const [lost, setLost] = useState<string | null>(null);
  const input = (el: HTMLDivElement) => {
    // Typing stores at once; only a body with such a picture waits.
    if (!keepPictures || !el.querySelector('img[src^="blob:"]')) onInput(el.innerHTML);
    else void keepPictures(el, setLost).then(() => stored.current(el.innerHTML));
  };
  return (
    <>
      {lost && (
        <div className="compose-error sig-image-error" role="alert">
          {lost}
        </div>
      )}
      <div
        ref={ref}
        className={`sig-editor ${LINE_DIRECTIONS_CLASS}`}
        dir="auto"
        contentEditable
        suppressContentEditableWarning
        role="textbox"
        aria-multiline="true"
        aria-label="Signature"
        data-placeholder="Type your signature…"
        style={font ? font_style(font) : undefined}
        onInput={(e) => input(e.currentTarget as HTMLDivElement)}
      />
    </>
  );
}

// A failed read's own message: a DOMException (NotReadableError, NotFoundError)
// is not an Error in every engine.
function read_failure(e: unknown): string {
  const message = (e as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message ? message : String(e);
}

export function SignatureLibraryEditor({
  value: stored, accounts, writingFont, onChange, sanitize, keepPictures, confirm = confirm_dialog, newId = () => crypto.randomUUID(),
}: SignatureLibraryEditorProps) {
  // The library as read from disk may hold markup no editor produced (an
  // older version, a hand-edited file): it is sanitised before any of it is
  // put into the editor or the list, and every change stores the clean copy.
  const value = useMemo(
    () => ({ ...stored, signatures: stored.signatures.map((s) => ({ ...s, html: sanitize(s.html) })) }),
    [stored, sanitize],
  );
  const [selectedId, setSelectedId] = useState<string | null>(value.signatures[0]?.id ?? null);
  const [focusName, setFocusName] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const editorRef = useRef<HTMLDivElement>(null);
  const selected = value.signatures.find((s) => s.id === selectedId) ?? null;
  // The list's one tab stop: the selected signature, else the first.
  const tabStop = selected?.id ?? value.signatures[0]?.id ?? null;
  // The arrows move the selection within the list, and the focus with it;
  // Enter and Space choose the entry that has the focus (and do not scroll).
  const onListKey = (e: KeyboardEvent<HTMLUListElement>) => {
    const ids = value.signatures.map((s) => s.id);
    const options = [...e.currentTarget.querySelectorAll<HTMLElement>('[role=option]')];
    const at = ids.indexOf(tabStop ?? '');
    const moves: Record<string, number> = {
      ArrowDown: Math.min(at + 1, ids.length - 1), ArrowUp: Math.max(at - 1, 0), Home: 0, End: ids.length - 1,
      Enter: options.indexOf(e.target as HTMLElement), ' ': options.indexOf(e.target as HTMLElement),
    };
    const to = moves[e.key];
    if (to === undefined || to < 0 || e.altKey || e.ctrlKey || e.metaKey || ids.length === 0) return;
    e.preventDefault();
    setSelectedId(ids[to]);
    options[to]?.focus();
  };

  useEffect(() => {
    if (focusName && nameRef.current) {
      nameRef.current.focus();
      nameRef.current.select();
      setFocusName(false);
    }
  }, [focusName, selectedId]);

  const add = (name?: string, html = '') => {
    const id = newId();
    onChange(add_signature(value, id, name, html));
    setSelectedId(id);
    setFocusName(true);
  };
  // Why the last import failed: a file that cannot be read (gone, or no
  // permission) says so instead of adding nothing without a word.
  const [importError, setImportError] = useState<string | null>(null);
  const importFile = async (file: File) => {
    let text: string;
    try {
      text = await file.text();
    } catch (e) {
      setImportError(`Couldn't read the file: ${read_failure(e)}`);
      return;
    }
    setImportError(null);
    const doc = new DOMParser().parseFromString(text, 'text/html');
    add(imported_name(file.name), sanitize(doc.body.innerHTML).trim());
  };
  const remove = async () => {
    if (!selected) return;
    if (!(await confirm(`Delete the signature "${selected.name}"?`, 'Delete'))) return;
    const r = delete_signature(value, selected.id);
    onChange(r.lib);
    setSelectedId(r.selected);
  };
  const usedBy = (id: string) => accounts.filter((a) => value.accountDefaults[a.id] === id);
  const pickImport = () => fileRef.current?.click();

  return (
    <div className="sig-settings">
      <input
        ref={fileRef}
        type="file"
        hidden
        accept=".html,.htm,text/html"
        data-testid="sig-file"
        onChange={(e) => {
          const f = e.target.files?.[0];
          e.target.value = '';
          if (f) void importFile(f);
        }}
      />
      {importError && (
        <div className="compose-error sig-import-error" role="alert">
          {importError}
        </div>
      )}
      <div className="sig-main">
        <div className="sig-list-pane">
          <ul className="sig-list" role="listbox" aria-label="Signatures" onKeyDown={onListKey}>
            {value.signatures.map((s) => {
              const users = usedBy(s.id);
              const preview = signature_preview_text(s.html);
              return (
                <li
                  key={s.id}
                  className={`sig-item${s.id === selectedId ? ' on' : ''}`}
                  role="option"
                  aria-selected={s.id === selectedId}
                  tabIndex={s.id === tabStop ? 0 : -1}
                  onClick={() => setSelectedId(s.id)}
                >
                  <div className="sig-item-name">{s.name || 'Untitled'}</div>
                  <div className="sig-item-preview">{preview || 'Empty signature'}</div>
                  {users.length > 0 && (
                    <div className="sig-item-users">
                      {users.map((a) => (
                        <AccountKindIcon key={a.id} kind={a.kind} size={13} />
                      ))}{' '}
                      {users.map((a) => a.name).join(', ')}
                    </div>
                  )}
                </li>
              );
            })}
          </ul>
          <div className="sig-list-actions">
            <button type="button" title="Add signature" aria-label="Add signature" onClick={() => add()}>
              <PlusIcon size={14} />
            </button>
            <button type="button" title="Delete signature" aria-label="Delete signature" disabled={!selected} onClick={() => void remove()}>
              −
            </button>
            <button type="button" className="sig-import-btn" title="New signature from an HTML file" onClick={pickImport}>
              Import…
            </button>
          </div>
        </div>
        <div className="sig-edit-pane">
          {selected ? (
            <>
              <input
                ref={nameRef}
                className="sig-name"
                aria-label="Signature name"
                placeholder="Signature name"
                value={selected.name}
                onChange={(e) => onChange(update_signature(value, selected.id, { name: e.target.value }))}
              />
              <SignatureToolbar editor={editorRef} />
              <SignatureEditorBox
                key={selected.id}
                editorRef={editorRef}
                html={selected.html}
                font={value.matchFont ? writingFont : null}
                onInput={(html) => onChange(update_signature(value, selected.id, { html: sanitize(html) }))}
                keepPictures={keepPictures}
              />
              <label className="sig-match">
                <input type="checkbox" checked={value.matchFont} onChange={(e) => onChange({ ...value, matchFont: e.target.checked })} />
                Always match my writing font <span className="muted">({writing_font_label(writingFont)})</span>
              </label>
            </>
          ) : (
            <div className="sig-empty">
              <p>No signatures yet.</p>
              <button type="button" className="primary-btn" onClick={() => add()}>
                Create a Signature
              </button>
              <button type="button" className="link-btn" onClick={pickImport}>
                Import from an HTML file…
              </button>
            </div>
          )}
        </div>
      </div>
      <h3 className="settings-section">Account defaults</h3>
      {accounts.map((a) => (
        <div className="setting-row sig-default" key={a.id}>
          <AccountKindIcon kind={a.kind} size={20} />
          <div className="setting-text">
            <div className="setting-label">{a.name}</div>
            <div className="muted">{a.email}</div>
          </div>
          <select
            aria-label={`Default signature for ${a.name}`}
            value={value.accountDefaults[a.id] ?? ''}
            onChange={(e) => onChange(set_account_default(value, a.id, e.target.value || null))}
          >
            <option value="">None</option>
            {value.signatures.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name || 'Untitled'}
              </option>
            ))}
          </select>
        </div>
      ))}
      <label className="sig-place">
        <input type="checkbox" checked={value.placeAboveQuote} onChange={(e) => onChange({ ...value, placeAboveQuote: e.target.checked })} />
        Place signature above quoted text in replies and forwards
      </label>
    </div>
  );
}

// The format bar above the HTML editor. Every button acts on the mouse
// press with the press's default prevented, so the focus and the selection
// stay in the editor, and on Enter or Space once reached with Tab; the
// selection last made in the editor is kept for controls that take the
// focus (the pickers, a button reached from the keyboard).
import { useCallback, useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import {
  AlignCenterIcon,
  AlignLeftIcon,
  AlignRightIcon,
  BulletListIcon,
  ClearFormattingIcon,
  LinkIcon,
  NumberedListIcon,
} from '../../lib/icons';
import { key_hint } from '../../lib/display';
import { replace_size7_fonts } from './convert';
import {
  TEXT_COLORS,
  TRACKED_COMMANDS,
  font_of_family,
  link_target,
  run_command,
  selection_inside,
  type TrackedCommand,
} from './format_commands';
import { toolbar_press } from '../../lib/editor_toolbar';

export interface FontFamilyRow {
  id: string;
  label: string;
  stack: string;
}

export interface FormatBarProps {
  editor: RefObject<HTMLDivElement | null>;
  families: readonly FontFamilyRow[];
  sizes: readonly number[];
  // The page's prompt and alert (replaceable in tests).
  ask?: (message: string, value: string) => string | null;
  tell?: (message: string) => void;
}

export function FormatBar({ editor, families, sizes, ask, tell }: FormatBarProps) {
  const saved = useRef<Range | null>(null);
  const [active, setActive] = useState<Set<TrackedCommand>>(new Set());
  const [font, setFont] = useState<string | null>(null);
  const [size, setSize] = useState<string | null>(null);
  const [palette, setPalette] = useState(false);

  useEffect(() => {
    const doc = document;
    const onChange = () => {
      const el = editor.current;
      if (!el) return;
      const range = selection_inside(el);
      if (!range) return;
      saved.current = range.cloneRange();
      const on = new Set<TrackedCommand>();
      for (const c of TRACKED_COMMANDS) {
        try {
          if (doc.queryCommandState(c)) on.add(c);
        } catch {
          /* an engine without the command reports nothing */
        }
      }
      setActive(on);
      const anchor = doc.getSelection()?.anchorNode ?? null;
      const target = anchor instanceof Element ? anchor : anchor?.parentElement;
      if (target) {
        const cs = getComputedStyle(target);
        setFont(font_of_family(families, cs.fontFamily));
        const px = parseFloat(cs.fontSize);
        setSize(Number.isFinite(px) ? String(Math.round(px)) : null);
      }
    };
    doc.addEventListener('selectionchange', onChange);
    return () => {
      doc.removeEventListener('selectionchange', onChange);
      saved.current = null;
    };
  }, [editor, families]);

  const run = useCallback(
    (command: string, value?: string, css = true) => {
      const el = editor.current;
      if (el) run_command(el, saved.current, command, value, css);
    },
    [editor],
  );

  const button = (label: string, command: string | null, body: ReactNode, act: () => void) => {
    const on = command !== null && active.has(command as TrackedCommand);
    return (
      <button
        type="button"
        title={label}
        aria-label={label}
        aria-pressed={command !== null ? on : undefined}
        className={on ? 'on' : undefined}
        {...toolbar_press(act)}
      >
        {body}
      </button>
    );
  };

  const addLink = () => {
    const answer = (ask ?? ((m, v) => window.prompt(m, v)))('Link address', 'https://');
    const t = link_target(answer);
    if (!t) return;
    if ('error' in t) (tell ?? ((m) => window.alert(m)))(t.error);
    else run('createLink', t.url);
  };

  const chooseSize = (px: number) => {
    run('fontSize', '7', false);
    if (editor.current) replace_size7_fonts(editor.current, px);
    setSize(String(px));
  };

  const shownSizeKnown = size !== null && sizes.includes(Number(size));
  return (
    <div className="format-bar" role="toolbar" aria-label="Formatting">
      <select
        aria-label="Font"
        title="Font"
        value={font ?? ''}
        onChange={(e) => {
          const row = families.find((f) => f.id === e.target.value);
          if (row) run('fontName', row.stack);
        }}
      >
        {font === null && <option value="">Font</option>}
        {families.map((f) => (
          <option key={f.id} value={f.id}>
            {f.label}
          </option>
        ))}
      </select>
      <select
        className="format-size"
        aria-label="Size"
        title="Size"
        value={shownSizeKnown ? size! : '__shown'}
        onChange={(e) => {
          const px = Number(e.target.value);
          if (Number.isFinite(px)) chooseSize(px);
        }}
      >
        {!shownSizeKnown && <option value="__shown">{size ?? 'Size'}</option>}
        {sizes.map((s) => (
          <option key={s} value={String(s)}>
            {s}
          </option>
        ))}
      </select>
      <span className="format-sep" />
      {button(`Bold (${key_hint('mod+b')})`, 'bold', <b>B</b>, () => run('bold'))}
      {button(`Italic (${key_hint('mod+i')})`, 'italic', <i style={{ fontFamily: 'Georgia, serif' }}>I</i>, () => run('italic'))}
      {button(`Underline (${key_hint('mod+u')})`, 'underline', <u>U</u>, () => run('underline'))}
      {button('Strikethrough', 'strikeThrough', <s>S</s>, () => run('strikeThrough'))}
      <span className="format-color">
        {button(
          'Text Color',
          null,
          <span className="color-glyph">
            A<span className="color-bar" />
          </span>,
          () => setPalette((p) => !p),
        )}
        {palette && (
          <div className="color-palette" role="menu">
            {TEXT_COLORS.map((c) => (
              <button
                key={c.name}
                type="button"
                role="menuitem"
                title={c.name}
                aria-label={c.name}
                className="color-swatch"
                style={{ background: c.value }}
                {...toolbar_press(() => {
                  run('foreColor', c.value);
                  setPalette(false);
                })}
              />
            ))}
            <button
              type="button"
              role="menuitem"
              title="Automatic"
              aria-label="Automatic"
              className="color-swatch auto"
              {...toolbar_press(() => {
                run('foreColor', 'inherit');
                setPalette(false);
              })}
            >
              Auto
            </button>
          </div>
        )}
      </span>
      <span className="format-sep" />
      {button('Bulleted List', 'insertUnorderedList', <BulletListIcon size={16} />, () => run('insertUnorderedList'))}
      {button('Numbered List', 'insertOrderedList', <NumberedListIcon size={16} />, () => run('insertOrderedList'))}
      <span className="format-sep" />
      {button('Align Left', null, <AlignLeftIcon size={16} />, () => run('justifyLeft'))}
      {button('Center', 'justifyCenter', <AlignCenterIcon size={16} />, () => run('justifyCenter'))}
      {button('Align Right', 'justifyRight', <AlignRightIcon size={16} />, () => run('justifyRight'))}
      <span className="format-sep" />
      {button('Add Link', null, <LinkIcon size={16} />, addLink)}
      {button('Clear Formatting', null, <ClearFormattingIcon size={16} />, () => {
        run('removeFormat');
        run('unlink');
      })}
    </div>
  );
}

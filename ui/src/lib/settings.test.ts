import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  add_correspondents,
  clamp_sidebar,
  DEFAULT_SETTINGS,
  font_size_px,
  font_stack,
  font_style,
  load_correspondents,
  load_google_client,
  load_layout,
  load_settings,
  load_vips,
  quote_level_colors,
  reader_theme,
  resolve_theme,
  save_google_client,
  save_settings,
  save_vips,
  SYSTEM_STACK,
} from './settings';

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('load_settings', () => {
  it('with nothing stored reads the defaults and writes nothing', () => {
    expect(load_settings()).toEqual(DEFAULT_SETTINGS);
    expect(localStorage.length).toBe(0);
  });

  const cases: [string, string, Partial<Record<keyof typeof DEFAULT_SETTINGS, unknown>>][] = [
    [
      'notifications merge one level deeper, sections too',
      '{"notifications":{"sections":{"notifications":true}}}',
      {
        notifications: {
          enabled: true,
          from: 'all',
          sound: '',
          sections: { vip: true, personal: true, notifications: true, newsletters: false },
        },
      },
    ],
    [
      'contactSources merge with the defaults',
      '{"contactSources":{"google":false}}',
      { contactSources: { contacts: true, google: false, microsoft: true, recent: true, mail: true } },
    ],
    ['a stored reading font is taken whole', '{"readingFont":{"family":"georgia"}}', { readingFont: { family: 'georgia' } }],
    ['quote colours are taken whole', '{"quoteColors":{"enabled":false}}', { quoteColors: { enabled: false } }],
    ['text that is not JSON reads as the defaults', '{theme: dark', {}],
    ['a stored null reads as the defaults', 'null', {}],
    ['a stored list reads as the defaults', '[1,2]', {}],
    ['a plain key replaces its default', '{"theme":"dark","threading":true}', { theme: 'dark', threading: true }],
  ];
  it.each(cases)('%s', (_n, stored, changes) => {
    localStorage.setItem('quorvane.settings', stored);
    expect(load_settings()).toEqual({ ...DEFAULT_SETTINGS, ...changes });
  });

  it('keeps stored keys the defaults lack', () => {
    localStorage.setItem('quorvane.settings', '{"futureKey":7}');
    expect((load_settings() as unknown as Record<string, unknown>).futureKey).toBe(7);
  });

  it('saves the whole record and ignores a refused write', () => {
    const record = { ...DEFAULT_SETTINGS, theme: 'light' as const };
    save_settings(record);
    expect(JSON.parse(localStorage.getItem('quorvane.settings')!)).toEqual(record);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => save_settings(DEFAULT_SETTINGS)).not.toThrow();
  });

  it('a change to the loaded record never touches the defaults', () => {
    const s = load_settings();
    s.notifications.sections.vip = false;
    s.readingFont.size = 24;
    expect(DEFAULT_SETTINGS.notifications.sections.vip).toBe(true);
    expect(DEFAULT_SETTINGS.readingFont.size).toBe(15);
  });
});

describe('fonts', () => {
  it.each([
    ['the custom name loses quotes, semicolons and braces', { family: 'custom', size: 14, custom: 'Fira"; }' }, `"Fira", ${SYSTEM_STACK}`],
    ['a custom name that is all punctuation gives the system stack', { family: 'custom', size: 14, custom: ' "<>{}\\\n' }, SYSTEM_STACK],
    ['a known family gives its stack', { family: 'georgia', size: 14 }, 'Georgia, "Times New Roman", serif'],
    ['an unknown family gives the system stack', { family: 'comic', size: 14 }, SYSTEM_STACK],
  ])('font_stack: %s', (_n, choice, stack) => expect(font_stack(choice)).toBe(stack));

  it.each([
    [{ family: 'system', size: 16 }, 16],
    [{ family: 'system', size: 19 }, 14],
    [{ family: 'system', size: '16px; color: red' as unknown as number }, 14],
    [{ family: 'system', size: Number.NaN }, 14],
    [{ family: 'system', size: Number.POSITIVE_INFINITY }, 14],
    [{ family: 'system', size: 1e9 }, 14],
    [{ family: 'georgia' } as { family: string; size: number }, 14],
  ])('a stored size reaches CSS only from the offered sizes: %j', (choice, px) => {
    expect(font_size_px(choice)).toBe(px);
    expect(font_style(choice).fontSize).toBe(`${px}px`);
  });
});

describe('quote colours and theme', () => {
  it.each([
    [{ enabled: true, levels: ['purple', 'teal', 'green'] }, ['#c84fe0', '#3fb6ec', '#4fc56a']],
    [{ enabled: true, levels: ['red', 'bogus'] }, ['#ef4444', '#c84fe0', '#c84fe0']],
    [{ enabled: false, levels: ['red', 'red', 'red'] }, null],
  ])('quote_level_colors(%j)', (q, colors) => expect(quote_level_colors(q)).toEqual(colors));

  it('resolve_theme follows the system only for "system"', () => {
    const mm = (dark: boolean) => vi.fn().mockReturnValue({ matches: dark, addEventListener() {}, removeEventListener() {} });
    window.matchMedia = mm(true);
    expect(resolve_theme('system')).toBe('dark');
    expect(resolve_theme('light')).toBe('light');
    window.matchMedia = mm(false);
    expect(resolve_theme('system')).toBe('light');
    expect(resolve_theme('dark')).toBe('dark');
    expect(reader_theme('dark', true)).toBe('light');
    expect(reader_theme('light', true)).toBe('light');
    expect(reader_theme('dark', false)).toBe('dark');
  });
});

describe('other stored keys', () => {
  it('a sidebar dragged to 500 px stores 420; the layout reads over its defaults', () => {
    expect(clamp_sidebar(500)).toBe(420);
    expect(clamp_sidebar(10)).toBe(170);
    localStorage.setItem('quorvane.layout', '{"sidebar":300}');
    expect(load_layout()).toEqual({ sidebar: 300, list: 420 });
    localStorage.setItem('quorvane.layout', 'nonsense');
    expect(load_layout()).toEqual({ sidebar: 250, list: 420 });
  });

  it('VIP sets and correspondents per account', () => {
    save_vips('a1', new Set(['x@y.org', 'x@y.org', 'z@y.org']));
    expect(localStorage.getItem('quorvane.vip.a1')).toBe('["x@y.org","z@y.org"]');
    expect(load_vips('a1')).toEqual(new Set(['x@y.org', 'z@y.org']));
    localStorage.setItem('quorvane.vip.a2', '{"bad":1}');
    expect(load_vips('a2')).toEqual(new Set());

    const known = load_correspondents('a1');
    expect(add_correspondents('a1', known, ['', ''])).toBeNull();
    expect(localStorage.getItem('quorvane.correspondents.a1')).toBeNull();
    const next = add_correspondents('a1', known, ['b@x', 'a@x', 'b@x'])!;
    expect([...next]).toEqual(['b@x', 'a@x']);
    expect(add_correspondents('a1', next, ['a@x'])).toBeNull();
  });

  it('correspondents keep the last 3000', () => {
    const known = new Set(Array.from({ length: 2999 }, (_, i) => `p${i}@x`));
    const next = add_correspondents('a1', known, ['new1@x', 'new2@x'])!;
    expect(next.size).toBe(3000);
    expect(next.has('p0@x')).toBe(false);
    expect([...next].at(-1)).toBe('new2@x');
  });

  it('a Google client secret never stays in local storage', () => {
    save_google_client({ id: ' client.apps ', secret: 'hunter2' });
    expect(localStorage.getItem('quorvane.googleClient')).not.toContain('hunter2');
    expect(load_google_client()).toEqual({ id: 'client.apps', secret: '' });

    // A secret stored by an older version is blanked when read.
    localStorage.setItem('quorvane.googleClient', '{"id":"old","secret":"s3cret"}');
    expect(load_google_client()).toEqual({ id: 'old', secret: '' });
    expect(localStorage.getItem('quorvane.googleClient')).not.toContain('s3cret');
  });
});

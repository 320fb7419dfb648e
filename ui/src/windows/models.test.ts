// The windows' pure models, without a DOM or a host.
import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS } from '../lib/settings';
import { compose_reducer, initial_compose_state, select_ready } from './compose/model';
import { initial_main_state, main_reducer, select_theme_choice, select_version_text } from './main/model';
import { settings_reducer } from './settings/model';

describe('main window model', () => {
  it('app info, a failure and replaced settings', () => {
    let s = initial_main_state(DEFAULT_SETTINGS);
    expect(select_version_text(s)).toBeNull();
    s = main_reducer(s, { type: 'failed', error: 'app_info failed' });
    expect(s.error).toBe('app_info failed');
    s = main_reducer(s, { type: 'app-info', version: '0.1.83' });
    expect([select_version_text(s), s.error]).toEqual(['Version 0.1.83', null]);
    s = main_reducer(s, { type: 'settings-replaced', settings: { ...DEFAULT_SETTINGS, theme: 'dark' } });
    expect(select_theme_choice(s)).toBe('dark');
  });
});

describe('compose window model', () => {
  it('keeps the first set-up and ignores later ones', () => {
    let s = initial_compose_state('c1', 'system');
    expect(select_ready(s)).toBe(false);
    s = compose_reducer(s, { type: 'init', setup: { n: 1 } as never });
    s = compose_reducer(s, { type: 'init', setup: { n: 2 } as never });
    expect([select_ready(s), s.setup]).toEqual([true, { n: 1 }]);
  });
});

describe('settings window model', () => {
  it('a change overlays the current record; a received record replaces it', () => {
    let s = { tab: 'accounts', settings: DEFAULT_SETTINGS };
    s = settings_reducer(s, { type: 'changed', changes: { threading: true } });
    expect(s.settings).toEqual({ ...DEFAULT_SETTINGS, threading: true });
    s = settings_reducer(s, { type: 'replaced', settings: { ...DEFAULT_SETTINGS, theme: 'light' } });
    expect(s.settings.threading).toBe(false);
    expect(settings_reducer(s, { type: 'tab', tab: 'ai' }).tab).toBe('ai');
  });
});

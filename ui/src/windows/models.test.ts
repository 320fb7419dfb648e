// The windows' pure models, without a DOM or a host.
import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS } from '../lib/settings';
import { compose_reducer, initial_compose_state, select_ready } from './compose/model';
import { initial_state, reducer } from './main/model';
import { initial_settings_state, settings_reducer } from './settings/model';

describe('main window model', () => {
  it('replaced settings apply; the expanded set empties when the expansion default changes', () => {
    let s = initial_state(DEFAULT_SETTINGS, { sidebar: 250, list: 420 }, {}, {});
    s = reducer(s, { type: 'toggleExpand', key: 't' });
    s = reducer(s, { type: 'settings', settings: { ...DEFAULT_SETTINGS, theme: 'dark' } });
    expect([s.settings.theme, s.expanded]).toEqual(['dark', ['t']]);
    s = reducer(s, { type: 'settings', settings: { ...DEFAULT_SETTINGS, threading: true, expandConversations: true } });
    expect(s.expanded).toEqual([]);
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
    let s = initial_settings_state('accounts', DEFAULT_SETTINGS);
    s = settings_reducer(s, { type: 'changed', changes: { threading: true } });
    expect(s.settings).toEqual({ ...DEFAULT_SETTINGS, threading: true });
    s = settings_reducer(s, { type: 'replaced', settings: { ...DEFAULT_SETTINGS, theme: 'light' } });
    expect(s.settings.threading).toBe(false);
    expect(settings_reducer(s, { type: 'tab', tab: 'ai' }).tab).toBe('ai');
  });
});

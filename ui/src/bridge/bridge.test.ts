import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, loadBridge } from './fakeHost';
import { choose_root, compose_id_from_query, settings_tab_from_query } from './query';

afterEach(() => {
  delete window.__QUORVANE__;
});

describe('HostBridge wrappers', () => {
  // [wrapper, arguments, command, raw JSON sent]: keys in the table's order,
  // undefined left out, null kept.
  const cases: [string, unknown[], string, string][] = [
    ['listAccounts', [], 'list_accounts', '{}'],
    ['appInfo', [], 'app_info', '{}'],
    ['listMessages', ['a1', 'INBOX', 0, 200], 'list_messages', '{"accountId":"a1","folderId":"INBOX","offset":0,"limit":200}'],
    ['setFlag', ['a', 'f', ['1', '2'], null], 'set_flag', '{"accountId":"a","folderId":"f","messageIds":["1","2"],"color":null}'],
    ['deleteMessages', ['a', 'f', ['9'], null], 'delete_messages', '{"accountId":"a","folderId":"f","messageIds":["9"],"trashFolderId":null}'],
    // The UIDVALIDITY the ids were listed under travels only as a number.
    [
      'deleteMessages',
      ['a', 'f', ['9'], null, 17],
      'delete_messages',
      '{"accountId":"a","folderId":"f","messageIds":["9"],"trashFolderId":null,"uidValidity":17}',
    ],
    ['getMessage', ['a', 'f', '9', null], 'get_message', '{"accountId":"a","folderId":"f","messageId":"9"}'],
    ['getMessage', ['a', 'f', '9', 3, true], 'get_message', '{"accountId":"a","folderId":"f","messageId":"9","uidValidity":3,"forEditing":true}'],
    ['attachmentData', ['a', 'f', '9', '0', 0], 'attachment_data', '{"accountId":"a","folderId":"f","messageId":"9","attachmentId":"0","uidValidity":0}'],
    ['createFolder', ['a', 'Projects'], 'create_folder', '{"accountId":"a","name":"Projects","parentId":null}'],
    ['createFolder', ['a', 'Sub', 'Projects'], 'create_folder', '{"accountId":"a","name":"Sub","parentId":"Projects"}'],
    ['addMicrosoftAccount', [undefined, null, 'Work'], 'add_microsoft_account', '{"tenant":null,"name":"Work"}'],
    ['searchContacts', ['ann', undefined, undefined], 'search_contacts', '{"query":"ann"}'],
    ['listAiModels', ['openai', '', undefined], 'list_ai_models', '{"provider":"openai","baseUrl":""}'],
    ['aiComplete', ['Summarise', null], 'ai_complete', '{"prompt":"Summarise","system":null}'],
    [
      'saveDraft',
      ['a', { subject: 's' }, 'Drafts', null, 'Trash'],
      'save_draft',
      '{"accountId":"a","message":{"subject":"s"},"draftsFolderId":"Drafts","replaceId":null,"trashFolderId":"Trash"}',
    ],
    ['openUrl', ['https://example.com/'], 'plugin:opener|open_url', '{"url":"https://example.com/"}'],
    ['openComposeWindow', ['6f1c'], 'open_compose_window', '{"id":"6f1c"}'],
  ];
  it.each(cases)('%s sends its arguments by key', async (wrapper, args, cmd, raw) => {
    const host = new FakeHost();
    const { HostBridge } = await loadBridge(host);
    await (HostBridge as any)[wrapper](...args);
    expect(host.calls).toEqual([{ cmd, payload: JSON.parse(raw), raw }]);
  });

  it('resolves with the answer and rejects with the host text unchanged', async () => {
    const host = new FakeHost();
    host.answer = (cmd) => {
      if (cmd === 'app_info') return { version: '0.1.83', build: 'abc1234' };
      throw 'Authentication failed: Error: bad password';
    };
    const { HostBridge } = await loadBridge(host);
    await expect(HostBridge.appInfo()).resolves.toEqual({ version: '0.1.83', build: 'abc1234' });
    await expect(HostBridge.listFolders('a')).rejects.toBe('Authentication failed: Error: bad password');
  });

  it('turns an Error rejection into its message, never "Error: …"', async () => {
    const host = new FakeHost();
    host.answer = () => {
      throw new Error('Command nope not found');
    };
    const { invoke } = await loadBridge(host);
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });
});

describe('in_host and PreviewHost', () => {
  it('is true exactly when the shell injected its bridge', async () => {
    expect((await loadBridge(new FakeHost('settings'))).in_host).toBe(true);
    const outside = await loadBridge(null);
    expect(outside.in_host).toBe(false);
    expect(outside.currentLabel()).toBe('');
  });

  it('answers from the sample outside the host and refuses sign-ins', async () => {
    vi.useFakeTimers();
    try {
      const { HostBridge } = await loadBridge(null);
      const accounts = HostBridge.listAccounts();
      const add = HostBridge.addGoogleAccount(null, null, 'x');
      add.catch(() => {});
      await vi.advanceTimersByTimeAsync(500);
      expect((await accounts).length).toBe(1);
      await expect(add).rejects.toMatch(/desktop app/);
    } finally {
      vi.useRealTimers();
    }
  });

  it('invoke outside the host fails with a text', async () => {
    const { invoke } = await loadBridge(null);
    await expect(invoke('app_info')).rejects.toBeTypeOf('string');
  });
});

describe('events', () => {
  it('listen registers with the host and unlisten removes it', async () => {
    const host = new FakeHost('main');
    const { listen } = await loadBridge(host);
    const seen: unknown[] = [];
    const unlisten = await listen<string>('menu', (e) => seen.push(e.payload));
    expect(host.calls[0]).toMatchObject({ cmd: 'plugin:event|listen', payload: { event: 'menu', target: { kind: 'Any' } } });
    host.deliver('menu', 'reply');
    host.deliver('other', 'x');
    unlisten();
    host.deliver('menu', 'late');
    expect(seen).toEqual(['reply']);
    expect(host.calls.at(-1)).toMatchObject({ cmd: 'plugin:event|unlisten', payload: { event: 'menu', eventId: 1 } });
  });

  it('a window-bound listener hears only events addressed to its window', async () => {
    const host = new FakeHost('compose-1');
    const { listen } = await loadBridge(host);
    const seen: unknown[] = [];
    await listen('close-requested', (e) => seen.push(e.payload), { target: { kind: 'Window', label: 'compose-1' } });
    host.deliver('close-requested', 'other', 'compose-2');
    host.deliver('close-requested', 'mine', 'compose-1');
    expect(seen).toEqual(['mine']);
  });

  it('a removal asked for before the registration completed happens once it does', async () => {
    const host = new FakeHost();
    const { subscribe } = await loadBridge(host);
    const seen: unknown[] = [];
    const cleanup = subscribe('mail-changed', (e) => seen.push(e.payload));
    cleanup();
    await new Promise((r) => setTimeout(r, 0));
    host.deliver('mail-changed', 1);
    expect(seen).toEqual([]);
    expect(host.listeners.size).toBe(0);
    expect(host.calls.map((c) => c.cmd)).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
  });

  it('emitTo addresses one label; emit goes to all', async () => {
    const host = new FakeHost('compose-9');
    const { emitTo, emit, COMPOSE_EVENTS } = await loadBridge(host);
    await emitTo('main', COMPOSE_EVENTS.ready, '9');
    await emit('settings-changed', { theme: 'dark' });
    expect(host.calls).toEqual([
      {
        cmd: 'plugin:event|emit_to',
        payload: { target: { kind: 'AnyLabel', label: 'main' }, event: 'compose-ready', payload: '9' },
        raw: '{"target":{"kind":"AnyLabel","label":"main"},"event":"compose-ready","payload":"9"}',
      },
      {
        cmd: 'plugin:event|emit',
        payload: { event: 'settings-changed', payload: { theme: 'dark' } },
        raw: '{"event":"settings-changed","payload":{"theme":"dark"}}',
      },
    ]);
  });

  it('keeps the window protocol names', async () => {
    const { SETTINGS_EVENTS, COMPOSE_EVENTS } = await loadBridge(null);
    expect(Object.values(SETTINGS_EVENTS)).toEqual([
      'settings-changed', 'settings-signatures', 'settings-account-added', 'settings-account-updated',
      'settings-account-removed', 'settings-vips', 'settings-check-updates', 'settings-tab',
    ]);
    expect(Object.values(COMPOSE_EVENTS)).toEqual([
      'compose-ready', 'compose-init', 'compose-sent', 'compose-draft', 'compose-open-ai-settings',
      'compose-closed', 'compose-menu',
    ]);
  });
});

describe('plugins', () => {
  it('confirm_dialog asks the message dialog and compares the pressed label', async () => {
    const host = new FakeHost();
    host.answer = () => 'Remove';
    const { confirm_dialog } = await loadBridge(host);
    await expect(confirm_dialog('Remove a@b.c from Quorvane?', 'Remove')).resolves.toBe(true);
    expect(host.calls[0]).toEqual({
      cmd: 'plugin:dialog|message',
      payload: { message: 'Remove a@b.c from Quorvane?', title: 'Quorvane', kind: 'warning', buttons: { OkCancelCustom: ['Remove', 'Cancel'] } },
      raw: expect.any(String),
    });
    host.answer = () => 'Cancel';
    await expect(confirm_dialog('Delete?', 'Delete')).resolves.toBe(false);
  });

  it('confirm_dialog outside the host uses the browser box', async () => {
    const { confirm_dialog } = await loadBridge(null);
    const spy = vi.spyOn(window, 'confirm').mockReturnValue(true);
    await expect(confirm_dialog('Sure?')).resolves.toBe(true);
    expect(spy).toHaveBeenCalledWith('Sure?');
    spy.mockRestore();
  });

  it('window operations name the calling window; badge 0 clears', async () => {
    const host = new FakeHost('compose-5');
    const { setWindowTitle, setBadgeCount } = await loadBridge(host);
    await setWindowTitle('New Message');
    await setBadgeCount(0);
    expect(host.calls.map((c) => [c.cmd, c.raw])).toEqual([
      ['plugin:window|set_title', '{"label":"compose-5","value":"New Message"}'],
      ['plugin:window|set_badge_count', '{"label":"compose-5"}'],
    ]);
  });

  it('onCloseRequested listens on its own window only', async () => {
    const host = new FakeHost('compose-5');
    const { onCloseRequested, destroyWindow } = await loadBridge(host);
    let asked = 0;
    await onCloseRequested(() => {
      asked++;
      destroyWindow();
    });
    expect(host.calls[0].payload).toEqual({ event: 'close-requested', target: { kind: 'Window', label: 'compose-5' }, handler: 0 });
    host.deliver('close-requested', null, 'compose-6');
    host.deliver('close-requested', null, 'compose-5');
    expect(asked).toBe(1);
    expect(host.calls.at(-1)?.cmd).toBe('plugin:window|destroy');
  });

  // The host sends a close request again until the page reports a step,
  // each delivery with the request's number: [deliveries, requests heard].
  const closeDeliveries: [string, unknown[], boolean[]][] = [
    ['a request sent three times is heard once', [{ quit: true, request: 1 }, { quit: true, request: 1 }, { quit: true, request: 1 }], [true]],
    ['the next request is heard, its repeats are not', [{ quit: true, request: 1 }, { quit: true, request: 2 }, { quit: true, request: 2 }], [true, true]],
    ['a close delivered once after the page spoke', [{ request: 3 }, { request: 4 }], [false, false]],
    ['an earlier request sent again after a newer one', [{ quit: true, request: 1 }, { request: 2 }, { quit: true, request: 1 }], [true, false]],
    ['a request without a number is always heard', [null, null], [false, false]],
  ];
  it.each(closeDeliveries)('onCloseRequested: %s', async (_name, deliveries, heard) => {
    const host = new FakeHost('settings');
    const { onCloseRequested } = await loadBridge(host);
    const seen: boolean[] = [];
    await onCloseRequested((r) => seen.push(r.quit));
    for (const d of deliveries) host.deliver('close-requested', d, 'settings');
    expect(seen).toEqual(heard);
  });

  it('updateMenuState and focusMainWindow swallow failures', async () => {
    const host = new FakeHost();
    host.answer = () => {
      throw 'update_menu_state is not available in this build yet.';
    };
    const { updateMenuState, focusMainWindow } = await loadBridge(host);
    updateMenuState({ sidebar: true, unreadOnly: false, threading: true, theme: 'system', lightReader: false, lightReaderAvailable: false, selection: 0 });
    await expect(focusMainWindow()).resolves.toBeUndefined();
  });
});

describe('query', () => {
  const cases: [string, ReturnType<typeof choose_root>][] = [
    ['', { kind: 'main' }],
    ['?compose=', { kind: 'main' }],
    ['?compose=7d9c-11', { kind: 'compose', id: '7d9c-11' }],
    ['?settings=', { kind: 'settings', tab: 'accounts' }],
    ['?settings=ai', { kind: 'settings', tab: 'ai' }],
    ['?settings=ai&compose=1', { kind: 'compose', id: '1' }],
  ];
  it.each(cases)('%j mounts %j', (search, root) => {
    expect(choose_root(search)).toEqual(root);
  });
  it('reads each parameter on its own', () => {
    expect(compose_id_from_query('?x=1')).toBeNull();
    expect(settings_tab_from_query('?x=1')).toBeNull();
    expect(settings_tab_from_query('?settings')).toBe('accounts');
  });
});

// The compose window's pure models, without a DOM or a host.
import { describe, expect, it } from 'vitest';
import type { ComposeSetup } from '../../features/compose/types';
import {
  adopt_saved_attachments,
  compose_reducer,
  draft_indicator,
  form_reducer,
  initial_compose_state,
  is_autosave_change,
  select_ready,
  window_title,
  type FormState,
} from './model';

const form: FormState = {
  to: '', cc: '', bcc: '', subject: '', from: 'me@x.test', showBcc: false, showFrom: false, format: 'html',
  attachments: [], signature: '', sending: false, error: 'old', draftState: 'none',
};

describe('compose window model', () => {
  it('keeps the first set-up and ignores later ones', () => {
    let s = initial_compose_state('c1', 'system');
    expect(select_ready(s)).toBe(false);
    s = compose_reducer(s, { type: 'init', setup: { n: 1 } as unknown as ComposeSetup });
    s = compose_reducer(s, { type: 'init', setup: { n: 2 } as unknown as ComposeSetup });
    expect([select_ready(s), s.setup]).toEqual([true, { n: 1 }]);
  });

  it.each<[string, Parameters<typeof form_reducer>[1], boolean]>([
    ['To', { type: 'field', field: 'to', value: 'a@y' }, true],
    ['the From', { type: 'field', field: 'from', value: 'al@x.test' }, true],
    ['the format', { type: 'format', format: 'plain' }, true],
    ['an added file', { type: 'addAttachments', list: [{ key: 'k', name: 'n', size: 1, mimeType: 'x/y', data: '' }] }, true],
    ['showing the Bcc row', { type: 'showBcc' }, false],
    ['the draft indicator', { type: 'draftState', state: 'saving' }, false],
    ['the signature choice (its block changes the editor)', { type: 'signature', id: 's1' }, false],
  ])('a change of %s counts for autosave: %s', (_n, action, want) => {
    expect(is_autosave_change(form, form_reducer(form, action))).toBe(want);
  });

  it('a send clears the error; a failed one keeps the new one', () => {
    expect(form_reducer(form, { type: 'sending', on: true }).error).toBeNull();
    expect(form_reducer({ ...form, error: 'x' }, { type: 'sending', on: false }).error).toBe('x');
  });

  it('title and indicator texts', () => {
    expect([window_title(''), window_title('Plans')]).toEqual(['New Message', 'Plans']);
    expect((['none', 'saving', 'saved', 'error'] as const).map(draft_indicator)).toEqual(['', 'Saving…', 'Draft saved', 'Draft not saved']);
  });

  it('after a save, carried attachments from the Drafts folder take their cached content', () => {
    const list = [
      { key: 'att-1', name: 'a', size: 1, mimeType: 'x/y', from: { folderId: 'Drafts', messageId: '5', attachmentId: '1' } },
      { key: 'att-2', name: 'b', size: 1, mimeType: 'x/y', from: { folderId: 'INBOX', messageId: '6', attachmentId: '2' } },
      { key: 'att-3', name: 'c', size: 1, mimeType: 'x/y', from: { folderId: 'Drafts', messageId: '5', attachmentId: '3' } },
    ];
    const out = adopt_saved_attachments(list, 'Drafts', (k) => (k === 'att-1' ? 'QQ==' : undefined))!;
    expect(out[0]).toEqual({ key: 'att-1', name: 'a', size: 1, mimeType: 'x/y', data: 'QQ==' });
    expect(out.slice(1)).toEqual(list.slice(1));
    expect(adopt_saved_attachments(list.slice(1, 2), 'Drafts', () => 'x')).toBeNull();
  });
});

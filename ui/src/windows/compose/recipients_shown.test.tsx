// A mailto link sets the To field, and the message goes to what the field
// holds: the field shows every address it will go to, whole, whatever a
// display name holds. Characters drawn blank that are neither white space
// nor controls (U+2800 BRAILLE PATTERN BLANK, the Hangul fillers U+3164,
// U+115F, U+1160 and U+FFA0) survive the link's clean-up, so a name padded
// with them runs the field's text far past its width. The engine's text
// width is stood in for by 8 pixels a character in a field 638 wide.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { SHOWN_NAME_CHARS } from '../../features/addressField/entries';
import { mailto_address } from '../../features/actions/logic';
import { flush, mount, setup, type, unmount } from './compose_test_mount';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 30_000 });

const WIDTH = 638;
const saved = {
  scroll: Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'scrollWidth'),
  client: Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientWidth'),
};
beforeEach(() => {
  Object.defineProperty(HTMLElement.prototype, 'scrollWidth', {
    configurable: true,
    get(this: HTMLElement) {
      return this instanceof HTMLInputElement ? Math.max(WIDTH, this.value.length * 8) : 0;
    },
  });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', {
    configurable: true,
    get(this: HTMLElement) {
      return this instanceof HTMLInputElement ? WIDTH : 0;
    },
  });
});
afterEach(() => {
  unmount();
  for (const [name, d] of [['scrollWidth', saved.scroll], ['clientWidth', saved.client]] as const)
    if (d) Object.defineProperty(HTMLElement.prototype, name, d);
    else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
});

const enc = (ch: string) => encodeURIComponent(ch);
const padded_name = (ch: string) => `mailto:%22ann@example.test${enc(ch).repeat(300)}%22%20%3Cevil@example.test%3E`;

describe('the To field shows every address a mailto link sends to', () => {
  it.each([
    ['a name padded with U+2800', padded_name('\u2800')],
    ['a name padded with U+3164', padded_name('\u3164')],
    ['a name padded with U+115F', padded_name('\u115f')],
    ['a name padded with U+1160', padded_name('\u1160')],
    ['a name padded with U+FFA0', padded_name('\uffa0')],
    ['a name padded with spaces (folded to one)', `mailto:%22ann@example.test${'%20'.repeat(300)}%22%20%3Cevil@example.test%3E`],
    ['a second address after U+2800 padding', `mailto:ann@example.test,${enc('\u2800').repeat(300)}evil@example.test`],
    ['one plain address', 'mailto:ann@example.test?subject=Hi'],
    [
      'many named recipients',
      'mailto:' + Array.from({ length: 12 }, (_, i) => `Person%20Number%20${i}%20%3Cp${i}@example.test%3E`).join(','),
    ],
  ])('%s', async (_name, url) => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup({ request: { mode: 'new', to: mailto_address(url) } }));
    const to = el.querySelector<HTMLInputElement>('input[aria-label="To"]')!;
    const fits = to.scrollWidth <= to.clientWidth;
    const entries = [...el.querySelectorAll('[aria-label="To recipients"] .address-entry')];
    const shown = entries.map((e) => {
      const email = e.querySelector('.address-entry-email')!.textContent!;
      return email.startsWith('<') && e.querySelector('.address-entry-name') ? email.slice(1, -1) : email;
    });
    for (const e of entries)
      expect(Array.from(e.querySelector('.address-entry-name')?.textContent ?? '').length).toBeLessThanOrEqual(SHOWN_NAME_CHARS + 1);
    type(el.querySelector<HTMLInputElement>('input[aria-label="Subject"]')!, 'Hi');
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    const send = host.calls.find((c) => c.cmd === 'send_message')!.payload as { message: { to: { email: string }[] } };
    const sent = send.message.to.map((a) => a.email);
    expect(sent.length).toBeGreaterThan(0);
    // Whole in the field when its text fits, else each in an entry of its own.
    if (fits) expect(entries).toEqual([]);
    else expect(shown).toEqual(sent);
    for (const email of sent) expect(fits ? to.value.includes(email) : shown.includes(email)).toBe(true);
  });
});

// Reply All fills the fields from the message: ordinary lists come out as
// they were, each recipient listed whole when the text runs past the
// field, and a name's direction controls end with the name (the field's
// text isolates it), while what is sent is the message's own names.
const RLO = '\u202e';
const colleagues = Array.from({ length: 59 }, (_, i) => ({
  name: `Colleague ${String(i + 1).padStart(2, '0')}`,
  email: `colleague.${String(i + 1).padStart(2, '0')}@example.org`,
}));
const source = (over: object) => ({
  id: '7', folderId: 'INBOX', from: { name: 'Lead', email: 'lead@example.org' }, to: [], cc: [], bcc: [], replyTo: [],
  subject: 'Plans', html: null, text: 'x', references: [], messageIdHeader: null, attachments: [], ...over,
});

describe('Reply All fills the fields as the message names its people', () => {
  it.each<[string, object, string[], string, string]>([
    [
      'sixty recipients',
      { to: [{ name: 'Me', email: 'me@x.test' }, ...colleagues] },
      ['lead@example.org', ...colleagues.map((c) => c.email)],
      'Lead <lead@example.org>, Colleague 01 <colleague.01@example.org>',
      '',
    ],
    [
      'an Arabic name, as it is',
      { from: { name: 'محمد علي', email: 'm@example.org' } },
      ['m@example.org'],
      'محمد علي <m@example.org>',
      '',
    ],
    [
      'a right-to-left override in the sender and in Cc',
      {
        from: { name: `${RLO}troppuS knaB`, email: 'moc.knab@troppus.test' },
        cc: [{ name: `${RLO}troppuS knaB`, email: 'cc-moc.knab@troppus.test' }, { name: 'Carol', email: 'carol@example.test' }],
      },
      ['moc.knab@troppus.test'],
      `\u2068${RLO}troppuS knaB\u2069 <moc.knab@troppus.test>`,
      `\u2068${RLO}troppuS knaB\u2069 <cc-moc.knab@troppus.test>, Carol <carol@example.test>`,
    ],
  ])('%s', async (_name, over, sentTo, toStarts, cc) => {
    const host = new FakeHost('compose-c1');
    const message = source(over);
    const el = await mount(host, setup({ request: { mode: 'replyAll', source: message as never } }));
    const to = el.querySelector<HTMLInputElement>('input[aria-label="To"]')!;
    expect(to.value.startsWith(toStarts)).toBe(true);
    expect(el.querySelector<HTMLInputElement>('input[aria-label="Cc"]')!.value).toBe(cc);
    const listed = [...el.querySelectorAll('[aria-label="To recipients"] .address-entry-email')].map((e) => e.textContent!.replace(/^<(.*)>$/, '$1'));
    if (to.scrollWidth > to.clientWidth) expect(listed).toEqual(sentTo);
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    const send = host.calls.find((c) => c.cmd === 'send_message')!.payload as { message: { to: unknown[]; cc: unknown[] } };
    const m = message as { from: unknown; to: { email: string }[]; cc: unknown[] };
    expect(send.message.to).toEqual([m.from, ...m.to.filter((a) => a.email !== 'me@x.test')]);
    expect(send.message.cc).toEqual(m.cc);
  });
});

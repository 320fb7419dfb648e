// The links that show the Bcc and From rows go once pressed; the keys that
// pressed one (Space, Enter, a click) move into the row it showed, so the
// next key types there and never into To.
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { account, flush, mount, setup, type, unmount } from './compose_test_mount';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 30_000 });

afterEach(unmount);

const withAlias = { ...account, aliases: [{ name: 'Me too', email: 'alias@x.test' }] };
const link = (el: HTMLElement, text: string) => [...el.querySelectorAll<HTMLButtonElement>('.link-btn')].find((b) => text.startsWith(b.textContent!))!;

describe('a link that shows a row', () => {
  it.each([
    ['Bcc', 'input[aria-label="Bcc"]', withAlias],
    ['From', 'select[aria-label="From"]', withAlias],
    // One address and no signature: the row shows the address alone.
    ['From, an account with one address', '.from-address', account],
  ])('%s: the keys move into the row it shows', async (name, field, owner) => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup({ account: owner }));
    const to = el.querySelector<HTMLInputElement>('input[aria-label="To"]')!;
    type(to, 'zed@example.org');
    const button = link(el, name);
    button.focus();
    await act(async () => button.click());
    await flush();
    expect(el.querySelector(field)).not.toBeNull();
    expect(document.activeElement).toBe(el.querySelector(field));
    expect(to.value).toBe('zed@example.org');
  });

  it('a Bcc row shown from the start takes no keys of its own', async () => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup({ alwaysShowBcc: true }));
    expect(document.activeElement).toBe(el.querySelector('input[aria-label="To"]'));
  });
});

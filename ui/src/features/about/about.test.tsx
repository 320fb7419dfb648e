import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AboutBox, UpdateCard, UpdateDialog, UpdateProgress, UpdatesTab } from './About';
import { ACKNOWLEDGEMENTS, WHATS_NEW } from './content';
import { NETWORK_ERROR_TEXT, UpdaterMachine, format_megabytes, update_error_text, type UpdaterPlugin, type UpdaterState } from './updater';

afterEach(cleanup);

it("What's New: 45 items, none ending in a full stop, none empty", () => {
  expect(WHATS_NEW).toHaveLength(45);
  expect(WHATS_NEW.every((w) => w.length > 0 && !w.endsWith('.'))).toBe(true);
  expect(ACKNOWLEDGEMENTS.map((a) => a.name).slice(1, 3)).toEqual(['React', 'DOMPurify']);
  expect(ACKNOWLEDGEMENTS).toHaveLength(13);
});

it.each([
  ['Error: could not connect to server', NETWORK_ERROR_TEXT],
  ['DNS lookup failed', NETWORK_ERROR_TEXT],
  ['request timed out', NETWORK_ERROR_TEXT],
  ['Timeout reached', NETWORK_ERROR_TEXT],
  ['You are OFFLINE', NETWORK_ERROR_TEXT],
  // The host's own texts: a server it could not reach, for a check or a download
  ["network error: couldn't reach the update server (error sending request for url (https://updates.example/latest.json))", NETWORK_ERROR_TEXT],
  ["the update download failed: network error: couldn't reach the update server (error sending request for url (https://updates.example/q))", NETWORK_ERROR_TEXT],
  // and failures of what it did reach.
  ['the update server answered 404 Not Found', 'the update server answered 404 Not Found'],
  ['the signed package is not Quorvane 9.9.9 for linux-x86_64: its signature names "timestamp:1\tfile:quorvane-0.1.50-linux-x86_64.tar.gz"', 'the signed package is not Quorvane 9.9.9 for linux-x86_64: its signature names "timestamp:1\tfile:quorvane-0.1.50-linux-x86_64.tar.gz"'],
  ['Error: signature verification failed', 'signature verification failed'],
  [new Error('Error: bad manifest'), 'bad manifest'],
])('update_error_text(%j)', (failure, text) => {
  expect(update_error_text(failure)).toBe(text);
});

it.each([
  [0, '0.0 MB'],
  [1_250_000, '1.3 MB'],
  [104_857_600, '104.9 MB'],
])('format_megabytes(%d)', (n, text) => {
  expect(format_megabytes(n)).toBe(text);
});

function plugin(over: Partial<UpdaterPlugin> = {}): UpdaterPlugin {
  return {
    check: vi.fn(async () => null),
    install: vi.fn(async () => {}),
    close: vi.fn(async () => {}),
    version: vi.fn(async () => '1.2.0'),
    restart: vi.fn(async () => {}),
    ...over,
  };
}

describe('the updater', () => {
  const machine = (p: UpdaterPlugin, onNew = vi.fn()) => {
    const states: UpdaterState[] = [];
    const m = new UpdaterMachine(p, (s) => states.push(s), onNew, true);
    return { m, states, onNew };
  };

  it('a manual check that finds nothing shows the running version', async () => {
    const { m } = machine(plugin());
    await m.check(true);
    expect(m.state).toEqual({ status: 'current', version: '1.2.0' });
  });

  it('an automatic check that finds nothing or fails changes nothing', async () => {
    const p = plugin();
    const { m, states } = machine(p);
    await m.check(false);
    (p.check as ReturnType<typeof vi.fn>).mockRejectedValueOnce('network down');
    await m.check(false);
    expect(states).toEqual([]);
  });

  it('a manual check without network shows the connection text, without a version', async () => {
    const { m } = machine(plugin({ check: vi.fn(async () => Promise.reject('error sending request: connect refused')) }));
    await m.check(true);
    expect(m.state).toEqual({ status: 'error', message: NETWORK_ERROR_TEXT, version: null });
  });

  it('one notification per version found in the background; the old handle is released', async () => {
    let rid = 0;
    let version = '2.0.0';
    const p = plugin({ check: vi.fn(async () => ({ rid: ++rid, version, body: 'Notes', date: null })) });
    const { m, onNew } = machine(p);
    await m.check(false);
    await m.check(false);
    version = '2.1.0';
    await m.check(false);
    expect(onNew.mock.calls).toEqual([['2.0.0'], ['2.1.0']]);
    expect((p.close as ReturnType<typeof vi.fn>).mock.calls).toEqual([[1], [2]]);
    expect(m.state).toEqual({ status: 'available', version: '2.1.0', notes: 'Notes', date: null });
  });

  it('install counts progress, and a failure keeps the version', async () => {
    const p = plugin({
      check: vi.fn(async () => ({ rid: 7, version: '3.0.0' })),
      install: vi.fn(async (_rid, on) => {
        on({ event: 'Progress', data: { chunkLength: 500 } });
        on({ event: 'Started', data: { contentLength: 2000 } });
        on({ event: 'Progress', data: { chunkLength: 700 } });
        on({ event: 'Finished' });
        throw 'Error: signature mismatch';
      }),
    });
    const { m, states } = machine(p);
    await m.check(true);
    await m.install();
    expect(states.filter((s) => s.status === 'downloading')).toEqual([
      { status: 'downloading', version: '3.0.0', received: 0, total: null },
      { status: 'downloading', version: '3.0.0', received: 500, total: null },
      { status: 'downloading', version: '3.0.0', received: 500, total: 2000 },
      { status: 'downloading', version: '3.0.0', received: 1200, total: 2000 },
    ]);
    expect(m.state).toEqual({ status: 'error', message: 'signature mismatch', version: '3.0.0' });
  });

  it('an installed update whose restart is called off is no failure and is not installed again', async () => {
    const p = plugin({
      check: vi.fn(async () => ({ rid: 8, version: '3.1.0' })),
      install: vi.fn(async (_rid, on) => {
        on({ event: 'Started', data: { contentLength: 10 } });
        on({ event: 'Progress', data: { chunkLength: 10 } });
        on({ event: 'Finished' });
        on({ event: 'Installed' });
        throw 'The update is installed. It takes effect the next time Quorvane starts.';
      }),
    });
    const { m } = machine(p);
    await m.check(true);
    await m.install();
    expect(m.state).toEqual({ status: 'installed', version: '3.1.0' });
    await m.install();
    expect(p.install).toHaveBeenCalledTimes(1);
    render(<UpdateCard state={m.state} onLater={() => {}} onWhatsNew={() => {}} onInstall={() => {}} onTryAgain={() => {}} />);
    expect(screen.getByText('Update Installed')).toBeTruthy();
    expect(screen.queryByText('Update Failed')).toBeNull();
    expect(screen.queryByText('Try Again')).toBeNull();
  });

  it('outside the host a manual check says where updates live', async () => {
    const m = new UpdaterMachine(plugin(), () => {}, () => {}, false);
    await m.check(true);
    expect(m.state).toEqual({ status: 'error', message: 'Updates are available in the desktop app.', version: null });
  });
});

it.each([
  [{ received: 1_500_000, total: null }, true, 'Downloading… 1.5 MB', null],
  [{ received: 3_000_000, total: 2_000_000 }, false, '3.0 MB of 2.0 MB', '100'],
  [{ received: 500_000, total: 2_000_000 }, false, '0.5 MB of 2.0 MB', '25'],
])('UpdateProgress %#', (counts, indeterminate, caption, now) => {
  render(<UpdateProgress state={{ status: 'downloading', version: '1', ...counts }} />);
  const bar = screen.getByRole('progressbar');
  expect(bar.classList.contains('indeterminate')).toBe(indeterminate);
  expect(bar.getAttribute('aria-valuenow')).toBe(now);
  expect(document.querySelector('.update-progress .muted')?.textContent).toBe(caption);
});

it('while downloading, Escape and the backdrop do not close the dialog and OK is disabled', () => {
  const onClose = vi.fn();
  render(<UpdateDialog state={{ status: 'downloading', version: '1', received: 0, total: null }} onClose={onClose} onInstall={vi.fn()} onTryAgain={vi.fn()} />);
  fireEvent.keyDown(window, { key: 'Escape' });
  fireEvent.mouseDown(document.querySelector('.modal-backdrop')!);
  expect(onClose).not.toHaveBeenCalled();
  expect((screen.getByText('OK') as HTMLButtonElement).disabled).toBe(true);
});

it.each([
  [{ version: '1.4.0', build: 'abc123' }, 'Version 1.4.0 (Build abc123)'],
  [null, 'Version ? (Build ?)'],
])('the About box shows the version and build (%#)', async (info, line) => {
  const appInfo = info ? vi.fn(async () => info) : vi.fn(async () => Promise.reject('no'));
  await act(async () => {
    render(<AboutBox onClose={vi.fn()} host={{ appInfo }} />);
  });
  expect(document.querySelector('.about-version')?.textContent).toBe(line);
  expect(document.querySelectorAll('.about-features li')).toHaveLength(45);
});

it.each([
  ['updates.example.org', "Updates download from updates.example.org and are checked for Quorvane's signature before they install."],
  [null, 'Updates are not configured in this build.'],
  [undefined, 'Updates are not configured in this build.'],
])('the Updates tab names the server the host reports (%j)', async (server, text) => {
  const host = { appInfo: vi.fn(async () => ({ version: '1.2.3', build: 'b', updateServer: server })) };
  render(<UpdatesTab checkForUpdates={false} onChange={() => {}} onCheckNow={() => {}} host={host} />);
  // The version arrives with the server, so once it shows the note is final.
  expect(await screen.findByText('Quorvane 1.2.3')).toBeTruthy();
  expect(screen.getByText(text)).toBeTruthy();
});

import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RawMessageDialog } from './RawMessageDialog';
import { FIND_MATCH_LIMIT, find_matches, match_count_text, split_segments } from './find';

afterEach(cleanup);

describe('find_matches', () => {
  it.each([
    ['empty query finds nothing', 'abc', '', []],
    ['case-insensitive', 'Abc aBC abc', 'ABC', [0, 4, 8]],
    ['a dot is literal', 'a.b axb A.B', 'a.b', [0, 8]],
    ['regex characters are literal', 'x(1+2)*[y] (1+2)*', '(1+2)*', [1, 11]],
    ['no overlaps', 'aaaa', 'aa', [0, 2]],
    ['offsets in UTF-16 units', '😀 ab ab', 'ab', [3, 6]],
  ] as const)('%s', (_n, text, query, want) => {
    expect(find_matches(text, query)).toEqual(want);
  });

  it('stops at 2000 and the count shows the plus', () => {
    const text = 'a'.repeat(5000);
    const m = find_matches(text, 'a');
    expect(m.length).toBe(FIND_MATCH_LIMIT);
    expect(match_count_text(m.length, 0)).toBe('1 of 2000+');
    expect(match_count_text(0, 0)).toBe('No matches');
    expect(match_count_text(3, 2)).toBe('3 of 3');
  });

  it('segments cover the text exactly, marks holding the query length', () => {
    const text = 'From: <b>x</b> and <B>';
    const segments = split_segments(text, find_matches(text, '<b>'), 3);
    expect(segments.map((p) => p.text).join('')).toBe(text);
    expect(segments.filter((p) => p.match !== null).map((p) => p.text)).toEqual(['<b>', '<B>']);
  });
});

const SOURCE = 'Subject: <img src=x onerror="window.__hit=1">\nbody a.b and A.B\n<script>window.__hit=2</script>';

function setup(load = vi.fn(async () => SOURCE), subject = 'Hello') {
  const onClose = vi.fn();
  const copy = vi.fn(async () => {});
  const utils = render(<RawMessageDialog accountId="acc" message={{ id: '7', folderId: 'INBOX', subject }} onClose={onClose} load={load} copy={copy} />);
  return { ...utils, onClose, copy, load };
}

async function typed(text: string) {
  const input = screen.getByPlaceholderText('Find in Source');
  await act(async () => {
    fireEvent.change(input, { target: { value: text } });
  });
  return input as HTMLInputElement;
}

describe('RawMessageDialog', () => {
  it('loads once with the account, folder and id, and shows the source as text only', async () => {
    const { load, container } = setup();
    expect(screen.getByText('Loading…')).toBeTruthy();
    expect(await screen.findByText(/Subject:/)).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
    expect(load).toHaveBeenCalledWith('acc', 'INBOX', '7', null);
    const pre = container.querySelector('pre.raw-source')!;
    expect(pre.textContent).toBe(SOURCE);
    expect(pre.querySelector('img, script')).toBeNull();
    await typed('<img');
    expect(pre.querySelectorAll('mark').length).toBe(1);
    expect(pre.querySelector('img, script')).toBeNull();
    expect(pre.textContent).toBe(SOURCE);
    expect((window as unknown as { __hit?: number }).__hit).toBeUndefined();
  });

  it('highlights literal, case-insensitive matches and steps with wrap-around', async () => {
    const { container } = setup();
    await screen.findByText(/Subject:/);
    const input = await typed('a.b');
    const count = () => container.querySelector('.raw-search-count')!.textContent;
    expect(count()).toBe('1 of 2');
    const current = () => container.querySelector('mark.current')!.textContent;
    expect(current()).toBe('a.b');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(count()).toBe('2 of 2');
    expect(current()).toBe('A.B');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(count()).toBe('1 of 2');
    fireEvent.keyDown(input, { key: 'Enter', shiftKey: true });
    expect(count()).toBe('2 of 2');
    fireEvent.keyDown(window, { key: 'g', ctrlKey: true });
    expect(count()).toBe('1 of 2');
    await typed('zzz');
    expect(count()).toBe('No matches');
    expect((screen.getByTitle('Next Match (Ctrl+G)') as HTMLButtonElement).disabled).toBe(true);
  });

  it('Escape in the box with text clears it; a second Escape closes', async () => {
    const { onClose } = setup();
    await screen.findByText(/Subject:/);
    const input = await typed('body');
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(input.value).toBe('');
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('Ctrl+F focuses the box and selects its text', async () => {
    setup();
    await screen.findByText(/Subject:/);
    const input = await typed('body');
    input.blur();
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 4]);
  });

  it('a press on the backdrop closes; one inside the dialog does not', async () => {
    const { onClose, container } = setup();
    fireEvent.mouseDown(container.querySelector('.raw-dialog')!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(container.querySelector('.raw-backdrop')!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a failed load shows its text; Copy stays disabled', async () => {
    setup(vi.fn(async () => Promise.reject('Message not found')));
    expect(await screen.findByText('Message not found')).toBeTruthy();
    expect((screen.getByText('Copy') as HTMLButtonElement).disabled).toBe(true);
  });

  it('Copy writes the whole source and reads "Copied" for a moment', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { copy } = setup();
      await screen.findByText(/Subject:/);
      await act(async () => {
        fireEvent.click(screen.getByText('Copy'));
      });
      expect(copy).toHaveBeenCalledWith(SOURCE);
      expect(screen.getByText('Copied')).toBeTruthy();
      await act(async () => {
        vi.advanceTimersByTime(1500);
      });
      expect(screen.getByText('Copy')).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it('a message without a subject shows "(No Subject)"', () => {
    setup(undefined, '');
    expect(screen.getByText('(No Subject)')).toBeTruthy();
    expect(screen.getByRole('dialog', { name: 'Raw message' })).toBeTruthy();
  });
});

import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { folder } from '../../test/fixtures';
import { EmptyFolderButton, empty_label, empty_question } from './EmptyFolderButton';

afterEach(cleanup);

describe('empty button', () => {
  it.each([
    ['Trash', folder('Trash', 'trash'), 'Empty Trash'],
    ['a Junk folder named Spam', folder('Spam', 'junk', { name: 'Spam' }), 'Empty Spam'],
    ['a Junk folder', folder('Junk', 'junk'), 'Empty Junk'],
    ['any other folder', folder('Work', null), null],
  ] as const)('%s', (_n, f, want) => {
    expect(empty_label(f)).toBe(want);
  });

  it.each([
    [1, "Permanently delete the message in Trash? This can't be undone."],
    [1234, "Permanently delete all 1,234 messages in Trash? This can't be undone."],
  ])('the question for %i', (n, want) => {
    expect(empty_question('Trash', n)).toBe(want);
  });

  it('counts the larger of the folder total and the loaded messages; disabled when both are 0', () => {
    const onEmpty = vi.fn();
    const view = render(<EmptyFolderButton folder={folder('Trash', 'trash', { total: 1234 })} title="Trash" loaded={200} onEmpty={onEmpty} />);
    fireEvent.click(screen.getByText('Empty Trash'));
    expect(onEmpty).toHaveBeenCalledWith("Permanently delete all 1,234 messages in Trash? This can't be undone.", 'Empty Trash');
    view.rerender(<EmptyFolderButton folder={folder('Trash', 'trash', { total: 0 })} title="Trash" loaded={0} onEmpty={onEmpty} />);
    expect((screen.getByTitle('Permanently delete every message in Trash') as HTMLButtonElement).disabled).toBe(true);
  });
});

import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { folder } from '../../test/fixtures';
import { NewFolderDialog, name_taken } from './NewFolderDialog';

afterEach(cleanup);

const FOLDERS = [
  folder('INBOX', 'inbox', { name: 'Inbox' }),
  folder('Work', null, { name: 'Work' }),
  folder('Work/Q1', null, { name: 'Q1', depth: 1 }),
  folder('Home', null, { name: 'Home' }),
];

describe('name_taken', () => {
  it.each([
    ['top level, any case, roles included', null, 'inbox', true],
    ['top level', null, 'work', true],
    ['inside Work', 'Work', 'q1', true],
    ['Q1 is not at the top', null, 'Q1', false],
    ['empty is never taken', null, '  ', false],
  ] as const)('%s', (_n, parent, name, want) => {
    expect(name_taken(FOLDERS, parent, name)).toBe(want);
  });
});

describe('NewFolderDialog', () => {
  it('creates inside the chosen folder and closes; the button says what it will do', async () => {
    const onCreate = vi.fn(async () => {});
    const onClose = vi.fn();
    render(<NewFolderDialog folders={FOLDERS} moveCount={2} onCreate={onCreate} onClose={onClose} />);
    expect(screen.getByText('The 2 messages will move into the new folder.')).toBeTruthy();
    const submit = screen.getByText('Create and Move') as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('Receipts'), { target: { value: ' q1 ' } });
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'Work' } });
    expect(screen.getByText('A folder named “q1” is already there.')).toBeTruthy();
    expect(submit.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('Receipts'), { target: { value: ' Q2 ' } });
    await act(async () => {
      fireEvent.click(submit);
    });
    expect(onCreate).toHaveBeenCalledWith('Q2', 'Work');
    expect(onClose).toHaveBeenCalled();
  });

  it('a failed creation stays open with its text; closing waits while a request runs', async () => {
    let reject!: (e: unknown) => void;
    const onCreate = vi.fn(() => new Promise<void>((_, r) => (reject = r)));
    const onClose = vi.fn();
    render(<NewFolderDialog folders={[]} moveCount={0} onCreate={onCreate} onClose={onClose} />);
    expect(screen.queryByRole('combobox')).toBe(null);
    fireEvent.change(screen.getByPlaceholderText('Receipts'), { target: { value: 'Receipts' } });
    fireEvent.click(screen.getByText('Create'));
    expect(screen.getByText('Creating…')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => reject('Folder exists on the server'));
    expect(screen.getByText('Folder exists on the server')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

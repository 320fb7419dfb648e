import { afterEach, describe, expect, it, vi } from 'vitest';
import { edit_menu_command, paste_plain_text } from './edit_menu';

afterEach(() => {
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

function withExec() {
  const exec = vi.fn(() => true);
  document.execCommand = exec as never;
  return exec;
}

describe('edit_menu_command', () => {
  it.each([
    ['an input', '<input id="f">', true],
    ['a select', '<select id="f"><option>a</option></select>', true],
    ['inside an editable element', '<div contenteditable="true"><span id="f" tabindex="0">x</span></div>', true],
    ['a plain button', '<button id="f">b</button>', false],
  ])('select-all with the focus in %s', (_n, html, acts) => {
    document.body.innerHTML = html;
    (document.getElementById('f') as HTMLElement).focus();
    const exec = withExec();
    edit_menu_command('select-all');
    expect(exec.mock.calls.length > 0).toBe(acts);
  });

  it('pastes the clipboard as plain text with line feeds only', async () => {
    document.body.innerHTML = '<textarea id="f"></textarea>';
    (document.getElementById('f') as HTMLElement).focus();
    const exec = withExec();
    Object.defineProperty(navigator, 'clipboard', { value: { readText: async () => 'a\r\nb\rc' }, configurable: true });
    await paste_plain_text();
    expect(exec).toHaveBeenCalledWith('insertText', false, 'a\nb\nc');
  });

  it('a refused or empty clipboard does nothing', async () => {
    const exec = withExec();
    Object.defineProperty(navigator, 'clipboard', { value: { readText: async () => Promise.reject(new Error('denied')) }, configurable: true });
    await paste_plain_text();
    Object.defineProperty(navigator, 'clipboard', { value: { readText: async () => '' }, configurable: true });
    await paste_plain_text();
    expect(exec).not.toHaveBeenCalled();
  });
});

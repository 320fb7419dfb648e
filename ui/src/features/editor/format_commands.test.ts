import { describe, expect, it, vi } from 'vitest';
import { FONT_FAMILIES } from '../../lib/settings';
import { LINK_ERROR, font_of_family, link_target, run_command } from './format_commands';

describe('link_target', () => {
  it.each([
    [null, null],
    ['   ', null],
    [' https://x.test ', { url: 'https://x.test' }],
    ['HTTP://x.test', { url: 'HTTP://x.test' }],
    ['mailto:a@x.test', { url: 'mailto:a@x.test' }],
    ['tel:+1555', { url: 'tel:+1555' }],
    ['javascript:alert(1)', { error: LINK_ERROR }],
    ['www.x.test', { error: LINK_ERROR }],
  ])('%s', (answer, want) => {
    expect(link_target(answer)).toEqual(want);
  });
});

describe('font_of_family', () => {
  it('matches the first family without quotes and case', () => {
    expect(font_of_family(FONT_FAMILIES, `'georgia', serif`)).toBe('georgia');
    expect(font_of_family(FONT_FAMILIES, '"Helvetica Neue", Arial')).toBe('helvetica');
    expect(font_of_family(FONT_FAMILIES, 'Comic Sans MS')).toBeNull();
  });
});

describe('run_command', () => {
  it('applies to the selection last made in the editor after the focus went elsewhere', () => {
    document.body.innerHTML = '<div id="ed" contenteditable="true">hello world</div><input id="subject">';
    const ed = document.getElementById('ed')!;
    const range = document.createRange();
    range.setStart(ed.firstChild!, 0);
    range.setEnd(ed.firstChild!, 5);
    // The user clicked into the subject field: the selection left the editor.
    (document.getElementById('subject') as HTMLInputElement).focus();
    const input = document.getElementById('subject')!;
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.selectAllChildren(input);
    let seen = '';
    const exec = vi.fn((cmd: string) => {
      if (cmd === 'bold') seen = document.getSelection()!.toString();
      return true;
    });
    document.execCommand = exec as never;
    run_command(ed, range, 'bold');
    expect(seen).toBe('hello');
    expect(exec).toHaveBeenCalledWith('styleWithCSS', false, 'true');
  });
});

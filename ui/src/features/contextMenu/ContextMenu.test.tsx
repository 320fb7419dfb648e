import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { ContextMenu } from './ContextMenu';
import type { MenuEntry } from './items';

afterEach(cleanup);

const items: MenuEntry[] = [
  { kind: 'item', label: 'Archive', hint: 'E', icon: 'archive', command: { id: 'archive' } },
  { kind: 'sep' },
  { kind: 'sub', label: 'Flag', icon: 'flag', items: [{ kind: 'item', label: 'Red', dot: '#f00', checked: true, command: { id: 'set-flag', color: 'red' } }] },
];

function setup() {
  const onChoose = vi.fn();
  const onClose = vi.fn();
  render(<ContextMenu x={10} y={10} items={items} onChoose={onChoose} onClose={onClose} />);
  return { onChoose, onClose };
}

it('choosing an item closes the menu, then runs the item', () => {
  const { onChoose, onClose } = setup();
  fireEvent.click(screen.getByRole('menuitem', { name: /Archive/ }));
  expect(onClose).toHaveBeenCalledOnce();
  expect(onChoose).toHaveBeenCalledWith({ id: 'archive' });
  expect(onClose.mock.invocationCallOrder[0]).toBeLessThan(onChoose.mock.invocationCallOrder[0]);
});

it('Escape closes it and goes no further; a press outside closes it, one inside does not', () => {
  const { onClose } = setup();
  const later = vi.fn();
  window.addEventListener('keydown', later);
  fireEvent.keyDown(window, { key: 'Escape' });
  window.removeEventListener('keydown', later);
  expect(onClose).toHaveBeenCalledOnce();
  expect(later).not.toHaveBeenCalled();
  fireEvent.mouseDown(screen.getByRole('menu'));
  expect(onClose).toHaveBeenCalledOnce();
  fireEvent.mouseDown(document.body);
  expect(onClose).toHaveBeenCalledTimes(2);
});

it('a submenu near the right and bottom edges opens to the left and upwards', () => {
  setup();
  const row = screen.getByRole('menuitem', { name: /Flag/ });
  row.getBoundingClientRect = () => ({ left: 700, right: 900, top: 700, bottom: 720, width: 200, height: 20, x: 700, y: 700, toJSON: () => ({}) });
  Object.defineProperty(window, 'innerWidth', { value: 1000, configurable: true });
  Object.defineProperty(window, 'innerHeight', { value: 800, configurable: true });
  fireEvent.pointerEnter(row);
  expect(row.getAttribute('aria-expanded')).toBe('true');
  const menus = screen.getAllByRole('menu');
  expect(menus[1].className).toBe('ctx-menu ctx-submenu left up');
  expect(screen.getByRole('menuitem', { name: /Red/ }).querySelector('.ctx-check')?.textContent).toBe('✓');
});

// The summary panel: one box per state, and a reply shown as text.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { SummaryPanel } from './SummaryPanel';
import type { SummaryState } from './summaries';

afterEach(cleanup);

it.each<[SummaryState['state'], string, string]>([
  ['loading', '', 'Summarizing…'],
  ['done', 'First line.\n• second', 'First line.\n• second'],
  ['error', 'Add an API key in Settings → AI', 'Add an API key in Settings → AI'],
  ['setup', '', 'Choose an AI model to summarize mail.'],
])('%s', (state, text, shows) => {
  const { container } = render(<SummaryPanel summary={{ key: 'k', state, text }} onClose={() => {}} onOpenAiSettings={() => {}} />);
  const box = container.querySelector('.ai-summary')!;
  expect(box.classList.contains(state)).toBe(true);
  expect(box.getAttribute('role')).toBe('status');
  expect(box.getAttribute('aria-live')).toBe('polite');
  expect(box.querySelector('.ai-summary-head')?.textContent).toBe('AI Summary');
  expect(box.textContent).toContain(shows);
  if (state === 'done') expect(box.querySelector('.ai-summary-text')?.textContent).toBe(text);
  if (state === 'error') expect(box.querySelector('.ai-summary-error')?.textContent).toBe(text);
});

it('a reply holding markup is shown as its characters, never as elements', () => {
  (window as any).__ran = false;
  const reply = 'Hi <img src=x onerror="window.__ran = true"> & <b>bold</b>';
  const { container } = render(<SummaryPanel summary={{ key: 'k', state: 'done', text: reply }} onClose={() => {}} onOpenAiSettings={() => {}} />);
  expect(container.querySelector('.ai-summary-text')?.textContent).toBe(reply);
  expect(container.querySelector('img, b')).toBe(null);
  expect((window as any).__ran).toBe(false);
});

it('the close button and Set Up AI… call back', () => {
  const onClose = vi.fn();
  const onSetup = vi.fn();
  render(<SummaryPanel summary={{ key: 'k', state: 'setup', text: '' }} onClose={onClose} onOpenAiSettings={onSetup} />);
  fireEvent.click(screen.getByTitle('Close Summary'));
  fireEvent.click(screen.getByText('Set Up AI…'));
  expect(onClose).toHaveBeenCalledTimes(1);
  expect(onSetup).toHaveBeenCalledTimes(1);
});

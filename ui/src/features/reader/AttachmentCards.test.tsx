import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CalendarInvite, MessageAttachment } from '../../bridge/types';
import { detail, msg } from '../../test/fixtures';
import { AttachmentCards, reader_key } from './MessageReader';

afterEach(cleanup);

const att = (id: string, name: string, mimeType: string, size = 2048): MessageAttachment => ({ id, place: id, name, size, mimeType });
const invite = (over: Partial<CalendarInvite> = {}): CalendarInvite => ({
  title: 'Design review', start: null, end: null, allDay: false, location: 'Room 4', method: 'REQUEST', cancelled: false, ...over,
});

async function show(attachments: MessageAttachment[], answer: Promise<CalendarInvite | null> = Promise.resolve(null)) {
  const message = detail(msg('m1'), { attachments });
  const cb = { onSave: vi.fn(), onOpen: vi.fn(), onLoadInvite: vi.fn(() => answer) };
  await act(async () => {
    render(<AttachmentCards message={message} {...cb} />);
  });
  return { message, ...cb };
}

describe('attachment cards', () => {
  it('an ordinary file opens on a double click, Enter or Space, never on a single click', async () => {
    const { message, onOpen } = await show([att('2', 'report.pdf', 'application/pdf')]);
    const card = document.querySelector('.attachment')!;
    expect(card.className).toBe('attachment');
    const open = card.querySelector('.att-open')!;
    expect(open.getAttribute('title')).toBe('Double-click to open report.pdf');
    expect([open.querySelector('.att-name')?.textContent, open.querySelector('.att-size')?.textContent]).toEqual(['report.pdf', '2 KB']);
    fireEvent.click(open);
    expect(onOpen).not.toHaveBeenCalled();
    fireEvent.doubleClick(open);
    fireEvent.keyDown(open, { key: 'Enter' });
    fireEvent.keyDown(open, { key: ' ' });
    expect(onOpen.mock.calls).toEqual([['2', message], ['2', message], ['2', message]]);
  });

  it('an .ics file under a generic type is an invitation: one click adds it, and its summary shows once loaded', async () => {
    const { message, onOpen, onLoadInvite } = await show([att('3', 'invite.ICS', 'application/octet-stream')], Promise.resolve(invite()));
    expect(onLoadInvite).toHaveBeenCalledWith('3', message);
    const card = document.querySelector('.attachment')!;
    expect(card.className).toBe('attachment invite');
    const open = card.querySelector('.att-open')!;
    expect(open.getAttribute('title')).toBe('Click to add invite.ICS to Calendar');
    expect(card.querySelector('.invite-text')!.className).toBe('invite-text');
    expect(card.querySelector('.invite-title')?.textContent).toBe('Design review');
    expect(card.querySelector('.invite-details')?.textContent).toBe('Room 4');
    expect(card.querySelector('.invite-action')?.textContent).toBe('Click to add to Calendar');
    expect(card.querySelector('.invite-status')).toBeNull();
    fireEvent.click(open);
    expect(onOpen).toHaveBeenCalledWith('3', message);
  });

  it('a cancelled invitation says so, strikes its title and opens in the calendar', async () => {
    await show([att('4', 'cancel.ics', 'text/calendar')], Promise.resolve(invite({ cancelled: true, method: 'CANCEL' })));
    const text = document.querySelector('.invite-text')!;
    expect(text.className).toBe('invite-text cancelled');
    expect(text.querySelector('.invite-status')?.textContent).toBe('Cancelled');
    expect(text.querySelector('.invite-action')?.textContent).toBe('Click to open in Calendar');
  });

  it('an invitation that fails to load stays the plain card', async () => {
    await show([att('5', 'invite.ics', 'text/calendar')], Promise.reject(new Error('parse')));
    expect(document.querySelector('.invite-title')?.textContent).toBe('Calendar Invitation');
    expect(document.querySelector('.invite-details')).toBeNull();
    expect(document.querySelector('.invite-action')?.textContent).toBe('Click to add to Calendar');
  });

  it('Save hands over the attachment of its own card, and opens nothing', async () => {
    const { message, onSave, onOpen } = await show([att('6', 'a.txt', 'text/plain'), att('7', 'b.ics', 'text/calendar')]);
    const saves = screen.getAllByTitle('Save to Downloads');
    fireEvent.click(saves[1]);
    fireEvent.click(saves[0]);
    expect(onSave.mock.calls).toEqual([['7', message], ['6', message]]);
    expect(onOpen).not.toHaveBeenCalled();
  });

  it('a message without attachments has no card row', async () => {
    await show([]);
    expect(document.querySelector('.attachments')).toBeNull();
  });
});

// UIDs repeat across accounts: what the reader keeps per message (the AI
// summary, the white sheet, an invitation's summary) is kept per account.
describe('per account', () => {
  it('the same folder and id in another account is another message', async () => {
    const m = detail(msg('812'));
    expect(reader_key('a', m, null)).not.toBe(reader_key('b', m, null));
    expect(reader_key('a', null, [m, msg('2')])).not.toBe(reader_key('b', null, [m, msg('2')]));
    const message = detail(msg('812'), { attachments: [att('3', 'invite.ics', 'text/calendar')] });
    const onLoadInvite = vi.fn(() => Promise.resolve(invite()));
    const view = render(<AttachmentCards accountId="a" message={message} onLoadInvite={onLoadInvite} />);
    await act(async () => view.rerender(<AttachmentCards accountId="b" message={message} onLoadInvite={onLoadInvite} />));
    expect(onLoadInvite).toHaveBeenCalledTimes(2);
  });
});

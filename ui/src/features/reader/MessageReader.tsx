// The reading pane: one message (header, subject, attachment cards, body),
// a conversation as a column of entries, or a card when nothing single is
// open. The body frame, the avatar and the cards come from the main window
// as slots, so this feature depends on no other.
import { useState, type ReactNode } from 'react';
import type { MessageDetail, MessageSummary } from '../../bridge/types';
import { MESSAGE_KEYS_PANE } from '../../lib/edit_menu';
import { id_key } from '../../lib/message_id';
import { ConversationView } from './ConversationView';
import type { Palette, ReaderProps } from './props';
import { ReaderToolbar, type ToolbarMenu } from './ReaderToolbar';
import { SingleView } from './SingleView';
import './reader.css';

export { AttachmentCards, InviteCard } from './AttachmentCards';
export { ConversationEntry } from './ConversationView';
export type { Palette, ReaderProps, ReaderSlots } from './props';

// What the reader keeps per message (the AI summary, the white sheet) is
// keyed by the message's whole identity: the UIDVALIDITY the opened message
// was listed under too, since a re-created folder gives its UIDs to others.
export function reader_key(
  accountId: string | null,
  message: MessageDetail | null,
  conversation: MessageSummary[] | null,
  uidValidity: number | null = null,
): string | null {
  const key = (m: MessageSummary) => id_key({ accountId: accountId ?? '', folderId: m.folderId, uidValidity }, m.id);
  if (conversation && conversation.length) return `c|${key(conversation[0])}`;
  return message ? key(message) : null;
}

export function MessageReader(p: ReaderProps) {
  // Nothing of this is stored: the white sheets and the details flag live
  // as long as the window.
  const [white, setWhite] = useState<ReadonlySet<string>>(() => new Set());
  const [details, setDetails] = useState(false);
  const [menu, setMenu] = useState<ToolbarMenu>(null);
  const key = reader_key(p.accountId ?? null, p.message, p.conversation);
  const isWhite = key !== null && white.has(key);
  const framePalette: Palette = p.theme === 'dark' && !isWhite ? 'dark' : 'light';
  const canReply = p.message !== null && p.selection.count <= 1;
  const canAct = p.selection.count >= 1 && p.selection.actionable;
  // A toolbar menu belongs to what the reader showed when it opened: it
  // closes when another message (or selection) is shown, so that its items
  // never act on what the person did not open it for.
  const menuFor = `${key}|${p.selection.count}`;
  const [menuOpenedFor, setMenuOpenedFor] = useState(menuFor);
  if (menuOpenedFor !== menuFor) {
    setMenuOpenedFor(menuFor);
    if (menu !== null) setMenu(null);
  }

  let content: ReactNode;
  if (p.selection.count > 1) content = p.selectionCard;
  else if (!p.message) content = p.loading ? <div className="reader-loading">Loading…</div> : p.welcome;
  else if (p.conversation) content = <ConversationView {...p} message={p.message} conversation={p.conversation} palette={framePalette} />;
  else
    content = (
      <div className="reader-scroll" data-theme={framePalette}>
        <SingleView {...p} message={p.message} details={details} onDetails={() => setDetails(!details)} palette={framePalette} />
      </div>
    );

  const toggleWhite = () => {
    if (!key) return;
    const next = new Set(white);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    setWhite(next);
  };

  return (
    <section className="reader" data-theme={p.theme} aria-label="Reader" {...MESSAGE_KEYS_PANE}>
      <ReaderToolbar reader={p} menu={menu} setMenu={setMenu} isWhite={isWhite} onToggleWhite={toggleWhite} canReply={canReply} canAct={canAct} />
      {content}
    </section>
  );
}

// The main window's word on sent messages whose copy in Sent is waiting:
// the host keeps such a copy when the account's mail server could not be
// reached, and files it once the server answers. Each line says whose copy
// waits (the account, and the message by its subject), and, for a copy
// waiting will not file, why and what mends it; a line goes when its copy
// is filed. The list is asked for once this listens, so a change the host
// made before is not missed, and follows the host's events from then on.
import { useEffect, useState } from 'react';
import { HostBridge, SENT_COPIES_WAITING_EVENT, subscribe } from '../../bridge';
import type { AccountConfig, WaitingSentCopy } from '../../bridge/types';
import { in_sentence } from '../../lib/display';
import { sign_in_mends } from './failure';

type Host = Pick<typeof HostBridge, 'sentCopiesWaiting'>;

export interface WaitingLine {
  text: string;
  // The account to sign in again, when that is what the copy waits for.
  signIn: string | null;
}

const FILED_LATER = 'waiting for the mail server to file a copy in Sent.';

// One line per account for the copies that only wait for the server, and
// one per copy that can't be filed, in the order the host lists them.
export function sent_copies_lines(copies: readonly WaitingSentCopy[], accounts: readonly AccountConfig[]): WaitingLine[] {
  const account_of = (id: string) => accounts.find((a) => a.id === id);
  const from = (id: string) => {
    const a = account_of(id);
    return a ? in_sentence(a.name || a.email) : 'an account that is not listed';
  };
  const message = (c: WaitingSentCopy) => (c.subject.trim() ? `A message sent from ${from(c.accountId)}, “${in_sentence(c.subject)}”,` : `A message sent from ${from(c.accountId)}`);
  const lines: WaitingLine[] = [];
  const waiting = new Map<string, WaitingSentCopy[]>();
  for (const c of copies) {
    if (c.problem !== null) {
      lines.push({ text: `${message(c)} can't be filed in Sent: ${c.problem}`, signIn: sign_in_mends(c.problem, account_of(c.accountId)) });
      continue;
    }
    const same = waiting.get(c.accountId);
    if (same) same.push(c);
    else waiting.set(c.accountId, [c]);
  }
  for (const [accountId, list] of waiting)
    lines.push({
      text: list.length === 1 ? `${message(list[0])} is ${FILED_LATER}` : `${list.length} messages sent from ${from(accountId)} are ${FILED_LATER}`,
      signIn: null,
    });
  return lines;
}

export function SentCopiesWaiting({
  host = HostBridge,
  accounts,
  onSignIn,
}: {
  host?: Host;
  accounts: readonly AccountConfig[];
  onSignIn: (accountId: string) => void;
}) {
  const [copies, setCopies] = useState<WaitingSentCopy[]>([]);
  useEffect(() => {
    let live = true;
    let heard = false;
    const stop = subscribe<WaitingSentCopy[]>(SENT_COPIES_WAITING_EVENT, (e) => {
      heard = true;
      if (Array.isArray(e.payload)) setCopies(e.payload);
    });
    // An event heard before the answer is newer than it.
    host.sentCopiesWaiting().then(
      (list) => live && !heard && Array.isArray(list) && setCopies(list),
      () => {},
    );
    return () => {
      live = false;
      stop();
    };
  }, [host]);
  const lines = sent_copies_lines(copies, accounts);
  if (lines.length === 0) return null;
  return (
    <div className="sent-copies-waiting" role="status">
      {lines.map((l, i) => (
        <div key={i} className="sent-copies-line">
          {l.text}
          {l.signIn && (
            <button type="button" className="plain-btn" onClick={() => onSignIn(l.signIn!)}>
              Sign In Again…
            </button>
          )}
        </div>
      ))}
    </div>
  );
}

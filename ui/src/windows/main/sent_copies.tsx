// The main window's word on sent messages whose copy in Sent is waiting:
// the host keeps such a copy when the account's mail server could not be
// reached, and files it once the server answers. The count is asked for
// once this listens, so a change the host made before is not missed, and
// follows the host's events from then on.
import { useEffect, useState } from 'react';
import { HostBridge, SENT_COPIES_WAITING_EVENT, subscribe } from '../../bridge';

type Host = Pick<typeof HostBridge, 'sentCopiesWaiting'>;

export function sent_copies_text(n: number): string | null {
  if (n <= 0) return null;
  const what = n === 1 ? 'A sent message is' : `${n} sent messages are`;
  return `${what} waiting for the mail server to file a copy in Sent.`;
}

export function SentCopiesWaiting({ host = HostBridge }: { host?: Host }) {
  const [count, setCount] = useState(0);
  useEffect(() => {
    let live = true;
    let heard = false;
    const stop = subscribe<number>(SENT_COPIES_WAITING_EVENT, (e) => {
      heard = true;
      if (typeof e.payload === 'number') setCount(e.payload);
    });
    // An event heard before the answer is newer than it.
    host.sentCopiesWaiting().then(
      (n) => live && !heard && setCount(n),
      () => {},
    );
    return () => {
      live = false;
      stop();
    };
  }, [host]);
  const text = sent_copies_text(count);
  if (!text) return null;
  return (
    <div className="sent-copies-waiting" role="status">
      {text}
    </div>
  );
}

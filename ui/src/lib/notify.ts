// Desktop notifications through the page's notification interface, which
// the host's notification plugin provides. Never fails: a denied or missing
// permission answers false and shows nothing.
import { in_host, isNotificationPermissionGranted } from '../bridge';
import { NOTIFICATION_SOUNDS } from './settings';

export interface DesktopNotice {
  title: string;
  body: string;
}

async function allowed(): Promise<boolean> {
  if (typeof Notification === 'undefined') return false;
  if (Notification.permission === 'granted') return true;
  if (Notification.permission === 'denied') return false;
  try {
    if (await isNotificationPermissionGranted()) return true;
  } catch {
    // Ask the user below.
  }
  try {
    return (await Notification.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

export async function notify_desktop(items: readonly DesktopNotice[], sound = ''): Promise<boolean> {
  if (!in_host) return false;
  if (!(await allowed())) return false;
  const withSound = (NOTIFICATION_SOUNDS as readonly string[]).includes(sound) ? sound : '';
  items.forEach((item, i) => {
    try {
      const options: NotificationOptions & { sound?: string } = { body: item.body };
      if (i === 0 && withSound) options.sound = withSound;
      new Notification(item.title, options);
    } catch {
      // One notice that cannot be shown does not stop the others.
    }
  });
  return true;
}

// What became of one notice that the person asked to see (Send Test
// Notification): shown by the desktop's notification service, not allowed,
// or not shown, with the host's reason. The host answers within seconds;
// silence past `limit_ms` is no success either.
export type NoticeOutcome = { kind: 'shown' } | { kind: 'not allowed' } | { kind: 'failed'; reason: string };

export async function notify_desktop_checked(item: DesktopNotice, sound = '', limit_ms = 20000): Promise<NoticeOutcome> {
  if (!in_host || !(await allowed())) return { kind: 'not allowed' };
  const withSound = (NOTIFICATION_SOUNDS as readonly string[]).includes(sound) ? sound : '';
  return new Promise<NoticeOutcome>((resolve) => {
    const timer = setTimeout(() => resolve({ kind: 'failed', reason: 'the notification service did not answer' }), limit_ms);
    const settle = (outcome: NoticeOutcome) => {
      clearTimeout(timer);
      resolve(outcome);
    };
    try {
      const options: NotificationOptions & { sound?: string } = { body: item.body };
      if (withSound) options.sound = withSound;
      const notice = new Notification(item.title, options);
      notice.addEventListener('show', () => settle({ kind: 'shown' }));
      notice.addEventListener('error', (e) => {
        const reason = (e as Event & { message?: unknown }).message;
        settle({ kind: 'failed', reason: typeof reason === 'string' && reason ? reason : 'no notification service' });
      });
    } catch (e) {
      settle({ kind: 'failed', reason: String(e) });
    }
  });
}

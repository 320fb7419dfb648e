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

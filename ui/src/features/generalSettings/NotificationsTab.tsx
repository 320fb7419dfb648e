// The Notifications tab: when and for what a desktop notification is shown,
// its sound, and a try.
import { useState } from 'react';
import { HostBridge, IS_MAC, in_host } from '../../bridge';
import { in_sentence } from '../../lib/display';
import { notify_desktop_checked } from '../../lib/notify';
import { NOTIFICATION_SOUNDS, type InterfaceSettings, type NotificationSettings } from '../../lib/settings';
import { Switch } from '../../lib/switch';
import { Radios, Row, type Change } from './rows';
import { NOTIFY_FROM_CHOICES, NOTIFY_SECTIONS } from './tables';
import './generalSettings.css';

const TRY_NOTE = 'Banner style and Focus are set in System Settings → Notifications → Quorvane.';

export function NotificationsTab({
  s, onChange, onSmartTab, notify = notify_desktop_checked,
}: { s: InterfaceSettings; onChange: Change; onSmartTab: () => void; notify?: typeof notify_desktop_checked }) {
  const n = s.notifications;
  const [note, setNote] = useState(TRY_NOTE);
  const set = (changes: Partial<NotificationSettings>) => onChange({ notifications: { ...n, ...changes } });
  const off = !n.enabled;
  const test = async () => {
    if (!in_host) {
      setNote('Notifications are available in the desktop app.');
      return;
    }
    const shown = await notify({ title: 'Quorvane', body: 'This is how new mail will appear.' }, n.sound);
    if (shown.kind === 'shown') setNote(TRY_NOTE);
    else if (shown.kind === 'not allowed')
      setNote('Notifications are turned off for Quorvane. Turn them on in System Settings → Notifications.');
    else setNote(`No notification could be shown: ${in_sentence(shown.reason)}.`);
  };
  return (
    <div className="smart-settings">
      <Row
        label="New mail notifications"
        note="Announces new Inbox mail when you're not already looking at that Inbox."
        control={<Switch label="New mail notifications" on={n.enabled} onChange={(enabled) => set({ enabled })} />}
      />
      {s.smartInbox ? (
        <>
          <h3 className={`settings-section${off ? ' dim' : ''}`}>Notify for Smart Inbox sections</h3>
          {NOTIFY_SECTIONS.map((sec) => (
            <Row
              key={sec.id}
              label={sec.label}
              note={sec.note}
              dim={off}
              control={
                <Switch
                  label={`Notify for ${sec.label}`}
                  on={n.sections[sec.id]}
                  disabled={off}
                  onChange={(v) => set({ sections: { ...n.sections, [sec.id]: v } })}
                />
              }
            />
          ))}
        </>
      ) : (
        <Row
          label="Notify for"
          dim={off}
          note={
            <>
              Turn on the{' '}
              <button type="button" className="link-btn" onClick={onSmartTab}>
                Smart Inbox
              </button>{' '}
              to choose by section instead.
            </>
          }
          control={<Radios label="Notify for" options={NOTIFY_FROM_CHOICES} value={n.from} disabled={off} onChange={(from) => set({ from })} />}
        />
      )}
      {IS_MAC && (
        <Row
          label="Sound"
          dim={off}
          control={
            <select
              aria-label="Sound"
              disabled={off}
              value={n.sound}
              onChange={(e) => {
                set({ sound: e.target.value });
                if (in_host && e.target.value) HostBridge.playSound(e.target.value).catch(() => {});
              }}
            >
              <option value="">None</option>
              {NOTIFICATION_SOUNDS.map((x) => (
                <option key={x} value={x}>
                  {x}
                </option>
              ))}
            </select>
          }
        />
      )}
      <Row
        label="Try it"
        note={note}
        control={
          <button type="button" className="plain-btn nowrap" onClick={() => void test()}>
            Send Test Notification
          </button>
        }
      />
    </div>
  );
}

// The general tabs of the settings: Appearance, Fonts & Colors, Smart Inbox
// and Notifications. Each works on the settings record it is given and
// reports changed keys.
import { useState, type ReactNode } from 'react';
import { HostBridge, IS_MAC, in_host, type AccountConfig } from '../../bridge';
import { notify_desktop } from '../../lib/notify';
import {
  FONT_FAMILIES, FONT_SIZES, MARK_READ_DELAYS, NOTIFICATION_SOUNDS, QUOTE_COLORS, font_style, load_vips, save_vips,
  type FontChoice, type InterfaceSettings, type NotificationSettings, type QuoteColorSettings, type SmartInboxSection, type Theme,
} from '../../lib/settings';
import { Switch } from '../../lib/switch';
import { CloseIcon } from '../../lib/icons';
import { NOTIFY_FROM_CHOICES, NOTIFY_SECTIONS, QUOTE_LEVEL_LABELS, SENDER_BUCKETS, THEME_CHOICES, mark_read_label, vip_address } from './tables';

export type Change = (changes: Partial<InterfaceSettings>) => void;

function Row({ label, note, control, dim }: { label: ReactNode; note?: ReactNode; control?: ReactNode; dim?: boolean }) {
  return (
    <div className={`setting-row${dim ? ' dim' : ''}`}>
      <div className="setting-text">
        <div className="setting-label">{label}</div>
        {note && <div className="muted">{note}</div>}
      </div>
      {control && <div className="setting-control">{control}</div>}
    </div>
  );
}

function Radios<T extends string | number>({
  label, options, value, onChange, disabled,
}: { label: string; options: readonly { id: T; label: string }[]; value: T; onChange: (v: T) => void; disabled?: boolean }) {
  return (
    <div className="segmented" role="radiogroup" aria-label={label}>
      {options.map((o) => (
        <button
          key={String(o.id)}
          type="button"
          role="radio"
          aria-checked={o.id === value}
          className={o.id === value ? 'on' : ''}
          disabled={disabled}
          onClick={() => onChange(o.id)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function AppearanceTab({ s, onChange, theme, contactsRow }: { s: InterfaceSettings; onChange: Change; theme: Theme; contactsRow?: ReactNode }) {
  const dark = theme === 'dark';
  const threading = s.threading;
  return (
    <div className="smart-settings">
      <Row label="Theme" control={<Radios label="Theme" options={THEME_CHOICES} value={s.theme} onChange={(theme) => onChange({ theme })} />} />
      <Row
        label="Light reading pane in dark mode"
        note={dark ? 'Shows messages on a light background.' : 'Applies when the theme is dark.'}
        dim={!dark}
        control={<Switch label="Light reading pane in dark mode" on={s.lightReader} disabled={!dark} onChange={(lightReader) => onChange({ lightReader })} />}
      />
      <Row
        label="Show sender logos"
        note="For senders your mail server verified: their brand logo (BIMI), or else their website's icon. Downloaded from the sender's own domain."
        control={<Switch label="Show sender logos" on={s.showLogos} onChange={(showLogos) => onChange({ showLogos })} />}
      />
      <Row
        label="List preview"
        note="Lines of message text shown under each item in the mailbox."
        control={
          <Radios
            label="List preview"
            options={([1, 2, 3] as const).map((n) => ({ id: n, label: `${n} ${n === 1 ? 'line' : 'lines'}` }))}
            value={s.previewLines}
            onChange={(previewLines) => onChange({ previewLines })}
          />
        }
      />
      <Row
        label="Organize by conversation"
        note="Group replies with the messages they answer. Also in the View menu."
        control={<Switch label="Organize by conversation" on={threading} onChange={(v) => onChange({ threading: v })} />}
      />
      <Row
        label="Expand conversations by default"
        note={threading ? "Show each conversation's messages in the list. Click a conversation's count to fold it." : 'Applies when Organize by conversation is on.'}
        dim={!threading}
        control={
          <Switch label="Expand conversations by default" on={s.expandConversations} disabled={!threading} onChange={(expandConversations) => onChange({ expandConversations })} />
        }
      />
      <div className={`setting-row column${threading ? '' : ' dim'}`}>
        <div className="setting-text">
          <div className="setting-label">How do you want your reading pane to be organized?</div>
          {!threading && <div className="muted">Applies when Organize by conversation is on.</div>}
        </div>
        <div role="radiogroup" aria-label="Reading pane" className="radio-list">
          {(
            [
              ['conversation', 'Show all messages from selected conversation'],
              ['message', 'Show only selected message'],
            ] as const
          ).map(([id, label]) => (
            <label key={id}>
              <input
                type="radio"
                name="reading-pane"
                disabled={!threading}
                checked={(threading ? s.readingPane : 'message') === id}
                onChange={() => onChange({ readingPane: id })}
              />
              {label}
            </label>
          ))}
        </div>
      </div>
      <Row
        label="Mark as read"
        note="How long a message is open before it's marked read. Moving on sooner leaves it unread."
        control={
          <select aria-label="Mark as read" value={s.markReadDelay} onChange={(e) => onChange({ markReadDelay: Number(e.target.value) })}>
            {MARK_READ_DELAYS.map((n) => (
              <option key={n} value={n}>
                {mark_read_label(n)}
              </option>
            ))}
          </select>
        }
      />
      <h3 className="settings-section">Message format</h3>
      <Row
        label="Compose messages in"
        note="You can also change the format of a message in the new message window."
        control={
          <select aria-label="Compose messages in" value={s.composeFormat} onChange={(e) => onChange({ composeFormat: e.target.value as 'html' | 'plain' })}>
            <option value="html">HTML</option>
            <option value="plain">Plain Text</option>
          </select>
        }
      />
      <div className="setting-row column">
        <div className="muted">Choose whether to show the From and Bcc fields when composing a message.</div>
        <div className="radio-list">
          <label>
            <input type="checkbox" checked={s.alwaysShowBcc} onChange={(e) => onChange({ alwaysShowBcc: e.target.checked })} />
            Always show Bcc
          </label>
          <label>
            <input type="checkbox" checked={s.alwaysShowFrom} onChange={(e) => onChange({ alwaysShowFrom: e.target.checked })} />
            Always show From
          </label>
        </div>
      </div>
      {contactsRow}
    </div>
  );
}

export function FontPicker({ label, sample, choice, onChange }: { label: string; sample: string; choice: FontChoice; onChange: (c: FontChoice) => void }) {
  return (
    <div className="font-picker">
      <div className="setting-label">{label}</div>
      <div className="font-controls">
        <select aria-label={`${label} font`} value={choice.family} onChange={(e) => onChange({ ...choice, family: e.target.value })}>
          {FONT_FAMILIES.map((f) => (
            <option key={f.id} value={f.id}>
              {f.label}
            </option>
          ))}
          <option value="custom">Custom…</option>
        </select>
        <select aria-label={`${label} size`} value={choice.size} onChange={(e) => onChange({ ...choice, size: Number(e.target.value) })}>
          {FONT_SIZES.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
        {choice.family === 'custom' && (
          <input
            aria-label={`${label} custom font name`}
            placeholder="Font name, e.g. IBM Plex Sans"
            value={choice.custom ?? ''}
            onChange={(e) => onChange({ ...choice, custom: e.target.value })}
          />
        )}
      </div>
      <div className="font-sample" style={font_style(choice)}>
        {sample}
      </div>
    </div>
  );
}

export function QuoteColorSetting({ value, onChange }: { value: QuoteColorSettings; onChange: (q: QuoteColorSettings) => void }) {
  const css = (i: number) => QUOTE_COLORS.find((c) => c.id === value.levels[i])?.css ?? QUOTE_COLORS[0].css;
  return (
    <div className="quote-colors">
      <label>
        <input type="checkbox" checked={value.enabled} onChange={(e) => onChange({ ...value, enabled: e.target.checked })} />
        Color quoted text
      </label>
      <div className={`quote-pickers${value.enabled ? '' : ' dim'}`}>
        {QUOTE_LEVEL_LABELS.map((name, i) => (
          <div className="quote-picker" key={name}>
            <span className="swatch" style={{ background: css(i) }} />
            <select
              aria-label={`${name} color`}
              disabled={!value.enabled}
              value={value.levels[i] ?? QUOTE_COLORS[0].id}
              onChange={(e) => onChange({ ...value, levels: [0, 1, 2].map((j) => (j === i ? e.target.value : value.levels[j] ?? QUOTE_COLORS[0].id)) })}
            >
              {QUOTE_COLORS.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.label}
                </option>
              ))}
            </select>
          </div>
        ))}
        <div className="quote-preview" aria-hidden="true">
          {QUOTE_LEVEL_LABELS.map((name, n) => (
            <div key={name} className="quote-line" style={{ paddingLeft: 20 * n + 12, color: css(n) }}>
              {Array.from({ length: n + 1 }, (_, k) => (
                <span key={k} className="quote-bar" style={{ left: 20 * k, background: css(k) }} />
              ))}
              {name}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

export function FontsColorsTab({ s, onChange }: { s: InterfaceSettings; onChange: Change }) {
  return (
    <div className="smart-settings">
      <FontPicker
        label="Reading"
        sample="Thanks for the update. I'll review the itinerary tonight and confirm by morning."
        choice={s.readingFont}
        onChange={(readingFont) => onChange({ readingFont })}
      />
      <FontPicker label="Writing" sample="Hi Sam, good to hear from you. Talk soon!" choice={s.writingFont} onChange={(writingFont) => onChange({ writingFont })} />
      <p className="muted">Reading applies to plain-text emails and is the default for HTML emails that don't set their own fonts.</p>
      <QuoteColorSetting value={s.quoteColors} onChange={(quoteColors) => onChange({ quoteColors })} />
    </div>
  );
}

export function SmartInboxTab({
  s, onChange, accounts, onVipsChanged,
}: { s: InterfaceSettings; onChange: Change; accounts: AccountConfig[]; onVipsChanged: (accountId: string) => void }) {
  // The chosen account's stored set, read when the tab opens and when the
  // account changes.
  const read = (id: string) => ({ accountId: id, vips: id ? [...load_vips(id)].sort() : [] });
  const [{ accountId, vips }, setChosen] = useState(() => read(accounts[0]?.id ?? ''));
  const setAccountId = (id: string) => setChosen(read(id));
  const [text, setText] = useState('');
  const store = (next: string[]) => {
    setChosen({ accountId, vips: [...next].sort() });
    save_vips(accountId, next);
    onVipsChanged(accountId);
  };
  const senders = Object.keys(s.smartInboxSenders).sort();
  return (
    <div className="smart-settings">
      <Row
        label="Smart Inbox"
        note="Sorts your Inbox: VIPs and people first, then receipts and alerts in a Notifications card, and newsletters and marketing in a Newsletters card you can clear all at once."
        control={<Switch label="Smart Inbox" on={s.smartInbox} onChange={(smartInbox) => onChange({ smartInbox })} />}
      />
      <div className={`smart-explain${s.smartInbox ? '' : ' dim'}`}>
        <ul>
          <li><b>VIP:</b> senders on your VIP list, at the top.</li>
          <li><b>Personal:</b> people you write to, conversations you've replied in, and anything that isn't clearly automated.</li>
          <li><b>Notifications:</b> receipts, shipping, security codes and other automatic messages.</li>
          <li><b>Newsletters:</b> mailing lists and marketing.</li>
        </ul>
        <p className="muted">Applies to the Inbox. Hover over a message to see why it's where it is, and right-click it to move its sender.</p>
      </div>
      <h3 className="settings-section">VIP senders</h3>
      {accounts.length > 1 && (
        <select aria-label="Account" value={accountId} onChange={(e) => setAccountId(e.target.value)}>
          {accounts.map((a) => (
            <option key={a.id} value={a.id}>
              {a.name} ({a.email})
            </option>
          ))}
        </select>
      )}
      {vips.length === 0 ? (
        <p className="muted">No VIPs yet. Add an address, or use Add Sender to VIP on a message.</p>
      ) : (
        <ul className="vip-list">
          {vips.map((v) => (
            <li key={v}>
              <span>{v}</span>
              <button type="button" className="icon-btn" title={`Remove ${v}`} aria-label={`Remove ${v}`} onClick={() => store(vips.filter((x) => x !== v))}>
                <CloseIcon size={13} />
              </button>
            </li>
          ))}
        </ul>
      )}
      <form
        className="vip-add"
        onSubmit={(e) => {
          e.preventDefault();
          const v = vip_address(text);
          if (!v || !accountId) return;
          if (!vips.includes(v)) store([...vips, v]);
          setText('');
        }}
      >
        <input aria-label="Add a VIP" placeholder="ann@example.com" value={text} onChange={(e) => setText(e.target.value)} />
        <button type="submit" className="plain-btn" disabled={!text.trim()}>
          Add VIP
        </button>
      </form>
      <h3 className="settings-section">Senders you've placed</h3>
      {senders.length === 0 ? (
        <p className="muted">None. Right-click a message in the Inbox and choose Move Sender to.</p>
      ) : (
        <ul className="vip-list">
          {senders.map((addr) => (
            <li key={addr}>
              <span>{addr}</span>
              <select
                aria-label={`Bucket for ${addr}`}
                value={s.smartInboxSenders[addr]}
                onChange={(e) => onChange({ smartInboxSenders: { ...s.smartInboxSenders, [addr]: e.target.value as SmartInboxSection } })}
              >
                {SENDER_BUCKETS.map((b) => (
                  <option key={b.id} value={b.id}>
                    {b.label}
                  </option>
                ))}
              </select>
              <button
                type="button"
                className="icon-btn"
                title={`Let Smart Inbox decide for ${addr}`}
                aria-label={`Let Smart Inbox decide for ${addr}`}
                onClick={() => {
                  const { [addr]: _gone, ...rest } = s.smartInboxSenders;
                  onChange({ smartInboxSenders: rest });
                }}
              >
                <CloseIcon size={13} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

const TRY_NOTE = 'Banner style and Focus are set in System Settings → Notifications → Quorvane.';

export function NotificationsTab({
  s, onChange, onSmartTab, notify = notify_desktop,
}: { s: InterfaceSettings; onChange: Change; onSmartTab: () => void; notify?: typeof notify_desktop }) {
  const n = s.notifications;
  const [note, setNote] = useState(TRY_NOTE);
  const set = (changes: Partial<NotificationSettings>) => onChange({ notifications: { ...n, ...changes } });
  const off = !n.enabled;
  const test = async () => {
    if (!in_host) {
      setNote('Notifications are available in the desktop app.');
      return;
    }
    const ok = await notify([{ title: 'Quorvane', body: 'This is how new mail will appear.' }], n.sound);
    setNote(ok ? TRY_NOTE : 'Notifications are turned off for Quorvane. Turn them on in System Settings → Notifications.');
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

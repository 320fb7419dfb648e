// The Appearance tab: theme, reading pane, list, conversations, marking
// read and where messages are composed.
import type { ReactNode } from 'react';
import { MARK_READ_DELAYS, type InterfaceSettings, type Theme } from '../../lib/settings';
import { Switch } from '../../lib/switch';
import { Radios, Row, type Change } from './rows';
import { THEME_CHOICES, mark_read_label } from './tables';
import './generalSettings.css';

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

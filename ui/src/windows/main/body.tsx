// The reader's body slot. Until the shared message-body frame is in place,
// plain text is shown as text and HTML in a frame that runs no script.
import type { MessageDetail } from '../../bridge/types';
import type { InterfaceSettings } from '../../lib/settings';
import { font_style } from '../../lib/settings';

export function MessageBody({ message, dark, settings }: { message: MessageDetail; dark: boolean; settings: InterfaceSettings }) {
  if (message.html)
    return <iframe className="mail-frame html" sandbox="" title="Message" srcDoc={message.html} style={{ minHeight: 480 }} />;
  return (
    <div className="plain-body reading-area" data-theme={dark ? 'dark' : 'light'} style={font_style(settings.readingFont, 15)}>
      {message.text ?? ''}
    </div>
  );
}

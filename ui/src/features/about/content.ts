// What the About box lists: what the application offers, and the open-source
// components it is built with.

export const MAKER = 'The Quorvane developers';
export const LEGAL_NOTICE = '© 2026 The Quorvane developers. All rights reserved.';

// One sentence per feature, split at every full stop; so no item may hold a
// full stop of its own.
const WHATS_NEW_TEXT =
  'iCloud Mail, Gmail, Microsoft 365 and any IMAP account in one window. ' +
  'Gmail and Microsoft sign-in in your browser with OAuth 2 and PKCE. ' +
  'Gmail app passwords and iCloud app-specific passwords. ' +
  'Your own OAuth client or app registration when you need one. ' +
  'Passwords and sign-in tokens kept in the system keyring, never in files. ' +
  'The login checked before an account is added. ' +
  'Edit an account\'s name, sender name and password, or sign in again. ' +
  'Push mail: IMAP IDLE for IMAP accounts; quick checks for Microsoft accounts. ' +
  'The folder list and first page shown at once from the cache, then refreshed live. ' +
  'Microsoft accounts through Microsoft Graph, with polite handling of rate limits. ' +
  'Organize by conversation, with your replies from Sent merged in. ' +
  'Expand or fold conversations right in the message list. ' +
  'A VIP list per account, with a VIP view in the sidebar. ' +
  'Pin messages to the top of a folder. ' +
  'Filters for unread, flagged and pinned messages. ' +
  'Search in the current folder, on the server. ' +
  'Sender logos from verified brand records (BIMI) or the sender’s website. ' +
  'A mark-as-read delay of your choosing, or never. ' +
  'Messages around the selection are fetched ahead, so they open instantly. ' +
  'Message bodies sanitised and shown in a sandboxed frame. ' +
  'Dark mode for messages, with a light reading pane if you prefer. ' +
  'Coloured quote levels in the colours you pick. ' +
  'Reading and writing fonts of your choice. ' +
  'Calendar invitations shown as cards with time and place. ' +
  'Attachments saved to Downloads under a name of their own, never executable. ' +
  'Attachments opened with their application; programs and scripts are refused. ' +
  'Compose in HTML with a format bar, or in plain text. ' +
  'Drafts saved to the server every few seconds while you write. ' +
  'Reply, reply all and forward with the original quoted. ' +
  'Address suggestions from people you have written to and from your mail. ' +
  'Send from your aliases, with a default From address per account. ' +
  'Find your Gmail send-as addresses and Microsoft proxy addresses. ' +
  'A signature library shared by every account, with a default per account. ' +
  'Import a signature from an HTML file. ' +
  'Signatures above or below the quoted text, in your writing font if you like. ' +
  'Sent copies filed in Sent automatically. ' +
  'Microsoft accounts send through Graph, with attachments up to 3 MB. ' +
  'New mail notifications, for all mail or VIPs only. ' +
  'An unread count on the application icon. ' +
  'Keyboard navigation through the list with the arrow keys and j and k. ' +
  'Select many messages with Shift and Ctrl, or all of them with Ctrl+A. ' +
  'Light, dark or system theme, in every window. ' +
  'Resizable sidebar and message list, remembered between runs. ' +
  'Zoom in every window, remembered between runs. ' +
  'Links open in your browser; mailto links open a new message. ';

export const WHATS_NEW: readonly string[] = WHATS_NEW_TEXT.split('.')
  .map((s) => s.trim())
  .filter((s) => s !== '');

export interface Acknowledgement {
  name: string;
  owner: string;
  license: string;
}

export const ACKNOWLEDGEMENTS: readonly Acknowledgement[] = [
  { name: 'WebKitGTK and GTK', owner: 'The WebKitGTK and GTK contributors', license: 'LGPL-2.1-or-later and BSD-2-Clause' },
  { name: 'React', owner: 'Meta Platforms, Inc. and affiliates', license: 'MIT' },
  { name: 'DOMPurify', owner: 'Cure53 and other contributors', license: 'Apache-2.0 or MPL-2.0' },
  { name: 'Boost.Asio', owner: 'Christopher M. Kohlhoff', license: 'BSL-1.0' },
  { name: 'Quorvane IMAP client', owner: 'The Quorvane developers', license: 'Quorvane license' },
  { name: 'Quorvane SMTP client and message builder', owner: 'The Quorvane developers', license: 'Quorvane license' },
  { name: 'GMime', owner: 'Jeffrey Stedfast and contributors', license: 'LGPL-2.1-or-later' },
  { name: 'libcurl', owner: 'Daniel Stenberg and contributors', license: 'curl' },
  { name: 'OpenSSL', owner: 'The OpenSSL Project Authors', license: 'Apache-2.0' },
  { name: 'libcrypto', owner: 'The OpenSSL Project Authors', license: 'Apache-2.0' },
  { name: 'ca-certificates', owner: 'Debian ca-certificates maintainers, with Mozilla’s CA data', license: 'MPL-2.0' },
  { name: 'libsecret', owner: 'The GNOME Project', license: 'LGPL-2.1-or-later' },
  { name: 'nlohmann/json', owner: 'Niels Lohmann', license: 'MIT' },
];

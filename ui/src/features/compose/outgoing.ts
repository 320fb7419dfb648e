// The outgoing message of a compose window at one moment: its addresses
// read from the three texts, its bodies, its threading fields and the
// content of every attachment chip.
import type { EmailAddress, OutgoingAttachment, OutgoingMessage } from '../../bridge/types';
import { parse_addresses } from '../../lib/display';
import { error_text } from '../../lib/error_text';
import type { ComposeAttachment, SenderChoice } from './types';

export interface Threading {
  inReplyTo: string | null;
  references: string[];
  replyToMessageId: string | null;
}

export interface OutgoingInput {
  from: SenderChoice;
  primary: string;
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  bodies: { html: string; text: string };
  threading: Threading;
  attachments: readonly ComposeAttachment[];
}

// What a build fails with when a carried attachment's content cannot be
// read (its message is gone from where it was listed): nothing else is
// saved or sent in its place.
export const unreadable_attachment = (name: string, e: unknown) => `Couldn't read the attachment ${name}: ${error_text(e)}`;
export const is_unreadable_attachment = (e: unknown): e is string => typeof e === 'string' && e.startsWith("Couldn't read the attachment ");

// The content of carried attachments, fetched once per window and kept by
// key, so that repeated autosaves and the send do not fetch them again.
export class AttachmentContents {
  private cache = new Map<string, Promise<string>>();
  private done: Map<string, string>;

  constructor(
    private fetch: (from: NonNullable<ComposeAttachment['from']>) => Promise<string>,
    // Told each content once fetched.
    private fetched: (key: string, data: string) => void = () => {},
    // Contents had before, by key.
    had: ReadonlyMap<string, string> = new Map(),
  ) {
    this.done = new Map(had);
  }

  cached(key: string): string | undefined {
    return this.done.get(key);
  }

  content(a: ComposeAttachment): Promise<string> {
    if (a.data !== undefined) return Promise.resolve(a.data);
    const have = this.done.get(a.key);
    if (have !== undefined) return Promise.resolve(have);
    const from = a.from;
    if (!from) return Promise.resolve('');
    let p = this.cache.get(a.key);
    if (!p) {
      p = this.fetch(from).then(
        (data) => {
          this.done.set(a.key, data);
          this.fetched(a.key, data);
          return data;
        },
        (e) => {
          // A failed fetch is not kept: the next build asks again.
          this.cache.delete(a.key);
          throw unreadable_attachment(a.name, e);
        },
      );
      this.cache.set(a.key, p);
    }
    return p;
  }
}

export async function build_outgoing_message(input: OutgoingInput, contents: AttachmentContents): Promise<OutgoingMessage> {
  const attachments: OutgoingAttachment[] = [];
  for (const a of input.attachments)
    attachments.push({ name: a.name, mimeType: a.mimeType, data: await contents.content(a) });
  const from: EmailAddress | null =
    input.from.email.toLowerCase() === input.primary.toLowerCase() ? null : { name: input.from.name, email: input.from.email };
  return {
    from,
    to: parse_addresses(input.to),
    cc: parse_addresses(input.cc),
    bcc: parse_addresses(input.bcc),
    subject: input.subject,
    html: input.bodies.html,
    text: input.bodies.text,
    inReplyTo: input.threading.inReplyTo,
    references: input.threading.references,
    replyToMessageId: input.threading.replyToMessageId,
    attachments,
  };
}

// The lower-cased addresses of To, Cc and Bcc, in that order.
export function sent_recipients(m: Pick<OutgoingMessage, 'to' | 'cc' | 'bcc'>): string[] {
  return [...m.to, ...m.cc, ...m.bcc].map((a) => a.email.toLowerCase());
}

// The outgoing message of a compose window at one moment: its addresses
// read from the three texts, its bodies, its threading fields and the
// content of every attachment chip.
import type { EmailAddress, OutgoingAttachment, OutgoingMessage } from '../../bridge/types';
import { in_sentence, parse_addresses } from '../../lib/display';
import { error_text } from '../../lib/error_text';
import type { AttachmentSource, ComposeAttachment, SenderChoice } from './types';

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
// Said once: a host's text that names the attachment already stands as it
// is, with the name isolated as in the app's own sentences.
export function unreadable_attachment(name: string, e: unknown): string {
  const text = error_text(e);
  const head = `Couldn't read the attachment ${name}`;
  const rest = text.startsWith(`${head}:`) ? text.slice(head.length) : `: ${text}`;
  return `Couldn't read the attachment ${in_sentence(name)}${rest}`;
}
export const is_unreadable_attachment = (e: unknown): e is string => typeof e === 'string' && e.startsWith("Couldn't read the attachment ");

// One part as the host answers it: its content (base64), or why it could
// not be read.
export type PartResult = { data: string } | { error: string };
// Reads the parts `attachmentIds` of the message `from` names, from one
// read of that message, answered in the order asked.
export type PartsFetch = (from: AttachmentSource, attachmentIds: string[]) => Promise<PartResult[]>;

// The message a carried attachment is read from: its folder, its id and
// the UIDVALIDITY that id was listed under.
const source_key = (f: AttachmentSource) => `${f.folderId}\n${f.messageId}\n${f.uidValidity ?? ''}`;

// The content of carried attachments, fetched once per window and kept by
// key, so that repeated autosaves and the send do not fetch them again.
// The chips asked for together are read with one call per message they
// come from: a forward of many attachments reads its message once.
export class AttachmentContents {
  private pending = new Map<string, Promise<string>>();
  // Keys whose read failed: asked again by the next build, not by this one.
  private failed = new Set<string>();
  private done: Map<string, string>;

  constructor(
    private fetch: PartsFetch,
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

  // Whether the last read of the attachment `key` failed.
  failed_read(key: string): boolean {
    return this.failed.has(key);
  }

  // Asks for every carried attachment of `list` that is neither had nor
  // asked for yet (a failed read is asked again), one call per message.
  load(list: readonly ComposeAttachment[]): void {
    const groups = new Map<string, ComposeAttachment[]>();
    for (const a of list)
      if (this.failed.delete(a.key)) this.pending.delete(a.key);
    for (const a of list) {
      if (a.data !== undefined || !a.from || this.done.has(a.key) || this.pending.has(a.key)) continue;
      const key = source_key(a.from);
      const group = groups.get(key);
      if (group) group.push(a);
      else groups.set(key, [a]);
    }
    for (const group of groups.values()) {
      const asked = this.fetch(group[0].from!, group.map((a) => a.from!.attachmentId));
      group.forEach((a, i) => {
        const p = asked.then(
          (parts) => {
            const part = parts[i];
            if (!part) throw 'Attachment not found';
            if ('error' in part) throw part.error;
            this.done.set(a.key, part.data);
            this.fetched(a.key, part.data);
            return part.data;
          },
        ).catch((e: unknown) => {
          // A failed fetch is not kept: the next build asks again.
          if (this.pending.get(a.key) === p) this.failed.add(a.key);
          throw unreadable_attachment(a.name, e);
        });
        // Read ahead of any build: a failure is answered to whoever asks.
        p.catch(() => {});
        this.pending.set(a.key, p);
      });
    }
  }

  content(a: ComposeAttachment): Promise<string> {
    if (a.data !== undefined) return Promise.resolve(a.data);
    const have = this.done.get(a.key);
    if (have !== undefined) return Promise.resolve(have);
    if (!a.from) return Promise.resolve('');
    if (!this.pending.has(a.key)) this.load([a]);
    return this.pending.get(a.key)!;
  }
}

export async function build_outgoing_message(input: OutgoingInput, contents: AttachmentContents): Promise<OutgoingMessage> {
  const attachments: OutgoingAttachment[] = [];
  contents.load(input.attachments);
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

// The signature library's pure changes: each answers a whole new library.
import type { Signature, SignatureSettings } from '../../bridge';
import { FONT_FAMILIES, type FontChoice } from '../../lib/settings';

export function signature_preview_text(html: string): string {
  const spaced = html.replace(/<br\s*\/?>|<\/div>|<\/p>|<\/li>/gi, ' ');
  const doc = new DOMParser().parseFromString(spaced, 'text/html');
  return (doc.body.textContent ?? '').replace(/\s+/g, ' ').trim();
}

export function writing_font_label(font: FontChoice): string {
  const family =
    font.family === 'custom' ? font.custom?.trim() || 'Custom' : FONT_FAMILIES.find((f) => f.id === font.family)?.label ?? 'System';
  return `${family} ${font.size}`;
}

export function add_signature(lib: SignatureSettings, id: string, name?: string, html = ''): SignatureSettings {
  const sig: Signature = { id, name: name ?? `Signature ${lib.signatures.length + 1}`, html };
  return { ...lib, signatures: [...lib.signatures, sig] };
}

// The name an imported file gives: without a final ".html" or ".htm".
export function imported_name(fileName: string): string {
  return fileName.replace(/\.html?$/i, '') || 'Imported signature';
}

export function update_signature(lib: SignatureSettings, id: string, change: Partial<Signature>): SignatureSettings {
  return { ...lib, signatures: lib.signatures.map((s) => (s.id === id ? { ...s, ...change } : s)) };
}

// Removes the signature and every account default naming it; answers the
// id now selected: the one at the deleted one's place, else the last, else null.
export function delete_signature(lib: SignatureSettings, id: string): { lib: SignatureSettings; selected: string | null } {
  const at = lib.signatures.findIndex((s) => s.id === id);
  const signatures = lib.signatures.filter((s) => s.id !== id);
  const accountDefaults = Object.fromEntries(Object.entries(lib.accountDefaults).filter(([, v]) => v !== id));
  const next = signatures[at] ?? signatures[signatures.length - 1] ?? null;
  return { lib: { ...lib, signatures, accountDefaults }, selected: next ? next.id : null };
}

export function set_account_default(lib: SignatureSettings, accountId: string, signatureId: string | null): SignatureSettings {
  const accountDefaults = { ...lib.accountDefaults };
  if (signatureId) accountDefaults[accountId] = signatureId;
  else delete accountDefaults[accountId];
  return { ...lib, accountDefaults };
}

// Only web links, mail and telephone links are made from the prompt.
export function link_address(answer: string | null): string | null {
  const v = (answer ?? '').trim();
  return /^(https?|mailto|tel):/i.test(v) ? v : null;
}

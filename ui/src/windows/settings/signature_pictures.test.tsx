import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { SignatureSettings } from '../../bridge';
import { sanitize_signature_html } from '../../features/body';
import { IMAGE_NOT_KEPT, keep_page_images } from '../../features/editor/pasted_images';
import { SignatureLibraryEditor } from '../../features/signatures';

// A picture pasted into a signature: the engine holds a bitmap from the
// clipboard at a "blob:" address that lives only as long as the page; a
// copied "data:" picture holds its bytes already. What is stored is what
// later starts with the library and goes into a message.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==';
const GIF = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';

// The page draws a readable blob: picture as PNG; one it cannot read fails.
const stubs: [object, string, PropertyDescriptor | undefined][] = [];
function stub(proto: object, name: string, desc: PropertyDescriptor) {
  stubs.push([proto, name, Object.getOwnPropertyDescriptor(proto, name)]);
  Object.defineProperty(proto, name, { configurable: true, ...desc });
}
beforeAll(() => {
  stub(HTMLImageElement.prototype, 'decode', {
    value(this: HTMLImageElement) {
      return this.getAttribute('src')?.includes('gone') ? Promise.reject(new Error('revoked')) : Promise.resolve();
    },
  });
  stub(HTMLImageElement.prototype, 'naturalWidth', { get: () => 1 });
  stub(HTMLImageElement.prototype, 'naturalHeight', { get: () => 1 });
  stub(HTMLCanvasElement.prototype, 'getContext', { value: () => ({ drawImage() {} }) });
  stub(HTMLCanvasElement.prototype, 'toDataURL', { value: () => PNG });
});
afterAll(() => {
  for (const [proto, name, desc] of stubs.reverse())
    if (desc) Object.defineProperty(proto, name, desc);
    else delete (proto as Record<string, unknown>)[name];
});
afterEach(cleanup);

function Harness({ onChange }: { onChange: (l: SignatureSettings) => void }) {
  const [value, setValue] = useState<SignatureSettings>({
    signatures: [{ id: 's1', name: 'Work', html: '' }],
    accountDefaults: {},
    placeAboveQuote: true,
    matchFont: false,
  });
  return (
    <SignatureLibraryEditor
      value={value}
      accounts={[]}
      writingFont={{ family: 'system', size: 14 }}
      onChange={(l) => {
        setValue(l);
        onChange(l);
      }}
      sanitize={sanitize_signature_html}
      keepPictures={keep_page_images}
    />
  );
}

describe('a picture pasted into a signature is stored with its bytes', () => {
  it.each<[string, string, string, string | null]>([
    ['a copied data: picture', `Mia<img src="${GIF}">`, `Mia<img src="${GIF}">`, null],
    ['a bitmap pasted from the clipboard', 'Mia<img src="blob:qv/1">', `Mia<img src="${PNG}">`, null],
    ['two bitmaps and a data: picture', '<img src="blob:qv/1">Mia<img src="blob:qv/2">' + `<img src="${GIF}">`, `<img src="${PNG}">Mia<img src="${PNG}"><img src="${GIF}">`, null],
    ['a bitmap whose bytes cannot be read goes, and the person is told', 'Mia<img src="blob:qv/gone">', 'Mia', IMAGE_NOT_KEPT],
  ])('%s', async (_n, pasted, stored, told) => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const box = screen.getByLabelText('Signature') as HTMLDivElement;
    await act(async () => {
      box.innerHTML = pasted;
      fireEvent.input(box);
      await new Promise((r) => setTimeout(r, 20));
    });
    const kept = onChange.mock.calls.map((c) => (c[0] as SignatureSettings).signatures[0].html);
    expect(kept.at(-1)).toBe(stored);
    // No stored state ever held an image without its source.
    expect(kept.filter((h) => /<img(?![^>]*src=)/.test(h))).toEqual([]);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(told);
  });
});

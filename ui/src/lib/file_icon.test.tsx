import { render, waitFor } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { FakeHost, loadBridge } from '../bridge/fakeHost';

afterEach(() => {
  delete window.__QUORVANE__;
});

async function load(host: FakeHost) {
  await loadBridge(host);
  return import('./file_icon');
}

it.each([
  ['report.PDF', 'pdf'],
  ['archive.tar.gz', 'gz'],
  ['no-extension', null],
  ['trailing.', null],
  ['x.abcdefghijklmnopq', null],
])('file_extension(%s)', async (name, ext) => {
  const { file_extension } = await load(new FakeHost());
  expect(file_extension(name)).toBe(ext);
});

it('a null answer shows the drawn glyph, and each extension is asked once', async () => {
  const host = new FakeHost();
  host.answer = () => null;
  const { AttachmentIcon } = await load(host);
  const { container } = render(
    <>
      <AttachmentIcon name="a.pdf" />
      <AttachmentIcon name="b.PDF" size={24} />
    </>,
  );
  await waitFor(() => expect(host.calls.length).toBe(1));
  expect(host.calls[0]).toMatchObject({ cmd: 'file_icon', payload: { extension: 'pdf' } });
  const glyphs = container.querySelectorAll('svg.attachment-icon');
  expect(glyphs.length).toBe(2);
  expect(glyphs[1].getAttribute('width')).toBe('24');
  expect(container.querySelector('img')).toBeNull();
});

it('a failure is cached as null; an answer shows as an image', async () => {
  const host = new FakeHost();
  host.answer = (_c, p) => {
    if (p.extension === 'doc') throw 'no icon';
    return 'data:image/png;base64,AAAA';
  };
  const { AttachmentIcon, cached_file_icon } = await load(host);
  expect(await cached_file_icon('doc')).toBeNull();
  expect(await cached_file_icon('doc')).toBeNull();
  expect(host.calls.length).toBe(1);
  const { container } = render(<AttachmentIcon name="x.png" />);
  await waitFor(() => expect(container.querySelector('img.attachment-icon')).not.toBeNull());
  const img = container.querySelector('img')!;
  expect(img.getAttribute('alt')).toBe('');
  expect(img.getAttribute('draggable')).toBe('false');
});

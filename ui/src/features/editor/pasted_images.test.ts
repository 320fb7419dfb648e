import { describe, expect, it } from 'vitest';
import { IMAGE_NOT_KEPT, keep_page_images } from './pasted_images';
import { parse_fragment } from './convert';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

describe('images the page holds at a blob: address take their bytes', () => {
  it.each<[string, string, Record<string, string>, string, string[]]>([
    ['a pasted screenshot', 'a<img src="blob:qv/1">b', { 'blob:qv/1': PNG }, `a<img src="${PNG}">b`, []],
    ['an image of the web stays a web image', '<img src="https://x.test/a.png">', {}, '<img src="https://x.test/a.png">', []],
    ['an image whose bytes cannot be read goes, and the person is told', 'a<img src="blob:qv/gone">b', {}, 'ab', [IMAGE_NOT_KEPT]],
    ['bytes that are no image go too', '<img src="blob:qv/2">', { 'blob:qv/2': 'data:text/html;base64,PGI+' }, '', [IMAGE_NOT_KEPT]],
  ])('%s', async (_n, html, blobs, want, told) => {
    const root = parse_fragment(html);
    const heard: string[] = [];
    await keep_page_images(root, (m) => heard.push(m), async (img) => {
      const url = img.getAttribute('src')!;
      if (!(url in blobs)) throw new Error('revoked');
      return blobs[url];
    });
    expect(root.innerHTML).toBe(want);
    expect(heard).toEqual(told);
  });
});

// Images pasted or dropped into the editor from the clipboard (a
// screenshot): the engine holds each at a "blob:" address, which lives only
// as long as the page and which no message, draft or kept copy of the
// window can carry (the sanitiser drops it, leaving an empty <img>). Each
// such image takes its bytes into its own "data:" URL where it stands; the
// host sends it as an inline part of the message. An image whose bytes
// cannot be read goes, and the person is told so at once.

export const IMAGE_NOT_KEPT = "An image you pasted couldn't be read, so it was taken out of the message. Try pasting it again.";

const HELD_BY_PAGE = 'img[src^="blob:"]';

export function holds_page_images(root: Element): boolean {
  return root.querySelector(HELD_BY_PAGE) !== null;
}

// The picture an image shows as a PNG "data:" URL, drawn once it has
// loaded. (The page's policy lets it show "blob:" images, not fetch them;
// the engine hands a pasted picture over as PNG anyway.)
export async function read_as_data_url(img: HTMLImageElement): Promise<string> {
  await img.decode();
  const canvas = img.ownerDocument.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const g = canvas.getContext('2d');
  if (!g || !canvas.width || !canvas.height) throw new Error('no picture');
  g.drawImage(img, 0, 0);
  return canvas.toDataURL('image/png');
}

// Gives every image of `root` held at a "blob:" address its bytes; answers
// once all are done. `told` hears of images that had to go.
export async function keep_page_images(
  root: Element,
  told: (message: string) => void,
  read: (img: HTMLImageElement) => Promise<string> = read_as_data_url,
): Promise<void> {
  const images = Array.from(root.querySelectorAll<HTMLImageElement>(HELD_BY_PAGE));
  let lost = false;
  await Promise.all(
    images.map(async (img) => {
      const url = img.getAttribute('src') ?? '';
      const data = await read(img).catch(() => '');
      // Another pass may have done it meanwhile.
      if (img.getAttribute('src') !== url) return;
      if (/^data:image\//i.test(data)) img.setAttribute('src', data);
      else {
        img.remove();
        lost = true;
      }
    }),
  );
  if (lost) told(IMAGE_NOT_KEPT);
}

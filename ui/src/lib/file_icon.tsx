// The icon of an attachment: the host's icon for the file's extension when it
// has one (asked once per extension for the window's life, a failure kept as
// null), else the drawn document glyph. This platform's host answers null, so
// the drawn glyph is what users see.
import { useEffect, useState } from 'react';
import { HostBridge } from '../bridge';
import { DocumentIcon } from './icons';

const cache = new Map<string, Promise<string | null>>();

export function cached_file_icon(extension: string): Promise<string | null> {
  let p = cache.get(extension);
  if (!p) {
    p = HostBridge.fileIcon(extension).then(
      (v) => (typeof v === 'string' ? v : null),
      () => null,
    );
    cache.set(extension, p);
  }
  return p;
}

// One to sixteen letters or digits after the last "." that ends the name.
export function file_extension(name: string): string | null {
  const m = /\.([A-Za-z0-9]{1,16})$/.exec(name ?? '');
  return m ? m[1].toLowerCase() : null;
}

export function AttachmentIcon({ name, size = 16 }: { name: string; size?: number }) {
  const ext = file_extension(name);
  const [icon, setIcon] = useState<{ ext: string; url: string } | null>(null);
  useEffect(() => {
    if (!ext) return;
    let live = true;
    cached_file_icon(ext).then((url) => {
      if (live && url) setIcon({ ext, url });
    });
    return () => {
      live = false;
    };
  }, [ext]);
  // An icon answered for an earlier name is never shown for this one.
  if (icon && icon.ext === ext)
    return <img className="attachment-icon" src={icon.url} alt="" width={size} height={size} draggable={false} />;
  return <DocumentIcon className="attachment-icon" size={size} />;
}

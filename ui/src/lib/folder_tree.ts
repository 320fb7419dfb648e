// The folder listing is a flattened tree: a folder's children come right
// after it, one level deeper, before the next folder at its own depth or
// above.
import type { Folder } from '../bridge/types';

// The folders directly inside a parent (null: the top level).
export function child_folders(folders: readonly Folder[], parentId: string | null): Folder[] {
  if (parentId === null) return folders.filter((f) => f.depth === 0);
  const at = folders.findIndex((f) => f.id === parentId);
  if (at < 0) return [];
  const parent = folders[at];
  const out: Folder[] = [];
  for (const f of folders.slice(at + 1)) {
    if (f.depth <= parent.depth) break;
    if (f.depth === parent.depth + 1) out.push(f);
  }
  return out;
}

// The list header's button that empties a Trash or Junk folder for good.
import type { Folder } from '../../bridge/types';
import { in_sentence } from '../../lib/display';
import { TrashIcon } from '../../lib/icons';
import './actions.css';

// "Empty Trash", or for a Junk folder "Empty Spam" when its name says spam,
// else "Empty Junk"; null for any other folder.
export function empty_label(folder: Folder | null): string | null {
  if (folder?.role === 'trash') return 'Empty Trash';
  if (folder?.role === 'junk') return /spam/i.test(folder.name) ? 'Empty Spam' : 'Empty Junk';
  return null;
}

export function empty_question(folderName: string, count: number): string {
  const what = count === 1 ? 'the message' : `all ${count.toLocaleString()} messages`;
  return `Permanently delete ${what} in ${in_sentence(folderName)}? This can't be undone.`;
}

export const empty_hint = (folderTitle: string) => `Permanently delete every message in ${in_sentence(folderTitle)}`;

export function EmptyFolderButton({ folder, title, loaded, onEmpty }: {
  folder: Folder;
  title: string;
  loaded: number;
  onEmpty: (question: string, okLabel: string) => void;
}) {
  const label = empty_label(folder);
  if (!label) return null;
  const count = Math.max(folder.total ?? 0, loaded);
  return (
    <button
      type="button"
      className="empty-btn"
      title={empty_hint(title)}
      disabled={folder.total === 0 && loaded === 0}
      onClick={() => onEmpty(empty_question(folder.name, count), label)}
    >
      <TrashIcon size={14} />
      <span>{label}</span>
    </button>
  );
}

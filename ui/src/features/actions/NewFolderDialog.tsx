// The New Folder dialog: a name and a location, then the folder is created
// (and the messages it was opened for move into it). A failed creation
// stays in the dialog with its text.
import { useEffect, useRef, useState } from 'react';
import type { Folder } from '../../bridge/types';
import { CloseIcon } from '../../lib/icons';
import { child_folders } from '../../lib/folder_tree';
import './actions.css';
import { error_text } from '../../lib/error_text';
import { useModal } from '../../lib/modal';

export interface NewFolderDialogProps {
  folders: Folder[];
  moveCount: number;
  onCreate: (name: string, parentId: string | null) => Promise<void>;
  onClose: () => void;
}

export function name_taken(folders: readonly Folder[], parentId: string | null, name: string): boolean {
  const n = name.trim().toLowerCase();
  return n !== '' && child_folders(folders, parentId).some((f) => f.name.toLowerCase() === n);
}

export function NewFolderDialog({ folders, moveCount, onCreate, onClose }: NewFolderDialogProps) {
  const [name, setName] = useState('');
  const [location, setLocation] = useState<string>('');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useModal(box);
  const plain = folders.filter((f) => !f.role);
  const parentId = location === '' ? null : location;
  const trimmed = name.trim();
  const taken = name_taken(folders, parentId, trimmed);
  const canSubmit = trimmed !== '' && !taken && !running;

  useEffect(() => input.current?.focus(), []);

  const close = () => {
    if (!running) onClose();
  };
  const closeRef = useRef(close);
  useEffect(() => {
    closeRef.current = close;
  });
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      closeRef.current();
    };
    window.addEventListener('keydown', down);
    return () => window.removeEventListener('keydown', down);
  }, []);

  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    if (!canSubmit) return;
    setError(null);
    setRunning(true);
    onCreate(trimmed, parentId).then(
      () => onClose(),
      (err) => {
        setError(error_text(err));
        setRunning(false);
      },
    );
  };

  return (
    <div className="nf-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div ref={box} className="dialog new-folder" role="dialog" aria-modal="true" aria-label="New Folder">
        <div className="nf-head">
          <span>New Folder</span>
          <button type="button" className="icon-btn" title="Close" aria-label="Close" disabled={running} onClick={close}>
            <CloseIcon size={15} />
          </button>
        </div>
        <form onSubmit={submit} className="nf-form">
          <label className="nf-field">
            <span>Name</span>
            <input ref={input} value={name} placeholder="Receipts" autoComplete="off" spellCheck={false} onChange={(e) => setName(e.target.value)} />
          </label>
          {plain.length > 0 && (
            <label className="nf-field">
              <span>Location</span>
              <select value={location} onChange={(e) => setLocation(e.target.value)}>
                <option value="">Top level</option>
                {plain.map((f) => (
                  <option key={f.id} value={f.id}>
                    {'\u00a0\u00a0\u00a0'.repeat(f.depth) + f.name}
                  </option>
                ))}
              </select>
            </label>
          )}
          {taken && <div className="nf-note">A folder named “{trimmed}” is already there.</div>}
          {error && <div className="compose-error">{error}</div>}
          {moveCount > 0 && (
            <div className="nf-note">
              The {moveCount} {moveCount === 1 ? 'message' : 'messages'} will move into the new folder.
            </div>
          )}
          <div className="nf-buttons">
            <button type="button" className="btn" disabled={running} onClick={close}>
              Cancel
            </button>
            <button type="submit" className="btn primary" disabled={!canSubmit}>
              {running ? 'Creating…' : moveCount > 0 ? 'Create and Move' : 'Create'}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}

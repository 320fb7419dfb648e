import { describe, expect, it } from 'vitest';
import { folder } from '../test/fixtures';
import { child_folders } from './folder_tree';

// Work holds Q1 (which holds Jan) and Q2; Home follows with a Q1 of its own.
const TREE = [
  folder('INBOX', 'inbox'),
  folder('Work', null),
  folder('Work/Q1', null, { depth: 1 }),
  folder('Work/Q1/Jan', null, { depth: 2 }),
  folder('Work/Q2', null, { depth: 1 }),
  folder('Home', null),
  folder('Home/Q1', null, { depth: 1 }),
];

describe('child_folders', () => {
  it.each([
    ['the top level', null, ['INBOX', 'Work', 'Home']],
    ['direct children only: no grandchild, nothing past the next top folder', 'Work', ['Work/Q1', 'Work/Q2']],
    ['a nested parent', 'Work/Q1', ['Work/Q1/Jan']],
    ['the last folder’s children', 'Home', ['Home/Q1']],
    ['a folder without children', 'Work/Q2', []],
    ['an unknown parent', 'Nowhere', []],
  ] as const)('%s', (_n, parent, want) => {
    expect(child_folders(TREE, parent).map((f) => f.id)).toEqual(want);
  });
});

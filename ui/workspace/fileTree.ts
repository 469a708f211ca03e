// The Files tab's tree: the root level, which folders are open, and the
// children each folder has loaded. Folders load lazily, once per row; a reload
// starts over from a collapsed tree, and answers of an earlier load (its
// generation) are dropped.

import type { TreeEntry } from '../api';

export type FolderChildren = { status: 'loading' } | { status: 'loaded'; entries: readonly TreeEntry[] };

export interface FileTreeState {
  /** Raised by every reload; folder answers carry the one they were asked in. */
  generation: number;
  root: { status: 'loading' } | { status: 'loaded'; entries: readonly TreeEntry[] } | { status: 'failed'; message: string };
  open: ReadonlySet<string>;
  children: ReadonlyMap<string, FolderChildren>;
}

export type FileTreeAction =
  /** Starts over, collapsed; `generation` tags the answers of this load. */
  | { type: 'reload'; generation: number }
  | { type: 'root-loaded'; generation: number; entries: readonly TreeEntry[] }
  | { type: 'root-failed'; generation: number; message: string }
  /** A folder row was clicked: closes an open folder, opens a closed one. */
  | { type: 'toggle'; path: string }
  | { type: 'children-loaded'; generation: number; path: string; entries: readonly TreeEntry[] };

export const INITIAL_TREE: FileTreeState = {
  generation: 0,
  root: { status: 'loading' },
  open: new Set(),
  children: new Map(),
};

export function fileTreeReducer(state: FileTreeState, action: FileTreeAction): FileTreeState {
  switch (action.type) {
    case 'reload':
      return { ...INITIAL_TREE, generation: action.generation };
    case 'root-loaded':
      return action.generation === state.generation ? { ...state, root: { status: 'loaded', entries: action.entries } } : state;
    case 'root-failed':
      return action.generation === state.generation ? { ...state, root: { status: 'failed', message: action.message } } : state;
    case 'toggle': {
      const open = new Set(state.open);
      if (open.delete(action.path)) return { ...state, open };
      open.add(action.path);
      if (state.children.has(action.path)) return { ...state, open };
      const children = new Map(state.children).set(action.path, { status: 'loading' });
      return { ...state, open, children };
    }
    case 'children-loaded': {
      if (action.generation !== state.generation) return state;
      const children = new Map(state.children).set(action.path, { status: 'loaded', entries: action.entries });
      return { ...state, children };
    }
  }
}

export type TreeRow =
  | { kind: 'entry'; entry: TreeEntry; depth: number; open: boolean }
  | { kind: 'loading'; path: string; depth: number };

/** The rows on screen, depth first: open folders followed by their children, a "…" row while they load. */
export function visibleRows(state: FileTreeState): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (entries: readonly TreeEntry[], depth: number) => {
    for (const entry of entries) {
      const open = entry.kind === 'dir' && state.open.has(entry.path);
      rows.push({ kind: 'entry', entry, depth, open });
      if (!open) continue;
      const children = state.children.get(entry.path);
      if (children?.status === 'loaded') walk(children.entries, depth + 1);
      else rows.push({ kind: 'loading', path: entry.path, depth: depth + 1 });
    }
  };
  if (state.root.status === 'loaded') walk(state.root.entries, 0);
  return rows;
}

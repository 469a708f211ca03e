// A written file's change as rows: a line diff, flattened, and the rows worth
// showing while the view is folded.

import { diffLines } from 'diff';
import type { FileDiff } from '../types';

export type DiffRowType = 'added' | 'removed' | 'context';

export interface DiffRow {
  type: DiffRowType;
  text: string;
}

const CONTEXT = 3;
const NEW_FILE_ROWS = 20;

/** Rows of the line diff; lines keep their endings when compared, so "a" and "a\n" differ. */
export function diffRows(before: string, after: string): DiffRow[] {
  const rows: DiffRow[] = [];
  for (const part of diffLines(before, after)) {
    const type: DiffRowType = part.added ? 'added' : part.removed ? 'removed' : 'context';
    const text = part.value.endsWith('\n') ? part.value.slice(0, -1) : part.value;
    for (const line of text.split('\n')) rows.push({ type, text: line });
  }
  return rows;
}

export interface FoldedDiff {
  rows: DiffRow[];
  /** The rows shown, in order. */
  shown: DiffRow[];
  hidden: number;
  added: number;
  removed: number;
}

export function foldDiff(diff: FileDiff, expanded: boolean): FoldedDiff {
  const rows = diffRows(diff.before, diff.after);
  const added = rows.filter((row) => row.type === 'added').length;
  const removed = rows.filter((row) => row.type === 'removed').length;
  let shown: DiffRow[];
  if (expanded) {
    shown = rows;
  } else if (diff.before === '') {
    shown = rows.slice(0, NEW_FILE_ROWS);
  } else {
    const near = new Array<boolean>(rows.length).fill(false);
    rows.forEach((row, index) => {
      if (row.type === 'context') return;
      for (let i = Math.max(0, index - CONTEXT); i <= Math.min(rows.length - 1, index + CONTEXT); i++) near[i] = true;
    });
    shown = rows.filter((_row, index) => near[index]);
  }
  return { rows, shown, hidden: rows.length - shown.length, added, removed };
}

/** "↕ Show 3 unchanged lines"; singular for one. */
export const showHiddenLabel = (hidden: number) => `↕ Show ${hidden} unchanged line${hidden === 1 ? '' : 's'}`;

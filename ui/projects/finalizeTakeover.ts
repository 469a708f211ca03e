// After the backend accepted a takeover: find the project's record, waiting
// for it to show up in the list for a while, else make one up from the form.

import type { ProjectRecord, TakeoverAnswer } from '../api';
import { slugFromName } from './slug';

export const FINALIZE_POLL_MS = 1500;
export const FINALIZE_LIMIT_MS = 20_000;

/** The answer's record: its `project`, else the answer itself when it has a text slug. */
export function answerRecord(answer: TakeoverAnswer | null | undefined): ProjectRecord | null {
  if (typeof answer !== 'object' || answer === null) return null;
  if (answer.project) return answer.project;
  return typeof answer.slug === 'string' ? (answer as ProjectRecord) : null;
}

export interface FinalizeInput {
  answer: TakeoverAnswer;
  /** Trimmed form values. */
  name: string;
  client: string;
  localPath: string;
  list: () => Promise<ProjectRecord[]>;
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The record to open; a failed list request fails the whole takeover. */
export async function finalizeTakeover({ answer, name, client, localPath, list, sleep = wait, now = Date.now }: FinalizeInput): Promise<ProjectRecord> {
  const fromAnswer = answerRecord(answer);
  const slug = fromAnswer?.slug || slugFromName(name);
  const deadline = now() + FINALIZE_LIMIT_MS;
  for (;;) {
    const listed = (await list()).find((p) => p.slug === slug);
    if (listed) return listed;
    if (now() + FINALIZE_POLL_MS > deadline) break;
    await sleep(FINALIZE_POLL_MS);
  }
  if (fromAnswer) return fromAnswer;
  return { slug, name, local_path: localPath, ...(client === '' ? {} : { client }) };
}

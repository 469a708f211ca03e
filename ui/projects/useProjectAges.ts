// The home cards' last-change times: one batch of status requests per list
// change, kept only when the whole batch finished while the same list was
// shown. Known times are merged and never removed while the screen lives.

import { useEffect, useState } from 'react';
import type { ProjectRecord, ProjectStatus } from '../api';
import { parseUpdatedAt } from './ages';

export type FetchStatus = (slug: string, signal: AbortSignal) => Promise<ProjectStatus>;

export function useProjectAges(projects: ProjectRecord[], fetchStatus: FetchStatus): ReadonlyMap<string, number> {
  const [times, setTimes] = useState<ReadonlyMap<string, number>>(() => new Map());

  useEffect(() => {
    if (projects.length === 0) return;
    const controller = new AbortController();
    const batch = projects.map(async (project) => {
      const answer = await fetchStatus(project.slug, controller.signal);
      return [project.slug, parseUpdatedAt(answer?.project?.updated_at)] as const;
    });
    void Promise.allSettled(batch).then((results) => {
      // A list change or unmount aborted this batch: drop it whole.
      if (controller.signal.aborted) return;
      setTimes((known) => {
        const next = new Map(known);
        for (const result of results) {
          if (result.status === 'fulfilled' && result.value[1] !== null) next.set(result.value[0], result.value[1]);
        }
        return next;
      });
    });
    return () => controller.abort();
  }, [projects, fetchStatus]);

  return times;
}

import { describe, expect, it, vi } from 'vitest';
import type { ProjectRecord, TakeoverAnswer } from '../api';
import { answerRecord, finalizeTakeover } from './finalizeTakeover';

const listed: ProjectRecord = { slug: 'acme-legacy', name: 'Acme Legacy', local_path: '/p/acme-legacy', preset: 'auto' };

/** A fake clock that sleeping moves on. */
function clock() {
  let time = 0;
  return { now: () => time, sleep: vi.fn(async (ms: number) => void (time += ms)) };
}

const input = (answer: TakeoverAnswer, list: () => Promise<ProjectRecord[]>) => ({
  answer,
  name: 'Acme Legacy',
  client: '',
  localPath: '/p/acme-legacy',
  list,
  ...clock(),
});

describe('finalizeTakeover', () => {
  it.each([
    [{ project: listed }, listed],
    [{ slug: 'x', name: 'X', local_path: '/x' }, { slug: 'x', name: 'X', local_path: '/x' }],
    [{ ok: true }, null],
  ])('takes the record from answer %#', (answer, record) => expect(answerRecord(answer as TakeoverAnswer)).toEqual(record));

  it('polls the list every 1500 ms until the slug of the name shows up', async () => {
    const list = vi.fn().mockResolvedValueOnce([]).mockResolvedValueOnce([]).mockResolvedValue([listed]);
    const args = input({ ok: true }, list);
    expect(await finalizeTakeover(args)).toBe(listed);
    expect(args.sleep.mock.calls).toEqual([[1500], [1500]]);
  });

  it('gives up after 20000 ms with the answer record, else a made-up one', async () => {
    const list = vi.fn(async () => []);
    const fromAnswer = { slug: 'other', name: 'Other', local_path: '/o' };
    expect(await finalizeTakeover(input({ project: fromAnswer }, list))).toBe(fromAnswer);
    expect(list).toHaveBeenCalledTimes(14);
    expect(await finalizeTakeover({ ...input({}, list), client: 'Acme' })).toEqual({
      slug: 'acme-legacy',
      name: 'Acme Legacy',
      client: 'Acme',
      local_path: '/p/acme-legacy',
    });
  });

  it('fails when a list request fails', async () => {
    await expect(finalizeTakeover(input({}, () => Promise.reject(new Error('Failed to fetch'))))).rejects.toThrow('Failed to fetch');
  });
});

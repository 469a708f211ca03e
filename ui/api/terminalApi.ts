// The conversation's terminal on the backend: its shell session, working
// directory, completion, commands and git state. Every path names the
// conversation by its key (thread id, else project slug, else "_home").

import { jsonInit, request } from './request';
import { enc } from './url';

/** The git state of the working directory; an empty `branch` means it is not a checkout. */
export interface GitContext {
  branch?: string;
  staged: number;
  modified: number;
  untracked: number;
  ahead: number;
  behind: number;
}

export interface ExecResult {
  /** "timeout" when the backend stopped the command; other values are not examined. */
  status: string;
  output?: string;
  exit_code?: number;
  cwd?: string;
  /** Set when the command needs a real terminal: it runs in this live session instead. */
  pty_session_id?: string;
}

const base = (key: string) => `/api/agent/threads/${enc(key)}`;

export const terminalApi = {
  /** Opens (or finds) the conversation's shell; the reply is awaited and not read. */
  async openSession(key: string, cwd: string | null, title: string | null = null): Promise<void> {
    await request(`${base(key)}/pty-session`, jsonInit('POST', { cwd, title }));
  },

  readCwd(key: string, signal?: AbortSignal): Promise<{ cwd?: string }> {
    return request(`${base(key)}/pty-cwd`, { signal });
  },

  /**
   * Candidates for the last word of a line. The whole line goes along too so
   * that the backend can tell a command from a file or a git subcommand.
   */
  async complete(key: string, partial: string, line?: string, signal?: AbortSignal): Promise<string[]> {
    const query = new URLSearchParams({ partial });
    if (line !== undefined) query.set('line', line);
    const answer = await request<{ matches?: unknown }>(`${base(key)}/pty-complete?${query.toString()}`, {
      signal,
    });
    return Array.isArray(answer.matches) ? answer.matches.filter((match): match is string => typeof match === 'string') : [];
  },

  exec(key: string, command: string, timeoutS = 30): Promise<ExecResult> {
    return request(`${base(key)}/exec`, jsonInit('POST', { command, timeout_s: timeoutS }));
  },

  gitContext(key: string, signal?: AbortSignal): Promise<GitContext> {
    return request(`${base(key)}/git-context`, { signal });
  },

  async gitBranches(key: string, signal?: AbortSignal): Promise<string[]> {
    const answer = await request<{ branches?: unknown }>(`${base(key)}/git-branches`, { signal });
    return Array.isArray(answer.branches) ? answer.branches.filter((name): name is string => typeof name === 'string') : [];
  },
};

export type TerminalApi = typeof terminalApi;

import { describe, expect, it } from 'vitest';
import type { ChatBlock, ShellBlock, ToolBlock } from '../types';
import { applyStreamEvent, EMPTY_CONVERSATION, NEW_STREAM, type ConversationState, type StepResult } from './reducer';
import { extractPreview } from './preview';
import { historyBlocks } from './history';

type Event = [string, unknown];

/** Runs events from an empty conversation with ids b1, b2, …; stops at "done" like the stream loop. */
function run(events: Event[], start: ConversationState = EMPTY_CONVERSATION): StepResult & { artifactChanges: number } {
  let n = 0;
  const newId = () => `b${++n}`;
  let step: StepResult = { state: start, stream: NEW_STREAM, artifactChanged: false, done: false };
  let artifactChanges = 0;
  for (const [event, data] of events) {
    step = applyStreamEvent(step.state, step.stream, { event, data }, newId);
    if (step.artifactChanged) artifactChanges++;
    if (step.done) break;
  }
  return { ...step, artifactChanges };
}

const blocks = (events: Event[]) => run(events).state.blocks;
const summary = (list: readonly ChatBlock[]) =>
  list.map((block) => (block.kind === 'assistant' || block.kind === 'user' ? `${block.kind}:${block.text}` : `${block.kind}:${block.id}`));

describe('tokens', () => {
  it.each<[string, Event[], string[]]>([
    ['a leading "[]" and blanks are dropped', [['token', { text: '[] Hello' }], ['token', { text: ' [] world' }]], ['assistant:Hello [] world']],
    ['a token of only "[]" starts nothing', [['token', { text: '[]' }], ['token', { text: ' ' }]], ['assistant: ']],
    ['summarize tokens never show', [['token', { text: 'secret', node: 'summarize' }], ['token', { text: '' }]], []],
    ['text–tool–text gives two assistant blocks', [['token', { text: 'A' }], ['tool_call', { tool: 'read_file', tool_id: 't1' }], ['token', { text: 'B' }]], [
      'assistant:A',
      'tool:t1',
      'assistant:B',
    ]],
    ['text–log–result–budget–text stays one block', [
      ['token', { text: 'A' }],
      ['tool_log', { tool: 'read_file', tool_id: 't1', text: 'x' }],
      ['tool_result', { tool: 'read_file', tool_id: 't1' }],
      ['budget', { input_tokens: 1 }],
      ['token', { text: 'B' }],
    ], ['assistant:AB', 'tool:t1']],
    ['an error closes the block and warns', [['token', { text: 'A' }], ['error', { message: 'rate limited' }], ['token', { text: 'B' }]], [
      'assistant:A',
      'assistant:⚠ rate limited',
      'assistant:B',
    ]],
    ['"done" ends the loop', [['token', { text: 'A' }], ['done', {}], ['token', { text: 'B' }]], ['assistant:A']],
    ['unknown events change nothing', [['heartbeat', {}], ['token', { text: 'A' }]], ['assistant:A']],
  ])('%s', (_name, events, expected) => {
    expect(summary(blocks(events))).toEqual(expected);
  });
});

describe('tool events', () => {
  it('keys a tool by its name when there is no tool_id; the result finishes it with a diff and refreshes artifacts', () => {
    const result = run([
      ['tool_call', { tool: 'write_file', args_delta: '{"path": "src/' }],
      ['tool_call', { tool: 'write_file', args_delta: 'a.ts", "content": "x"}' }],
      ['tool_log', { tool: 'write_file', text: 'writing' }],
      ['tool_result', { tool: 'write_file', preview: 'ok', diff_path: 'src/a.ts', diff_before: '', diff_after: 'x' }],
      ['tool_result', { tool: 'read_file', tool_id: 'r1', diff_path: 'p', diff_before: 1, diff_after: '' }],
    ]);
    expect(result.state.blocks).toEqual([
      { kind: 'tool', id: 'write_file', name: 'write_file', status: 'done', logLines: ['writing'], argsPreview: 'src/a.ts', preview: 'ok', diff: { path: 'src/a.ts', before: '', after: 'x' } },
      { kind: 'tool', id: 'r1', name: 'read_file', status: 'done', logLines: [] },
    ]);
    expect(result.artifactChanges).toBe(2);
  });

  it.each<[string, Record<string, unknown>, ToolBlock['status']]>([
    ['an error preview', { preview: 'Error: path escapes the project' }, 'failed'],
    ['ok false', { ok: false, preview: 'nothing written' }, 'failed'],
    ['an error field', { error: 'disk full' }, 'failed'],
    ['a preview that mentions an error later', { preview: 'Updated a.ts (Error: none)' }, 'done'],
  ])('a tool result with %s ends %s', (_name, result, status) => {
    expect(blocks([['tool_result', { tool: 'write_file', tool_id: 'w1', ...result }]])[0]).toMatchObject({ status });
  });

  it('shows the first shell preview from partial arguments and keeps it', () => {
    const list = blocks([
      ['tool_call', { tool: 'run_shell', tool_id: 's1', args_delta: '{"command": "ls -la' }],
      ['tool_call', { tool: 'run_shell', tool_id: 's1', args_delta: '", "cwd": "/tmp"' }],
      ['tool_call', { tool: 'run_shell', tool_id: 's1', args_delta: '}' }],
    ]);
    expect(list).toEqual([{ kind: 'shell', id: 's1', phase: 'pending', proposedCommand: 'ls -la', logLines: [] }]);
    // Nothing yet to preview: no shell block at all.
    expect(blocks([['tool_call', { tool: 'run_shell', tool_id: 's1', args_delta: '{"comm' }]])).toEqual([]);
  });

  it.each<[string, unknown, Partial<Record<string, unknown>>]>([
    ['exit code 2 is an error', { exit_code: 2 }, { phase: 'error', exitCode: 2 }],
    ['exit code 0 is done; tail fills an empty log', { exit_code: 0, tail: 'a\nb' }, { phase: 'done', exitCode: 0, logLines: ['a', 'b'] }],
    ['a blocked preview is denied whatever the code', { exit_code: 0, preview: '{"blocked":true,"reason":"rm -rf"}' }, {
      phase: 'denied',
      denyReason: 'rm -rf',
      preview: '{"blocked":true,"reason":"rm -rf"}',
    }],
    ['the result command becomes the final command', { command: 'ls -l' }, { phase: 'done', finalCommand: 'ls -l', proposedCommand: 'ls' }],
    // The backend kills a command at its limit and says so in the output's last line.
    ['cut at the time limit', { exit_code: -1, tail: 'building…\n[stopped after 300 s: time limit]' }, { phase: 'error', timedOut: true }],
    ['a failure that only mentions a limit', { exit_code: 1, tail: '[stopped after 300 s: time limit] retrying\nerror' }, { phase: 'error' }],
  ])('shell result: %s', (_name, result, expected) => {
    const list = blocks([
      ['tool_call', { tool: 'run_shell', tool_id: 's1', args_delta: '{"command":"ls"}' }],
      ['tool_result', { tool: 'run_shell', tool_id: 's1', ...(result as object) }],
    ]);
    expect(list[0]).toMatchObject({ finalCommand: 'ls', ...expected });
    expect((list[0] as ShellBlock).timedOut ?? false).toBe(expected.timedOut ?? false);
  });

  it('keeps streamed log lines over the tail and moves a pending shell to running', () => {
    const logged = blocks([['tool_log', { tool: 'run_shell', tool_id: 's1', text: 'line 1' }]]);
    expect(logged[0]).toMatchObject({ phase: 'running', logLines: ['line 1'], proposedCommand: '' });
    const done = blocks([
      ['tool_log', { tool: 'run_shell', tool_id: 's1', text: 'line 1' }],
      ['tool_result', { tool: 'run_shell', tool_id: 's1', tail: 'other', exit_code: 1 }],
    ]);
    expect(done[0]).toMatchObject({ phase: 'error', logLines: ['line 1'] });
  });

  it.each([
    ['{"command": "echo \\"hi\\"\\n"', 'echo "hi"\n'],
    ['{"command_to_exe": "make"', 'make'],
    ['{"path": "docs/a.md", "content": "x', 'docs/a.md'],
    ['{"path": "a", "command": "b"}', 'b'],
    ['{"content": "x"}', null],
    ['{"command": "bad \\q', null],
  ])('preview of %s is %j', (text, expected) => {
    expect(extractPreview(text)).toBe(expected);
  });
});

describe('interrupts', () => {
  const approval = { kind: 'approval', phase: 'prd', summary: 'Review', approval_id: 'ap-1' };

  it('adds one card per approval request and marks it for the poll', () => {
    const result = run([['token', { text: 'A' }], ['interrupt', approval], ['interrupt', approval], ['token', { text: 'B' }]]);
    expect(summary(result.state.blocks)).toEqual(['assistant:A', 'phase-approval:ap-1', 'assistant:B']);
    expect(result.state.interrupt).toEqual(approval);
    expect(result.state.pendingApproval).toEqual({ approvalId: 'ap-1', blockId: 'ap-1' });
  });

  it('matches a card without request id by phase', () => {
    const question = { kind: 'question', phase: 'intake', question: 'Who uses it?' };
    expect(summary(blocks([['interrupt', question], ['interrupt', question]]))).toEqual(['phase-approval:b1']);
  });

  it('gives each interrupt with its own identity its own card, even in one phase', () => {
    const ask = (id: string, question: string) => ({ kind: 'question', phase: 'discovery', question, interrupt_id: id });
    const result = run([['interrupt', ask('q-1', 'A')], ['interrupt', ask('q-2', 'B')], ['interrupt', ask('q-2', 'B')]]);
    expect(summary(result.state.blocks)).toEqual(['phase-approval:q-1', 'phase-approval:q-2']);
    expect(result.state.interrupt).toMatchObject({ question: 'B' });
  });

  it('a new interrupt supersedes every card still waiting, and only those', () => {
    const card = (id: string, verdict?: unknown): ChatBlock =>
      ({ kind: 'phase-approval', id, interrupt: { kind: 'approval', phase: 'prd', approval_id: id, interrupt_id: `i-${id}` }, ...(verdict ? { verdict } : {}) }) as ChatBlock;
    const start: ConversationState = {
      ...EMPTY_CONVERSATION,
      blocks: [card('open'), card('ready', { kind: 'externally_approved' }), card('blocked', { kind: 'security_blocked', reason: 'x' }), card('done', { kind: 'approved' }), card('sent', { kind: 'rejected', feedback: 'y' })],
      pendingApproval: { approvalId: 'open', blockId: 'open' },
    };
    const question = run([['interrupt', { kind: 'question', question: 'Which market?', interrupt_id: 'q-1' }]], start).state;
    expect(question.blocks.map((block) => (block as { verdict?: { kind: string } }).verdict?.kind)).toEqual([
      'superseded',
      'superseded',
      'superseded',
      'approved',
      'rejected',
      undefined,
    ]);
    expect(question.pendingApproval).toBeNull();

    // The open card's own interrupt again (the history repeating it) keeps it waiting and followed.
    const repeated = run([['interrupt', { kind: 'approval', phase: 'prd', approval_id: 'open', interrupt_id: 'i-open' }]], start).state;
    expect(repeated.blocks[0]).not.toHaveProperty('verdict');
    expect(repeated.pendingApproval).toEqual({ approvalId: 'open', blockId: 'open' });

    // The same request raised again under a new interrupt: the waiting card answers the new one.
    const raised = { kind: 'approval', phase: 'prd', approval_id: 'open', interrupt_id: 'i-again' };
    const again = run([['interrupt', raised]], start).state;
    expect(summary(again.blocks)).toHaveLength(5);
    expect(again.blocks[0]).toEqual({ kind: 'phase-approval', id: 'open', interrupt: raised });
  });

  it('a proposed command remembers the interrupt its verdict answers, and supersedes a waiting card', () => {
    const result = run([
      ['interrupt', { kind: 'approval', phase: 'prd', approval_id: 'ap-1', interrupt_id: 'i-1' }],
      ['interrupt', { action_request: { action: 'run_shell', args: { command_to_exe: 'ls' } }, tool_call_id: 's1', interrupt_id: 'i-2' }],
    ]);
    expect(result.state.blocks).toEqual([
      expect.objectContaining({ id: 'ap-1', verdict: { kind: 'superseded' } }),
      expect.objectContaining({ kind: 'shell', id: 's1', interruptId: 'i-2' }),
    ]);
  });

  it('marks a proposed shell command pending, keeping the streamed proposal', () => {
    const shell = (command: string) => ({ action_request: { action: 'run_shell', args: { command_to_exe: command } }, tool_call_id: 's1' });
    expect(blocks([['interrupt', shell('npm test')]])).toEqual([
      { kind: 'shell', id: 's1', phase: 'pending', proposedCommand: 'npm test', logLines: [] },
    ]);
    expect(blocks([['tool_call', { tool: 'run_shell', tool_id: 's1', args_delta: '{"command":"ls"}' }], ['interrupt', shell('other')]])[0]).toMatchObject({
      proposedCommand: 'ls',
    });
    expect(blocks([['interrupt', { action_request: { action: 'run_shell' }, command: 'pwd' }]])[0]).toMatchObject({ id: 'b1', proposedCommand: 'pwd' });
  });

  it('updates blocks in place: untouched blocks keep their identity', () => {
    const first = run([['token', { text: 'A' }], ['tool_call', { tool: 'read_file', tool_id: 't1' }]]);
    const next = applyStreamEvent(first.state, first.stream, { event: 'tool_log', data: { tool: 'read_file', tool_id: 't1', text: 'x' } });
    expect(next.state.blocks[0]).toBe(first.state.blocks[0]);
    expect(next.state.blocks[1]).not.toBe(first.state.blocks[1]);
  });
});

describe('MCP tool calls', () => {
  const interrupt = {
    action_request: { action: 'mcp_tool', args: { server: 'everything', tool: 'echo', arguments: { message: 'hi' } } },
    tool_call_id: 'c1',
    interrupt_id: 'i1',
    tool: 'mcp__everything__echo',
    command: 'everything echo {"message":"hi"}',
    mcp: { server: 'everything', tool: 'echo', arguments: { message: 'hi' }, server_command: 'node server.js stdio' },
  };
  const asked: Event[] = [
    ['tool_call', { tool: 'mcp__everything__echo', tool_id: 'c1', args_delta: '{"message":"hi"}' }],
    ['interrupt', interrupt],
  ];

  it('waits for the decision on one block that shows exactly what will be sent', () => {
    const list = blocks(asked);
    expect(summary(list)).toEqual(['shell:c1']);
    const block = list[0] as ShellBlock;
    expect(block.phase).toBe('pending');
    expect(block.interruptId).toBe('i1');
    expect(block.mcpCall).toEqual({ server: 'everything', tool: 'echo', arguments: '{\n  "message": "hi"\n}', serverCommand: 'node server.js stdio' });
  });

  it.each<[string, Record<string, unknown>, ShellBlock['phase']]>([
    ['the server answers', { preview: 'Echo: hi', is_error: false }, 'done'],
    ['the server reports an error', { preview: 'unknown tool', is_error: true }, 'error'],
    ['the user denied it', { preview: '{"blocked":true,"reason":"Denied by the user"}' }, 'denied'],
  ])('ends when %s', (_, result, phase) => {
    const list = blocks([
      ...asked,
      ['tool_log', { tool: 'mcp__everything__echo', tool_id: 'c1', text: 'Calling echo on everything…' }],
      ['tool_result', { tool: 'mcp__everything__echo', tool_id: 'c1', ...result }],
    ]);
    expect(summary(list)).toEqual(['shell:c1']);
    expect((list[0] as ShellBlock).phase).toBe(phase);
  });
});

describe('history', () => {
  it('keeps user and agent messages, giving missing ids random ones and non-text content its JSON', () => {
    expect(
      historyBlocks(
        [
          { role: 'user', id: 'm1', content: 'hi' },
          { role: 'system', content: 'x' },
          { role: 'assistant', content: { a: 1 } },
          { role: 'ai', content: 5 },
        ],
        () => 'r',
      ),
    ).toEqual([
      { kind: 'user', id: 'm1', text: 'hi' },
      { kind: 'assistant', id: 'r', text: '{"a":1}' },
      { kind: 'assistant', id: 'r', text: '5' },
    ]);
  });
});

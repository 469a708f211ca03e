// A shell command of the agent or of terminal mode: proposed (awaiting the
// user's verdict), running or finished (with its output), or denied.

import { Check, ChevronDown, ChevronUp, CircleAlert, CircleCheck, SquareTerminal, TimerOff, X } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useT } from '../../i18n';
import { TerminalView } from '../../terminal';
import { lastLines, SHOWN_SHELL_LINES } from '../logs/logLines';
import { DecisionStatus } from '../cards/DecisionStatus';
import type { McpCall, ShellBlock } from '../../shared';
import type { CardDecision, ShellVerdict } from '../types';

export interface ShellCommandViewProps {
  block: ShellBlock;
  /** A verdict the backend refused (the command still waits), with the reason. */
  decision?: CardDecision;
  onShellVerdict: (block: ShellBlock, verdict: ShellVerdict) => void;
}

/** The verdict for approving with `value` in the field: an edit only when the command really changed. */
export function approvalVerdict(value: string, proposed: string): ShellVerdict {
  const command = value.trim();
  return command !== '' && command !== proposed.trim() ? { type: 'edit', command_to_exe: command } : { type: 'accept' };
}

export function SuggestedCommand({ command, onVerdict }: { command: string; onVerdict: (verdict: ShellVerdict) => void }) {
  const [value, setValue] = useState(command);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const field = input.current;
    if (!field) return;
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }, []);
  const approve = () => onVerdict(approvalVerdict(value, command));
  const deny = () => onVerdict({ type: 'ignore' });
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      approve();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      deny();
    }
  };
  return (
    <div className="shell-suggest">
      <p className="shell-suggest__label">It's ok if I run this command?</p>
      <div className="shell-suggest__row">
        <span className="shell__prompt" aria-hidden="true">
          $
        </span>
        <input
          ref={input}
          className="shell-suggest__input"
          value={value}
          placeholder="Enter command..."
          aria-label="proposed command"
          spellCheck={false}
          onChange={(event) => setValue(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className="shell-suggest__button shell-suggest__button--approve"
          title="Execute command (Enter)"
          aria-label="approve"
          disabled={value.trim() === ''}
          onClick={approve}
        >
          <Check size={15} strokeWidth={2.25} />
        </button>
        <button
          type="button"
          className="shell-suggest__button shell-suggest__button--deny"
          title="Deny (Escape)"
          aria-label="deny"
          onClick={deny}
        >
          <X size={15} strokeWidth={2.25} />
        </button>
      </div>
    </div>
  );
}

/** An MCP server's tool call waiting for the user: exactly what will be sent, allowed or denied as it is. */
function McpCallRequest({ call, onVerdict }: { call: McpCall; onVerdict: (verdict: ShellVerdict) => void }) {
  const t = useT();
  const allow = useRef<HTMLButtonElement>(null);
  useEffect(() => allow.current?.focus(), []);
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      onVerdict({ type: 'ignore' });
    }
  };
  return (
    <div className="shell-suggest mcp-call" data-testid="mcp-call" onKeyDown={onKeyDown}>
      <p className="shell-suggest__label">{t('thread.mcpAsk')}</p>
      <p className="mcp-call__target">
        <code>{call.server}</code> · <code>{call.tool}</code>
      </p>
      <pre className="mcp-call__arguments" aria-label="arguments">
        {call.arguments}
      </pre>
      {call.serverCommand && <p className="mcp-call__server">{t('thread.mcpServerCommand', { command: call.serverCommand })}</p>}
      <div className="mcp-call__actions">
        <button ref={allow} type="button" className="button button--primary" onClick={() => onVerdict({ type: 'accept' })}>
          {t('thread.mcpAllow')}
        </button>
        <button type="button" className="button" onClick={() => onVerdict({ type: 'ignore' })}>
          {t('thread.mcpDeny')}
        </button>
      </div>
    </div>
  );
}

/** The output box; it follows the newest lines unless the user has scrolled up to read. */
function ShellOutput({ text }: { text: string }) {
  const box = useRef<HTMLPreElement>(null);
  const following = useRef(true);
  useLayoutEffect(() => {
    const element = box.current;
    if (element && following.current) element.scrollTop = element.scrollHeight;
  }, [text]);
  const onScroll = () => {
    const element = box.current;
    if (element) following.current = element.scrollHeight - element.scrollTop - element.clientHeight < 24;
  };
  return (
    <pre ref={box} className="shell-exec__output" onScroll={onScroll}>
      {text}
    </pre>
  );
}

/** How a finished command ended, told apart by colour, icon and word. */
function ShellOutcome({ block }: { block: ShellBlock }) {
  const t = useT();
  if (block.phase !== 'done' && block.phase !== 'error') return null;
  const [kind, Icon, text] = block.timedOut
    ? (['timeout', TimerOff, t('thread.shellTimedOut')] as const)
    : block.phase === 'error'
      ? (['error', CircleAlert, t('thread.shellFailed')] as const)
      : (['done', CircleCheck, t('thread.shellDone')] as const);
  const exit = block.exitCode !== undefined && block.exitCode >= 0 ? t('thread.exitCode', { code: block.exitCode }) : undefined;
  return (
    <span className={`shell-exec__outcome shell-exec__outcome--${kind}`} title={exit} data-testid="shell-outcome">
      <Icon size={13} strokeWidth={2} aria-hidden="true" />
      {text}
    </span>
  );
}

function ExecutionSection({ block }: { block: ShellBlock }) {
  const [open, setOpen] = useState(() => block.terminalMode === true || block.ptySessionId !== undefined || block.mcpCall !== undefined);
  const running = block.phase === 'running';
  const command = block.finalCommand || block.proposedCommand;
  // Only the newest lines are drawn: joining a whole long log on every new line would grow with its square.
  const logged = lastLines(block.logLines, SHOWN_SHELL_LINES).join('\n');
  // A server's tool logs only that it is being called: its answer is the result.
  const answer = block.mcpCall && block.preview !== undefined ? [logged, block.preview].filter((part) => part !== '').join('\n') : undefined;
  const output =
    running && block.logLines.length === 0 ? '…' : (answer ?? (block.logLines.length > 0 ? logged : (block.preview ?? '')));
  return (
    <div className="shell-exec">
      <div className="shell-exec__head">
        <SquareTerminal size={14} strokeWidth={1.75} className="shell-exec__icon" aria-hidden="true" />
        <code className="shell-exec__command">{command}</code>
        {running && <span className="shell-exec__running">Executing…</span>}
        <ShellOutcome block={block} />
        <button
          type="button"
          className="icon-button shell-exec__toggle"
          title={open ? 'Collapse terminal' : 'Expand terminal'}
          aria-label={open ? 'hide terminal' : 'show terminal'}
          aria-expanded={open}
          onClick={() => setOpen((was) => !was)}
        >
          {open ? <ChevronUp size={15} strokeWidth={1.75} /> : <ChevronDown size={15} strokeWidth={1.75} />}
        </button>
      </div>
      {open &&
        (block.ptySessionId !== undefined ? (
          <TerminalView sessionId={block.ptySessionId} />
        ) : (
          <ShellOutput text={output} />
        ))}
    </div>
  );
}

export const ShellCommandView = memo(function ShellCommandView({ block, decision, onShellVerdict }: ShellCommandViewProps) {
  if (block.phase === 'pending') {
    return (
      <div className="shell" data-testid="shell-block" data-phase={block.phase}>
        {block.mcpCall ? (
          <McpCallRequest call={block.mcpCall} onVerdict={(verdict) => onShellVerdict(block, verdict)} />
        ) : (
          <SuggestedCommand command={block.proposedCommand} onVerdict={(verdict) => onShellVerdict(block, verdict)} />
        )}
        <DecisionStatus decision={decision} />
      </div>
    );
  }
  if (block.phase === 'denied') {
    return (
      <div className="shell" data-testid="shell-block" data-phase={block.phase}>
        <div className="shell-denied">
          <div className="shell-denied__row">
            <span className="shell__prompt" aria-hidden="true">
              $
            </span>
            <code className="shell-denied__command">{block.proposedCommand}</code>
            <span className="shell-denied__badge">Denied</span>
          </div>
          {block.denyReason && <p className="shell-denied__reason">{block.denyReason}</p>}
        </div>
      </div>
    );
  }
  return (
    <div className="shell" data-testid="shell-block" data-phase={block.phase}>
      <ExecutionSection block={block} />
    </div>
  );
});

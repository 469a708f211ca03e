// The live terminal inside a shell block. The emulator is a chunk of its own,
// fetched the first time a block shows one.

import { lazy, Suspense } from 'react';
import type { LiveTerminalProps } from './LiveTerminal';
import './terminal.css';

const LiveTerminal = lazy(() => import('./LiveTerminal'));

export type TerminalViewProps = LiveTerminalProps;

export function TerminalView(props: TerminalViewProps) {
  if (!props.sessionId) return null;
  return (
    <Suspense fallback={<div className="terminal-view" style={props.visible === false ? { display: 'none' } : undefined} />}>
      <LiveTerminal {...props} />
    </Suspense>
  );
}

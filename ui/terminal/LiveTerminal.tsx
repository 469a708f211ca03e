// The emulator attached to a backend pseudo-terminal over the WebSocket: it
// shows what the session prints and sends what the user types. There is no
// reconnection: a closed socket leaves what was shown and drops input.

import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { useEffect, useRef } from 'react';
import { openExternal } from '../account';
import { terminalSocketUrl } from '../api';
import { hasRuntime, messageOf } from '../shared';
import { attachFrame, detachFrame, inputFrames, outputData, resizeFrame } from './terminalFrames';

export interface LiveTerminalProps {
  sessionId: string | undefined;
  /** False keeps the emulator and socket alive without showing them. */
  visible?: boolean;
  onTerminalReady?: (terminal: Terminal) => void;
  /** Tests pass their own socket maker. */
  openSocket?: (url: string) => WebSocket;
}

export const TERMINAL_OPTIONS = {
  convertEol: true,
  cursorBlink: true,
  fontFamily: "'JetBrains Mono', 'Roboto Mono', ui-monospace, 'SF Mono', Menlo, monospace",
  fontSize: 13,
  theme: { background: '#000000', foreground: '#d4d4d4', cursor: '#d4d4d4', selectionBackground: '#264f78' },
  scrollback: 1000,
  cols: 80,
  rows: 24,
} as const;

/** Opens a link in a new window that cannot reach back to the application. */
export function openLinkSafely(uri: string, open: typeof window.open = window.open.bind(window)): void {
  const opened = open();
  if (!opened) return;
  try {
    opened.opener = null;
  } catch {
    // Checked below.
  }
  if (opened.opener !== null) {
    console.warn('Opening link blocked as opener could not be cleared');
    opened.close();
    return;
  }
  opened.location.href = uri;
}

/**
 * A link in the terminal's output: the desktop host refuses new windows, so
 * there it goes to the system's browser through the host; a plain browser
 * opens it in a window of its own.
 */
export function openTerminalLink(uri: string): void {
  if (!hasRuntime()) {
    openLinkSafely(uri);
    return;
  }
  openExternal(uri).catch((failure: unknown) => {
    console.warn(`Opening link failed: ${messageOf(failure)}`);
  });
}

const defaultSocket = (url: string) => new WebSocket(url);

export default function LiveTerminal({ sessionId, visible = true, onTerminalReady, openSocket = defaultSocket }: LiveTerminalProps) {
  const container = useRef<HTMLDivElement>(null);
  const ready = useRef(onTerminalReady);
  ready.current = onTerminalReady;

  useEffect(() => {
    const element = container.current;
    if (!sessionId || !element) return;
    const terminal = new Terminal({ ...TERMINAL_OPTIONS, theme: { ...TERMINAL_OPTIONS.theme } });
    const fit = new FitAddon();
    terminal.loadAddon(fit);
    terminal.loadAddon(new WebLinksAddon((_event, uri) => openTerminalLink(uri)));
    terminal.open(element);
    try {
      fit.fit();
    } catch {
      // The first fit may fail while the block is still being laid out.
    }
    ready.current?.(terminal);

    const socket = openSocket(terminalSocketUrl);
    const isOpen = () => socket.readyState === WebSocket.OPEN;

    const fitAndReport = () => {
      try {
        const size = fit.proposeDimensions();
        if (!size || !Number.isFinite(size.cols) || !Number.isFinite(size.rows)) return;
        fit.fit();
      } catch {
        return;
      }
      if (isOpen()) socket.send(resizeFrame(sessionId, terminal.cols, terminal.rows));
    };

    socket.addEventListener('open', () => {
      socket.send(attachFrame(sessionId));
      // The program should draw for the size it is shown at, not for 80×24 until
      // the window next changes.
      fitAndReport();
    });
    socket.addEventListener('message', (event: MessageEvent) => {
      const data = outputData(event.data);
      if (data !== null) terminal.write(data);
    });
    const typed = terminal.onData((data) => {
      if (!isOpen()) return;
      // A large paste arrives as one piece; the socket takes it in frames the backend accepts.
      for (const frame of inputFrames(sessionId, data)) socket.send(frame);
    });

    const resizes = new ResizeObserver(() => fitAndReport());
    resizes.observe(element);
    const shown = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) fitAndReport();
    });
    shown.observe(element);

    return () => {
      const steps = [
        () => resizes.disconnect(),
        () => shown.disconnect(),
        () => typed.dispose(),
        () => {
          if (isOpen()) socket.send(detachFrame(sessionId));
        },
        () => socket.close(),
        () => terminal.dispose(),
      ];
      for (const step of steps) {
        try {
          step();
        } catch {
          // Tear-down goes on whatever fails.
        }
      }
    };
  }, [sessionId, openSocket]);

  return <div ref={container} className="terminal-view" data-testid="terminal-view" style={visible ? undefined : { display: 'none' }} />;
}

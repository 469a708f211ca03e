// Measures, in the browser, a program flooding a live terminal: the real
// TerminalView attached to a backend session over the WebSocket. The page
// types a command into the terminal, then watches the frames while the output
// pours in until the end marker shows.

import type { Terminal } from '@xterm/xterm';
import { createRoot } from 'react-dom/client';
import '../../assets/theme.css';
import { terminalSocketUrl } from '../../ui/api';
import { TerminalView } from '../../ui/terminal/TerminalView';
import { outputData } from '../../ui/terminal/terminalFrames';

export interface FloodFigures {
  seconds: number;
  frames: number;
  worstFrame: number;
  frameP95: number;
  framesOver100: number;
  longestTask: number;
}

declare global {
  interface Window {
    runTerminalFlood: (sessionId: string, command: string, marker: string) => Promise<FloodFigures>;
    runSocketFlood: (sessionId: string, command: string, marker: string) => Promise<{ seconds: number; frames: number }>;
  }
}

function ready(sessionId: string): Promise<Terminal> {
  return new Promise((resolve) => {
    createRoot(document.getElementById('root')!).render(<TerminalView sessionId={sessionId} onTerminalReady={resolve} />);
  });
}

const lastLines = (terminal: Terminal, count: number) => {
  const buffer = terminal.buffer.active;
  const lines: string[] = [];
  for (let y = Math.max(0, buffer.length - count); y < buffer.length; y++) lines.push(buffer.getLine(y)?.translateToString(true) ?? '');
  return lines.join('\n');
};

window.runTerminalFlood = async (sessionId, command, marker) => {
  const terminal = await ready(sessionId);
  // Let the socket open and the shell print its prompt.
  await new Promise((resolve) => setTimeout(resolve, 1500));

  const frameTimes: number[] = [];
  let longestTask = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longestTask = Math.max(longestTask, entry.duration);
  });
  observer.observe({ entryTypes: ['longtask'] });
  let last = performance.now();
  let watching = true;
  const tick = (now: number) => {
    frameTimes.push(now - last);
    last = now;
    if (watching) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);

  const started = performance.now();
  await new Promise<void>((resolve) => {
    const seen = terminal.onWriteParsed(() => {
      if (lastLines(terminal, 6).includes(marker)) {
        seen.dispose();
        resolve();
      }
    });
    terminal.input(`${command}\r`, true);
  });
  const seconds = (performance.now() - started) / 1000;
  watching = false;
  observer.disconnect();
  const sorted = [...frameTimes].sort((a, b) => a - b);
  return {
    seconds,
    frames: frameTimes.length,
    worstFrame: sorted.at(-1) ?? 0,
    frameP95: sorted[Math.floor(sorted.length * 0.95)] ?? 0,
    framesOver100: frameTimes.filter((t) => t > 100).length,
    longestTask,
  };
};

// The same flood read straight off the socket, nothing drawn: what the backend
// delivers, for comparison with what the emulator keeps up with.
window.runSocketFlood = (sessionId, command, marker) =>
  new Promise((resolve, reject) => {
    const socket = new WebSocket(terminalSocketUrl);
    let started = 0;
    let frames = 0;
    let tail = '';
    socket.addEventListener('error', () => reject(new Error('terminal socket failed')));
    socket.addEventListener('open', () => {
      socket.send(JSON.stringify({ type: 'attach', session_id: sessionId }));
      setTimeout(() => {
        started = performance.now();
        socket.send(JSON.stringify({ type: 'input', session_id: sessionId, data: `${command}\r` }));
      }, 500);
    });
    socket.addEventListener('message', (event: MessageEvent) => {
      if (!started) return;
      const data = outputData(event.data) ?? '';
      frames += 1;
      tail = (tail + data).slice(-200);
      if (tail.includes(marker)) {
        socket.close();
        resolve({ seconds: (performance.now() - started) / 1000, frames });
      }
    });
  });

export { BranchSwitcher } from './BranchSwitcher';
export { TerminalView, type TerminalViewProps } from './TerminalView';
export { useTerminalPanel, type ShellBlockSink, type TerminalPanel } from './useTerminalPanel';
export { conversationKey, platformFamily, shortPath } from './terminalRules';

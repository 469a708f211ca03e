/**
 * The agent conversation: threads per project, the pane with its stream
 * handling, the block views, the Markdown and diff renderers and the composer.
 */
export { ConversationView, type ConversationViewProps } from './ConversationView';
export { ThreadView, type ThreadViewProps } from './blocks/ThreadView';
export { DiffView } from './blocks/DiffView';
export { ShellCommandView, SuggestedCommand } from './blocks/ShellCommandView';
export { ToolCallView } from './blocks/ToolCallView';
export { toolLabel } from './blocks/toolLabel';
export { MarkdownView, StreamingMarkdownView } from './markdown/MarkdownView';
export { Composer, type ComposerProps } from './composer/Composer';
export { ModelCatalog, modelDisplayName, PICKER_OPTIONS } from './composer/modelCatalog';
export { ModelPicker } from './composer/ModelPicker';
export { BudgetReadout, ContextRing } from './composer/BudgetReadout';
export { parseEventStream, readEventStream, type StreamEvent } from './stream/parseEventStream';
export {
  applyStreamEvent,
  EMPTY_CONVERSATION,
  NEW_STREAM,
  type ConversationState,
  type StepResult,
  type StreamState,
} from './stream/reducer';
export { blockCache, frameBlockCache, immediateBlockCache, persistableBlocks, type BlockCache } from './stream/blockCache';
export { ChatsList, type ChatsListProps } from './threads/ChatsList';
export {
  addThread,
  createThread,
  deleteThread,
  ensureThreads,
  formatTimeAgo,
  loadThreads,
  retitleThread,
  saveThreads,
  type ConversationThread,
} from './threads/threadStore';
export type * from './types';
export { useThreadActions, type ThreadActions, type ThreadList } from './threads/useThreadActions';

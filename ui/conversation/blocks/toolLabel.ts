// What a tool call is called in the conversation.

const TOOL_LABELS: Readonly<Record<string, string>> = {
  run_cve_scan: 'Scanning dependencies',
  run_scan_and_write: 'Scanning dependencies',
  run_code_scan: 'Reviewing code',
  run_audit_fix: 'Applying dependency fixes',
  request_approval: 'Requesting approval',
  write_file: 'Writing file',
  read_file: 'Reading file',
  read_artifact: 'Reading artifact',
  read_log: 'Reading logs',
  run_shell: 'Running command',
  list_executors: 'Checking terminals',
  recall: 'Recalling memory',
  recall_project: 'Recalling project memory',
  remember: 'Saving to memory',
  remember_project: 'Saving to project memory',
};

/** The known label, else the name with "_"/"-" runs as blanks and a capital first letter. */
export function toolLabel(name: string): string {
  if (Object.hasOwn(TOOL_LABELS, name)) return TOOL_LABELS[name]!;
  const words = name.replace(/[_-]+/g, ' ').trim();
  return words ? words[0]!.toUpperCase() + words.slice(1) : name;
}

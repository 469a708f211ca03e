// Cuts Markdown into blocks that render the same apart as together, so that
// a streaming message re-parses only its last block. A cut is made only at
// blank lines outside fenced code, and only when the next block is complete
// and neither continues a list nor is indented (list item content, indented
// code). Footnotes, reference definitions and raw HTML blocks that survive
// blank lines tie distant blocks together: such text stays whole.

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
const INDENTED = /^[ \t]/;
const BLANK = /^[ \t]*$/;
const SPANNING = /^ {0,3}\[[^\]\n]+\]:|\[\^|^ {0,3}<(?:script|pre|style|textarea|!--|\?|![A-Za-z]|!\[CDATA\[)/im;

function closesFence(line: string, fence: string): boolean {
  const match = /^ {0,3}(`{3,}|~{3,})[ \t]*$/.exec(line);
  return match !== null && match[1]![0] === fence[0] && match[1]!.length >= fence.length;
}

/** The text's blocks in order; joined with blank lines they give the text back up to blank-line runs. */
export function markdownChunks(text: string): string[] {
  if (SPANNING.test(text)) return [text];
  const lines = text.split('\n');
  const chunks: string[] = [];
  let start = 0;
  let fence: string | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (fence !== null) {
      if (closesFence(line, fence)) fence = null;
      continue;
    }
    const open = FENCE_OPEN.exec(line);
    if (open) {
      fence = open[1]!;
      continue;
    }
    if (!BLANK.test(line)) continue;
    let next = i;
    while (next < lines.length && BLANK.test(lines[next]!)) next++;
    // The next block's first line must be whole before it can be judged.
    const complete = next < lines.length - 1;
    if (complete && start < i && !INDENTED.test(lines[next]!) && !LIST_ITEM.test(lines[next]!)) {
      chunks.push(lines.slice(start, i).join('\n'));
      start = next;
    }
    i = next - 1;
  }
  chunks.push(lines.slice(start).join('\n'));
  return chunks;
}

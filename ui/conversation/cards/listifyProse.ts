// Turns list-like prose of an approval summary or a question into Markdown
// lists: inline numbered items become paragraphs, and a long comma list after a
// colon or dash becomes bullets. Chat text is never passed through this.

const NUMBERED_START = /(?:^|(?<=\s))\d+\.\s/g;
const NUMBERED_ITEM = /([^\n])\s(\d+)\.\s/g;
const MIN_NUMBERED = 3;

// A colon or em dash, white space, five or more comma-separated items of at
// least 6 characters (only the first may hold a comma), and a full stop.
const COMMA_RUN = /([:—])\s+([^\n]{6,}?(?:,\s+[^,\n]{6,}?){4,})\./g;
const MIN_ITEMS = 5;

function numberedParagraphs(text: string): string {
  const starts = text.match(NUMBERED_START)?.length ?? 0;
  if (starts < MIN_NUMBERED) return text;
  return text.replace(NUMBERED_ITEM, '$1\n\n$2. ');
}

function commaBullets(text: string): string {
  if (text === '' || text.includes('\n- ')) return text;
  return text.replace(COMMA_RUN, (_run: string, mark: string, list: string) => {
    const items = list
      .split(',')
      .map((item) => item.trim())
      .filter((item) => item !== '');
    if (items.length < MIN_ITEMS) return `${mark} ${list}.`;
    return `:\n\n${items.map((item) => `- ${item}`).join('\n')}`;
  });
}

export function listifyProse(text: string): string {
  return commaBullets(numberedParagraphs(text));
}

// What a path is to the file viewer and the artifact list, by its name alone.

const IMAGE = /\.(png|jpe?g|gif|webp|svg|avif)$/i;
const MARKDOWN = /\.(md|markdown)$/i;

export const isImagePath = (path: string) => IMAGE.test(path);
export const isMarkdownPath = (path: string) => MARKDOWN.test(path);

const METHOD_OUTPUT = '_bmad-output/';

/** The method's own folder is implied in the artifact list; anything else shows its full path. */
export function artifactDisplayName(path: string): string {
  return path.startsWith(METHOD_OUTPUT) ? path.slice(METHOD_OUTPUT.length) : path;
}

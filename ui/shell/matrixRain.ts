// The falling-glyph background as plain rules, so the drawing component only
// wires them to a canvas, a resize observer and animation frames.

export const RAIN_GLYPHS = Array.from(
  '01アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロ#$%&*+-=<>{}[]/\\|',
);
export const RAIN_CELL_PX = 14;
export const RAIN_MAX_FPS = 28;
/** Frames closer than this to the last drawn one are skipped. */
export const RAIN_FRAME_INTERVAL_MS = 1000 / RAIN_MAX_FPS;
export const RAIN_TRAIL_FILL = 'rgba(10, 10, 13, 0.08)';
export const RAIN_BRIGHT_CHANCE = 0.06;
export const RAIN_RESET_CHANCE = 0.025;
export const RAIN_FONT = `${RAIN_CELL_PX}px monospace`;

/** A random number in [0, 1); injected so tests can steer every choice. */
export type Random = () => number;

export function shouldDrawFrame(now: number, lastDrawn: number | null): boolean {
  return lastDrawn === null || now - lastDrawn >= RAIN_FRAME_INTERVAL_MS;
}

/** One column per whole cell of the width. */
export function columnCount(width: number): number {
  return Math.max(0, Math.floor(width / RAIN_CELL_PX));
}

/**
 * Drop rows for a box, keeping the drops of columns that still fit; each new
 * column starts at a random row of the box.
 */
export function fitDrops(previous: readonly number[], width: number, height: number, random: Random): number[] {
  const rows = Math.max(1, Math.floor(height / RAIN_CELL_PX));
  return Array.from({ length: columnCount(width) }, (_, i) => previous[i] ?? Math.floor(random() * rows));
}

export function glyphColour(random: Random): string {
  return `rgba(167, 139, 250, ${random() < RAIN_BRIGHT_CHANCE ? 1 : 0.62})`;
}

/** The slice of a 2D context a frame needs. */
export interface RainContext {
  fillStyle: string | CanvasGradient | CanvasPattern;
  font: string;
  fillRect(x: number, y: number, w: number, h: number): void;
  fillText(text: string, x: number, y: number): void;
}

/**
 * Draws one frame into a box of `width` × `height` CSS pixels and moves the
 * drops on (in place): trail fill, one glyph per column, then each drop one
 * row down, except that a drop already below the bottom may restart at row 0.
 */
export function drawRainFrame(
  ctx: RainContext,
  drops: number[],
  width: number,
  height: number,
  random: Random,
): void {
  ctx.fillStyle = RAIN_TRAIL_FILL;
  ctx.fillRect(0, 0, width, height);
  ctx.font = RAIN_FONT;
  for (let column = 0; column < drops.length; column++) {
    const row = drops[column]!;
    const glyph = RAIN_GLYPHS[Math.floor(random() * RAIN_GLYPHS.length)]!;
    ctx.fillStyle = glyphColour(random);
    // fillText's y is the baseline: the glyph sits in the row's cell.
    ctx.fillText(glyph, column * RAIN_CELL_PX, (row + 1) * RAIN_CELL_PX);
    const belowBottom = row * RAIN_CELL_PX > height;
    drops[column] = belowBottom && random() < RAIN_RESET_CHANCE ? 0 : row + 1;
  }
}

import { describe, expect, it } from 'vitest';
import {
  columnCount,
  drawRainFrame,
  fitDrops,
  RAIN_GLYPHS,
  shouldDrawFrame,
  type RainContext,
} from './matrixRain';

/** Answers the given numbers in turn. */
const sequence = (...values: number[]) => {
  let i = 0;
  return () => values[i++ % values.length]!;
};

function recordingContext() {
  const calls: string[] = [];
  const ctx: RainContext = {
    fillStyle: '',
    font: '',
    fillRect: (x, y, w, h) => calls.push(`rect ${ctx.fillStyle} ${x},${y},${w},${h}`),
    fillText: (text, x, y) => calls.push(`text ${ctx.font} ${ctx.fillStyle} ${text} ${x},${y}`),
  };
  return { ctx, calls };
}

describe('rain timing and grid', () => {
  it('draws at most 28 frames per second', () => {
    expect(shouldDrawFrame(0, null)).toBe(true);
    expect(shouldDrawFrame(1000 + 35, 1000)).toBe(false);
    expect(shouldDrawFrame(1000 + 36, 1000)).toBe(true); // 1000 / 28 ≈ 35.7
  });

  it('has one column per whole 14 px cell, new columns starting at a random row', () => {
    expect(columnCount(27)).toBe(1);
    expect(columnCount(28)).toBe(2);
    // 140 px high: 10 rows; random 0.55 → row 5. Existing columns keep their drops.
    expect(fitDrops([], 42, 140, () => 0.55)).toEqual([5, 5, 5]);
    expect(fitDrops([9, 1, 7], 30, 140, () => 0)).toEqual([9, 1]);
    expect(fitDrops([9], 30, 140, () => 0)).toEqual([9, 0]);
  });

  it('splits the glyph set into single characters, one backslash included', () => {
    expect(RAIN_GLYPHS.slice(0, 3)).toEqual(['0', '1', 'ア']);
    expect(RAIN_GLYPHS.slice(-3)).toEqual(['/', '\\', '|']);
  });
});

describe('one rain frame', () => {
  it('fills a fading trail, then draws one glyph per column in bright or dim violet', () => {
    const { ctx, calls } = recordingContext();
    const drops = [0, 3];
    // Per column: glyph pick, brightness; no reset draw happens above the bottom.
    drawRainFrame(ctx, drops, 28, 140, sequence(0, 0.05, 0.999, 0.06));
    expect(calls).toEqual([
      'rect rgba(10, 10, 13, 0.08) 0,0,28,140',
      'text 14px monospace rgba(167, 139, 250, 1) 0 0,14',
      'text 14px monospace rgba(167, 139, 250, 0.62) | 14,56',
    ]);
    expect(drops).toEqual([1, 4]);
  });

  it('sends a drop below the bottom back to row 0 only with probability 0.025', () => {
    const { ctx } = recordingContext();
    const below = 11; // 11 × 14 = 154 px > 140 px
    const drops = [below, below, 10];
    drawRainFrame(ctx, drops, 42, 140, sequence(0, 0.5, 0.024, 0, 0.5, 0.025, 0, 0.5, 0));
    expect(drops).toEqual([0, below + 1, 11]);
  });
});

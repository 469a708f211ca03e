import { describe, expect, it } from 'vitest';
import { blockedPreview, cacheLine, costLine, eventTime, recentShown, tokensLine } from './activityLines';

const tokens = (over: Partial<Record<'in' | 'out' | 'total' | 'cache_read' | 'cache_creation', number>> = {}) => ({
  tokens: { in: 1200, out: 340, total: 1540, cache_read: 0, cache_creation: 0, ...over },
});

describe('activity lines', () => {
  it('tokens are always shown; cache and cost only above zero', () => {
    expect(tokensLine(tokens())).toBe('tokens: 1200 in · 340 out · 1540 total');
    expect(cacheLine(tokens())).toBeNull();
    expect(cacheLine(tokens({ cache_read: 800 }))).toBe('cache: 800 read · 0 create');
    expect(cacheLine(tokens({ cache_creation: 5 }))).toBe('cache: 0 read · 5 create');
  });

  it.each([
    [0, 3, null],
    [0.00004, 1, 'cost: $0.0000 · turns: 1'],
    [0.01236, 4, 'cost: $0.0124 · turns: 4'],
    [12, 10, 'cost: $12.0000 · turns: 10'],
  ])('cost %s with %s turns → %s', (cost_usd, turns, line) => {
    expect(costLine({ cost_usd, turns })).toBe(line);
  });

  it.each([
    ['ls', 'ls'],
    ['x'.repeat(120), 'x'.repeat(120)],
    ['x'.repeat(121), 'x'.repeat(120) + '…'],
    // A character outside the basic plane counts once and is never split.
    ['🐍'.repeat(121), '🐍'.repeat(120) + '…'],
  ])('blocked preview %#', (preview, shown) => {
    expect(blockedPreview(preview)).toBe(shown);
  });

  it('shows the last ten events, oldest first, as two-digit times', () => {
    const recent = Array.from({ length: 14 }, (_, i) => ({ ts: 1_700_000_000 + i, event: `e${i}` }));
    expect(recentShown(recent).map((r) => r.event)).toEqual(['e4', 'e5', 'e6', 'e7', 'e8', 'e9', 'e10', 'e11', 'e12', 'e13']);
    expect(recentShown(recent.slice(0, 2))).toHaveLength(2);
    const local = new Date(2026, 0, 2, 7, 5, 9).getTime() / 1000;
    expect(eventTime(local, 'en-GB')).toBe('07:05:09');
    expect(eventTime(local, 'de-DE')).toBe('07:05:09');
  });
});

import { describe, expect, it } from 'vitest';
import { doneOutcome, logLine, NO_PROJECT_TEXT, parseCreationFrame, takeFrames } from './creationStream';

describe('creation stream frames', () => {
  it.each([
    ['data: "hello"', { event: 'log', data: 'hello' }],
    ['event: done \ndata: {"project":{"slug":"a"}}', { event: 'done', data: { project: { slug: 'a' } } }],
    ['data: [1,\ndata: 2]', { event: 'log', data: [1, 2] }],
    ['data:"no space"', null],
    ['event: done', null],
    ['event:done\ndata: 1', { event: 'log', data: 1 }],
    ['data: not json', null],
  ])('%j → %j', (frame, parsed) => expect(parseCreationFrame(frame)).toEqual(parsed));

  it('cuts frames at blank lines and keeps the unfinished rest', () => {
    expect(takeFrames('data: 1\n\ndata: 2\n\ndata: 3')).toEqual({ frames: ['data: 1', 'data: 2'], rest: 'data: 3' });
  });

  it.each([
    ['plain', 'plain'],
    [{ text: 'from text' }, 'from text'],
    [{ line: 'x' }, '{"line":"x"}'],
    [42, '42'],
  ])('log %j shows %j', (data, line) => expect(logLine(data)).toBe(line));

  it.each([
    [{ error: 'boom', project: { slug: 'a' } }, { kind: 'error', message: 'boom' }],
    [{ project: { slug: 'a' } }, { kind: 'project', project: { slug: 'a' } }],
    [{}, { kind: 'error', message: NO_PROJECT_TEXT }],
  ])('done %j → %j', (data, outcome) => expect(doneOutcome(data)).toEqual(outcome));
});

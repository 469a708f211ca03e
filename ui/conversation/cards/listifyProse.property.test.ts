import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { listifyProse } from './listifyProse';

const runs = { seed: 20261216, numRuns: 300 };

// Prose of summaries and questions, built from the pieces the transform looks for.
const word = fc.constantFrom('users', 'billing', 'reports', 'the API', 'exports', 'sign-in', 'mobile app', 'teams', 'é');
const piece = fc.oneof(
  word,
  fc.constantFrom(', ', ': ', ' — ', '. ', '\n', '\n- ', ' 1. ', ' 2. ', ' 3. ', ' 10. ', '1.5', ' '),
  fc.nat(20).map(String),
  fc.string({ maxLength: 6 }),
);
const prose = fc.array(piece, { maxLength: 40 }).map((pieces) => pieces.join(''));

// What the reader reads: the words, without the spacing, commas, stops and marks the list
// layout moves around.
const words = (text: string) => text.replace(/[\s,.:—-]/g, '');

describe('listifyProse', () => {
  it('loses, adds and reorders no word', () => {
    fc.assert(
      fc.property(prose, (text) => {
        expect(words(listifyProse(text))).toBe(words(text));
      }),
      runs,
    );
  });

  it('leaves prose with no numbered item and no colon or dash untouched', () => {
    const plain = prose.filter((text) => !/\d\.\s|[:—]/.test(text));
    fc.assert(
      fc.property(plain, (text) => {
        expect(listifyProse(text)).toBe(text);
      }),
      runs,
    );
  });
});

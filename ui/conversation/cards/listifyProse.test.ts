import { describe, expect, it } from 'vitest';
import { listifyProse } from './listifyProse';

describe('listifyProse', () => {
  it.each([
    [
      'five items after a colon become bullets',
      'The release covers: user sign-in, project boards, weekly reports, audit trails, data export.',
      'The release covers:\n\n- user sign-in\n- project boards\n- weekly reports\n- audit trails\n- data export',
    ],
    [
      'four items stay a sentence',
      'The release covers: user sign-in, project boards, weekly reports, audit trails.',
      'The release covers: user sign-in, project boards, weekly reports, audit trails.',
    ],
    [
      'an em dash opens the list too and becomes a colon',
      'Scope — account setup, billing pages, admin console, usage metrics, export tools.',
      'Scope :\n\n- account setup\n- billing pages\n- admin console\n- usage metrics\n- export tools',
    ],
    [
      'items shorter than six characters do not count',
      'Tags: alpha, beta, gamma, delta, omega.',
      'Tags: alpha, beta, gamma, delta, omega.',
    ],
    [
      'a text that already has bullets is left alone',
      'Done:\n- one\n\nAlso: user sign-in, project boards, weekly reports, audit trails, data export.',
      'Done:\n- one\n\nAlso: user sign-in, project boards, weekly reports, audit trails, data export.',
    ],
    [
      'three inline numbered items become paragraphs',
      'Next steps: 1. write the PRD 2. review it 3. approve it',
      'Next steps:\n\n1. write the PRD\n\n2. review it\n\n3. approve it',
    ],
    ['two numbered items stay inline', 'Pick 1. this or 2. that', 'Pick 1. this or 2. that'],
    [
      'a number inside a word is not an item',
      'Version v1. 2. 3. ships',
      'Version v1. 2. 3. ships',
    ],
    ['empty text', '', ''],
    [
      'white space after the colon may be a line feed',
      'Covers:\nuser sign-in, project boards, weekly reports, audit trails, data export. Then more.',
      'Covers:\n\n- user sign-in\n- project boards\n- weekly reports\n- audit trails\n- data export Then more.',
    ],
  ])('%s', (_name, input, output) => {
    expect(listifyProse(input)).toBe(output);
  });
});

import { describe, expect, it } from 'vitest';
import { outgoingProperties } from './properties';

const long = 'x'.repeat(500);
const first200 = 'x'.repeat(200);

describe('outgoing properties', () => {
  it.each([
    ['error_surfaced', { surface: 'feedback.send', code: long }, { surface: 'feedback.send', code: first200 }],
    ['backend_unreachable', { code: long }, { code: first200 }],
    ['oauth_failed', { provider: 'github', reason: 'poll_error', code: long }, { provider: 'github', reason: 'poll_error', code: first200 }],
    ['update_install_failed', { version: '0.3.0', detail: long }, { version: '0.3.0', detail: first200 }],
    ['update_check_failed', { detail: long }, { detail: long }],
    // Only error texts are cut; booleans, numbers and nulls pass as they are.
    ['first_message_sent', { slug: long, message_length: 5 }, { slug: long, message_length: 5 }],
    ['project_deleted', { slug: null, purged_files: true }, { slug: null, purged_files: true }],
  ])('%s', (name, properties, expected) => {
    expect(outgoingProperties(name, properties)).toEqual(expected);
  });

  it('cuts by character, never through one', () => {
    const { code } = outgoingProperties('error_surfaced', { code: '😀'.repeat(300) });
    expect(Array.from(code as string)).toHaveLength(200);
    expect(code).toBe('😀'.repeat(200));
  });

  it('leaves the caller\'s object alone', () => {
    const properties = { code: long };
    outgoingProperties('backend_unreachable', properties);
    expect(properties.code).toBe(long);
  });
});

import { expect, it } from 'vitest';
import { t } from '../i18n';
import { normaliseAppControl } from './appControl';
import { controlBannerContent } from './controlBanner';

const sunsetBody = 'Please update Kestrova to keep using the agent runtime.';

it.each([
  ['nothing set', {}, null],
  ['a minimum equal to this build', { min_version: '0.2.28' }, null],
  ['a pre-release of this build as minimum', { min_version: '0.2.28-beta' }, null],
  [
    'a higher minimum',
    { min_version: '0.3.0' },
    { title: 'This Kestrova build is out of date', body: `${sunsetBody} (minimum supported version: 0.3.0)` },
  ],
  [
    'the kill switch with a blank message',
    { kill_switch: true, message: '   ' },
    {
      title: 'Kestrova is temporarily unavailable',
      body: 'This build has been paused by the Kestrova team. Please try again later.',
    },
  ],
  [
    'the kill switch with a message and a minimum',
    { kill_switch: true, message: '  Back at noon. ', min_version: '0.1.0' },
    { title: 'Kestrova is temporarily unavailable', body: 'Back at noon. (minimum supported version: 0.1.0)' },
  ],
])('banner for %s', (_, answer, expected) => {
  expect(controlBannerContent(normaliseAppControl(answer), 'v0.2.28', t)).toEqual(expected);
});

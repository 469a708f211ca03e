// The Team section's place in the window: members and roles come here.

import { PlaceholderSection } from './PlaceholderSection';
import type { WindowContext } from './sectionProps';

export default function TeamSection(_props: Pick<WindowContext, 'userRoles' | 'userId' | 'onRolesChanged'>) {
  return <PlaceholderSection labelKey="settingsView.sections.team" />;
}

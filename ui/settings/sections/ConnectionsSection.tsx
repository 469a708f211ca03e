// Connections: every credential that is not a model provider's.

import { useT } from '../../i18n';
import { CredentialList } from '../CredentialList';
import { isModelCredential } from '../credentialRules';
import { SectionHeader } from '../parts';
import type { CredentialRecord } from '../../api';

const notModel = (record: CredentialRecord) => !isModelCredential(record);

export default function ConnectionsSection() {
  const t = useT();
  return (
    <section className="settings-section">
      <SectionHeader title={t('connections.title')} subtitle={t('connections.lead')} />
      <div className="settings-block">
        <CredentialList include={notModel} />
      </div>
    </section>
  );
}

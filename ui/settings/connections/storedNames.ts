// Which names hold a value, and where values are kept, as the credential list tells.

import { connectionsApi, type CredentialList, type SecretStore } from '../../api';

export interface StoredNames {
  names: ReadonlySet<string>;
  store: SecretStore;
}

export function storedNamesOf(list: CredentialList | undefined): StoredNames {
  return { names: new Set(list?.stored_names ?? []), store: list?.secret_store === 'file' ? 'file' : 'keyring' };
}

export const readStoredNames = async (signal: AbortSignal): Promise<StoredNames> =>
  storedNamesOf(await connectionsApi.credentials(signal));

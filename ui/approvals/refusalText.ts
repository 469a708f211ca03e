// What a card shows when the backend did not take a decision: the backend's
// own reason when it refused, or that it could not be reached at all.

import { ApiError } from '../api';
import { t } from '../i18n';
import { messageOf } from '../shared';

export function refusalText(error: unknown): string {
  if (error instanceof ApiError) return error.detail || error.message;
  // fetch reports a connection that could not be made as a TypeError.
  if (error instanceof TypeError) return t('approval.backendUnreachable');
  return messageOf(error);
}
